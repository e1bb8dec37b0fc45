# tamsel-load-bench: conversions and metadata edits at once through Api, memory before and after.
add_executable(tamsel-load-bench ${CMAKE_CURRENT_LIST_DIR}/load_bench.cpp)
target_include_directories(tamsel-load-bench PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(tamsel-load-bench PRIVATE TAMSEL_CORPUS="${PROJECT_SOURCE_DIR}/../shared/corpus")
target_link_libraries(tamsel-load-bench PRIVATE tamsel_core)
tamsel_warnings(tamsel-load-bench)
