# Copy benchmarks (run bench/copy BUILD_DIR): floor programs, test data, a
# timer that also reports peak memory, and the data path on its own.
add_executable(copy_floor ${CMAKE_CURRENT_SOURCE_DIR}/copy_floor.c)
add_executable(copy_floor_framed ${CMAKE_CURRENT_SOURCE_DIR}/copy_floor.c)
target_compile_definitions(copy_floor_framed PRIVATE PROCESS_FRAME)
add_executable(copy_measure ${CMAKE_CURRENT_SOURCE_DIR}/copy_measure.c)
add_executable(copy_make_files ${CMAKE_CURRENT_SOURCE_DIR}/copy_make_files.c)
add_executable(copy_driver ${CMAKE_CURRENT_SOURCE_DIR}/copy_driver.cc)
target_link_libraries(copy_driver PRIVATE install_copy_options)
# The data path in one process beside floor functions (Google Benchmark).
find_package(benchmark REQUIRED)
add_executable(copy_data_benchmark ${CMAKE_CURRENT_SOURCE_DIR}/copy_data_benchmark.cc)
target_link_libraries(copy_data_benchmark PRIVATE install_copy_options benchmark::benchmark)
