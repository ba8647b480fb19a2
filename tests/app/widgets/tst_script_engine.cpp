#include "widgets/code_highlighter.h"

#include <QFile>
#include <QTest>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {
bool scriptEngineLoaded() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6Qml");
}
} // namespace

class TstScriptEngine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt's JavaScript engine is a large library that nothing needs before the first highlight:
    // the program starts without it, and the first highlight loads it.
    void loadsWithTheFirstHighlight() {
        QVERIFY(!scriptEngineLoaded());
        const HighlightResult r =
            CodeHighlighter::highlightNow(QStringLiteral("cpp"), QStringLiteral("int main() { return 0; }"));
        QVERIFY(r.ok);
        QCOMPARE(r.language, QStringLiteral("cpp"));
        QVERIFY(!r.spans.isEmpty());
        QVERIFY(scriptEngineLoaded());
    }

    // Engines made on other threads share the one library.
    void workerThreadHighlights() {
        CodeHighlighter highlighter;
        highlighter.request(QStringLiteral("python"), QStringLiteral("def f():\n    return 1\n"));
        QTRY_VERIFY(highlighter.cached(QStringLiteral("python"), QStringLiteral("def f():\n    return 1\n")));
        QVERIFY(highlighter.cached(QStringLiteral("python"), QStringLiteral("def f():\n    return 1\n"))->ok);
    }
};

KS_TEST_MAIN(TstScriptEngine)
} // namespace KS_TEST_UNIT

#include "tst_script_engine.moc"
