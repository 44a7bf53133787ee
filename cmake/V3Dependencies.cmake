# Debian packages the project builds on. scripts/setup.sh installs them.
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(EXPAT REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(FLAC REQUIRED IMPORTED_TARGET flac)
pkg_check_modules(DUKTAPE REQUIRED IMPORTED_TARGET duktape)
if(V3_BUILD_TESTS)
    find_package(GTest REQUIRED)
endif()
if(V3_BUILD_BENCH)
    find_package(benchmark REQUIRED)
endif()
if(V3_WITH_JUCE)
    find_package(JUCE CONFIG REQUIRED)
endif()

# The plug-in bundle stands alone on other distributions: where Debian ships what a shared
# object can take in (Duktape's single-file source, fmt's headers, a position-independent
# libFLAC.a), the builds with the bundle take those in instead of the Debian-12 shared
# libraries; libzip and the libraries with no such form are carried inside the bundle
# (plugin/CMakeLists.txt). The JUCE-free builds keep the shared libraries.
set(V3_DUKTAPE_SOURCE /usr/share/duktape/duktape.c CACHE FILEPATH "Duktape's single-file source (duktape-dev)")
set(V3_FLAC_STATIC /usr/lib/x86_64-linux-gnu/libFLAC.a CACHE FILEPATH "libFLAC as a position-independent archive (libflac-dev)")
if(V3_WITH_JUCE)
    if(NOT EXISTS ${V3_DUKTAPE_SOURCE})
        message(FATAL_ERROR "Duktape's source ${V3_DUKTAPE_SOURCE} is missing: install duktape-dev (scripts/setup.sh)")
    endif()
    # Built in place from the package's file (not copied here), with the package's configuration.
    add_library(v3_duktape STATIC ${V3_DUKTAPE_SOURCE})
    target_include_directories(v3_duktape SYSTEM PUBLIC /usr/include)
    target_compile_options(v3_duktape PRIVATE -w)
    target_link_libraries(v3_duktape PUBLIC m)
    set_property(TARGET PkgConfig::DUKTAPE PROPERTY INTERFACE_LINK_LIBRARIES v3_duktape)
    if(EXISTS ${V3_FLAC_STATIC})
        set_property(TARGET PkgConfig::FLAC PROPERTY INTERFACE_LINK_LIBRARIES ${V3_FLAC_STATIC} ogg m)
    endif()
    # fmt as headers: every user compiles its implementation in, nothing links libfmt.
    set_property(TARGET fmt::fmt APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY=1)
endif()
