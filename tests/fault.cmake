# The fault injector preloaded by the command-line tests. It is built
# without sanitizers: it only forwards calls, and a sanitized program loads
# it beside its own runtime (see fault_injection.h).
add_library(fault_shim SHARED ${CMAKE_CURRENT_SOURCE_DIR}/support/fault_shim.c)
set_target_properties(fault_shim PROPERTIES PREFIX "" C_STANDARD 11 C_EXTENSIONS ON
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
set(fault_shim_options -Wall -Wextra)
if(TESSALY_WERROR)
  list(APPEND fault_shim_options -Werror)
endif()
set_property(TARGET fault_shim PROPERTY COMPILE_OPTIONS ${fault_shim_options})
set_property(TARGET fault_shim PROPERTY LINK_OPTIONS "")
target_link_libraries(fault_shim PRIVATE ${CMAKE_DL_LIBS})
add_dependencies(cli_tests fault_shim)
if(TESSALY_SANITIZE)
  set(fault_shim_sanitized 1)
else()
  set(fault_shim_sanitized 0)
endif()
target_compile_definitions(cli_tests PRIVATE
  TESSALY_FAULT_SHIM="$<TARGET_FILE:fault_shim>"
  TESSALY_SANITIZED=${fault_shim_sanitized})
