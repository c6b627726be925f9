# Build helpers shared by every folder of the tree.
#
# Each library names all its sources in one call of lumora_add_library(), in
# the CMakeLists.txt beside them. Test programs, fuzz targets, benchmarks and
# the runner are declared in small .cmake files of their folders, read by
# lumora_include_fragments().

# The application bundle tree: relative loads (frameworks, the resize
# library, script assets, Info.plist) resolve against the loading binary.
set(LUMORA_BUNDLE_DIR ${CMAKE_BINARY_DIR}/Lumora.app/Contents)
set(LUMORA_FRAMEWORKS_DIR ${LUMORA_BUNDLE_DIR}/Frameworks)
set(LUMORA_MACOS_DIR ${LUMORA_BUNDLE_DIR}/MacOS)
set(LUMORA_RESOURCES_DIR ${LUMORA_BUNDLE_DIR}/Resources)
set(LUMORA_PEERS_DIR ${CMAKE_SOURCE_DIR}/tests/peers)
# Sources per batch of the libraries compiled in batches (UNITY below): each
# batch parses the large headers its sources share once; from 8 to 16 cut a
# tenth of each sanitizer tree's processor time.
set(LUMORA_UNITY_BATCH_SIZE 16 CACHE STRING "Sources compiled together in one unit by libraries built in batches")
# Off in the benchmarks' Release tree: there every source is compiled alone,
# so each is checked to include what it uses.
option(LUMORA_UNITY "Compile the libraries marked for it in batches" ON)
file(MAKE_DIRECTORY ${LUMORA_FRAMEWORKS_DIR} ${LUMORA_MACOS_DIR} ${LUMORA_RESOURCES_DIR})

# Headers are included by their path from the source root, so a reader finds
# each name's file.
add_library(lumora_engine_headers INTERFACE)
target_include_directories(lumora_engine_headers INTERFACE ${CMAKE_SOURCE_DIR})

function(lumora_include_fragments dir)
  file(GLOB_RECURSE fragments CONFIGURE_DEPENDS ${dir}/*.cmake)
  list(SORT fragments)
  foreach(fragment IN LISTS fragments)
    include(${fragment})
  endforeach()
endfunction()

# lumora_compile_in_batches(<target>): compiles the target's sources in
# batches of LUMORA_UNITY_BATCH_SIZE. GCC takes each source a batch includes
# for a header and warns when a coroutine frame there holds a type of the
# file's anonymous namespace; each source is still in one unit only.
function(lumora_compile_in_batches target)
  if(NOT LUMORA_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${LUMORA_UNITY_BATCH_SIZE})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# lumora_add_library(<lib> [STATIC] [UNITY] [TEST_HOOKS] SOURCES files...
#                    [LINKS targets...] [PUBLIC_LINKS targets...]
#                    [DEPENDS libs...]):
# a shared library in the bundle's Frameworks folder (or a static one, for
# code that is part of a larger deliverable). Relative source paths are taken
# from the calling folder. DEPENDS names the libraries of the tree this one
# links publicly, after its other links. UNITY compiles the sources in
# batches: for libraries whose files spend most of their compile time parsing
# the same large headers. TEST_HOOKS also makes <lib>_testing, the same
# library outside the bundle with its LUMORA_TEST_HOOK functions exported,
# for the tests that call them: the bundle's library hides them.
function(lumora_add_library lib)
  cmake_parse_arguments(A "STATIC;UNITY;TEST_HOOKS" "" "SOURCES;LINKS;PUBLIC_LINKS;DEPENDS" ${ARGN})
  if(NOT A_SOURCES)
    message(FATAL_ERROR "lumora_add_library(${lib}): no SOURCES")
  endif()
  set(kind SHARED)
  if(A_STATIC)
    set(kind STATIC)
  endif()
  lumora_add_library_target(${lib} ${kind} ${ARGN})
  set_target_properties(${lib} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${LUMORA_FRAMEWORKS_DIR} BUILD_RPATH "$ORIGIN")
  if(A_TEST_HOOKS AND NOT LUMORA_FUZZ)
    lumora_add_library_target(${lib}_testing SHARED ${ARGN})
    target_compile_definitions(${lib}_testing PRIVATE LUMORA_EXPORT_TEST_HOOKS)
    set_target_properties(${lib}_testing PROPERTIES
      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/testing
      # The engine libraries it links are found in the bundle.
      BUILD_RPATH "${LUMORA_FRAMEWORKS_DIR}"
      # Built with the tests that link it, never for the bundle alone.
      EXCLUDE_FROM_ALL ON)
  endif()
endfunction()

# lumora_add_library_target(<target> <kind> <arguments of lumora_add_library>):
# one target made from a library's sources and links.
function(lumora_add_library_target target kind)
  cmake_parse_arguments(A "STATIC;UNITY;TEST_HOOKS" "" "SOURCES;LINKS;PUBLIC_LINKS;DEPENDS" ${ARGN})
  add_library(${target} ${kind} ${A_SOURCES})
  if(A_UNITY)
    lumora_compile_in_batches(${target})
  endif()
  target_link_libraries(${target} PUBLIC lumora_engine_headers Threads::Threads ${A_PUBLIC_LINKS} PRIVATE ${A_LINKS})
  foreach(dependency IN LISTS A_DEPENDS)
    # A name that is no target would be linked as a system library.
    if(NOT TARGET ${dependency})
      message(FATAL_ERROR "${target} depends on ${dependency}, which is not defined before it")
    endif()
    target_link_libraries(${target} PUBLIC ${dependency})
  endforeach()
endfunction()

add_custom_target(tsan_tests)

# Compile options for the test programs' own sources in sanitizer builds.
# Test bodies are long runs of assertions and tables: optimising them costs
# the compiler far more than it saves at run time (about half of a test
# file's build), while the code under test keeps the build type's level.
set(LUMORA_TEST_CODE_OPTIONS "-O0" CACHE STRING
  "Extra compile options for test programs' own sources when LUMORA_SANITIZE is set")

# Test programs' own sources share one precompiled header
# (tests/support/TestPrecompiled.h), built once by lumora_test_pch.
option(LUMORA_TEST_PCH "Share one precompiled header among the test programs' sources" ON)

# lumora_use_test_code_options(<target>): the compile options of test code.
# A shared precompiled header must be built with the same code model and
# thread support as its users: Qt makes the programs that link it
# position-independent code and some libraries' flags add -pthread, so every
# test source is compiled so, not only those.
function(lumora_use_test_code_options target)
  if(LUMORA_SANITIZE AND LUMORA_TEST_CODE_OPTIONS)
    target_compile_options(${target} PRIVATE ${LUMORA_TEST_CODE_OPTIONS})
  endif()
  if(NOT LUMORA_TEST_PCH OR LUMORA_FUZZ)
    return()
  endif()
  if(NOT TARGET lumora_test_pch)
    add_library(lumora_test_pch OBJECT EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/tests/support/TestPrecompiled.cpp)
    # Only GoogleTest's definitions: GCC uses the header only where each of
    # its macros is defined as in the program, which may add more of its own.
    target_link_libraries(lumora_test_pch PRIVATE GTest::gmock GTest::gtest)
    target_precompile_headers(lumora_test_pch PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/TestPrecompiled.h)
    target_compile_options(lumora_test_pch PRIVATE -fPIC -pthread)
    if(LUMORA_SANITIZE AND LUMORA_TEST_CODE_OPTIONS)
      target_compile_options(lumora_test_pch PRIVATE ${LUMORA_TEST_CODE_OPTIONS})
    endif()
  endif()
  target_compile_options(${target} PRIVATE -fPIC -pthread)
  # The header holds GoogleTest: its users are compiled with its usage
  # requirements too, even those that do not call it, or GCC refuses the
  # header.
  target_link_libraries(${target} PRIVATE GTest::gtest)
  target_precompile_headers(${target} REUSE_FROM lumora_test_pch)
endfunction()

# lumora_share_test_source(<target> SOURCE file [LIBS targets...])
# A source that many test programs list (a test main, a shared helper) is
# compiled once, into the object library <target>; lumora_add_gtest links
# that library wherever a program lists the source, instead of compiling it
# again for each program. Call it before the fragments that list the source.
function(lumora_share_test_source target)
  cmake_parse_arguments(A "" "SOURCE" "LIBS" ${ARGN})
  get_filename_component(path ${A_SOURCE} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_LIST_DIR})
  # Built only for the programs that link it.
  add_library(${target} OBJECT EXCLUDE_FROM_ALL ${path})
  target_link_libraries(${target} PUBLIC ${A_LIBS})
  lumora_use_test_code_options(${target})
  set_property(GLOBAL APPEND PROPERTY LUMORA_SHARED_TEST_SOURCES ${path})
  set_property(GLOBAL APPEND PROPERTY LUMORA_SHARED_TEST_OBJECTS ${target})
endfunction()

# lumora_add_gtest(<name> SOURCES files... [LIBS targets...] [TSAN]
#                  [LABELS labels...] [ENVIRONMENT VAR=value...] [TIMEOUT s])
# One ctest entry per test program. TSAN also runs it in the
# ThreadSanitizer build, where it is the only kind of test built.
function(lumora_add_gtest name)
  cmake_parse_arguments(A "TSAN" "TIMEOUT" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  if(LUMORA_TSAN_ONLY AND NOT A_TSAN)
    return()
  endif()
  get_property(shared_sources GLOBAL PROPERTY LUMORA_SHARED_TEST_SOURCES)
  get_property(shared_objects GLOBAL PROPERTY LUMORA_SHARED_TEST_OBJECTS)
  set(absolute)
  set(objects)
  foreach(source IN LISTS A_SOURCES)
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_LIST_DIR})
    list(FIND shared_sources ${path} shared)
    if(shared GREATER_EQUAL 0)
      list(GET shared_objects ${shared} object)
      list(APPEND objects ${object})
    else()
      list(APPEND absolute ${path})
    endif()
  endforeach()
  add_executable(${name} ${absolute})
  target_link_libraries(${name} PRIVATE ${objects} lumora_test_support GTest::gmock GTest::gtest_main ${A_LIBS})
  lumora_use_test_code_options(${name})
  add_test(NAME ${name} COMMAND ${name})
  set(labels ${A_LABELS})
  if(A_TSAN)
    list(APPEND labels tsan)
    add_dependencies(tsan_tests ${name})
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT}
    ENVIRONMENT "LUMORA_PYTHON=${LUMORA_PYTHON};LUMORA_PEERS_DIR=${LUMORA_PEERS_DIR};${A_ENVIRONMENT}")
  if(labels)
    set_tests_properties(${name} PROPERTIES LABELS "${labels}")
  endif()
endfunction()

# lumora_add_fuzzer(<name> SOURCES files... [LIBS targets...]
#                   [CORPUS dir] [RUNS n])
# With LUMORA_FUZZ (clang): a libFuzzer program, listed with its seed folder
# in <build>/fuzzers.txt. Otherwise the same entry
# point is linked with a replay driver, and ctest runs it over the seed corpus
# plus RUNS (default 5000) deterministic mutations of it.
function(lumora_add_fuzzer name)
  cmake_parse_arguments(A "" "CORPUS;RUNS" "SOURCES;LIBS" ${ARGN})
  if(LUMORA_TSAN_ONLY)
    return()
  endif()
  set(absolute)
  foreach(source IN LISTS A_SOURCES)
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_LIST_DIR})
    list(APPEND absolute ${path})
  endforeach()
  if(NOT A_RUNS)
    set(A_RUNS 5000)
  endif()
  if(A_CORPUS)
    get_filename_component(A_CORPUS ${A_CORPUS} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_LIST_DIR})
  endif()
  if(LUMORA_FUZZ)
    add_executable(${name} ${absolute})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${A_LIBS})
    # scripts/fuzz.sh reads which seed folder each program starts from.
    set_property(GLOBAL APPEND PROPERTY LUMORA_FUZZERS "${name} ${A_CORPUS}")
  else()
    # The replay driver is compiled once and linked into every program.
    if(NOT TARGET lumora_fuzz_replay_driver)
      add_library(lumora_fuzz_replay_driver OBJECT ${CMAKE_SOURCE_DIR}/fuzz/ReplayDriver.cpp)
    endif()
    add_executable(${name} ${absolute})
    target_link_libraries(${name} PRIVATE lumora_fuzz_replay_driver ${A_LIBS})
    add_test(NAME ${name} COMMAND ${name} -runs=${A_RUNS} ${A_CORPUS})
    set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 600)
  endif()
endfunction()

# lumora_add_bench(<name> SOURCES files... [LIBS targets...])
# Every benchmark program joins the target "benchmarks" (scripts/bench.sh).
add_custom_target(benchmarks)
function(lumora_add_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT benchmark_FOUND OR LUMORA_TSAN_ONLY)
    return()
  endif()
  set(absolute)
  foreach(source IN LISTS A_SOURCES)
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_LIST_DIR})
    list(APPEND absolute ${path})
  endforeach()
  add_executable(${name} ${absolute})
  target_link_libraries(${name} PRIVATE benchmark::benchmark ${A_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  add_dependencies(benchmarks ${name})
endfunction()
