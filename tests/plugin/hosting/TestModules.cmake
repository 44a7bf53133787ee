# VST 2.4 modules on disk for the tests that load plug-in files: the test synth (a real plug-in,
# built with the test host, tools/vst2_testhost), a shared object without an entry function,
# a shell of two small plug-ins and an effect of four bare parameters. v3_use_test_modules(<folder
# under tests/>) tells that folder's test executable where they are (V3_TEST_SYNTH_MODULE,
# V3_NO_ENTRY_MODULE, V3_SHELL_MODULE, V3_PARAMETER_MODULE) and builds them first.
foreach(_module NoEntryModule ShellModule ParameterModule)
    add_library(v3_test_${_module} MODULE ${CMAKE_CURRENT_LIST_DIR}/modules/${_module}.cpp)
    set_target_properties(v3_test_${_module} PROPERTIES PREFIX "" OUTPUT_NAME ${_module}
        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    target_link_libraries(v3_test_${_module} PRIVATE v3_platform_vst2 v3_warnings)
endforeach()

function(v3_use_test_modules dir)
    v3_test_target(_target ${dir} plain)
    if(NOT TARGET ${_target} OR NOT TARGET v3_test_synth_module)
        return()
    endif()
    target_compile_definitions(${_target} PRIVATE
        V3_TEST_SYNTH_MODULE="$<TARGET_FILE:v3_test_synth_module>"
        V3_NO_ENTRY_MODULE="$<TARGET_FILE:v3_test_NoEntryModule>"
        V3_SHELL_MODULE="$<TARGET_FILE:v3_test_ShellModule>"
        V3_PARAMETER_MODULE="$<TARGET_FILE:v3_test_ParameterModule>")
    add_dependencies(${_target} v3_test_synth_module v3_test_NoEntryModule v3_test_ShellModule v3_test_ParameterModule)
endfunction()
