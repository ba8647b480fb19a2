# Shared compile settings for the project's own targets.
function(ks_target_defaults target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wno-error=deprecated-declarations)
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
