# The fault injector preloaded by the command-line tests. It is built
# without sanitizers: it only forwards calls, and a sanitized program loads
# it beside its own runtime (see fault_injection.h).
add_preloaded_library(fault_shim fault_shim.c)
target_link_libraries(fault_shim PRIVATE ${CMAKE_DL_LIBS})
if(TESSALY_SANITIZE)
  set(fault_shim_sanitized 1)
else()
  set(fault_shim_sanitized 0)
endif()
target_compile_definitions(cli_tests PRIVATE
  TESSALY_FAULT_SHIM="$<TARGET_FILE:fault_shim>"
  TESSALY_SANITIZED=${fault_shim_sanitized})
