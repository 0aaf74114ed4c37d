# install -C over unchanged files beside its floor (run bench/install_compare BUILD_DIR).
add_executable(install_compare_floor install_compare_floor.c)
