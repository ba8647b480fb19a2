/*
 * Replaces the web engine behind diagram views with a widget that records each script and answers
 * it by its text. The engine's table of functions points at a factory that also remembers the
 * newest page, which is how a test reaches a page made by the view under test. Answers are posted
 * to the event loop and go through the handlers or the script's own callback, so callers see them
 * arrive after their call has returned, as with a real page.
 */
#include "support/fake_diagram_engine.h"

#include <QBuffer>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

namespace ks::inline testing {

namespace {
// Not owned here, and not cleared when the page is destroyed: a test calls forgetLast() before it
// relies on null meaning that no page was made.
FakeDiagramSurface* g_last = nullptr;

DiagramWebSurface* createFake() {
    g_last = new FakeDiagramSurface();
    return g_last;
}
const KsWebEngineApi kFakeApi{kKsWebEngineApiVersion, &createFake, &fakeDiagramPageUrl};

// Later, from the event loop, unless the page is gone by then.
void later(FakeDiagramSurface* page, std::function<void()> what) {
    QPointer<FakeDiagramSurface> alive(page);
    QTimer::singleShot(0, page, [alive, what = std::move(what)] {
        if (alive)
            what();
    });
}
} // namespace

int FakeDiagramSurface::kills = 0;

FakeDiagramSurface::FakeDiagramSurface(QWidget* parent) : QWidget(parent) {
    // Lets the widget be shown, with its show and layout events, without a window appearing on the
    // screen.
    setAttribute(Qt::WA_DontShowOnScreen);
}

FakeDiagramSurface* FakeDiagramSurface::last() {
    return g_last;
}

void FakeDiagramSurface::forgetLast() {
    g_last = nullptr;
}

QStringList FakeDiagramSurface::renders() const {
    QStringList out;
    for (const QString& s : scripts)
        if (s.startsWith(QLatin1String("window.__ksRender(")))
            out << s;
    return out;
}

void FakeDiagramSurface::loadPage(const QUrl& url) {
    loaded = url;
    if (!autoAnswer)
        return;
    later(this, [this] {
        // The handlers are looked up when the answer is due, not when the load is asked. Load
        // finished comes before ready, both in the same turn of the event loop.
        if (handlers.onLoadFinished)
            handlers.onLoadFinished(true);
        if (handlers.onMermaidReady)
            handlers.onMermaidReady();
    });
}

void FakeDiagramSurface::evaluate(const QString& script, std::function<void(const QVariant&)> done) {
    // Recorded before the check of autoAnswer, so a test that answers by hand still sees what was
    // asked.
    scripts << script;
    if (!autoAnswer)
        return;
    // A render is answered through onMermaidRender alone; its callback is not called.
    if (script.startsWith(QLatin1String("window.__ksRender("))) {
        if (script.contains(QLatin1String("HANG")))
            return;
        const bool broken = script.contains(QLatin1String("BROKEN"));
        later(this, [this, broken] {
            if (handlers.onMermaidRender)
                handlers.onMermaidRender(QJsonValue(!broken),
                                         broken ? QJsonValue(QStringLiteral("Parse error on line 2"))
                                                : QJsonValue());
        });
        return;
    }
    if (script.startsWith(QLatin1String("window.__ksMeasure("))) {
        QJsonObject measured{{"w", natural.width()}, {"h", natural.height()}};
        // Without a smallest text the key is left out rather than sent as 0.
        if (smallestText > 0)
            measured.insert(QStringLiteral("t"), smallestText);
        const QString size = QString::fromUtf8(QJsonDocument(measured).toJson(QJsonDocument::Compact));
        // The callback gets JSON text, not an object: with the default size it holds w 200 and h
        // 100.
        later(this, [done, size] {
            if (done)
                done(size);
        });
        return;
    }
    static const QRegularExpression picture(
        QStringLiteral("^window\\.__ksPicture\\(([-0-9.e]+), ([-0-9.e]+)\\)$"));
    if (const QRegularExpressionMatch m = picture.match(script); m.hasMatch()) {
        const double factor = m.captured(1).toDouble();
        const double ratio = m.captured(2).toDouble();
        // Sizes round up and stay at least 1, so a tiny factor still gives a picture. A 200 by 100
        // diagram at factor 1.5 is 300 by 150 in page units; at ratio 2 the image has 600 by 300
        // pixels.
        const QSize css(qMax(1, qCeil(natural.width() * factor)), qMax(1, qCeil(natural.height() * factor)));
        QImage image(css * ratio, QImage::Format_RGB32);
        image.fill(fill);
        QByteArray png;
        QBuffer out(&png);
        out.open(QIODevice::WriteOnly);
        image.save(&out, "PNG");
        const QString url = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
        // The size told here is in page units, without the ratio. The two links are fixed, one
        // with an https address and one with a javascript address, so a view can be tested on both
        // kinds.
        const QString info =
            QStringLiteral(
                R"json({"w":%1,"h":%2,"links":[{"x":10,"y":10,"w":40,"h":20,"href":"https://example.com/node"},{"x":60,"y":10,"w":40,"h":20,"href":"javascript:alert(1)"}]})json")
                .arg(css.width())
                .arg(css.height());
        later(this, [this, url, info] {
            if (handlers.onMermaidPicture)
                handlers.onMermaidPicture(url, info);
        });
        return;
    }
    // Any other script is answered with an invalid value.
    if (done)
        later(this, [done] { done(QVariant()); });
}

void FakeDiagramSurface::killRenderer() {
    // The count rises at once, while the handler hears of it later; this happens even with
    // autoAnswer off.
    ++kills;
    later(this, [this] {
        if (handlers.onRendererGone)
            handlers.onRendererGone();
    });
}

void useFakeDiagramEngine() {
    DiagramEngine::setApiForTesting(&kFakeApi);
}

QUrl fakeDiagramPageUrl() {
    return QUrl(QStringLiteral("ks-mermaid://host/mermaid_learn.html"));
}

} // namespace ks::inline testing
