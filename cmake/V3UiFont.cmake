# The editor's own font: DejaVu Sans, regular and bold, from the Debian package
# fonts-dejavu-core (scripts/setup.sh installs it; Bitstream Vera licence with public-domain
# changes, which allows copying and redistribution with its notice). It is packed with the
# default content (content/CMakeLists.txt) and staged with the tools' skin; the editor falls
# back to it for any font family a skin names that is not registered.
# Sets V3_UI_FONT_REGULAR, V3_UI_FONT_BOLD and V3_UI_FONT_LICENSE (the package's notice).
if(DEFINED V3_UI_FONT_REGULAR AND EXISTS "${V3_UI_FONT_REGULAR}")
    return()
endif()
find_program(V3_FC_MATCH fc-match)
function(_v3_find_dejavu out style fallback)
    set(_file "")
    if(V3_FC_MATCH)
        execute_process(COMMAND ${V3_FC_MATCH} -f "%{file}" "DejaVu Sans:style=${style}" OUTPUT_VARIABLE _file)
    endif()
    # fc-match answers its nearest font for a family it lacks: only DejaVu's own file will do.
    if(NOT _file OR NOT EXISTS "${_file}" OR NOT _file MATCHES "DejaVuSans")
        set(_file ${fallback})
    endif()
    if(NOT EXISTS "${_file}")
        message(FATAL_ERROR "DejaVu Sans (${style}) not found: install fonts-dejavu-core (scripts/setup.sh)")
    endif()
    set(${out} ${_file} PARENT_SCOPE)
endfunction()
_v3_find_dejavu(_regular Book /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf)
_v3_find_dejavu(_bold Bold /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf)
set(V3_UI_FONT_REGULAR ${_regular} CACHE INTERNAL "DejaVu Sans, regular")
set(V3_UI_FONT_BOLD ${_bold} CACHE INTERNAL "DejaVu Sans, bold")
set(V3_UI_FONT_LICENSE /usr/share/doc/fonts-dejavu-core/copyright CACHE INTERNAL "DejaVu's licence notice")
