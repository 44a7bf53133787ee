# Debian packages the project builds on. scripts/setup.sh installs them.
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(EXPAT REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
# A target whose V3_ZIP_ON_FIRST_USE property is on links v3_zip_on_first_use in place of libzip
# (the bundle: plugin/CMakeLists.txt), which loads libzip when an archive is first touched.
get_target_property(_v3_libzip_link PkgConfig::LIBZIP INTERFACE_LINK_LIBRARIES)
set_property(TARGET PkgConfig::LIBZIP PROPERTY INTERFACE_LINK_LIBRARIES
    "$<IF:$<BOOL:$<TARGET_PROPERTY:V3_ZIP_ON_FIRST_USE>>,v3_zip_on_first_use,${_v3_libzip_link}>")
pkg_check_modules(FLAC REQUIRED IMPORTED_TARGET flac)
if(V3_BUILD_TESTS)
    find_package(GTest REQUIRED)
endif()
if(V3_BUILD_BENCH)
    find_package(benchmark REQUIRED)
endif()
if(V3_WITH_JUCE)
    find_package(JUCE CONFIG REQUIRED)
    include(${CMAKE_CURRENT_LIST_DIR}/V3JucePatches.cmake)
endif()

# The plug-in bundle stands alone on other distributions: where Debian ships what a shared
# object can take in (fmt's headers, position-independent libFLAC.a and libexpat.a), the builds
# with the bundle take those in instead of the Debian-12 shared libraries; libzip and the
# libraries with no such form are carried inside the bundle (plugin/CMakeLists.txt). The
# JUCE-free builds keep the shared libraries. Duktape is always built from its source
# (engine/script).
set(V3_FLAC_STATIC /usr/lib/x86_64-linux-gnu/libFLAC.a CACHE FILEPATH "libFLAC as a position-independent archive (libflac-dev)")
set(V3_EXPAT_STATIC /usr/lib/x86_64-linux-gnu/libexpat.a CACHE FILEPATH "expat as a position-independent archive (libexpat1-dev)")
if(V3_WITH_JUCE)
    if(EXISTS ${V3_FLAC_STATIC})
        set_property(TARGET PkgConfig::FLAC PROPERTY INTERFACE_LINK_LIBRARIES ${V3_FLAC_STATIC} ogg m)
    endif()
    if(EXISTS ${V3_EXPAT_STATIC})
        set_property(TARGET EXPAT::EXPAT PROPERTY IMPORTED_LOCATION ${V3_EXPAT_STATIC})
    endif()
    # fmt as headers: every user compiles its implementation in, nothing links libfmt.
    set_property(TARGET fmt::fmt APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY=1)
endif()
