# tamsel-convert: the conversion engine on the command line.
add_executable(tamsel-convert ${CMAKE_CURRENT_LIST_DIR}/tamsel-convert.cpp)
target_link_libraries(tamsel-convert PRIVATE tamsel_converter tamsel_documents tamsel_tool_support)
tamsel_warnings(tamsel-convert)
install(TARGETS tamsel-convert RUNTIME DESTINATION ${TAMSEL_TOOLS_DIR})
