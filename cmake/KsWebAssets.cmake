# The tables generated from the pinned npm packages in web/node_modules (scripts/bootstrap
# installs them): the highlighter's styles and the emoji names, written into `out` once per
# configure step.
function(ks_generate_reply_tables out)
    set(modules ${PROJECT_SOURCE_DIR}/web/node_modules)
    if(NOT EXISTS ${modules}/highlight.js/lib/common.js)
        message(FATAL_ERROR "web/node_modules is missing: run scripts/bootstrap")
    endif()
    get_property(generated GLOBAL PROPERTY KS_REPLY_TABLES_IN)
    if(generated STREQUAL out)
        return()
    endif()
    find_program(KS_NODE node REQUIRED)
    set(generator ${PROJECT_SOURCE_DIR}/web/tools/gen_reply_tables.mjs)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
        ${generator} ${PROJECT_SOURCE_DIR}/web/package-lock.json)
    execute_process(COMMAND ${KS_NODE} ${generator} ${modules} ${out}
        RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "generating the reply tables failed")
    endif()
    set_property(GLOBAL PROPERTY KS_REPLY_TABLES_IN ${out})
endfunction()

# A resource file `name`.qrc of `target`, in `out`, that holds the <file> entries given after
# `prefix` under that prefix. Written only when it changes: a configure with nothing new then
# leaves the resource, and what is built from it, alone.
function(ks_add_qrc target out name prefix)
    list(JOIN ARGN "\n    " body)
    file(CONFIGURE OUTPUT ${out}/${name}.qrc.in CONTENT
        "<RCC>\n  <qresource prefix=\"${prefix}\">\n    ${body}\n  </qresource>\n</RCC>\n" @ONLY)
    configure_file(${out}/${name}.qrc.in ${out}/${name}.qrc COPYONLY)
    target_sources(${target} PRIVATE ${out}/${name}.qrc)
endfunction()

# The emoji names the markdown engine turns short codes into, in a resource file of `target` of
# their own; code that reads them calls Q_INIT_RESOURCE(markdown_assets) first.
function(ks_add_emoji_names target)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/reply_web_assets)
    ks_generate_reply_tables(${out})
    ks_add_qrc(${target} ${out} markdown_assets /markdown
        "<file alias=\"emoji-names.json\">${out}/emoji-names.json</file>")
endfunction()

# Web assets of the reply views: the highlighter, the table generated from its styles, and the
# code font. They go into one resource file of `target`; code that reads them calls
# Q_INIT_RESOURCE(reply_web_assets) first.
function(ks_add_web_assets target)
    set(modules ${PROJECT_SOURCE_DIR}/web/node_modules)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/reply_web_assets)
    ks_generate_reply_tables(${out})

    set(lib ${modules}/highlight.js/lib)
    file(READ ${lib}/common.js common)
    string(REGEX MATCHALL "require\\('\\./languages/[a-z0-9_-]+'\\)" requires "${common}")
    set(entries
        "<file alias=\"hljs/common.js\">${lib}/common.js</file>"
        "<file alias=\"hljs/core.js\">${lib}/core.js</file>")
    foreach(r IN LISTS requires)
        string(REGEX REPLACE "require\\('\\./languages/([a-z0-9_-]+)'\\)" "\\1" name "${r}")
        list(APPEND entries "<file alias=\"hljs/languages/${name}.js\">${lib}/languages/${name}.js</file>")
    endforeach()
    set(fonts ${modules}/@fontsource/source-code-pro/files)
    foreach(weight 400 500)
        list(APPEND entries
            "<file alias=\"fonts/source-code-pro-${weight}.woff\">${fonts}/source-code-pro-latin-${weight}-normal.woff</file>")
    endforeach()
    list(APPEND entries
        "<file alias=\"tables/hljs-styles.json\">${out}/hljs-styles.json</file>")
    ks_add_qrc(${target} ${out} reply_web_assets /reply ${entries})
endfunction()

# The font the application ships for the characters it writes itself that the interface font
# lacks: the slice of Noto Sans JP (pinned in web/package.json) that holds the brackets of
# citation marks, U+3010 and U+3011. It goes into the resources of `target`; code that reads
# it calls Q_INIT_RESOURCE(app_fonts) first.
function(ks_add_app_fonts target)
    set(slice ${PROJECT_SOURCE_DIR}/web/node_modules/@fontsource-variable/noto-sans-jp/files/noto-sans-jp-116-wght-normal.woff2)
    if(NOT EXISTS ${slice})
        message(FATAL_ERROR "${slice} is missing: run scripts/bootstrap")
    endif()
    set(out ${CMAKE_CURRENT_BINARY_DIR}/app_fonts)
    file(MAKE_DIRECTORY ${out})
    ks_add_qrc(${target} ${out} app_fonts /assets/fonts "<file alias=\"ks-marks.woff2\">${slice}</file>")
endfunction()
