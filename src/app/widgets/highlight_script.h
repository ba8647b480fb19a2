#pragma once

#include <QList>
#include <QString>
#include <optional>
#include <utility>

namespace ks::inline widgets {

// highlight.js in a JavaScript engine of its own, used on the thread that made it. The engine
// lives in a library loaded at run time (CodeHighlighter), so this seam is plain C++ and no
// script engine type crosses it: the program starts without loading the engine at all.
class HighlightScript {
public:
    // What the engine runs: the prelude, then the CommonJS modules by name, then the entry,
    // whose value is the function (language, code) -> {language, html} or null.
    struct Sources {
        QString prelude;
        QList<std::pair<QString, QString>> modules;
        QString entry;
    };
    struct Output {
        QString language;
        QString html;
    };

    virtual ~HighlightScript() = default;

    // Empty when the sources loaded; otherwise the failing step and the engine's message.
    virtual QString error() const = 0;
    // The highlighter's answer for `code`; nothing for an unknown language or a failure.
    virtual std::optional<Output> run(const QString& language, const QString& code) = 0;
    virtual void collectGarbage() = 0;
    // Ends a run in progress on another thread, and every later one, with nothing: the
    // program quits without waiting for a long text. Safe to call from any thread.
    virtual void interrupt() = 0;
};

} // namespace ks::inline widgets

// The library's one entry point: a new engine loaded with `sources`, owned by the caller.
#define KS_SCRIPT_ENGINE_ENTRY "ks_script_engine_create_highlighter"
using KsCreateHighlightScript = ks::HighlightScript* (*)(const ks::HighlightScript::Sources& sources);
