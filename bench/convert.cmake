# `cmake --build <dir> --target bench_convert`: the engine's speed on the corpus beside MuPDF's
# own text extraction, file by file on one worker and the whole corpus on every core.
# `--target bench_long`: generated documents of 500 to 2000 pages, their time and peak memory.
if(TARGET tamsel-convert)
    find_package(Python3 COMPONENTS Interpreter)
    if(Python3_FOUND)
        add_custom_target(bench_convert
            COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/convert_bench.py
                    --converter $<TARGET_FILE:tamsel-convert>
                    --corpus ${PROJECT_SOURCE_DIR}/../shared/corpus
            DEPENDS tamsel-convert
            USES_TERMINAL)
        add_custom_target(bench_long
            COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/long_bench.py
                    --converter $<TARGET_FILE:tamsel-convert>
            DEPENDS tamsel-convert
            USES_TERMINAL)
    endif()
endif()
