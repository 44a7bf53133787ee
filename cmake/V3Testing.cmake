# v3_add_test_dir(<folder under tests/> LIBS <targets...>)
# Every *Test.cpp in the folder becomes its own test executable, so one broken
# file never hides the results of another. Files named *ConcurrencyTest.cpp are
# also labelled "tsan" and run in the ThreadSanitizer configuration.
function(v3_add_test_dir dir)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*Test.cpp)
    string(REPLACE "/" "_" _prefix ${dir})
    foreach(src IN LISTS _tests)
        get_filename_component(_name ${src} NAME_WE)
        set(_target test_${_prefix}_${_name})
        add_executable(${_target} ${src})
        target_link_libraries(${_target} PRIVATE ${ARG_LIBS} v3_test_support GTest::gtest GTest::gtest_main v3_warnings)
        add_test(NAME ${dir}/${_name} COMMAND ${_target})
        set_tests_properties(${dir}/${_name} PROPERTIES TIMEOUT 300
            ENVIRONMENT "V3_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp;V3_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
        if(_name MATCHES "ConcurrencyTest$")
            set_tests_properties(${dir}/${_name} PROPERTIES LABELS tsan)
            add_dependencies(v3_tsan_tests ${_target})
        endif()
        add_dependencies(v3_all_tests ${_target})
    endforeach()
endfunction()
