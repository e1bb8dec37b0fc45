# tamsel-meta: the metadata service on the command line.
add_executable(tamsel-meta ${CMAKE_CURRENT_SOURCE_DIR}/tamsel-meta.cpp)
target_link_libraries(tamsel-meta PRIVATE tamsel_documents tamsel_tool_support)
tamsel_warnings(tamsel-meta)
install(TARGETS tamsel-meta RUNTIME DESTINATION ${TAMSEL_TOOLS_DIR})
