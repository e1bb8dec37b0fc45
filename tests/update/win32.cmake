# The updater's Windows half and its Wine tests, included by tests/win32/CMakeLists.txt. The
# download needs libcurl, which the MinGW build does not have: only the signature check is here.
add_subdirectory(${TAMSEL_ROOT}/update ${CMAKE_BINARY_DIR}/update)

# An unsigned program that leaves a mark when started, and signed copies of it.
add_executable(tamsel_update_started_marker ${TAMSEL_ROOT}/tests/update/started_marker.cpp)
tamsel_warnings(tamsel_update_started_marker)
find_program(TAMSEL_OSSLSIGNCODE osslsigncode)
find_program(TAMSEL_OPENSSL openssl)
# Beside the test program, which finds them there.
set(stand_ins ${CMAKE_CURRENT_BINARY_DIR}/update_stand_ins)
if(TAMSEL_OSSLSIGNCODE AND TAMSEL_OPENSSL)
    add_custom_command(
        OUTPUT ${stand_ins}/signed_by_publisher.exe ${stand_ins}/signed_by_someone_else.exe
        COMMAND sh ${TAMSEL_ROOT}/tests/update/sign_stand_ins.sh
                $<TARGET_FILE:tamsel_update_started_marker> ${stand_ins} ${TAMSEL_UPDATE_PUBLISHER}
        DEPENDS tamsel_update_started_marker ${TAMSEL_ROOT}/tests/update/sign_stand_ins.sh
        VERBATIM)
    add_custom_target(tamsel_update_signed_stand_ins ALL
        DEPENDS ${stand_ins}/signed_by_publisher.exe ${stand_ins}/signed_by_someone_else.exe)
    set(have_signed 1)
else()
    message(STATUS "osslsigncode or openssl missing: the signed-installer tests are skipped")
    set(have_signed 0)
endif()

tamsel_win32_test(tamsel_update_win32_tests SOURCES ${TAMSEL_ROOT}/tests/update/signature_test.cpp
    LIBS tamsel_update_signature)
target_compile_definitions(tamsel_update_win32_tests PRIVATE
    TAMSEL_UPDATE_PUBLISHER="${TAMSEL_UPDATE_PUBLISHER}" TAMSEL_HAVE_SIGNED_STAND_INS=${have_signed})
add_dependencies(tamsel_update_win32_tests tamsel_update_started_marker)
if(have_signed)
    add_dependencies(tamsel_update_win32_tests tamsel_update_signed_stand_ins)
endif()
