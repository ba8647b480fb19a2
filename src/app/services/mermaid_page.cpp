/*
 * Runs one web surface as a shared drawing host: callers queue for a turn, and its holder sends
 * scripts and waits for the answers. The surface's handlers store what arrives in the page's
 * members and emit changed(); waiting coroutines wake on that one signal and check their own
 * condition again. A generation number, raised at each start and each loss, tells them that the
 * surface they asked is gone. The render, evaluate and picture calls give up at once unless the
 * page is ready, so ready() comes first in a turn.
 */
#include "services/mermaid_page.h"

#include "services/diagram_engine.h"
#include "shared/app_services.h"
#include "shared/clock.h"
#include "shared/debug_log.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>
#include <climits>

namespace ks::inline services {

namespace {

QString messageText(const QJsonValue& message) {
    if (message.isString())
        return message.toString();
    if (message.isNull() || message.isUndefined())
        return {};
    // QJsonDocument takes only an array or an object at its top, so the value is wrapped and the
    // brackets are cut off again: 42 becomes [42], then 42.
    return QString::fromUtf8(QJsonDocument(QJsonArray{message}).toJson(QJsonDocument::Compact))
        .mid(1)
        .chopped(1);
}

// Runs on a worker thread, so it works from its arguments alone and touches no page state. A wrong
// prefix, broken Base64 or an undecodable PNG gives none; numbers missing from `info` read as
// zero.
std::optional<MermaidPage::Shot> readShot(const QString& dataUrl, const QString& info) {
    static const QLatin1String prefix("data:image/png;base64,");
    if (!dataUrl.startsWith(prefix))
        return std::nullopt;
    MermaidPage::Shot shot;
    shot.png = QByteArray::fromBase64(QStringView(dataUrl).mid(prefix.size()).toLatin1(),
                                      QByteArray::AbortOnBase64DecodingErrors);
    if (shot.png.isEmpty() || !shot.image.loadFromData(shot.png, "PNG"))
        return std::nullopt;
    const QJsonObject object = QJsonDocument::fromJson(info.toUtf8()).object();
    shot.size =
        QSizeF(object.value(QStringLiteral("w")).toDouble(), object.value(QStringLiteral("h")).toDouble());
    for (const QJsonValue& value : object.value(QStringLiteral("links")).toArray()) {
        const QJsonObject link = value.toObject();
        const QUrl url(link.value(QStringLiteral("href")).toString(), QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        // The page keeps only these; a page that had been tampered with is not trusted more.
        if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https") &&
                               scheme != QLatin1String("mailto")))
            continue;
        shot.links.append(
            {QRectF(link.value(QStringLiteral("x")).toDouble(), link.value(QStringLiteral("y")).toDouble(),
                    link.value(QStringLiteral("w")).toDouble(), link.value(QStringLiteral("h")).toDouble()),
             url});
    }
    return shot;
}

} // namespace

MermaidPage::MermaidPage() = default;

MermaidPage::~MermaidPage() {
    if (m_surface) {
        // Cleared first, so that nothing the surface reports while its widget is deleted calls
        // into this half-destroyed page.
        m_surface->setHandlers({});
        delete m_surface->widget();
    }
}

MermaidPage& MermaidPage::instance() {
    return AppServices::current().get<MermaidPage>();
}

QWidget* MermaidPage::view() const {
    return m_surface ? m_surface->widget() : nullptr;
}

void MermaidPage::start() {
    if (m_surface)
        return;
    const KsWebEngineApi* engine = DiagramEngine::api();
    if (!engine)
        return;
    // The handlers below capture this number. If the first surface starts as 1, its loss makes it
    // 2 and the next surface starts as 3, so an answer still tagged 1 is ignored.
    const quint64 generation = ++m_generation;
    m_ready = false;
    m_surface = engine->createSurface();
    QPointer<MermaidPage> self(this);
    // Answers of a page that was given up never reach its successor.
    auto current = [self, generation] { return self && self->m_generation == generation; };
    DiagramWebSurface::Handlers handlers;
    handlers.onMermaidReady = [this, current] {
        if (!current() || m_ready)
            return;
        m_ready = true;
        Q_EMIT changed();
    };
    handlers.onMermaidRender = [this, current](const QJsonValue& ok, const QJsonValue& message) {
        if (!current())
            return;
        // Anything but a real boolean true counts as a failed render.
        m_renderAnswer = RenderAnswer{ok.isBool() && ok.toBool(), messageText(message), false, false};
        Q_EMIT changed();
    };
    handlers.onMermaidPicture = [this, current](const QString& png, const QString& info) {
        if (!current())
            return;
        m_pictureAnswer = std::make_pair(png, info);
        Q_EMIT changed();
    };
    // A failed load is only logged and wakes nobody; a turn waiting in ready() finds out by its
    // time limit.
    handlers.onLoadFinished = [current](bool ok) {
        if (current() && !ok)
            DebugLog::line("[MermaidPage]", QStringLiteral("the diagram host page did not load"));
    };
    handlers.onRendererGone = [this, current] {
        if (!current())
            return;
        DebugLog::line("[MermaidPage]", QStringLiteral("the diagram renderer ended; the page starts again"));
        // Not inside the view's own signal.
        QMetaObject::invokeMethod(
            this,
            [this, current] {
                // Checked again, since the page may have been lost and restarted between the post
                // and this call.
                if (current())
                    lose();
            },
            Qt::QueuedConnection);
    };
    m_surface->setHandlers(std::move(handlers));
    m_surface->loadPage(engine->hostPageUrl());
}

// Gives up the surface but leaves the queue and the busy flag alone: the turn's holder wakes on
// changed(), sees the new generation and ends its wait. Without a surface it does nothing.
void MermaidPage::lose() {
    if (!m_surface)
        return;
    m_surface->setHandlers({});
    QWidget* view = m_surface->widget();
    // The state is cleared before changed() goes out, because slots that run during the emit must
    // already see the page as stopped.
    m_surface = nullptr;
    m_ready = false;
    m_shows.reset();
    ++m_generation;
    // The view stays alive until control is back in the event loop, so any of its own code still
    // on the call stack can finish.
    view->deleteLater();
    Q_EMIT changed();
}

// A free page with no queue is granted at once and `rank` is not asked. Otherwise the caller
// sleeps until grantNext() marks its entry granted or dropped, or resetForTesting() drops it.
QCoro::Task<std::unique_ptr<MermaidPage::Turn>> MermaidPage::turn(const std::function<int()>& rank) {
    // The page is wanted, so the countdown to ending it stops.
    delete m_idle.data();
    if (!m_busy && m_waiters.empty()) {
        m_busy = true;
        co_return std::make_unique<Turn>(this);
    }
    // Shared by the queue and this coroutine, so the flags can still be read after the entry has
    // left the list.
    auto waiter = std::make_shared<Waiter>();
    waiter->rank = rank;
    m_waiters.push_back(waiter);
    // While the page is busy this post does nothing, and the holder's release() posts the next
    // one.
    QMetaObject::invokeMethod(this, &MermaidPage::grantNext, Qt::QueuedConnection);
    while (!waiter->granted && !waiter->dropped)
        co_await qCoro(this, &MermaidPage::changed);
    if (waiter->dropped)
        co_return std::unique_ptr<Turn>();
    co_return std::make_unique<Turn>(this);
}

// Hands a free page to the lowest rank. With ranks 1, 0, 0 and -1 in the order asked, the last is
// dropped and the second wins.
void MermaidPage::grantNext() {
    if (m_busy)
        return;
    std::shared_ptr<Waiter> best;
    int bestRank = INT_MAX;
    bool dropped = false;
    for (auto it = m_waiters.begin(); it != m_waiters.end();) {
        const int rank = (*it)->rank ? (*it)->rank() : 1;
        if (rank < 0) {
            (*it)->dropped = true;
            dropped = true;
            it = m_waiters.erase(it);
            continue;
        }
        // Strictly less, so the earlier of two equal ranks keeps its place.
        if (rank < bestRank) {
            best = *it;
            bestRank = rank;
        }
        ++it;
    }
    if (best) {
        m_waiters.remove(best);
        best->granted = true;
        // Set before the waiter wakes and builds its Turn, so a request made in between joins the
        // queue instead of taking the page too.
        m_busy = true;
    }
    // Dropped waiters need the signal as well, or they would sleep on although their place is
    // gone.
    if (best || dropped)
        Q_EMIT changed();
}

// Uncollected answers are cleared so that the next turn does not take them for its own. m_shows
// stays, which lets a later turn skip rendering the same script.
void MermaidPage::release() {
    m_busy = false;
    m_renderAnswer.reset();
    m_pictureAnswer.reset();
    // From the event loop: the next turn must not start inside this one's unwinding.
    QMetaObject::invokeMethod(this, &MermaidPage::grantNext, Qt::QueuedConnection);
    if (m_surface && m_waiters.empty()) {
        delete m_idle.data();
        m_idle = Clock::instance().createPause(this);
        m_idle->setSingleShot(true);
        connect(m_idle, &KsTimer::timeout, this, &MermaidPage::endIfIdle);
        m_idle->start(kIdleMs);
    }
}

void MermaidPage::endIfIdle() {
    // Not deleted directly, because this slot runs inside the timer's own timeout signal.
    if (m_idle)
        m_idle->deleteLater();
    if (m_busy || !m_waiters.empty() || !m_surface)
        return;
    DebugLog::line("[MermaidPage]", QStringLiteral("no diagram drawn for a while: the diagram host ends"));
    lose();
}

void MermaidPage::resetForTesting() {
    delete m_idle.data();
    lose();
    // Each waiting coroutine holds its own share of its entry, so it still sees the flag after the
    // list is cleared and returns null.
    for (const auto& waiter : m_waiters)
        waiter->dropped = true;
    m_waiters.clear();
    m_busy = false;
    Q_EMIT changed();
}

// The timeout wakes the loop through changed() too. The result is a last call of `done`, so a
// condition met just as time runs out still counts.
QCoro::Task<bool> MermaidPage::waitUntil(const std::function<bool()>& done, int limitMs) {
    if (done())
        co_return true;
    auto timedOut = std::make_shared<bool>(false);
    KsTimer* timer = Clock::instance().createTimer(this);
    timer->setSingleShot(true);
    connect(timer, &KsTimer::timeout, timer, [this, timedOut] {
        *timedOut = true;
        Q_EMIT changed();
    });
    timer->start(limitMs);
    while (!done() && !*timedOut)
        co_await qCoro(this, &MermaidPage::changed);
    delete timer;
    co_return done();
}

MermaidPage::Turn::~Turn() {
    if (m_page)
        m_page->release();
}

QCoro::Task<bool> MermaidPage::Turn::ready(int limitMs) {
    MermaidPage* page = m_page;
    if (!page)
        co_return false;
    page->start();
    if (!page->m_surface)
        co_return false;
    const quint64 generation = page->m_generation;
    // A lost page ends the wait too; otherwise the caller would sit out the whole limit for a
    // surface that is gone.
    const std::function<bool()> done = [page, generation] {
        return page->m_ready || page->m_generation != generation;
    };
    co_await page->waitUntil(done, limitMs);
    if (page->m_ready)
        co_return true;
    // The same surface is still there and merely late, so it is given up here and the next turn
    // starts a new one. With another generation the loss has already been handled.
    if (page->m_generation == generation) {
        DebugLog::line("[MermaidPage]", QStringLiteral("the diagram host page did not get ready in time"));
        page->lose();
    }
    co_return false;
}

QCoro::Task<MermaidPage::RenderAnswer> MermaidPage::Turn::render(QString script, int limitMs) {
    MermaidPage* page = m_page;
    if (!page || !page->m_surface || !page->m_ready)
        co_return RenderAnswer{false, {}, false, true};
    const quint64 generation = page->m_generation;
    // A leftover answer would end the wait at once. m_shows goes too, since from here on the page
    // may show something else, even if this render fails.
    page->m_renderAnswer.reset();
    page->m_shows.reset();
    // No callback is passed: the answer arrives through onMermaidRender, not as the script's
    // result.
    page->m_surface->evaluate(script, nullptr);
    const std::function<bool()> done = [page, generation] {
        return page->m_renderAnswer.has_value() || page->m_generation != generation;
    };
    const bool settled = co_await page->waitUntil(done, limitMs);
    // Checked before the answer is read, because a loss also ends the wait and may leave no answer
    // to read.
    if (page->m_generation != generation)
        co_return RenderAnswer{false, {}, false, true};
    if (!settled) {
        DebugLog::line("[MermaidPage]",
                       QStringLiteral("a diagram did not render in time; its renderer is ended"));
        // Ended before lose(), which sets m_surface to null. Should the end be reported through
        // onRendererGone, its posted call finds a newer generation and does nothing.
        page->m_surface->killRenderer();
        page->lose();
        co_return RenderAnswer{false, {}, true, false};
    }
    RenderAnswer answer = *page->m_renderAnswer;
    page->m_renderAnswer.reset();
    if (answer.ok)
        page->m_shows = script;
    co_return answer;
}

QCoro::Task<std::optional<QVariant>> MermaidPage::Turn::evaluate(QString script, int limitMs) {
    MermaidPage* page = m_page;
    if (!page || !page->m_surface || !page->m_ready)
        co_return std::nullopt;
    const quint64 generation = page->m_generation;
    if (script != QLatin1String("window.__ksMeasure()"))
        page->m_shows.reset();
    // Shared with the callback, which may still run after this coroutine has timed out and
    // returned.
    auto result = std::make_shared<std::optional<QVariant>>();
    QPointer<MermaidPage> self(page);
    std::function<void(const QVariant&)> answered = [self, result](const QVariant& value) {
        *result = value;
        if (self)
            Q_EMIT self->changed();
    };
    page->m_surface->evaluate(script, std::move(answered));
    const std::function<bool()> done = [page, generation, result] {
        return result->has_value() || page->m_generation != generation;
    };
    co_await page->waitUntil(done, limitMs);
    if (page->m_generation != generation)
        co_return std::nullopt;
    // Still empty when the limit passed, so a silent page and a lost one look the same to the
    // caller.
    co_return *result;
}

// The whole script text is compared, so the same diagram with another theme or background counts
// as a different drawing.
bool MermaidPage::Turn::holds(const QString& script) const {
    return m_page && m_page->m_surface && m_page->m_ready && m_page->m_shows == script;
}

QCoro::Task<std::optional<MermaidPage::Shot>> MermaidPage::Turn::picture(double factor, double ratio,
                                                                         int limitMs) {
    MermaidPage* page = m_page;
    if (!page || !page->m_surface || !page->m_ready)
        co_return std::nullopt;
    const quint64 generation = page->m_generation;
    page->m_pictureAnswer.reset();
    // m_shows is left alone, so several pictures can follow one render. The numbers go in with ten
    // significant digits: a third becomes 0.3333333333.
    page->m_surface->evaluate(QStringLiteral("window.__ksPicture(%1, %2)")
                                  .arg(QString::number(factor, 'g', 10), QString::number(ratio, 'g', 10)),
                              nullptr);
    const std::function<bool()> done = [page, generation] {
        return page->m_pictureAnswer.has_value() || page->m_generation != generation;
    };
    co_await page->waitUntil(done, limitMs);
    if (page->m_generation != generation || !page->m_pictureAnswer)
        co_return std::nullopt;
    // Copied out before the reset, as the worker needs both strings after the member is empty.
    const auto [png, info] = *page->m_pictureAnswer;
    page->m_pictureAnswer.reset();
    // The data address (megabytes for a large diagram) is decoded on a worker; the turn is
    // held meanwhile, so the page answers nothing else.
    // Named before the co_await: GCC 12 mishandles temporaries made inside one.
    QFuture<std::optional<Shot>> reading = QtConcurrent::run(readShot, png, info);
    co_return co_await reading;
}

} // namespace ks::inline services

#include "moc_mermaid_page.cpp"
