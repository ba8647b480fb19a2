#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QThread;

namespace ks::inline widgets {

// A run of highlighted code: its place in the text and the highlighter's class names from
// the outermost node inwards ("hljs-title", "class_" …).
struct HighlightSpan {
    int start = 0;
    int length = 0;
    QList<QStringList> classes;
};

struct HighlightResult {
    bool ok = false;  // false: unknown language or the highlighter failed; show plain text
    QString language; // the language used (the detected one for automatic detection)
    QList<HighlightSpan> spans;
};

// Highlights code with highlight.js in a JavaScript engine of its own on a worker thread,
// so the UI never waits for it. Results are cached by (language, text): a block that does
// not change is highlighted once.
class CodeHighlighter : public QObject {
    Q_OBJECT
public:
    explicit CodeHighlighter(QObject* parent = nullptr);
    ~CodeHighlighter() override;

    // The application's highlighter: one engine and thread for all views.
    static CodeHighlighter& shared();

    // An empty language asks for automatic detection.
    static QString keyOf(const QString& language, const QString& code);
    std::optional<HighlightResult> cached(const QString& language, const QString& code) const;
    // Queues the work unless the result is cached or already on its way; `highlighted`
    // reports it.
    void request(const QString& language, const QString& code);

    // Blocking form on the calling thread with an engine of its own: for tools and tests.
    static HighlightResult highlightNow(const QString& language, const QString& code);

Q_SIGNALS:
    void highlighted(const QString& key);

private:
    void store(const QString& key, const HighlightResult& result);

    class Worker;
    QThread* m_thread = nullptr;
    Worker* m_worker = nullptr;
    QHash<QString, HighlightResult> m_cache;
    QStringList m_order; // least recently stored first
    QSet<QString> m_pending;
};

} // namespace ks::inline widgets
