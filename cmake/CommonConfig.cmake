# One INTERFACE target carries the language level, warnings and sanitizer flags;
# every target of ours links it instead of setting flags per directory.
add_library(rh_options INTERFACE)
target_compile_features(rh_options INTERFACE cxx_std_20)
set(CMAKE_CXX_EXTENSIONS OFF)
target_compile_options(rh_options INTERFACE -Wall -Wextra -Wpedantic -Werror
  $<$<CXX_COMPILER_ID:Clang>:-Wno-unused-command-line-argument>
  # GCC 12's flow-based warnings misfire at -O2 inside libstdc++ and Qt headers (std::optional,
  # std::string copies); they stay visible as warnings but do not fail the build.
  $<$<CXX_COMPILER_ID:GNU>:-Wno-error=maybe-uninitialized -Wno-error=restrict
    -Wno-error=stringop-overflow -Wno-error=array-bounds -Wno-error=stringop-overread>)
target_compile_definitions(rh_options INTERFACE QT_NO_KEYWORDS)
if(RH_SANITIZE)
  target_compile_options(rh_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)
  target_link_options(rh_options INTERFACE -fsanitize=address,undefined)
endif()

# Test helper: one GoogleTest executable per core module, labelled "unit".
function(rh_add_unit_test name)
  cmake_parse_arguments(T "SERVICES" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE rh_options GTest::gtest GTest::gtest_main GTest::gmock ${T_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name})
  set(labels unit ${T_LABELS})
  if(T_SERVICES)
    list(APPEND labels services)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED services
      ENVIRONMENT "RH_SERVICES_DIR=${RH_SERVICES_DIR};RH_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  else()
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "RH_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT 600)
endfunction()
