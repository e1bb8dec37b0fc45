# tamsel-hostile-files: the outcome of each corrupt, encrypted or truncated file (bench/fuzz.sh
# runs the fuzzers themselves).
add_executable(tamsel-hostile-files ${CMAKE_CURRENT_LIST_DIR}/fuzz_hostile_files.cpp)
target_include_directories(tamsel-hostile-files PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(tamsel-hostile-files PRIVATE TAMSEL_CORPUS="${PROJECT_SOURCE_DIR}/../shared/corpus")
target_link_libraries(tamsel-hostile-files PRIVATE tamsel_core)
tamsel_warnings(tamsel-hostile-files)
