# convert_pdf around a stand-in engine (names, temporary files, pandoc, clean-up), then with
# the real engine.
# The password step's MuPDF calls are the real ones: they let the stand-in's bytes, which are no
# PDF, through unchanged.
find_package(pugixml REQUIRED)
tamsel_test(tamsel_conversion_tests
    SOURCES conversion_test.cpp ${PROJECT_SOURCE_DIR}/documents/conversion.cpp
        ${PROJECT_SOURCE_DIR}/documents/unlock.cpp ${PROJECT_SOURCE_DIR}/documents/page_shim.c ${PROJECT_SOURCE_DIR}/documents/pdf_shim.c
        ${PROJECT_SOURCE_DIR}/converter/extract/mupdf_limits.cpp
        ${PROJECT_SOURCE_DIR}/documents/pandoc.cpp ${PROJECT_SOURCE_DIR}/documents/odt_reference.cpp
        ${PROJECT_SOURCE_DIR}/documents/temp_file.cpp
    LIBS tamsel::mupdf tamsel::libzip pugixml::pugixml)
target_include_directories(tamsel_conversion_tests PRIVATE ${PROJECT_SOURCE_DIR})

tamsel_test(tamsel_conversion_engine_tests KEEPS_DOCX
    SOURCES conversion_engine_test.cpp thumbnail_test.cpp
    LIBS tamsel_documents tamsel_converter tamsel::mupdf)

# PDF to ODT through the real engine and pandoc, on PDFs written by the tests.
tamsel_test(tamsel_odt_tests SOURCES odt_test.cpp
    LIBS tamsel_documents tamsel_converter tamsel::mupdf pugixml::pugixml)
