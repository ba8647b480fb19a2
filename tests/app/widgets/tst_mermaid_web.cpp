// The diagram view and the off-screen renderer against the real web engine and the real
// host page. Runs under a virtual X server (see tests/CMakeLists.txt).
#include "services/diagram_engine.h"
#include "services/mermaid_render_service.h"
#include "support/test_env.h"
#include "widgets/mermaid_renderer.h"

#include <QApplication>
#include <QImage>
#include <QOpenGLContext>
#include <QtTest>

using namespace ks;

namespace {

const QString kFlowchart =
    QStringLiteral("flowchart TD\n  A[Begin] --> B{Choose}\n  B -->|yes| C[Finished]\n");
const QString kSequence =
    QStringLiteral("sequenceDiagram\n  Alice->>Bob: Hello Bob\n  Bob-->>Alice: Hi Alice\n");
const QString kBroken = QStringLiteral("flowchart TD\n  A[open --> \n");

QString failureOf(QCoro::Task<QString>&& task) {
    try {
        await(std::move(task));
    } catch (const KsError& e) {
        return e.toString();
    }
    return QStringLiteral("<no failure>");
}

} // namespace

namespace ks::inline widgets {
class MermaidRendererTestAccess {
public:
    static void evaluate(MermaidRenderer& r, const QString& script,
                         std::function<void(const QVariant&)> done) {
        r.m_controller->evaluate(script, std::move(done));
    }
};
} // namespace ks::inline widgets

class TstMermaidWeb : public QObject {
    Q_OBJECT

    QVariant evaluateIn(MermaidRenderer& view, const QString& script) {
        QVariant result;
        bool done = false;
        MermaidRendererTestAccess::evaluate(view, script, [&](const QVariant& v) {
            result = v;
            done = true;
        });
        [&] { QTRY_VERIFY_WITH_TIMEOUT(done, 30000); }();
        return result;
    }

private Q_SLOTS:
    // The program starts without a shared GL context (making one loads the GL driver before
    // the first frame); the engine's library makes it when first needed, so that the engine
    // starts without complaint and keeps its GPU path.
    void engineMakesItsSharedGlContextWhenLoaded() {
        QTest::failOnWarning(QRegularExpression(QStringLiteral("WebEngine|OpenGL|share"),
                                                QRegularExpression::CaseInsensitiveOption));
        QVERIFY(!DiagramEngine::isLoaded());
        QVERIFY(!QOpenGLContext::globalShareContext());
        DiagramEngine::warmUp();
        QVERIFY(DiagramEngine::isLoaded());
        QVERIFY(QOpenGLContext::globalShareContext());
        QVERIFY(QOpenGLContext::globalShareContext()->isValid());
    }

    void svgHoldsTheLabels_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("flowchart") << kFlowchart << QStringList{"Begin", "Choose", "Finished"};
        QTest::newRow("sequence") << kSequence << QStringList{"Alice", "Bob", "Hello Bob", "Hi Alice"};
    }
    void svgHoldsTheLabels() {
        QFETCH(QString, source);
        QFETCH(QStringList, labels);
        const QString svg = await(MermaidRenderService::instance().renderSvg(source));
        QVERIFY2(svg.startsWith(QStringLiteral("<svg")), qPrintable(svg.left(80)));
        for (const QString& label : labels)
            QVERIFY2(svg.contains(label), qPrintable(label));
        // Stands on its own outside the page: namespace and explicit size, no view zoom.
        QVERIFY(svg.contains(QStringLiteral("xmlns=\"http://www.w3.org/2000/svg\"")));
        QVERIFY(QRegularExpression(QStringLiteral("^<svg[^>]* width=\"[0-9.]+\"")).match(svg).hasMatch());
        QVERIFY(QRegularExpression(QStringLiteral("^<svg[^>]* height=\"[0-9.]+\"")).match(svg).hasMatch());
        // Labels are SVG text, not embedded HTML.
        QVERIFY(!svg.contains(QStringLiteral("<foreignObject")));
    }

    void pngIsTheMeasuredArea() {
        // A long row letterboxes to exactly three times as wide as high; a column is not cut.
        const QString wide =
            QStringLiteral("flowchart LR\n  A[one] --> B[two] --> C[three] --> D[four] --> E[five] --> "
                           "F[six] --> G[seven]\n");
        const QString tall = QStringLiteral("flowchart TD\n  A --> B --> C --> D --> E --> F\n");
        for (const QString& source : {wide, tall}) {
            const QString base64 = await(MermaidRenderService::instance().renderPngBase64(source));
            const QByteArray bytes =
                QByteArray::fromBase64(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            QVERIFY(bytes.startsWith("\x89PNG"));
            QImage image;
            QVERIFY(image.loadFromData(bytes, "PNG"));
            const QSize size = image.size() / image.devicePixelRatio();
            QVERIFY2(size.width() > 48 && size.height() > 48,
                     qPrintable(QString("%1x%2").arg(size.width()).arg(size.height())));
            if (source == wide)
                QCOMPARE(size.height(), (size.width() + 2) / 3);
            else
                QVERIFY(size.height() > size.width());
            QCOMPARE(image.pixelColor(1, 1), QColor(Qt::white));
        }
    }

    void failuresCarryTheirMessage_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("expected");
        QTest::newRow("blank") << QStringLiteral(" \n\t ") << "Diagram source is empty.";
        QTest::newRow("broken") << kBroken << "Parse error";
    }
    void failuresCarryTheirMessage() {
        QFETCH(QString, source);
        QFETCH(QString, expected);
        const QString failure = failureOf(MermaidRenderService::instance().renderSvg(source));
        QVERIFY2(failure.contains(expected), qPrintable(failure));
    }

    void requestsRunInTheirOrder() {
        QStringList finished;
        auto track = [&finished](QString name, QCoro::Task<QString> task) -> QCoro::Task<void> {
            try {
                co_await std::move(task);
                finished << name + QStringLiteral(" ok");
            } catch (const KsError&) {
                finished << name + QStringLiteral(" failed");
            }
        };
        auto& service = MermaidRenderService::instance();
        auto first = track(QStringLiteral("broken"), service.renderSvg(kBroken));
        auto second = track(QStringLiteral("flowchart"), service.renderPngBase64(kFlowchart));
        auto third = track(QStringLiteral("sequence"), service.renderSvg(kSequence));
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 3, 90000);
        QCOMPARE(finished, (QStringList{"broken failed", "flowchart ok", "sequence ok"}));
    }

    void viewRendersZoomsAndReportsFailures() {
        int successes = 0;
        QStringList errors;
        MermaidRenderer view({kFlowchart, false, 360, false, QColor(Qt::white),
                              [&](const QString& m) { errors << m; }, [&] { ++successes; }});
        view.resize(600, 360);
        view.show();
        QTRY_COMPARE_WITH_TIMEOUT(successes, 1, 30000);
        QVERIFY(errors.isEmpty());
        QVERIFY(evaluateIn(view, QStringLiteral("document.querySelector('#d > svg') !== null")).toBool());

        view.zoomIn();
        view.zoomIn();
        QCOMPARE(evaluateIn(view, QStringLiteral("window.__ksZoom()")).toDouble(), 1.5625);
        view.zoomReset();
        QCOMPARE(evaluateIn(view, QStringLiteral("window.__ksZoom()")).toDouble(), 1.0);

        MermaidRenderer::Config broken = view.config();
        broken.source = kBroken;
        view.setConfig(broken);
        QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, 30000);
        QVERIFY2(errors[0].contains(QStringLiteral("Parse error")), qPrintable(errors[0]));
        QVERIFY(evaluateIn(view, QStringLiteral("document.querySelector('#d .ks-error').textContent"))
                    .toString()
                    .contains(QStringLiteral("Parse error")));
    }

    void pageCannotLeaveOrReachTheNetwork() {
        int successes = 0;
        MermaidRenderer view({kFlowchart, false, 360, false, QColor(), {}, [&] { ++successes; }});
        view.show();
        QTRY_COMPARE_WITH_TIMEOUT(successes, 1, 30000);
        // A fetch to the network is refused by the page's policy and the profile.
        evaluateIn(view, QStringLiteral(
                             "window.__net = 'pending'; fetch('http://127.0.0.1:9/x').then("
                             "function(){window.__net='reached'}, function(){window.__net='blocked'}); 1"));
        QTRY_COMPARE_WITH_TIMEOUT(evaluateIn(view, QStringLiteral("window.__net")).toString(),
                                  QStringLiteral("blocked"), 30000);
        evaluateIn(view, QStringLiteral("location.href = 'https://example.com/'; 1"));
        QVERIFY(
            evaluateIn(view, QStringLiteral("location.href")).toString().startsWith(QStringLiteral("qrc:")));
        QVERIFY(evaluateIn(view, QStringLiteral("window.open('https://example.com/') === null")).toBool());
    }
};

int main(int argc, char** argv) {
    // As in the program: no shared GL context at start; it is made when the engine loads.
    QApplication app(argc, argv);
    TstMermaidWeb test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_mermaid_web.moc"
