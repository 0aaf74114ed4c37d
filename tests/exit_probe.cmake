# The exit probe preloaded by the command-line tests that look at what a
# program loaded and which signals it caught. Built without sanitizers, as
# the fault injector is.
add_library(exit_probe SHARED ${CMAKE_CURRENT_SOURCE_DIR}/support/exit_probe.c)
set_target_properties(exit_probe PROPERTIES PREFIX "" C_STANDARD 11 C_EXTENSIONS ON
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
set(exit_probe_options -Wall -Wextra)
if(TESSALY_WERROR)
  list(APPEND exit_probe_options -Werror)
endif()
set_property(TARGET exit_probe PROPERTY COMPILE_OPTIONS ${exit_probe_options})
set_property(TARGET exit_probe PROPERTY LINK_OPTIONS "")
add_dependencies(cli_tests exit_probe)
target_compile_definitions(cli_tests PRIVATE TESSALY_EXIT_PROBE="$<TARGET_FILE:exit_probe>")
