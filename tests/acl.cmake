# libacl and libattr belong to the programs that copy files: `test` must
# start without loading them.
add_test(NAME TestProgram.LinksNeitherLibaclNorLibattr
  COMMAND sh -c "ldd \"$0\" | grep -E 'libacl|libattr' && exit 1; exit 0" $<TARGET_FILE:test_program>)
# install loads them only when a file needs them (acl_libraries), so that
# a run that meets no ACL starts without them.
add_test(NAME InstallProgram.LinksNeitherLibaclNorLibattr
  COMMAND sh -c "ldd \"$0\" | grep -E 'libacl|libattr' && exit 1; exit 0" $<TARGET_FILE:install_program>)
