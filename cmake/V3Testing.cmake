# v3_add_test_dir(<folder under tests/> LIBS <targets...>)
# Every *Test.cpp in the folder is picked up. The files are linked into one executable per
# folder, test_<folder> ("/" written "_"), the *ConcurrencyTest.cpp files into a second
# one, test_<folder>_concurrency, which is all the ThreadSanitizer configuration has to build,
# and the files with long grids (below) into a third, test_<folder>_grid.
# Each file stays a CTest test of its own, named <folder>/<file name>: the test main
# (tests/support/main) runs only the tests defined in the file named by --v3_file=<file name>,
# so a failing file reports alone and `ctest -R` still picks files.
#
# Labels: the concurrency files are labelled "tsan" (run in the ThreadSanitizer
# configuration). Tests whose suite or test name starts with "Soak" are long runs: they leave
# their file's test and form a second one, <folder>/<file name>_soak, labelled "soak", which
# scripts/test.sh leaves out unless V3_SOAK=1.
# A file that includes "tests/support/ShortForm.h" holds long grids with a short form: it is
# labelled "grid" (scripts/test.sh runs it in the normal build as well, in its full form), its
# test runs the short form in the sanitizer builds (where every test has V3_TEST_FORM=short),
# and there a second test, <folder>/<file name>_full, labelled "soak", runs the full grid.
# v3_test_shards(<test name> <count>) (called before the folder's line) runs one file as
# <count> tests, <test name>_1of<count>..., each with a share of its cases (gtest's shards):
# for a file whose cases together pass the time a test may take, each of them well inside it
# (cases that wait on the clock, a display's or a host's message loop, which no short form
# makes faster; a grid whose short form still plays several presets in each case).
# V3_TESTS_IN_ALL=OFF leaves the test executables out of the default build: scripts/test.sh then
# builds only those whose tests the sanitizer build cannot run (see test-targets.txt below).
# The test executables' unity batches: twice the libraries' size (a test file is small, and its
# batch parses the test framework's and the project's headers once for all of them).
set(V3_TEST_UNITY_BATCH_SIZE 16 CACHE STRING "Test source files per unity batch")
option(V3_TESTS_IN_ALL "Build every test executable with the default target" ON)

# v3_note_test_target(<test name> <executable target>): records which executable runs a test, in
# <build>/test-targets.txt ("<test name> <target>" per line), written at the end of configuring.
function(v3_note_test_target test target)
    set_property(GLOBAL APPEND PROPERTY V3_TEST_TARGETS "${test} ${target}")
    if(NOT V3_TESTS_IN_ALL)
        set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
    endif()
endfunction()
function(v3_write_test_targets)
    get_property(_lines GLOBAL PROPERTY V3_TEST_TARGETS)
    list(JOIN _lines "\n" _text)
    file(WRITE ${CMAKE_BINARY_DIR}/test-targets.txt "${_text}\n")
endfunction()

# Every test's timeout: at least four times the longest test's time on two cores (60 s), so
# that a busy machine does not fail a healthy run. Long runs (label "soak") get an hour.
set(V3_TEST_TIMEOUT 300)
set(V3_SOAK_TIMEOUT 3600)

function(v3_test_shards test count)
    set_property(GLOBAL PROPERTY V3_TEST_SHARDS_${test} ${count})
endfunction()

# v3_add_test_command(<test name> <target> <environment> <command...>): the test, or its shards
# (v3_test_shards), running the command with the environment ("NAME=value" list); sets <test
# name>_TESTS in the caller to the names added.
function(v3_add_test_command test target environment)
    get_property(_count GLOBAL PROPERTY V3_TEST_SHARDS_${test})
    set(_names)
    if(_count AND _count GREATER 1)
        math(EXPR _last "${_count} - 1")
        foreach(_index RANGE ${_last})
            math(EXPR _number "${_index} + 1")
            set(_name ${test}_${_number}of${_count})
            add_test(NAME ${_name} COMMAND ${ARGN})
            # The shards run side by side: each has a temporary folder of its own.
            get_filename_component(_folder ${_name} NAME)
            set(_shard_environment ${environment})
            list(TRANSFORM _shard_environment REPLACE "^V3_TEST_TMP=(.*)$" "V3_TEST_TMP=\\1/${_folder}")
            set_tests_properties(${_name} PROPERTIES ENVIRONMENT
                "${_shard_environment};GTEST_TOTAL_SHARDS=${_count};GTEST_SHARD_INDEX=${_index}")
            list(APPEND _names ${_name})
        endforeach()
    else()
        add_test(NAME ${test} COMMAND ${ARGN})
        set_tests_properties(${test} PROPERTIES ENVIRONMENT "${environment}")
        set(_names ${test})
    endif()
    foreach(_name IN LISTS _names)
        set_tests_properties(${_name} PROPERTIES TIMEOUT ${V3_TEST_TIMEOUT})
        v3_note_test_target(${_name} ${target})
    endforeach()
    set(${test}_TESTS ${_names} PARENT_SCOPE)
endfunction()

function(v3_add_test_dir dir)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*Test.cpp)
    set(_plain)
    set(_grid)
    set(_concurrent)
    foreach(src IN LISTS _tests)
        v3_is_grid_file(_grid_file ${src})
        if(src MATCHES "ConcurrencyTest\\.cpp$")
            list(APPEND _concurrent ${src})
        elseif(_grid_file)
            list(APPEND _grid ${src})
        else()
            list(APPEND _plain ${src})
        endif()
    endforeach()
    set(_env "V3_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp;V3_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
    # Every test of a sanitizer build runs the short form (a file that gains one needs no new
    # configure for it; its label and its "_full" twin do).
    set(_form)
    if(V3_SANITIZE)
        set(_form ";V3_TEST_FORM=short")
    endif()

    foreach(kind plain grid concurrent)
        if(NOT _${kind})
            continue()
        endif()
        v3_test_target(_target ${dir} ${kind})
        add_executable(${_target} ${_${kind}})
        set_target_properties(${_target} PROPERTIES UNITY_BUILD_BATCH_SIZE ${V3_TEST_UNITY_BATCH_SIZE})
        target_link_libraries(${_target} PRIVATE ${ARG_LIBS} v3_test_support v3_test_main GTest::gtest v3_warnings)
        v3_reuse_test_pch(${_target})
        v3_link_libraries_first(${_target} ${ARG_LIBS})
        add_dependencies(v3_all_tests ${_target})
        if(kind STREQUAL "concurrent")
            add_dependencies(v3_tsan_tests ${_target})
        endif()

        foreach(src IN LISTS _${kind})
            get_filename_component(_name ${src} NAME_WE)
            set(_test ${dir}/${_name})
            v3_is_grid_file(_is_grid ${src})
            v3_add_test_command(${_test} ${_target} "${_env}${_form}" ${_target} --v3_file=${_name})
            set(_tests ${${_test}_TESTS})
            set(_long)
            if(_is_grid)
                set_property(TEST ${_tests} APPEND PROPERTY LABELS grid)
                if(V3_SANITIZE)
                    add_test(NAME ${_test}_full COMMAND ${_target} --v3_file=${_name})
                    list(APPEND _long ${_test}_full)
                endif()
            endif()
            file(STRINGS ${src} _soak REGEX "TEST[A-Z_]*\\( *(Soak[A-Za-z0-9_]*,|[A-Za-z0-9_]+, *Soak)")
            if(_soak)
                add_test(NAME ${_test}_soak COMMAND ${_target} --v3_file=${_name} --v3_soak)
                list(APPEND _long ${_test}_soak)
            endif()
            foreach(_one IN LISTS _long)
                set_tests_properties(${_one} PROPERTIES LABELS soak TIMEOUT ${V3_SOAK_TIMEOUT} ENVIRONMENT "${_env}")
                v3_note_test_target(${_one} ${_target})
                list(APPEND _tests ${_one})
            endforeach()
            if(kind STREQUAL "concurrent")
                set_property(TEST ${_tests} APPEND PROPERTY LABELS tsan)
            endif()
        endforeach()
    endforeach()
endfunction()

# v3_link_libraries_first(<target> <libraries...>): in the address + undefined-behaviour build the
# linker reads the test's own libraries (whole) before the test files. The test files compile at
# -O0 there and the libraries optimised, and a static link keeps the first copy it reads of each
# inline function that both define (the filter kernels' templates, the lane operations): read
# after the test files, the libraries ran the tests' -O0 copies (the filter tests' plain files
# took 79 s of processor time, 31 s read first). Every member of those libraries is linked.
function(v3_link_libraries_first target)
    if(NOT V3_SANITIZE OR "thread" IN_LIST V3_SANITIZE)
        return()
    endif()
    set(_files)
    foreach(_lib IN LISTS ARGN)
        if(NOT TARGET ${_lib})
            continue()
        endif()
        get_target_property(_type ${_lib} TYPE)
        get_target_property(_imported ${_lib} IMPORTED)
        if(_type STREQUAL "STATIC_LIBRARY" AND NOT _imported)
            list(APPEND _files "$<TARGET_FILE:${_lib}>")
        endif()
    endforeach()
    if(_files)
        list(JOIN _files " " _files)
        target_link_options(${target} PRIVATE "SHELL:-Wl,--whole-archive ${_files} -Wl,--no-whole-archive")
    endif()
endfunction()

# v3_reuse_test_pch(<target>): the test executable compiles against the build's shared
# precompiled header (tests/CMakeLists.txt), when there is one.
function(v3_reuse_test_pch target)
    if(TARGET v3_test_pch)
        target_precompile_headers(${target} REUSE_FROM v3_test_pch)
    endif()
endfunction()

# v3_links_juce(<out-var> <target>): whether the target links JUCE (v3_juce), directly or through
# the libraries it links.
function(v3_links_juce out target)
    get_property(_known GLOBAL PROPERTY V3_LINKS_JUCE_${target} SET)
    if(_known)
        get_property(_result GLOBAL PROPERTY V3_LINKS_JUCE_${target})
        set(${out} ${_result} PARENT_SCOPE)
        return()
    endif()
    set_property(GLOBAL PROPERTY V3_LINKS_JUCE_${target} FALSE)
    set(_result FALSE)
    if(target STREQUAL "v3_juce")
        set(_result TRUE)
    else()
        get_target_property(_type ${target} TYPE)
        set(_links)
        if(NOT _type STREQUAL "INTERFACE_LIBRARY")
            get_target_property(_links ${target} LINK_LIBRARIES)
        endif()
        get_target_property(_interface ${target} INTERFACE_LINK_LIBRARIES)
        foreach(_lib IN LISTS _links _interface)
            string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" _lib "${_lib}")
            if(_lib AND TARGET ${_lib})
                get_target_property(_imported ${_lib} IMPORTED)
                if(NOT _imported)
                    v3_links_juce(_linked ${_lib})
                    if(_linked)
                        set(_result TRUE)
                        break()
                    endif()
                endif()
            endif()
        endforeach()
    endif()
    set_property(GLOBAL PROPERTY V3_LINKS_JUCE_${target} ${_result})
    set(${out} ${_result} PARENT_SCOPE)
endfunction()

# v3_use_juce_test_pch(): every test executable of the folder that links JUCE compiles against
# the precompiled header with JUCE's headers (tests/CMakeLists.txt) instead of the plain one.
# Called once every test target has its libraries.
function(v3_use_juce_test_pch)
    if(NOT TARGET v3_test_pch_juce)
        return()
    endif()
    get_property(_targets DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(_target IN LISTS _targets)
        get_target_property(_reused ${_target} PRECOMPILE_HEADERS_REUSE_FROM)
        if(NOT _reused STREQUAL "v3_test_pch")
            continue()
        endif()
        v3_links_juce(_juce ${_target})
        if(_juce)
            set_target_properties(${_target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM v3_test_pch_juce)
            add_dependencies(${_target} v3_test_pch_juce)
        endif()
    endforeach()
endfunction()

# v3_is_grid_file(<out-var> <test source>): whether the file holds long grids with a short form
# (it includes "tests/support/ShortForm.h").
function(v3_is_grid_file out src)
    file(STRINGS ${src} _lines REGEX "^#include \"tests/support/ShortForm.h\"")
    if(_lines)
        set(${out} TRUE PARENT_SCOPE)
    else()
        set(${out} FALSE PARENT_SCOPE)
    endif()
endfunction()

# v3_test_target(<out-var> <folder under tests/> <file name or "plain"/"grid"/"concurrent">)
# The executable that holds the tests of a file, e.g. for a hook that gives one folder's tests
# a compile definition: v3_test_target(t tools ZntPackTest) sets t to test_tools. A folder's
# grid files (v3_is_grid_file) form test_<folder>_grid: the normal build, which runs only them
# of the folder, builds no more.
function(v3_test_target out dir file)
    string(REPLACE "/" "_" _prefix ${dir})
    set(_src ${PROJECT_SOURCE_DIR}/tests/${dir}/${file}.cpp)
    set(_grid FALSE)
    if(file STREQUAL "grid")
        set(_grid TRUE)
    elseif(EXISTS ${_src})
        v3_is_grid_file(_grid ${_src})
    endif()
    if(file STREQUAL "concurrent" OR file MATCHES "ConcurrencyTest$")
        set(${out} test_${_prefix}_concurrency PARENT_SCOPE)
    elseif(_grid)
        set(${out} test_${_prefix}_grid PARENT_SCOPE)
    else()
        set(${out} test_${_prefix} PARENT_SCOPE)
    endif()
endfunction()

# v3_test_no_unity(<folder under tests/> <file name>...): these test files of the folder
# compile on their own, outside the unity batches (for a file whose file-local names or
# using-directives clash with its neighbours'; renaming the clashing name is the better fix).
function(v3_test_no_unity dir)
    foreach(name IN LISTS ARGN)
        set(_src ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/${name}.cpp)
        if(NOT EXISTS ${_src})
            message(FATAL_ERROR "v3_test_no_unity: no test file ${dir}/${name}.cpp")
        endif()
        set_source_files_properties(${_src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endforeach()
endfunction()
