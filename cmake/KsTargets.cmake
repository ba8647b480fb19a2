# Shared compile settings for the project's own targets.
option(KS_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
# How the sources are compiled, chosen by measuring a cold build (no compiler cache) of the
# core layer's 53 files in Debug: each file on its own 578 s of CPU, with the precompiled headers
# 865 s (GCC maps the 320-400 MB header image into every compile, which costs more than reading
# the headers), in batches of 16 files 73 s. Batches read Qt's headers once for many files; an
# edit recompiles its batch. KS_UNITY_BUILD=OFF compiles file by file (with KS_PCH=OFF that
# checks that every file includes what it uses).
# A source file includes its header's meta-object code at its end ("moc_<name>.cpp"), which is
# then compiled in the file's batch: left to the target's generated file, it read Qt's and the
# layer's headers once more for every layer (6 s of CPU each in Debug).
option(KS_UNITY_BUILD "Compile each target's sources in batches of 16 files" ON)
option(KS_PCH "Use precompiled headers" OFF)
if(KS_UNITY_BUILD)
    set(CMAKE_UNITY_BUILD ON)
    set(CMAKE_UNITY_BUILD_BATCH_SIZE 16)
endif()
# Test builds link the layers as shared libraries: every test program takes the whole app, and
# with static layers each one carried its own ~170 MB copy of the code and debug info. The
# shipped program keeps static layers, which start faster (fewer relocations).
option(KS_SHARED_LAYERS "Build the application's layers as shared libraries" OFF)

# GNU ld took 8 s of CPU to link one test program against the shared layers (mostly reading
# debug information); lld links it in under 2 s, over a hundred programs per build.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld KS_HAVE_LLD)
if(KS_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
endif()

if(KS_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

function(ks_target_defaults target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wno-error=deprecated-declarations)
    if(KS_SANITIZE)
        # GCC 12's flow analysis under the sanitizers reports uninitialised reads that are not
        # there (it loses track through the instrumented code); the plain build keeps the check.
        target_compile_options(${target} PRIVATE -Wno-error=maybe-uninitialized)
    endif()
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
        # A program (a test, a benchmark, a tool) is one or two files: a batch would gain
        # nothing, and its generated file, which names the sources by their absolute paths,
        # would keep a build in another folder (CI's clone) from the compiler cache.
        set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
    endif()
    if(KS_UNITY_BUILD)
        # A file compiled inside a batch counts as included, and GCC then reports the coroutine
        # frames of its lambdas as types without linkage, which a file of its own never is.
        target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
    target_compile_definitions(${target} PRIVATE QT_NO_KEYWORDS)
endfunction()

# Sources of a folder tree, picked up as files are added so that new classes need no build edits.
function(ks_glob_sources out)
    set(result)
    foreach(dir IN LISTS ARGN)
        file(GLOB_RECURSE found CONFIGURE_DEPENDS
            ${dir}/*.cpp ${dir}/*.h ${dir}/*.qrc)
        list(APPEND result ${found})
    endforeach()
    set(${out} ${result} PARENT_SCOPE)
endfunction()

# A target of the project reuses one of the precompiled headers (ks_pch, or the one named).
function(ks_use_pch target)
    set(pch ks_pch)
    if(ARGC GREATER 1)
        set(pch ${ARGV1})
    endif()
    if(KS_PCH)
        target_precompile_headers(${target} REUSE_FROM ${pch})
    endif()
endfunction()

# One layer of the application: a library made of source folders, with an include root of its
# own that holds only links to those folders. It names exactly the layers its files include,
# linked privately: a file sees "area/file.h" only for its own folders and those of the layers it
# names, never for what those layers use in turn, so an include of a layer it does not name
# (a sibling, a later one, or one a named layer uses) fails to compile instead of quietly tying
# the layers together. ks_check_layer_includes, run once every layer is declared, reads the
# includes and stops the configure step with the file and the layer to name.
#   ks_layer(<target> FOLDERS <dirs under src/> [USES <layers>] [LIBS <other libraries>]
#            [PCH <precompiled header target>])
# LIBS are outside libraries whose headers the layer's own headers expose, so they reach the
# layers that use it. Folders must exist: configuring never writes into the source tree.
#   ks_layer(<target> STATE FOLDERS … USES …)
# A STATE layer holds an area's holders, state records, notifiers and API client: no Qt
# Widgets, and it may use only the core, the API and other state layers.
#   ks_layer(<target> SCREENS FOLDERS … USES …)
#   ks_layer(<target> SHELL FOLDERS … USES …)
# A SCREENS layer holds one area's screens. Only the SHELL names it: a screen that one area
# shows from another reaches it through a registration point the shell fills, so no layer
# but the shell may use a SCREENS layer.
# No layer but the shell names more than KS_LAYER_MAX_USES layers: one that needs more reaches
# into too many areas, and gets what it shows of them through a registration point the shell
# fills, or what several layers share moves down (a widget into `ui`).
if(NOT DEFINED KS_LAYER_MAX_USES)
    set(KS_LAYER_MAX_USES 8)
endif()
function(ks_layer target)
    cmake_parse_arguments(L "STATE;SCREENS;SHELL" "PCH" "FOLDERS;USES;LIBS" ${ARGN})
    list(LENGTH L_USES used_count)
    if(NOT L_SHELL AND used_count GREATER KS_LAYER_MAX_USES)
        list(JOIN L_USES " " used_list)
        message(FATAL_ERROR "layer ${target} names ${used_count} layers (${used_list}): no layer but the "
            "shell names more than ${KS_LAYER_MAX_USES}; reach the rest through a registration point "
            "the shell fills, or move what several layers share down")
    endif()
    if(NOT L_PCH)
        if(L_STATE)
            set(L_PCH ks_pch_core)
        else()
            set(L_PCH ks_pch)
        endif()
    endif()
    if(L_STATE)
        foreach(used IN LISTS L_USES)
            get_property(used_is_state TARGET ${used} PROPERTY KS_STATE_LAYER)
            if(NOT used_is_state AND NOT used STREQUAL "app_core" AND NOT used STREQUAL "app_api")
                message(FATAL_ERROR "state layer ${target} uses ${used}: a state layer uses only the core, the API and other state layers")
            endif()
        endforeach()
        foreach(lib IN LISTS L_LIBS)
            if(lib MATCHES "Widgets")
                message(FATAL_ERROR "state layer ${target} links ${lib}: a state layer has no Qt Widgets")
            endif()
        endforeach()
    endif()
    if(NOT L_SHELL)
        foreach(used IN LISTS L_USES)
            if(TARGET ${used})
                get_property(used_is_screens TARGET ${used} PROPERTY KS_SCREENS_LAYER)
                if(used_is_screens)
                    message(FATAL_ERROR "layer ${target} uses ${used}, another area's screens: only the shell names a screens layer; hand what it needs through a registration point the shell fills")
                endif()
            endif()
        endforeach()
    endif()
    set(root ${CMAKE_BINARY_DIR}/include_roots/${target})
    file(MAKE_DIRECTORY ${root})
    set(dirs)
    foreach(folder IN LISTS L_FOLDERS)
        set(dir ${PROJECT_SOURCE_DIR}/src/${folder})
        if(NOT IS_DIRECTORY ${dir})
            message(FATAL_ERROR "layer ${target}: src/${folder} does not exist (a layer comes with its first file)")
        endif()
        get_filename_component(name ${folder} NAME)
        file(CREATE_LINK ${dir} ${root}/${name} SYMBOLIC)
        list(APPEND dirs ${dir})
    endforeach()
    foreach(used IN LISTS L_USES)
        get_property(known GLOBAL PROPERTY KS_LAYERS)
        if(NOT used IN_LIST known)
            message(FATAL_ERROR "layer ${target} uses ${used}, which is not declared before it")
        endif()
    endforeach()
    ks_glob_sources(sources ${dirs})
    if(KS_SHARED_LAYERS)
        add_library(${target} SHARED ${sources})
        if(NOT KS_SANITIZE)
            # Every symbol a layer needs comes from what it names: one that reaches past its
            # declared layers or libraries (say, the core calling into Qt Widgets) fails to link.
            target_link_options(${target} PRIVATE LINKER:--no-undefined)
        endif()
    else()
        add_library(${target} STATIC ${sources})
    endif()
    ks_target_defaults(${target})
    target_include_directories(${target} PUBLIC ${root})
    target_link_libraries(${target} PRIVATE ${L_USES} PUBLIC ${L_LIBS})
    ks_use_pch(${target} ${L_PCH})
    set_target_properties(${target} PROPERTIES KS_LAYER_USES "${L_USES}" KS_STATE_LAYER "${L_STATE}"
        KS_SCREENS_LAYER "${L_SCREENS}")
    set_property(GLOBAL APPEND PROPERTY KS_LAYERS ${target})
    set_property(GLOBAL APPEND PROPERTY KS_LAYER_FOLDERS ${L_FOLDERS})
    foreach(folder IN LISTS L_FOLDERS)
        get_filename_component(name ${folder} NAME)
        set_property(GLOBAL PROPERTY KS_FOLDER_LAYER_${name} ${target})
        set_property(GLOBAL PROPERTY KS_FOLDER_DIR_${name} ${PROJECT_SOURCE_DIR}/src/${folder})
    endforeach()
    set_target_properties(${target} PROPERTIES KS_LAYER_SOURCES "${sources}")
endfunction()

# The includes of one file that name a layer's folder ("area/file.h"), as "area/file.h" items.
function(ks_layer_includes_of file out)
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"/]+/[^\"]+\"")
    set(result)
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" included "${line}")
        string(REGEX REPLACE "/.*" "" folder "${included}")
        get_property(owner GLOBAL PROPERTY KS_FOLDER_LAYER_${folder})
        if(owner)
            list(APPEND result ${included})
        endif()
    endforeach()
    set(${out} ${result} PARENT_SCOPE)
endfunction()

# What compiling a file that includes `included` ("area/file.h") needs besides the header's own
# layer: "layer|how" items, one for each layer the header reaches through its own includes,
# where `how` is the chain of includes that gets there. Kept for every header once worked out.
function(ks_header_reach included out)
    string(MD5 key "${included}")
    get_property(known GLOBAL PROPERTY KS_REACH_${key} SET)
    if(known)
        get_property(reach GLOBAL PROPERTY KS_REACH_${key})
        set(${out} "${reach}" PARENT_SCOPE)
        return()
    endif()
    # A header met again while its own includes are read (a cycle) adds nothing more.
    set_property(GLOBAL PROPERTY KS_REACH_${key} "")
    string(REGEX REPLACE "/.*" "" folder "${included}")
    string(REGEX REPLACE "^[^/]+/" "" rest "${included}")
    get_property(dir GLOBAL PROPERTY KS_FOLDER_DIR_${folder})
    get_property(owner GLOBAL PROPERTY KS_FOLDER_LAYER_${folder})
    set(reach)
    set(reached)
    if(EXISTS ${dir}/${rest})
        ks_layer_includes_of(${dir}/${rest} nested)
        foreach(next IN LISTS nested)
            string(REGEX REPLACE "/.*" "" next_folder "${next}")
            get_property(next_owner GLOBAL PROPERTY KS_FOLDER_LAYER_${next_folder})
            if(NOT next_owner STREQUAL owner AND NOT next_owner IN_LIST reached)
                list(APPEND reached ${next_owner})
                list(APPEND reach "${next_owner}|\"${included}\", which includes \"${next}\"")
            endif()
            ks_header_reach(${next} deeper)
            foreach(item IN LISTS deeper)
                string(REGEX REPLACE "\\|.*" "" deeper_layer "${item}")
                string(REGEX REPLACE "^[^|]*\\|\"[^\"]*\"" "" deeper_how "${item}")
                if(NOT deeper_layer STREQUAL owner AND NOT deeper_layer IN_LIST reached)
                    list(APPEND reached ${deeper_layer})
                    list(APPEND reach "${deeper_layer}|\"${included}\", which includes \"${next}\"${deeper_how}")
                endif()
            endforeach()
        endforeach()
    endif()
    set_property(GLOBAL PROPERTY KS_REACH_${key} "${reach}")
    set(${out} "${reach}" PARENT_SCOPE)
endfunction()

# Every include of a layer's files comes from the layer itself or a layer it names, and so does
# every include of the other layers' headers it includes: the compiler would refuse the file
# anyway, as the layers are linked privately, but here the message says which line of which
# file reaches which layer, and what to name.
function(ks_check_layer_includes)
    get_property(layers GLOBAL PROPERTY KS_LAYERS)
    foreach(layer IN LISTS layers)
        get_target_property(uses ${layer} KS_LAYER_USES)
        get_target_property(sources ${layer} KS_LAYER_SOURCES)
        set(seen)
        foreach(source IN LISTS sources)
            if(NOT source MATCHES "\\.(h|cpp)$")
                continue()
            endif()
            file(RELATIVE_PATH shown ${PROJECT_SOURCE_DIR} ${source})
            ks_layer_includes_of(${source} includes)
            foreach(included IN LISTS includes)
                if(included IN_LIST seen)
                    continue()
                endif()
                string(REGEX REPLACE "/.*" "" folder "${included}")
                get_property(owner GLOBAL PROPERTY KS_FOLDER_LAYER_${folder})
                list(APPEND seen ${included})
                if(owner STREQUAL layer)
                    # The layer's own headers are among its files, read on their own.
                    continue()
                endif()
                if(NOT owner IN_LIST uses)
                    message(FATAL_ERROR "layer ${layer}: ${shown} includes \"${included}\" of layer ${owner}, "
                        "which ${layer} does not name: add ${owner} to the USES of ${layer}")
                endif()
                ks_header_reach(${included} reach)
                foreach(item IN LISTS reach)
                    string(REGEX REPLACE "\\|.*" "" needed "${item}")
                    string(REGEX REPLACE "^[^|]*\\|" "" how "${item}")
                    if(NOT needed STREQUAL layer AND NOT needed IN_LIST uses)
                        message(FATAL_ERROR "layer ${layer}: ${shown} includes ${how} of layer ${needed}, "
                            "which ${layer} does not name: add ${needed} to the USES of ${layer}, "
                            "or keep the header from including it")
                    endif()
                endforeach()
            endforeach()
        endforeach()
    endforeach()
endfunction()

# Every folder under `parent` (relative to src/) belongs to a layer: a new area's folder with
# no ks_layer line would otherwise be left out of the build without a word.
function(ks_check_layer_folders parent)
    file(GLOB entries LIST_DIRECTORIES true RELATIVE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/src/${parent}/*)
    get_property(declared GLOBAL PROPERTY KS_LAYER_FOLDERS)
    foreach(entry IN LISTS entries)
        if(NOT IS_DIRECTORY ${PROJECT_SOURCE_DIR}/src/${entry} OR entry IN_LIST declared)
            continue()
        endif()
        # An empty folder is no area (earlier configure steps left some behind).
        file(GLOB_RECURSE files ${PROJECT_SOURCE_DIR}/src/${entry}/*)
        if(files)
            message(FATAL_ERROR "src/${entry} belongs to no layer: declare it with a ks_layer line in src/app/CMakeLists.txt")
        endif()
    endforeach()
endfunction()

# The core's precompiled header holds no Qt Widgets, so a core file that uses them fails to
# compile; every later layer adds the toolkit.
set(KS_PCH_CORE_HEADERS
    <QtCore/QtCore>
    <QtNetwork/QtNetwork>
    <nlohmann/json.hpp>
    <QCoro/QCoroTask>
    <QCoro/QCoroNetworkReply>
    <functional>
    <memory>
    <optional>
    <variant>
    <vector>
)
set(KS_PCH_HEADERS
    ${KS_PCH_CORE_HEADERS}
    <QtGui/QtGui>
    <QtWidgets/QtWidgets>
)
