# The command-line tests of install run the built program.
add_dependencies(cli_tests install_program)
