# Lays out the default content as it is shipped, in a folder that the packer then packs:
#   cmake -DSOURCE=<content folder> -DLIST=<file of relative paths> -DDESTINATION=<folder> -P V3StageContent.cmake
# Every listed file is copied unchanged, except the presets: "presets/<name>.json" becomes
# "presets/<name>.zntp", the form a content pack lists and loads. A preset must be a JSON object
# naming the instrument ("path": "@ZntInstrument"), so a broken one stops the build here rather
# than reaching a user as a preset that does not load. Names whose path holds a component that
# starts with a dot are left out, as the packer leaves them out. The destination is rebuilt from
# scratch, so a removed or renamed source file leaves nothing behind.
foreach(var SOURCE LIST DESTINATION)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "V3StageContent.cmake needs -D${var}=...")
    endif()
endforeach()

file(REMOVE_RECURSE ${DESTINATION})
file(MAKE_DIRECTORY ${DESTINATION})
file(STRINGS ${LIST} files)
foreach(relative IN LISTS files)
    if(relative STREQUAL "" OR relative MATCHES "(^|/)\\.")
        continue()
    endif()
    set(target ${relative})
    if(relative MATCHES "^presets/(.*)\\.json$")
        set(target "presets/${CMAKE_MATCH_1}.zntp")
        file(READ ${SOURCE}/${relative} text)
        string(JSON kind ERROR_VARIABLE error TYPE "${text}")
        if(error OR NOT kind STREQUAL "OBJECT")
            message(FATAL_ERROR "content/${relative}: not a JSON object (${error})")
        endif()
        string(JSON path ERROR_VARIABLE error GET "${text}" path)
        if(error OR NOT path STREQUAL "@ZntInstrument")
            message(FATAL_ERROR "content/${relative}: not an instrument preset (its \"path\" must be \"@ZntInstrument\")")
        endif()
    endif()
    get_filename_component(folder ${DESTINATION}/${target} DIRECTORY)
    file(MAKE_DIRECTORY ${folder})
    file(COPY_FILE ${SOURCE}/${relative} ${DESTINATION}/${target} ONLY_IF_DIFFERENT)
endforeach()
