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

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

# Deterministic float math: no fast-math, no contraction, SSE2 scalar math.
add_compile_options(-ffp-contract=off -msse2 -mfpmath=sse -fno-fast-math)

# Warnings for our own targets only (JUCE is built with its own flags).
add_library(v3_warnings INTERFACE)
target_compile_options(v3_warnings INTERFACE -Wall -Wextra -Wno-unused-parameter)

if(V3_SANITIZE)
    string(REPLACE ";" "," _v3_san "${V3_SANITIZE}")
    add_compile_options(-fsanitize=${_v3_san} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=${_v3_san})
endif()
