# Tests of what is shipped: manual pages, the translator's template, shell
# completion, the installed tree and the recorded source paths.
target_compile_definitions(cli_tests PRIVATE
  TESSALY_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  TESSALY_BUILD_DIR="${CMAKE_BINARY_DIR}"
  TESSALY_POT_FILE="${TESSALY_POT}"
  TESSALY_CMAKE_COMMAND="${CMAKE_COMMAND}")
add_dependencies(cli_tests tessaly_pot)

# Two builds of the checked-out commit in directories of different names
# give identical stripped programs and installed trees (a few seconds:
# programs only), here with renamed programs in another binary directory.
add_test(NAME ReproducibleBuild COMMAND ${CMAKE_SOURCE_DIR}/scripts/check-reproducible HEAD
         -DTESSALY_PROGRAM_PREFIX=t -DCMAKE_INSTALL_BINDIR=lib/tessaly/bin)
set_tests_properties(ReproducibleBuild PROPERTIES SKIP_RETURN_CODE 77)
