# Shared build helpers.

# Our own code builds with strict warnings; third-party headers are included as SYSTEM.
function(tamsel_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# MuPDF 1.21 from Debian ships static archives only; its pkg-config file omits harfbuzz.
find_package(PkgConfig REQUIRED)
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
endif()

find_package(nlohmann_json 3 REQUIRED)
