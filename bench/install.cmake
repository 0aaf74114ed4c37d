# install -C over unchanged files beside its floor (run bench/install_compare BUILD_DIR).
add_executable(install_compare_floor install_compare_floor.c)
# Installs that put each file in place whole, beside their floor (run
# bench/install_place BUILD_DIR).
add_executable(install_place_floor install_place_floor.c)
# Installs that keep their files across a power cut (--fsync), beside
# their floor (run bench/install_fsync BUILD_DIR).
add_executable(install_fsync_floor install_place_floor.c)
target_compile_definitions(install_fsync_floor PRIVATE SYNC_EACH_FILE)
# The same floor with the libraries any conforming install loads.
add_executable(install_fsync_floor_framed install_place_floor.c)
target_compile_definitions(install_fsync_floor_framed PRIVATE SYNC_EACH_FILE)
target_link_options(install_fsync_floor_framed PRIVATE -Wl,--no-as-needed)
target_link_libraries(install_fsync_floor_framed PRIVATE acl attr)
# One install call for one file beside its floor, each call a process of
# its own (run bench/install_one BUILD_DIR).
add_executable(install_one_floor install_one_floor.c)
add_executable(exec_series exec_series.c)
