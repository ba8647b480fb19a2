#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <functional>
#include <list>
#include <memory>
#include <optional>

namespace ks::inline shared {
class KsTimer;
}

namespace ks::inline services {

class DiagramWebSurface;

// A link of a drawn diagram, in the diagram's own coordinates (scale 1).
struct MermaidLink {
    QRectF rect;
    QUrl url;
};

// The one diagram host page of the process, kept warm once started: the library is parsed
// once, and every diagram after the first costs only its own drawing. Whoever draws takes a
// turn; turns run one at a time.
class MermaidPage : public QObject {
    Q_OBJECT
public:
    // What the page answered to a render.
    struct RenderAnswer {
        bool ok = false;
        QString message;
        // No answer in time: the page was given up and starts afresh for the next turn.
        bool timedOut = false;
        // The page went away while it rendered.
        bool lost = false;
    };
    // A picture the page painted.
    struct Shot {
        QByteArray png;
        // The PNG decoded, off the UI thread: a large diagram's picture takes tens of
        // milliseconds to decode.
        QImage image;
        // The picture's size in CSS pixels.
        QSizeF size;
        QList<MermaidLink> links;
    };

    // Holding a Turn is holding the page; the next one starts when it is destroyed.
    class Turn {
    public:
        explicit Turn(MermaidPage* page) : m_page(page) {}
        ~Turn();
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

        // Waits until the page has loaded (starting it when it is not running); false when
        // the engine cannot be loaded or the page does not load within `limitMs`.
        QCoro::Task<bool> ready(int limitMs);
        // Evaluates a render call and waits for the page's answer. Past `limitMs` the page's
        // renderer is ended (a script that never returns holds it) and the answer times out.
        QCoro::Task<RenderAnswer> render(QString script, int limitMs);
        // Runs a script and gives its result; none when the page is gone or silent. Any script
        // but the measuring one may change what the page shows (see `holds`).
        QCoro::Task<std::optional<QVariant>> evaluate(QString script, int limitMs);
        // The page still shows what `script` rendered, untouched since: a new picture of it
        // (another size or zoom) needs no render.
        bool holds(const QString& script) const;
        // Asks the page for a picture of what it shows (`factor` > 0: the diagram alone at
        // that scale; otherwise the measured area) with `ratio` pixels per CSS pixel.
        QCoro::Task<std::optional<Shot>> picture(double factor, double ratio, int limitMs);

    private:
        // The page may go with the services while a draw holding its turn still waits.
        QPointer<MermaidPage> m_page;
    };

    MermaidPage();
    ~MermaidPage() override;
    // The process-wide face of the one `AppServices` owns: one warm page for the whole run.
    static MermaidPage& instance();

    // Loads the engine and the page, when they are not running yet. Does nothing when the
    // engine cannot be loaded (logged).
    void start();
    bool isStarted() const { return m_surface != nullptr; }
    bool isReady() const { return m_ready; }
    // The diagram renderer's view, for tests and probes; null before start.
    QWidget* view() const;

    // Waits for a turn. Among those waiting, the lowest rank goes first, ties in the order
    // asked; `rank` is asked each time a turn is handed out, and a rank below zero gives the
    // place up (null). The rank of the off-screen renderer's requests is 1.
    QCoro::Task<std::unique_ptr<Turn>> turn(const std::function<int()>& rank);

    // Drops the page and whatever waits for it (tests that change the engine between cases).
    void resetForTesting();

    // A page no turn asked for this long is ended, and with it the engine's processes and
    // their memory (about 150 MB while they run: several times a chat's own); the next turn
    // starts it again. Short, because a drawn diagram is kept as its picture and needs no
    // page to come back on screen: the page is wanted only for diagrams never drawn, and
    // those come in bursts (a reply, a page of an old chat). The cost is the next burst's
    // first picture: it comes a second or two later (its placeholder shows at once).
    static constexpr int kIdleMs = 5'000;

Q_SIGNALS:
    // Something the page waits for happened: an answer, a turn, the page's loss.
    void changed();

private:
    struct Waiter {
        std::function<int()> rank;
        bool granted = false;
        bool dropped = false;
    };

    void grantNext();
    void release();
    void lose();
    // Ends the page when nothing holds or waits for it.
    void endIfIdle();
    // Waits until `done` holds or `limitMs` of the clock pass; gives `done`.
    QCoro::Task<bool> waitUntil(const std::function<bool()>& done, int limitMs);

    DiagramWebSurface* m_surface = nullptr;
    quint64 m_generation = 0;
    bool m_ready = false;
    bool m_busy = false;
    std::list<std::shared_ptr<Waiter>> m_waiters;
    // The answers of the current turn's request, by kind.
    std::optional<RenderAnswer> m_renderAnswer;
    std::optional<std::pair<QString, QString>> m_pictureAnswer;
    // The render call whose diagram the page shows, while nothing else changed the page.
    std::optional<QString> m_shows;
    // Runs while the page is started and no turn is held or waited for.
    QPointer<KsTimer> m_idle;
};

} // namespace ks::inline services
