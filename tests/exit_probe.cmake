# The exit probe preloaded by the command-line tests that look at what a
# program loaded and which signals it caught. Built without sanitizers, as
# the fault injector is.
add_preloaded_library(exit_probe exit_probe.c)
target_compile_definitions(cli_tests PRIVATE TESSALY_EXIT_PROBE="$<TARGET_FILE:exit_probe>")
