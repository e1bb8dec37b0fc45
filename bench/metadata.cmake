# get_metadata / set_metadata beside exiftool: time and peak memory.
add_executable(tamsel-metadata-bench ${CMAKE_CURRENT_LIST_DIR}/metadata_bench.cpp)
target_link_libraries(tamsel-metadata-bench PRIVATE tamsel_core)
target_compile_definitions(tamsel-metadata-bench PRIVATE
    TAMSEL_CORPUS="${PROJECT_SOURCE_DIR}/../shared/corpus")
tamsel_warnings(tamsel-metadata-bench)
