# Build conventions shared by every module folder.

find_program(WYRM_CCACHE ccache)
if(WYRM_CCACHE)
    # Paths relative to the checkout, so that a fresh clone elsewhere reuses the cache.
    set(_launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1
                  CCACHE_SLOPPINESS=pch_defines,time_macros ${WYRM_CCACHE})
    set(CMAKE_C_COMPILER_LAUNCHER ${_launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${_launcher})
endif()

add_library(wyrm_options INTERFACE)
target_include_directories(wyrm_options INTERFACE ${PROJECT_SOURCE_DIR})
target_compile_options(wyrm_options INTERFACE
    -Wall -Wextra -Wno-format-zero-length -Wno-missing-field-initializers -fno-strict-aliasing)
target_link_libraries(wyrm_options INTERFACE Threads::Threads)
# A name that hides another is a fault waiting to happen (clang's form: gcc's also flags every
# constructor parameter named after its field).
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(wyrm_options INTERFACE -Wshadow)
endif()
if(WYRM_WERROR)
    target_compile_options(wyrm_options INTERFACE -Werror)
endif()
find_package(Threads REQUIRED)

# clang's trees link with lld when it is there (test.sh installs it): the sanitizer builds' test
# binaries are large, and the default linker took a good part of each build's last minutes.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    find_program(WYRM_LLD ld.lld)
    if(WYRM_LLD)
        add_link_options(-fuse-ld=lld)
    endif()
endif()

# Without object-size: AddressSanitizer already checks every access against its object's bounds,
# and clang does not inline the small functions that check covers (std::min, std::clamp, smart
# pointers' accessors), which then ran as calls in every loop of the test trees.
if(WYRM_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize=object-size -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

# wyrm_thread_safety(<target>): clang checks the library's lock annotations
# (core/threads/thread_annotations.h) as it compiles it.
function(wyrm_thread_safety target)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        target_compile_options(${target} PRIVATE -Wthread-safety)
    endif()
endfunction()

# wyrm_fuzz_target(<name> <sources...> LIBS <libraries...>): a libFuzzer binary over the
# libraries (clang builds with WYRM_FUZZ; test.sh runs it for its budget).
function(wyrm_fuzz_target name)
    cmake_parse_arguments(PARSE_ARGV 1 FUZZ "" "" "LIBS")
    add_executable(${name} ${FUZZ_UNPARSED_ARGUMENTS})
    target_link_libraries(${name} PRIVATE ${FUZZ_LIBS})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()

# wyrm_fuzz_coverage_copy(<library>): <library>_fuzz, the library compiled once more from its own
# sources with libFuzzer's coverage, for the fuzz targets over it; the library the game and the
# tests link keeps none. For code that runs per pixel: coverage counters are shared bytes that
# every thread bumps in every loop, and with the raster threads in one loop they made the whole
# frame several times slower (CPU and wall), though only a fuzzer reads them.
function(wyrm_fuzz_coverage_copy library)
    get_target_property(sources ${library} SOURCES)
    get_target_property(libraries ${library} LINK_LIBRARIES)
    add_library(${library}_fuzz STATIC ${sources})
    target_link_libraries(${library}_fuzz PUBLIC ${libraries})
    get_target_property(options ${library} COMPILE_OPTIONS)
    if(options)
        target_compile_options(${library}_fuzz PRIVATE ${options})
    endif()
    target_compile_options(${library}_fuzz PRIVATE -fsanitize=fuzzer-no-link)
    get_target_property(unity ${library} UNITY_BUILD)
    if(unity)
        get_target_property(batch ${library} UNITY_BUILD_BATCH_SIZE)
        set_target_properties(${library}_fuzz PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
    endif()
endfunction()

# wyrm_fuzz_coverage_ignore(): every target of the tree compiled with libFuzzer's coverage
# leaves out the functions of fuzz_coverage_ignore.txt. Called once, after the last folder.
function(wyrm_fuzz_coverage_ignore)
    set(folders ${PROJECT_SOURCE_DIR})
    while(folders)
        list(POP_FRONT folders folder)
        get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
        list(APPEND folders ${subfolders})
        get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
        foreach(target ${targets})
            get_target_property(options ${target} COMPILE_OPTIONS)
            if(options AND "-fsanitize=fuzzer-no-link" IN_LIST options)
                target_compile_options(${target} PRIVATE
                    -fsanitize-coverage-ignorelist=${PROJECT_SOURCE_DIR}/cmake/fuzz_coverage_ignore.txt)
            endif()
        endforeach()
    endwhile()
endfunction()

if(WYRM_TSAN)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()

if(WYRM_FUZZ AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "WYRM_FUZZ needs clang (libFuzzer): configure with -DCMAKE_CXX_COMPILER=clang++")
endif()

if(WYRM_TESTS)
    enable_testing()
    find_package(GTest REQUIRED)
endif()

# The headers every test file parses, precompiled once in wyrm_testmain and reused by each
# test binary (testsupport/CMakeLists.txt). Only the system's: a project header here would be
# seen by test files that define their own doubles of its types. <immintrin.h> (the spin lock's
# pause, under most engine headers) alone took about a tenth of a test file's compile.
set(WYRM_TEST_PCH <gmock/gmock.h> <gtest/gtest.h> <algorithm> <array> <atomic> <bit> <charconv>
    <chrono> <cmath> <condition_variable> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring> <deque>
    <filesystem> <fstream> <functional> <future> <immintrin.h> <limits> <list> <map> <memory> <mutex>
    <new> <numeric> <optional> <random> <set> <shared_mutex> <span> <sstream> <string> <string_view>
    <thread> <tuple> <type_traits> <unordered_map> <unordered_set> <utility> <variant> <vector>)

# Each test binary runs as this many CTest processes (GoogleTest shards), as many as there are
# processors but at least two: a start of a sanitizer build costs more than most cases, so one
# process per case spent most of the test run starting processes. test.sh passes its nproc.
cmake_host_system_information(RESULT _wyrm_cores QUERY NUMBER_OF_LOGICAL_CORES)
if(_wyrm_cores LESS 2)
    set(_wyrm_cores 2)
endif()
set(WYRM_TEST_SHARDS ${_wyrm_cores} CACHE STRING "CTest processes per test binary (at least 2)")
if(WYRM_TEST_SHARDS LESS 2)
    set(WYRM_TEST_SHARDS 2 CACHE STRING "CTest processes per test binary (at least 2)" FORCE)
endif()
# Test files compile in unity batches too (under WYRM_UNITY): a test file's own lines cost little
# beside the headers' inline functions and templates it instantiates again at -O0, which a batch
# instantiates once; eight a batch took about half the CPU of the files alone. The files in
# test_unity_alone.cmake build alone.
include(${CMAKE_CURRENT_LIST_DIR}/test_unity_alone.cmake)
set(WYRM_TEST_UNITY_BATCH 8 CACHE STRING "Test files per unity batch of a test binary (0: each alone)")
# Each process writes its cases' results here (test.sh checks them and lists the slowest).
set(WYRM_TEST_RESULTS ${CMAKE_BINARY_DIR}/test-results)

# wyrm_test_binary(<target>): what every test binary shares: the test entry, GoogleMock, the
# precompiled headers and registration with CTest as WYRM_TEST_SHARDS shards
# (<target>.shard<i>of<n>; the binary runs a single case with --gtest_filter=<Suite>.<Case>).
# A shard prints each case's name as it starts (no --gtest_brief), so that a crash or a hang,
# which ends the process before GoogleTest's summary, is still named in the shard's output.
# Cases named with wyrm_fresh_process stay out of the shards.
# Test files compile without optimisation (the code under test keeps the build's level): the
# optimiser took most of their compile time, and the sanitizers check unoptimised code fully.
function(wyrm_test_binary target)
    target_link_libraries(${target} PRIVATE wyrm_testmain GTest::gmock)
    target_compile_options(${target} PRIVATE -O0)
    target_precompile_headers(${target} REUSE_FROM wyrm_testmain)
    if(WYRM_UNITY AND WYRM_TEST_UNITY_BATCH GREATER 0)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${WYRM_TEST_UNITY_BATCH})
        # An entry ending in '/' is a folder: every test file under it.
        get_target_property(files ${target} SOURCES)
        foreach(file ${files})
            cmake_path(ABSOLUTE_PATH file NORMALIZE)
            cmake_path(RELATIVE_PATH file BASE_DIRECTORY ${PROJECT_SOURCE_DIR})
            foreach(alone ${WYRM_TEST_UNITY_ALONE})
                string(FIND "${file}" "${alone}" at)
                if(file STREQUAL alone OR (alone MATCHES "/$" AND at EQUAL 0))
                    set_source_files_properties(${PROJECT_SOURCE_DIR}/${file} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
                endif()
            endforeach()
            # A turn file (app/tests/boot/) whose file-local names are not in a namespace
            # named after its file (app/tests/sample_run.h) would collide with its batch: alone.
            if(file MATCHES "^app/tests/boot/.*_test\\.cpp$")
                file(READ ${PROJECT_SOURCE_DIR}/${file} text)
                cmake_path(GET file STEM stem)
                string(REGEX REPLACE "_test$" "" stem "${stem}")
                if(text MATCHES "#include \"app/tests/sample_run\\.h\"" AND NOT text MATCHES "\nnamespace ${stem} {\n")
                    set_source_files_properties(${PROJECT_SOURCE_DIR}/${file} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
                endif()
            endif()
        endforeach()
    endif()
    set_property(TARGET ${target} PROPERTY WYRM_FRESH_PROCESS "")
    # Read when the build files are written, so that wyrm_fresh_process may come later.
    set(fresh "$<JOIN:$<TARGET_PROPERTY:${target},WYRM_FRESH_PROCESS>,:>")
    math(EXPR last "${WYRM_TEST_SHARDS} - 1")
    foreach(index RANGE ${last})
        set(name ${target}.shard${index}of${WYRM_TEST_SHARDS})
        add_test(NAME ${name} COMMAND ${target} "--gtest_filter=-${fresh}")
        set_tests_properties(${name} PROPERTIES TIMEOUT 1800 ENVIRONMENT
            "GTEST_TOTAL_SHARDS=${WYRM_TEST_SHARDS};GTEST_SHARD_INDEX=${index};GTEST_OUTPUT=xml:${WYRM_TEST_RESULTS}/xml/${target}-shard${index}.xml")
    endforeach()
    # The binary, for test.sh's check that the shards and the fresh processes ran every case.
    file(GENERATE OUTPUT ${WYRM_TEST_RESULTS}/binaries/${target} CONTENT "$<TARGET_FILE:${target}>\n")
endfunction()

# wyrm_test_cost(<target> <cost>): CTest starts the costlier tests first (a tree without the
# times of an earlier run, as on CI, knows no better); for a binary whose shards take the longest.
function(wyrm_test_cost target cost)
    math(EXPR last "${WYRM_TEST_SHARDS} - 1")
    foreach(index RANGE ${last})
        set_tests_properties(${target}.shard${index}of${WYRM_TEST_SHARDS} PROPERTIES COST ${cost})
    endforeach()
endfunction()

# wyrm_fresh_process(<target> <Suite.Case>...): cases of a test binary that each run in a CTest
# process of their own (their test name is the case's), left out of the shards. Only for a case
# that cannot share a process (say why beside the call): what it leaves behind cannot be undone.
function(wyrm_fresh_process target)
    foreach(case ${ARGN})
        add_test(NAME ${case} COMMAND ${target} --gtest_filter=${case})
        string(REPLACE "/" "_" file "${case}")
        # A name that matches no case would run nothing and pass.
        set_tests_properties(${case} PROPERTIES TIMEOUT 1800 FAIL_REGULAR_EXPRESSION "Running 0 tests"
            ENVIRONMENT "GTEST_OUTPUT=xml:${WYRM_TEST_RESULTS}/xml/${target}-${file}.xml")
        set_property(TARGET ${target} APPEND PROPERTY WYRM_FRESH_PROCESS ${case})
    endforeach()
endfunction()

# wyrm_shared_process(<target> <name> <Suite.Case or Suite.*>...): the checks of one shared run of
# the sample (app/tests/sample_run.h), in one CTest process named <name> that boots the run once,
# left out of the shards.
function(wyrm_shared_process target name)
    list(JOIN ARGN ":" filter)
    add_test(NAME ${name} COMMAND ${target} --gtest_filter=${filter})
    set_tests_properties(${name} PROPERTIES TIMEOUT 1800 FAIL_REGULAR_EXPRESSION "Running 0 tests"
        ENVIRONMENT "GTEST_OUTPUT=xml:${WYRM_TEST_RESULTS}/xml/${target}-${name}.xml")
    set_property(TARGET ${target} APPEND PROPERTY WYRM_FRESH_PROCESS ${ARGN})
endfunction()

# wyrm_tsan_binary(<module folder> <test file>...): wyrm_<name>_tsan_tests, a test binary of the
# module's test files named (found under its folder, wherever they lie) over its library, for the
# ThreadSanitizer tree (test.sh runs a few of its cases there): the whole test binary would build
# every test file of the module for them. A name that matches no file, or two, stops the configure.
function(wyrm_tsan_binary folder)
    string(REPLACE "/" "_" name "${folder}")
    set(files "")
    foreach(file ${ARGN})
        file(GLOB_RECURSE found ${PROJECT_SOURCE_DIR}/${folder}/${file})
        list(LENGTH found count)
        if(NOT count EQUAL 1)
            message(FATAL_ERROR "wyrm_tsan_binary(${folder}): ${file} matches ${count} files")
        endif()
        list(APPEND files ${found})
    endforeach()
    add_executable(wyrm_${name}_tsan_tests ${files})
    target_link_libraries(wyrm_${name}_tsan_tests PRIVATE wyrm_${name} wyrm::tools)
    wyrm_test_binary(wyrm_${name}_tsan_tests)
endfunction()

# wyrm_module(<folder> [DEPS targets...] [TEST_DEPS targets...] [EXCLUDE files...])
# Builds every .cpp under the folder (outside tests/) into the static library wyrm_<name>,
# with <name> the folder path with '/' turned into '_', and every tests/*_test.cpp into one
# test binary wyrm_<name>_tests, registered with CTest. An EXCLUDE entry ending in '/' leaves
# out a whole sub-folder, sources and tests (a sub-folder that is a module of its own).
function(wyrm_module folder)
    cmake_parse_arguments(M "" "" "DEPS;TEST_DEPS;EXCLUDE" ${ARGN})
    string(REPLACE "/" "_" name "${folder}")
    set(target wyrm_${name})

    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    list(FILTER sources EXCLUDE REGEX "/tests/")
    set(excluded_folders "")
    foreach(excluded ${M_EXCLUDE})
        if(excluded MATCHES "/$")
            list(APPEND excluded_folders ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
        else()
            list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
        endif()
    endforeach()
    foreach(folder ${excluded_folders})
        list(FILTER sources EXCLUDE REGEX "^${folder}")
    endforeach()

    if(sources)
        add_library(${target} STATIC ${sources})
        target_link_libraries(${target} PUBLIC wyrm_options ${M_DEPS})
        if(WYRM_UNITY)
            set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
        endif()
    else()
        add_library(${target} INTERFACE)
        target_link_libraries(${target} INTERFACE wyrm_options ${M_DEPS})
    endif()
    add_library(wyrm::${name} ALIAS ${target})

    if(WYRM_TESTS)
        file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
        list(FILTER tests INCLUDE REGEX "/tests/")
        foreach(folder ${excluded_folders})
            list(FILTER tests EXCLUDE REGEX "^${folder}")
        endforeach()
        if(tests)
            add_executable(${target}_tests ${tests})
            target_link_libraries(${target}_tests PRIVATE ${target} ${M_TEST_DEPS})
            wyrm_test_binary(${target}_tests)
        endif()
    endif()
endfunction()
