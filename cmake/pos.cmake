# Shared build settings and the helper that turns a folder of src/ into a library.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(CURL REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(ICU 72 REQUIRED COMPONENTS uc i18n)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
pkg_check_modules(GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0 glib-2.0)
pkg_check_modules(LIBUSB REQUIRED IMPORTED_TARGET libusb-1.0)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlidec libbrotlienc)
pkg_check_modules(LIBCRYPT REQUIRED IMPORTED_TARGET libcrypt)
if(POS_BUILD_TESTS)
  find_package(GTest REQUIRED)
  find_package(benchmark REQUIRED)
  include(GoogleTest)
endif()

add_compile_options(-Wall -Wextra -Werror)
# GCC 12 reports std::string concatenation inlined at -O2/-O3 as overlapping memcpy (a known
# false positive of -Wrestrict); it would fail every optimised build.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options(-Wno-restrict)
endif()
if(POS_SANITIZE)
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# The build settings and third-party libraries of every back-end folder. The folder src/base
# (library pos_base) stands on them, and every other folder stands on pos_base.
add_library(pos_defaults INTERFACE)
target_include_directories(pos_defaults INTERFACE ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
target_compile_definitions(pos_defaults INTERFACE
  ASIO_STANDALONE ASIO_NO_DEPRECATED
  OPENSSL_API_COMPAT=30000 OPENSSL_NO_DEPRECATED
  POS_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  $<$<BOOL:${POS_TEST_SEAMS}>:POS_TEST_SEAMS=1>)
target_link_libraries(pos_defaults INTERFACE
  Threads::Threads SQLite::SQLite3 OpenSSL::Crypto nlohmann_json::nlohmann_json fmt::fmt spdlog::spdlog)

# pos_area(<name> [DEPS lib...] [SOURCES extra...] [TEST_DEPS lib...] [EXCLUDE file...])
# Builds the folder's *.cpp (without *_test.cpp) into the library pos_<name>, and its
# *_test.cpp files into the test program test_<name>, one test binary per area. EXCLUDE names
# files of the folder that another target of the folder builds. DEPS are the libraries of the
# folders below it that it includes (src/layers.txt orders the folders); pos_base comes with
# every folder.
function(pos_area name)
  cmake_parse_arguments(A "" "" "DEPS;SOURCES;TEST_DEPS;EXCLUDE" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "_test\\.cpp$")
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(f ${A_EXCLUDE})
    list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/${f})
    list(REMOVE_ITEM tests ${CMAKE_CURRENT_SOURCE_DIR}/${f})
  endforeach()
  if(name STREQUAL "base")
    set(floor pos_defaults)
  else()
    set(floor pos_base)
  endif()
  if(srcs OR A_SOURCES)
    add_library(pos_${name} STATIC ${srcs} ${A_SOURCES})
    target_link_libraries(pos_${name} PUBLIC ${floor} ${A_DEPS})
  else()
    add_library(pos_${name} INTERFACE)
    target_link_libraries(pos_${name} INTERFACE ${floor} ${A_DEPS})
  endif()
  if(POS_BUILD_TESTS AND tests)
    add_executable(test_${name} ${tests})
    # The test files of an area are compiled four to an object (a unity build): each file spends
    # most of its compile time on the same JSON, test-framework and fixture templates, so four
    # files together cost about what one costs alone. Names in a test file's anonymous namespace
    # must therefore be unique within its area.
    set_target_properties(test_${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 4)
    target_link_libraries(test_${name} PRIVATE pos_${name} pos_test_support ${A_TEST_DEPS} GTest::gmock_main)
    gtest_discover_tests(test_${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
  endif()
endfunction()
