# install -C over unchanged files beside its floor (run bench/install_compare BUILD_DIR).
add_executable(install_compare_floor install_compare_floor.c)
# Installs that put each file in place whole, beside their floor (run
# bench/install_place BUILD_DIR).
add_executable(install_place_floor install_place_floor.c)
# One install call for one file beside its floor, each call a process of
# its own (run bench/install_one BUILD_DIR).
add_executable(install_one_floor install_one_floor.c)
add_executable(exec_series exec_series.c)
