# Tests of what is shipped: manual pages, the translator's template, shell
# completion, the installed tree and the recorded source paths.
target_compile_definitions(cli_tests PRIVATE
  TESSALY_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  TESSALY_BUILD_DIR="${CMAKE_BINARY_DIR}"
  TESSALY_POT_FILE="${TESSALY_POT}"
  TESSALY_CMAKE_COMMAND="${CMAKE_COMMAND}"
  # Where cmake --install puts what this build tree holds, and under which
  # names: the tests of the installed tree expect what was configured.
  TESSALY_INSTALLED_PROGRAM_PREFIX="${TESSALY_PROGRAM_PREFIX}"
  TESSALY_INSTALL_BINDIR="${CMAKE_INSTALL_BINDIR}"
  TESSALY_INSTALL_MANDIR="${CMAKE_INSTALL_MANDIR}"
  TESSALY_INSTALL_DATADIR="${CMAKE_INSTALL_DATADIR}"
  TESSALY_INSTALL_LOCALEDIR="${CMAKE_INSTALL_LOCALEDIR}"
  TESSALY_INSTALL_DOCDIR="${CMAKE_INSTALL_DOCDIR}"
  TESSALY_INSTALL_INFODIR="${CMAKE_INSTALL_INFODIR}")
add_dependencies(cli_tests tessaly_pot)

# Two builds of the checked-out commit in directories of different names
# give identical stripped programs and installed trees (a few seconds:
# programs only), here with renamed programs in another binary directory.
add_test(NAME ReproducibleBuild COMMAND ${CMAKE_SOURCE_DIR}/scripts/check-reproducible HEAD
         -DTESSALY_PROGRAM_PREFIX=t -DCMAKE_INSTALL_BINDIR=lib/tessaly/bin)
set_tests_properties(ReproducibleBuild PROPERTIES SKIP_RETURN_CODE 77)
