# Patches to Debian's JUCE sources, applied to the build's own copy (/usr/share/juce is never
# touched). Included from V3Dependencies.cmake once JUCE is found; see README.md here.
#
# juce-7.0.5-vst3-run-loops.patch: JUCE 7.0.5's VST3 client keeps the host run loop of every open
# editor in a multiset and, when one editor closes, erases its run loop by key, so every entry
# goes. A host that gives all its plug-in windows one run loop (JUCE's own does) then stops
# serving the plug-in's X events and timers, and the editors still open take no input, follow no
# automation and never repaint. The patched line erases one entry.
#
# juce-7.0.5-vst3-long-blocks.patch: a host that sends a block of more frames than the most it
# prepared for (against the VST3 rules; the client's own hosting does when a prepared instance is
# prepared again at another block size) made the client write past its scratch channels, which
# hold the prepared count, and corrupt the heap. Such a block is processed in pieces of at most
# that count, each with its part of the block's MIDI and its song position.
#
# At configure time the parts of juce_audio_plugin_client that the VST3 client compiles (its
# source and the VST3 folder) are copied into <build>/juce-patched/ and the patches are applied
# there; the bundle's VST3 client is compiled from that copy. The utility folder, which the
# client includes by relative paths and other sources through the module path, is a link to
# Debian's: one file under two paths would pass clang's include-once guards twice. The copy is
# made again only when the patch or Debian's source changes, so a re-configure rebuilds nothing.
# Another JUCE version is compiled as it comes (with a warning when it still holds the faulty
# line).
if(NOT V3_WITH_JUCE)
    return()
endif()

set(_v3_patch ${CMAKE_CURRENT_LIST_DIR}/juce-7.0.5-vst3-run-loops.patch)
set(_v3_patches ${_v3_patch} ${CMAKE_CURRENT_LIST_DIR}/juce-7.0.5-vst3-long-blocks.patch)
get_target_property(_v3_juce_modules juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
set(_v3_client ${_v3_juce_modules}/juce_audio_plugin_client)
set(_v3_wrapper ${_v3_client}/VST3/juce_VST3_Wrapper.cpp)
if(NOT EXISTS ${_v3_wrapper})
    message(FATAL_ERROR "JUCE's VST3 client ${_v3_wrapper} was not found")
endif()

if(NOT JUCE_VERSION VERSION_EQUAL 7.0.5)
    file(STRINGS ${_v3_wrapper} _v3_faulty REGEX "hostRunLoops\\.erase \\(runLoop\\)")
    if(_v3_faulty)
        message(WARNING "JUCE ${JUCE_VERSION}'s VST3 client still erases every editor's run loop when one closes; "
                        "${_v3_patch} is for JUCE 7.0.5 and is not applied")
    endif()
    return()
endif()

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_v3_patches} ${_v3_wrapper})
set(_v3_patched ${CMAKE_BINARY_DIR}/juce-patched)
set(_v3_stamp "")
foreach(_v3_one IN LISTS _v3_patches)
    file(SHA256 ${_v3_one} _v3_patch_hash)
    string(APPEND _v3_stamp "${_v3_patch_hash} ")
endforeach()
file(SHA256 ${_v3_wrapper} _v3_wrapper_hash)
string(APPEND _v3_stamp "${_v3_wrapper_hash} utility-linked")
set(_v3_stamp_file ${_v3_patched}/patched.stamp)
set(_v3_old_stamp "")
if(EXISTS ${_v3_stamp_file})
    file(READ ${_v3_stamp_file} _v3_old_stamp)
endif()
if(NOT _v3_old_stamp STREQUAL _v3_stamp)
    find_program(V3_PATCH_PROGRAM patch REQUIRED)
    set(_v3_staging ${_v3_patched}.new)
    file(REMOVE_RECURSE ${_v3_staging})
    file(MAKE_DIRECTORY ${_v3_staging}/juce_audio_plugin_client)
    file(COPY ${_v3_client}/juce_audio_plugin_client_VST3.cpp ${_v3_client}/VST3
         DESTINATION ${_v3_staging}/juce_audio_plugin_client)
    file(CREATE_LINK ${_v3_client}/utility ${_v3_staging}/juce_audio_plugin_client/utility SYMBOLIC)
    foreach(_v3_one IN LISTS _v3_patches)
        execute_process(COMMAND ${V3_PATCH_PROGRAM} -p1 --forward --batch --silent -i ${_v3_one}
                        WORKING_DIRECTORY ${_v3_staging} RESULT_VARIABLE _v3_result OUTPUT_VARIABLE _v3_output ERROR_VARIABLE _v3_output)
        if(NOT _v3_result EQUAL 0)
            message(FATAL_ERROR "${_v3_one} does not apply to ${_v3_client}:\n${_v3_output}")
        endif()
    endforeach()
    file(REMOVE_RECURSE ${_v3_patched})
    file(RENAME ${_v3_staging} ${_v3_patched})
    file(WRITE ${_v3_stamp_file} "${_v3_stamp}")
    message(STATUS "JUCE's VST3 client patched in ${_v3_patched}")
endif()

# The bundle's client target (juce_add_plugin's VST3 wrapper) takes the VST3 source from the
# copy; the module's other sources (the other formats', empty in a VST3 build) stay Debian's.
get_target_property(_v3_sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
list(TRANSFORM _v3_sources REPLACE "^${_v3_client}/juce_audio_plugin_client_VST3\\.cpp$"
     "${_v3_patched}/juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp")
if(NOT "${_v3_patched}/juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp" IN_LIST _v3_sources)
    message(FATAL_ERROR "JUCE's VST3 client target does not compile ${_v3_client}/juce_audio_plugin_client_VST3.cpp")
endif()
set_property(TARGET juce_audio_plugin_client_VST3 PROPERTY INTERFACE_SOURCES ${_v3_sources})
