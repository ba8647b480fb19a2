// The script engine library, loaded at run time by CodeHighlighter: Qt's JavaScript engine
// is a large library that nothing before the first highlight needs.
#include "widgets/highlight_script.h"

#include <QJSEngine>
#include <QLoggingCategory>

namespace ks::inline script_engine {

namespace {

// The engine collects garbage whenever the text held by its strings has grown past a limit
// that follows the text still alive after the last collection, and each collection walks every
// loaded grammar. Highlighting makes a great deal of short-lived text, so with the engine's
// small starting limit most of a highlight went into collecting (two thirds of it for 2,000
// lines). A long string that is never written keeps the limit high; its pages are reserved but
// never touched, so it costs no memory.
constexpr qsizetype kGcBallastChars = qsizetype(16) << 20;

class JsHighlightScript : public HighlightScript {
public:
    explicit JsHighlightScript(const Sources& sources) {
        // The grammars declare variables after the closures that use them, which is valid and
        // runs fine; the engine's compiler would warn about each on every start.
        QLoggingCategory::setFilterRules(QStringLiteral("qt.qml.compiler.warning=false"));
        m_engine.installExtensions(QJSEngine::ConsoleExtension);
        m_engine.globalObject().setProperty(QStringLiteral("__gcBallast"),
                                            QString(kGcBallastChars, Qt::Uninitialized));
        if (!check(m_engine.evaluate(sources.prelude), "prelude"))
            return;
        QJSValue modules = m_engine.globalObject().property(QStringLiteral("__modules"));
        for (const auto& [name, source] : sources.modules) {
            QJSValue fn = m_engine.evaluate(QStringLiteral("(function (module, exports, require) {\n") +
                                                source + QStringLiteral("\n})"),
                                            name);
            if (!check(fn, "module"))
                return;
            modules.setProperty(name, fn);
        }
        m_highlight = m_engine.evaluate(sources.entry);
        if (check(m_highlight, "entry") && !m_highlight.isCallable())
            m_error = QStringLiteral("entry failed: not a function");
    }

    QString error() const override { return m_error; }

    std::optional<Output> run(const QString& language, const QString& code) override {
        if (!m_error.isEmpty())
            return std::nullopt;
        const QJSValue out = m_highlight.call({QJSValue(language), QJSValue(code)});
        if (!out.isObject())
            return std::nullopt;
        return Output{out.property(QStringLiteral("language")).toString(),
                      out.property(QStringLiteral("html")).toString()};
    }

    void collectGarbage() override { m_engine.collectGarbage(); }
    void interrupt() override { m_engine.setInterrupted(true); }

private:
    bool check(const QJSValue& value, const char* what) {
        if (!value.isError())
            return true;
        m_error = QStringLiteral("%1 failed: %2").arg(QLatin1String(what), value.toString());
        return false;
    }

    QJSEngine m_engine;
    QJSValue m_highlight;
    QString m_error;
};

} // namespace

} // namespace ks::inline script_engine

extern "C" Q_DECL_EXPORT ks::HighlightScript*
ks_script_engine_create_highlighter(const ks::HighlightScript::Sources& sources) {
    return new ks::script_engine::JsHighlightScript(sources);
}
