# Build conventions shared by every folder of the project.
#
#   kestrane_library(<name> [DEPENDS <targets>...])
#       A static library from the folder's *.cpp files. Files ending in _win32.cpp are
#       compiled only for Windows, files ending in _posix.cpp only elsewhere.
#   kestrane_tests(<name> [DIRECTORY <dir>] [DEPENDS <targets>...])
#       One test program from tests/*.cpp (or <dir>/*.cpp), registered as one CTest test.
#   kestrane_benchmarks(<name> [DEPENDS <targets>...])
#       One Google Benchmark program from bench/*.cpp (native builds only).
#   kestrane_fuzzers([DEPENDS <targets>...])
#       One libFuzzer program per fuzz/*.cpp file (fuzz builds only).

if(CMAKE_CROSSCOMPILING AND NOT KESTRANE_FUZZ)
    set(KESTRANE_CAN_RUN_TESTS_NATIVELY OFF)
else()
    set(KESTRANE_CAN_RUN_TESTS_NATIVELY ON)
endif()

find_program(KESTRANE_CCACHE ccache)
if(KESTRANE_CCACHE)
    set(CMAKE_CXX_COMPILER_LAUNCHER ${KESTRANE_CCACHE})
endif()

add_library(kestrane_options INTERFACE)
target_include_directories(kestrane_options INTERFACE ${PROJECT_SOURCE_DIR})
target_compile_options(kestrane_options INTERFACE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
if(KESTRANE_WERROR)
    target_compile_options(kestrane_options INTERFACE -Werror)
endif()
if(KESTRANE_DEBUG_CHECKS)
    target_compile_definitions(kestrane_options INTERFACE KESTRANE_DEBUG_CHECKS=1)
endif()
if(KESTRANE_SANITIZE)
    target_compile_options(kestrane_options INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_options(kestrane_options INTERFACE -fsanitize=address,undefined)
endif()
if(KESTRANE_TSAN)
    target_compile_options(kestrane_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(kestrane_options INTERFACE -fsanitize=thread)
endif()
if(KESTRANE_FUZZ)
    # Coverage for every library the fuzz targets link.
    target_compile_options(kestrane_options INTERFACE -fsanitize=fuzzer-no-link)
    # clang 19 flags libstdc++ 12's own use of the deprecated get_temporary_buffer (inside
    # std::stable_sort and friends) at every instantiation; keep it a warning there.
    target_compile_options(kestrane_options INTERFACE -Wno-error=deprecated-declarations)
endif()
if(WIN32)
    # The pseudo console needs Windows 10 1809.
    target_compile_definitions(kestrane_options INTERFACE
        _WIN32_WINNT=0x0A00 WINVER=0x0A00 NTDDI_VERSION=0x0A000006 UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN)
    # mingw's static libstdc++ 12 defines std::type_info::operator== out of line while C++23
    # code emits the inline one too (typeid comparisons, parameterised tests). The two are the
    # same function; genuine duplicate definitions still fail the native link.
    target_link_options(kestrane_options INTERFACE -static -static-libgcc -static-libstdc++
        -Wl,--allow-multiple-definition)
endif()

# libfmt: the shared library natively, header-only for Windows from the same Debian headers.
if(CMAKE_CROSSCOMPILING AND WIN32)
    set(_fmt_include ${CMAKE_BINARY_DIR}/fmt-include)
    file(MAKE_DIRECTORY ${_fmt_include})
    file(CREATE_LINK /usr/include/fmt ${_fmt_include}/fmt SYMBOLIC)
    add_library(kestrane_fmt INTERFACE)
    target_include_directories(kestrane_fmt SYSTEM INTERFACE ${_fmt_include})
    target_compile_definitions(kestrane_fmt INTERFACE FMT_HEADER_ONLY=1)
else()
    find_package(fmt REQUIRED)
    add_library(kestrane_fmt INTERFACE)
    target_link_libraries(kestrane_fmt INTERFACE fmt::fmt)
endif()
target_link_libraries(kestrane_options INTERFACE kestrane_fmt)

find_package(Threads REQUIRED)
target_link_libraries(kestrane_options INTERFACE Threads::Threads)

if(KESTRANE_TESTS)
    enable_testing()
    if(CMAKE_CROSSCOMPILING)
        # Debian's googletest sources, built for the target.
        set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
        set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
        add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
        add_library(kestrane_gtest INTERFACE)
        target_link_libraries(kestrane_gtest INTERFACE gmock_main)
    else()
        find_package(GTest REQUIRED)
        add_library(kestrane_gtest INTERFACE)
        target_link_libraries(kestrane_gtest INTERFACE GTest::gmock GTest::gtest GTest::gmock_main)
    endif()
endif()

if(KESTRANE_BENCHMARKS AND NOT CMAKE_CROSSCOMPILING)
    find_package(benchmark REQUIRED)
endif()

function(_kestrane_platform_filter out)
    set(result)
    foreach(file IN LISTS ARGN)
        if(WIN32 AND file MATCHES "_posix\\.cpp$")
            continue()
        endif()
        if(NOT WIN32 AND file MATCHES "_win32\\.cpp$")
            continue()
        endif()
        list(APPEND result ${file})
    endforeach()
    set(${out} ${result} PARENT_SCOPE)
endfunction()

function(kestrane_library name)
    cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
    # Matched relative to the folder, so that a checkout under a directory named like one of
    # these keeps its sources.
    file(GLOB sources CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
         ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*/*.cpp)
    list(FILTER sources EXCLUDE REGEX "^(tests|bench|fuzz|tools)/")
    list(TRANSFORM sources PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
    _kestrane_platform_filter(sources ${sources})
    if(sources)
        add_library(${name} STATIC ${sources})
        target_link_libraries(${name} PUBLIC kestrane_options ${ARG_DEPENDS})
    else()
        add_library(${name} INTERFACE)
        target_link_libraries(${name} INTERFACE kestrane_options ${ARG_DEPENDS})
    endif()
endfunction()

function(kestrane_tests name)
    if(NOT KESTRANE_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "" "DIRECTORY" "DEPENDS" ${ARGN})
    if(NOT ARG_DIRECTORY)
        set(ARG_DIRECTORY tests)
    endif()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIRECTORY}/*.cpp)
    _kestrane_platform_filter(sources ${sources})
    if(NOT sources)
        return()
    endif()
    add_executable(${name} ${sources})
    target_link_libraries(${name} PRIVATE kestrane_options kestrane_gtest ${ARG_DEPENDS})
    target_compile_definitions(${name} PRIVATE
        KESTRANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        KESTRANE_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
    # One CTest test per program: under wine every process start costs seconds.
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
    set_tests_properties(${name} PROPERTIES TIMEOUT 900)
endfunction()

function(kestrane_benchmarks name)
    if(NOT KESTRANE_BENCHMARKS OR CMAKE_CROSSCOMPILING)
        return()
    endif()
    cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench/*.cpp)
    if(NOT sources)
        return()
    endif()
    add_executable(${name} ${sources})
    target_link_libraries(${name} PRIVATE kestrane_options benchmark::benchmark benchmark::benchmark_main ${ARG_DEPENDS})
    target_compile_definitions(${name} PRIVATE KESTRANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endfunction()

if(KESTRANE_FUZZ)
    add_custom_target(fuzzers)
endif()

function(kestrane_fuzzers)
    if(NOT KESTRANE_FUZZ)
        return()
    endif()
    cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*.cpp)
    foreach(source IN LISTS sources)
        get_filename_component(stem ${source} NAME_WE)
        add_executable(fuzz-${stem} ${source})
        add_dependencies(fuzzers fuzz-${stem})
        target_compile_options(fuzz-${stem} PRIVATE -fsanitize=fuzzer)
        target_link_options(fuzz-${stem} PRIVATE -fsanitize=fuzzer)
        target_link_libraries(fuzz-${stem} PRIVATE kestrane_options ${ARG_DEPENDS})
    endforeach()
endfunction()
