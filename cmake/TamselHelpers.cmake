# Shared build helpers.

# Our own code builds with strict warnings; third-party headers are included as SYSTEM.
# Warnings stop the build only where TAMSEL_WERROR asks for it (test.sh, CI): distributions and
# users build with compilers and flags of their own, whose new warnings must not break them.
option(TAMSEL_WERROR "Treat warnings in our own code as errors (CI and development)" OFF)
if(MSVC)
    # Sources are UTF-8 (French texts); MSVC reads the ANSI code page unless told.
    add_compile_options(/utf-8 /permissive- /Zc:__cplusplus)
    add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _CRT_SECURE_NO_WARNINGS)
endif()
function(tamsel_warnings target)
    if(MSVC)
        target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${TAMSEL_WERROR}>:/WX>)
    else()
        target_compile_options(${target} PRIVATE -Wall -Wextra $<$<BOOL:${TAMSEL_WERROR}>:-Werror>)
    endif()
endfunction()

# Where things are installed. The program finds its page beside its executable, so both go to
# one folder: a folder of its own under lib/ on Linux (packaging/ links it into bin/), the
# installation folder itself on Windows, where the tools go too.
if(WIN32)
    set(TAMSEL_PROGRAM_DIR .)
    set(TAMSEL_TOOLS_DIR .)
else()
    set(TAMSEL_PROGRAM_DIR lib/pdf-tamsel)
    set(TAMSEL_TOOLS_DIR bin)
endif()

# Reliability builds, both off by default. TAMSEL_SANITIZE: AddressSanitizer and
# UndefinedBehaviorSanitizer on all our code and tests, stopping at the first fault.
# TAMSEL_FUZZ (clang only): coverage for libFuzzer as well, and the fuzz targets of tests/fuzz.
option(TAMSEL_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(TAMSEL_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
if(TAMSEL_SANITIZE OR TAMSEL_FUZZ)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()
if(TAMSEL_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "TAMSEL_FUZZ needs clang: -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# MuPDF and libzip. With vcpkg (the Windows recipe: CMakePresets.json, vcpkg.json) through the
# packages' own CMake files; on Debian through pkg-config.
if(MSVC AND NOT TARGET tamsel::mupdf)
    find_package(unofficial-libmupdf CONFIG REQUIRED)
    find_package(libzip CONFIG REQUIRED)
    add_library(tamsel_mupdf INTERFACE)
    target_link_libraries(tamsel_mupdf INTERFACE unofficial::libmupdf::libmupdf)
    add_library(tamsel::mupdf ALIAS tamsel_mupdf)
    add_library(tamsel_libzip INTERFACE)
    target_link_libraries(tamsel_libzip INTERFACE libzip::zip)
    add_library(tamsel::libzip ALIAS tamsel_libzip)
    find_package(Tesseract CONFIG REQUIRED)
    add_library(tamsel_tesseract INTERFACE)
    target_link_libraries(tamsel_tesseract INTERFACE Tesseract::libtesseract)
    add_library(tamsel::tesseract ALIAS tamsel_tesseract)
endif()
# MuPDF 1.21 from Debian ships static archives only; its pkg-config file omits harfbuzz.
find_package(PkgConfig)
if(NOT TARGET tamsel::mupdf)
    pkg_check_modules(MUPDF REQUIRED IMPORTED_TARGET GLOBAL mupdf)
    pkg_check_modules(HARFBUZZ REQUIRED IMPORTED_TARGET GLOBAL harfbuzz)
    execute_process(COMMAND ${PKG_CONFIG_EXECUTABLE} --static --libs mupdf
        OUTPUT_VARIABLE _mupdf_static_libs OUTPUT_STRIP_TRAILING_WHITESPACE)
    separate_arguments(_mupdf_static_libs UNIX_COMMAND "${_mupdf_static_libs}")
    add_library(tamsel_mupdf INTERFACE)
    target_include_directories(tamsel_mupdf SYSTEM INTERFACE ${MUPDF_INCLUDE_DIRS})
    target_link_directories(tamsel_mupdf INTERFACE /usr/lib)
    target_link_libraries(tamsel_mupdf INTERFACE ${_mupdf_static_libs} PkgConfig::HARFBUZZ)
    add_library(tamsel::mupdf ALIAS tamsel_mupdf)
    pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET GLOBAL libzip)
    add_library(tamsel::libzip ALIAS PkgConfig::LIBZIP)
    # Debian's Tesseract runs on OpenMP (libgomp); recognition keeps it to one thread per
    # recogniser, which needs the runtime's own call.
    pkg_check_modules(TESSERACT REQUIRED IMPORTED_TARGET GLOBAL tesseract lept)
    add_library(tamsel_tesseract INTERFACE)
    target_link_libraries(tamsel_tesseract INTERFACE PkgConfig::TESSERACT gomp)
    target_compile_definitions(tamsel_tesseract INTERFACE TAMSEL_TESSERACT_OPENMP)
    add_library(tamsel::tesseract ALIAS tamsel_tesseract)
endif()

find_package(nlohmann_json 3 REQUIRED)
