# Shared compile settings for the project's own targets.
option(KS_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(KS_PCH "Use precompiled headers (off checks that every file includes what it uses)" ON)
# Test builds link the layers as shared libraries: every test program takes the whole app, and
# with static layers each one carried its own ~170 MB copy of the code and debug info. The
# shipped program keeps static layers, which start faster (fewer relocations).
option(KS_SHARED_LAYERS "Build the application's layers as shared libraries" OFF)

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

# Every target of the project reuses one precompiled header of the Qt and library headers.
function(ks_use_pch target)
    if(KS_PCH)
        target_precompile_headers(${target} REUSE_FROM ks_pch)
    endif()
endfunction()

# One layer of the application: a library made of source folders, with an include root of its
# own that holds only links to those folders. A file sees "area/file.h" only for its own
# folders and those of the layers it depends on, so an include that runs against the layer
# order fails to compile instead of quietly tying the layers together.
#   ks_layer(<target> FOLDERS <dirs under src/> [DEPENDS <layers>] [LIBS <other libraries>])
function(ks_layer target)
    cmake_parse_arguments(L "" "" "FOLDERS;DEPENDS;LIBS" ${ARGN})
    set(root ${CMAKE_BINARY_DIR}/include_roots/${target})
    file(MAKE_DIRECTORY ${root})
    set(dirs)
    foreach(folder IN LISTS L_FOLDERS)
        set(dir ${PROJECT_SOURCE_DIR}/src/${folder})
        file(MAKE_DIRECTORY ${dir})
        get_filename_component(name ${folder} NAME)
        file(CREATE_LINK ${dir} ${root}/${name} SYMBOLIC)
        list(APPEND dirs ${dir})
    endforeach()
    ks_glob_sources(sources ${dirs})
    if(sources)
        if(KS_SHARED_LAYERS)
            add_library(${target} SHARED ${sources})
        else()
            add_library(${target} STATIC ${sources})
        endif()
        ks_target_defaults(${target})
        target_include_directories(${target} PUBLIC ${root})
        target_link_libraries(${target} PUBLIC ${L_DEPENDS} ${L_LIBS})
        ks_use_pch(${target})
    else()
        # Nothing to compile yet: the layer still has its place in the order.
        add_library(${target} INTERFACE)
        target_include_directories(${target} INTERFACE ${root})
        target_link_libraries(${target} INTERFACE ${L_DEPENDS} ${L_LIBS})
    endif()
    set_property(GLOBAL APPEND PROPERTY KS_LAYERS ${target})
endfunction()

set(KS_PCH_HEADERS
    <QtCore/QtCore>
    <QtGui/QtGui>
    <QtWidgets/QtWidgets>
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
