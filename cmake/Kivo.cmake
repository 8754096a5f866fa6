# Build helpers shared by every folder.

# add_subdirectory for each listed folder that has a CMakeLists.txt.
function(kivo_add_existing)
  foreach(dir IN LISTS ARGN)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# A platform area: a shared library whose symbols are all visible, so that one
# registry, window list, handle table and clock exist per process.
function(kivo_platform_library name)
  add_library(${name} SHARED ${ARGN})
  set_target_properties(${name} PROPERTIES
    CXX_VISIBILITY_PRESET default C_VISIBILITY_PRESET default VISIBILITY_INLINES_HIDDEN OFF)
endfunction()

# One GoogleTest executable per area; each test runs as its own process (TIMEOUT seconds each,
# 120 unless given). LABELS go on every test of the executable (ctest -L picks them).
function(kivo_add_gtest name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} kivo_test_support GTest::gtest GTest::gmock Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    KIVO_BIN_DIR="${KIVO_BIN_DIR}" KIVO_TEST_BIN_DIR="${CMAKE_BINARY_DIR}/tests"
    KIVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  if(T_LABELS)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${T_TIMEOUT})
  endif()
endfunction()

# A program that tests start as a real second process.
function(kivo_add_test_program name)
  add_executable(${name} ${ARGN})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
endfunction()

# Skin pictures drawn at build time by scripts/skins/<module>.py into bin/ (never committed).
# The module's OUTPUTS list is read at configure time; a target skin_<module> builds them with ALL.
function(kivo_make_skin module)
  set(tool ${CMAKE_SOURCE_DIR}/scripts/make-skin)
  execute_process(COMMAND ${Python3_EXECUTABLE} ${tool} --list ${module}
    OUTPUT_VARIABLE listed RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "make-skin --list ${module} failed")
  endif()
  string(REPLACE "\n" ";" rels "${listed}")
  set(outs)
  foreach(rel IN LISTS rels)
    list(APPEND outs ${KIVO_BIN_DIR}/${rel})
  endforeach()
  add_custom_command(OUTPUT ${outs}
    COMMAND ${Python3_EXECUTABLE} ${tool} ${module} ${KIVO_BIN_DIR}
    DEPENDS ${tool} ${CMAKE_SOURCE_DIR}/scripts/skins/${module}.py
            ${CMAKE_SOURCE_DIR}/scripts/skins/skinlib.py ${CMAKE_SOURCE_DIR}/scripts/make-bml
    COMMENT "Drawing skin ${module}" VERBATIM)
  add_custom_target(skin_${module} ALL DEPENDS ${outs})
endfunction()
