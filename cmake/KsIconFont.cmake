# The icon font, in the resources of `target` under a family name of its own: a copy of the
# Debian package's TTF with only its names changed. The package also installs the same family
# as WOFF and WOFF2, and the font database keeps whichever file it lists last for a family
# (the WOFF2, which FreeType inflates at every load). Code that reads the font calls
# Q_INIT_RESOURCE(icon_font) first.
function(ks_add_icon_font target)
    set(source /usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf)
    if(NOT EXISTS ${source})
        message(FATAL_ERROR "${source} is missing: run scripts/bootstrap")
    endif()
    find_program(KS_NODE node REQUIRED)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/icon_font)
    set(script ${PROJECT_SOURCE_DIR}/cmake/rename_font_family.mjs)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${script} ${source})
    file(MAKE_DIRECTORY ${out})
    # The renamed copy is made beside the font and replaces it only when its bytes differ: a
    # configure with nothing changed leaves the font's time alone, so nothing is rebuilt or
    # linked again.
    execute_process(COMMAND ${KS_NODE} ${script} ${source} ${out}/KestrovaIcons-Regular.ttf.new
                            "Material Icons" "Kestrova Icons"
        RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "renaming the icon font failed")
    endif()
    file(COPY_FILE ${out}/KestrovaIcons-Regular.ttf.new ${out}/KestrovaIcons-Regular.ttf ONLY_IF_DIFFERENT)
    file(REMOVE ${out}/KestrovaIcons-Regular.ttf.new)
    # Written only when it changes: a configure with nothing new then leaves the resource, and
    # what is built from it, alone.
    string(CONCAT qrc
        "<RCC>\n  <qresource prefix=\"/assets/fonts\">\n"
        "    <file alias=\"KestrovaIcons-Regular.ttf\">${out}/KestrovaIcons-Regular.ttf</file>\n"
        "  </qresource>\n</RCC>\n")
    file(CONFIGURE OUTPUT ${out}/icon_font.qrc.in CONTENT "${qrc}" @ONLY)
    configure_file(${out}/icon_font.qrc.in ${out}/icon_font.qrc COPYONLY)
    target_sources(${target} PRIVATE ${out}/icon_font.qrc)
endfunction()
