# The metadata service, alone and through Api, and the tamsel-meta tool.
find_package(pugixml REQUIRED)
tamsel_test(tamsel_metadata_tests
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/metadata_test.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/metadata_update_test.cpp
    LIBS tamsel_core tamsel_documents tamsel_payload tamsel_test_pdf tamsel::mupdf pugixml::pugixml)
target_compile_definitions(tamsel_metadata_tests PRIVATE TAMSEL_META_TOOL="$<TARGET_FILE:tamsel-meta>")
add_dependencies(tamsel_metadata_tests tamsel-meta)
