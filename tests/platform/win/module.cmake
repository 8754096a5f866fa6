# The module that the LoadLibrary tests load by its Windows name, built into the tests folder.
add_library(KivoTestMod MODULE ${CMAKE_CURRENT_LIST_DIR}/modules/KivoTestMod.cpp)
target_link_libraries(KivoTestMod PRIVATE kivowin)
set_target_properties(KivoTestMod PROPERTIES PREFIX "lib" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
if(TARGET test_platform_win)
  add_dependencies(test_platform_win KivoTestMod)
endif()
