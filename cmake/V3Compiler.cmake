# Compiler settings shared by every target of the project.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

if(NOT CMAKE_BUILD_TYPE)
    set(CMAKE_BUILD_TYPE Release CACHE STRING "" FORCE)
endif()
# Assertions stay on in every build type: they guard preconditions that tests rely on.
set(CMAKE_CXX_FLAGS_RELEASE "-O2")
set(CMAKE_C_FLAGS_RELEASE "-O2")
# "Sanitize": every target at -O0, the signal-processing targets too (their -O3 is for Release),
# for a sanitizer pass whose tests are short, where optimising costs more than it saves: the
# ThreadSanitizer stage of scripts/test.sh (it compiles in about two thirds of the time it takes
# at -O1, its tests take about 40 s of processor time more). A target whose tests there render
# long stays at -O1 (engine/oscillators).
set(CMAKE_CXX_FLAGS_SANITIZE "-O0")
set(CMAKE_C_FLAGS_SANITIZE "-O0")

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

# lld links the many test executables (and the sanitizer builds' large ones) several times
# faster than the default linker.
find_program(V3_LLD ld.lld)
if(V3_LLD)
    add_link_options(-fuse-ld=lld)
endif()

# Deterministic float math: no fast-math, no contraction, SSE2 scalar math.
add_compile_options(-ffp-contract=off -msse2 -mfpmath=sse -fno-fast-math)

# Warnings for our own targets only (JUCE is built with its own flags).
add_library(v3_warnings INTERFACE)
target_compile_options(v3_warnings INTERFACE -Wall -Wextra -Wno-unused-parameter)
# In a unity batch every file but the first is an included one, for which GCC would report each
# use of a type from an anonymous namespace in a test fixture.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(v3_warnings INTERFACE -Wno-subobject-linkage)
endif()

# The fast paths' preconditions (V3_FAST_PATH_EXPECTS, platform/base/FastPathCheck.h) are
# checked in the debug and sanitizer builds, where the cost of a check is no concern.
if(V3_SANITIZE OR V3_BUILD_FUZZERS OR CMAKE_BUILD_TYPE STREQUAL "Debug")
    add_compile_definitions(V3_CHECK_FAST_PATHS=1)
endif()

# Sanitizers -----------------------------------------------------------------
# The libFuzzer targets (tests/fuzz) are built in the address + undefined-behaviour
# configuration with clang, from the same objects as its tests: with V3_BUILD_FUZZERS the
# project's code also carries libFuzzer's coverage instrumentation (the sanitizer runtime
# supplies the coverage hooks to the test executables). Without a sanitizer given, a fuzz
# build adds address and undefined itself.
option(V3_BUILD_FUZZERS "Build the libFuzzer targets (needs clang)" OFF)
if(V3_BUILD_FUZZERS AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    if(NOT V3_SANITIZE)
        set(V3_SANITIZE "address;undefined" CACHE STRING "" FORCE)
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()
# v3_no_fuzz_coverage(<target> [<source>...]): for signal-processing code that reads no outside
# input, the whole target (or those of its sources that compile outside the unity batches):
# - no libFuzzer coverage instrumentation in a fuzz build: it would only halve the speed of the
#   sanitizer tests that render through it, and guides no fuzz target;
# - in the undefined-behaviour sanitizer build, none of the checks on pointers that the address
#   sanitizer already meets at the access (null, object-size, alignment, pointer-overflow). In the
#   lane kernels' templates they tripled the compile time (the OTA lanes' AVX object alone took
#   eight minutes), for faults that reach memory only through an access the address sanitizer
#   checks; the arithmetic checks (overflow, shifts, float casts, bounds) stay.
set(V3_POINTER_CHECKS_MET_BY_ASAN "null,object-size,alignment,pointer-overflow")
function(v3_no_fuzz_coverage target)
    set(_options)
    if(V3_BUILD_FUZZERS AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        list(APPEND _options -fno-sanitize=fuzzer-no-link)
    endif()
    if("undefined" IN_LIST V3_SANITIZE AND "address" IN_LIST V3_SANITIZE)
        list(APPEND _options -fno-sanitize=${V3_POINTER_CHECKS_MET_BY_ASAN})
    endif()
    if(NOT _options)
        return()
    endif()
    if(ARGN)
        get_target_property(_dir ${target} SOURCE_DIR)
        set_property(SOURCE ${ARGN} DIRECTORY ${_dir} APPEND PROPERTY COMPILE_OPTIONS ${_options})
    else()
        target_compile_options(${target} PRIVATE ${_options})
    endif()
endfunction()
if(V3_SANITIZE)
    string(REPLACE ";" "," _v3_san "${V3_SANITIZE}")
    add_compile_options(-fsanitize=${_v3_san} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    # The dynamic-type check of every virtual call doubles the compile time of optimised code,
    # for a fault (a call through a pointer of the wrong type) that the address sanitizer and the
    # tests' own checks already meet at the use.
    if("undefined" IN_LIST V3_SANITIZE)
        add_compile_options(-fno-sanitize=vptr)
    endif()
    add_link_options(-fsanitize=${_v3_san})
endif()

# Unity builds ---------------------------------------------------------------
# Every library, tool and test executable compiles its sources in batches (CMake unity builds),
# which parses the shared headers once per batch instead of once per file. See cmake/README.md
# for what a file must respect and how a file or a target opts out.
option(V3_UNITY "Compile each target's sources in unity batches" ON)
set(V3_UNITY_BATCH_SIZE 8 CACHE STRING "Source files per unity batch")
set(CMAKE_UNITY_BUILD ${V3_UNITY})
set(CMAKE_UNITY_BUILD_BATCH_SIZE ${V3_UNITY_BATCH_SIZE})

# v3_no_unity(<target> [<source>...]): with sources, those files of the target compile on their
# own (outside every batch); without, the whole target does.
function(v3_no_unity target)
    if(ARGN)
        get_target_property(_dir ${target} SOURCE_DIR)
        set_source_files_properties(${ARGN} DIRECTORY ${_dir} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    else()
        set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
    endif()
endfunction()

# v3_precompile_headers(<target> <header>...): the target's files that compile one by one share
# these headers parsed once. Clang's header carries no timestamp, so that ccache can reuse its
# users' objects (build.sh sets the ccache sloppiness a precompiled header needs).
function(v3_precompile_headers target)
    target_precompile_headers(${target} PRIVATE ${ARGN})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        target_compile_options(${target} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
    endif()
endfunction()
