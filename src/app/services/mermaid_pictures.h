#pragma once

#include "services/mermaid_page.h"

#include <QByteArray>
#include <QColor>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <functional>
#include <list>
#include <memory>
#include <optional>

namespace ks::inline shared {
class AppServices;
}

namespace ks::inline services {

// A diagram as a picture: what the diagram views show. Drawn once on the warm page and kept,
// so a view that is rebuilt, scrolled back or shown twice costs nothing more.
struct MermaidPicture {
    enum class State {
        // Not drawn: the request gave its place up.
        None,
        Drawn,
        // The page could not draw it: `message` says why.
        Failed,
        // The engine or the page is not there; nothing can be drawn now.
        Unavailable,
    };
    State state = State::None;
    // In device pixels, with their ratio set.
    QImage image;
    // The diagram's size at scale 1, and the scale of the image (logical size ÷ natural).
    QSizeF natural;
    double factor = 1;
    // The font size of the diagram's smallest text at scale 1; 0 when it has none.
    double smallestText = 0;
    QList<MermaidLink> links;
    QString message;
};

// What a view asks for: the source, its colours and where it places the diagram.
struct MermaidPictureRequest {
    QString source;
    bool dark = false;
    // The colour the diagram stands on; it is drawn opaque on it.
    QColor box;
    // The view's box and the size of the controls in its bottom right corner.
    QSizeF area;
    QSizeF controls;
    double zoom = 1;
    // Device pixels per logical pixel.
    double ratio = 1;
    // The size of the small text around the view: at zoom 1 the diagram is not shrunk so far
    // that its smallest text is drawn smaller than this. 0: shrunk to fit whatever its text.
    double readableText = 0;
};

namespace MermaidLayout {
// The least scale a diagram whose smallest text is `smallestText` at scale 1 is shown at, so
// that the text is drawn at `readableText`: at most twice its own size; 0 (none) when either
// is unknown.
double leastScale(double smallestText, double readableText);
// Where a diagram of `natural` size goes in `area` at zoom 1: centred, never larger than its
// own size, shrunk to fit, and kept clear of the controls in the bottom right corner (8 from
// the edges) when they would cover it. Where that scale is below `least` (it shrinks the
// diagram too far, or the diagram's own text is smaller still) the diagram is shown at `least`
// instead, larger than the area if need be: centred along a side it fits, from its start along
// one it overflows, as a page wider than its window is shown from its left. The rectangle is
// relative to the area.
QRectF place(QSizeF natural, QSizeF area, QSizeF controls, double least = 0);
// The scale a request's picture is taken at: the placed scale times the zoom, less when the
// picture would grow past what is kept in memory for one diagram.
double factorFor(QSizeF natural, double smallestText, const MermaidPictureRequest& request);
} // namespace MermaidLayout

class MermaidPictures {
public:
    // The process-wide face of the one `AppServices` owns; it draws on the page owned with it.
    explicit MermaidPictures(AppServices& services);
    static MermaidPictures& instance();

    // The picture for `request`: kept from before, or drawn on the page when its turn comes
    // (`rank` as for MermaidPage::turn; a None picture when it gave its place up).
    QCoro::Task<MermaidPicture> draw(MermaidPictureRequest request, std::function<int()> rank);
    // The picture drawn for exactly these inputs, if it is still kept decoded.
    std::optional<MermaidPicture> cached(const MermaidPictureRequest& request) const;
    // The picture drawn for exactly these inputs, from the kept ones: at once when it is kept
    // decoded, otherwise decoded from its PNG on a worker; none when it is not kept at all.
    QCoro::Task<std::optional<MermaidPicture>> restore(MermaidPictureRequest request);
    // The picture last drawn of this source, whatever its colours or size: shown while the
    // right one is drawn.
    std::optional<MermaidPicture> lastOf(const QString& source) const;
    // Notes that a view asks for `source`; true when it extends a source asked for moments
    // ago: a diagram still arriving, whose view will be made again with more of it.
    bool arriving(const QString& source);

    // How long a render may take before its renderer is ended.
    static constexpr int kDrawLimitMs = 15'000;

    // What the kept pictures hold: their decoded images and their PNGs (with the sources).
    qint64 keptImageBytes() const;
    qint64 keptPngBytes() const;

private:
    // A kept picture: its PNG always, its decoded image while it is among the most recent.
    struct Entry {
        QString key;
        MermaidPicture picture;
        QByteArray png;
        qint64 pngBytes = 0;
    };
    struct Drawn {
        MermaidPicture picture;
        QByteArray png;
    };
    static QString keyOf(const MermaidPictureRequest& request);
    void keep(const MermaidPictureRequest& request, const MermaidPicture& picture, const QByteArray& png);
    // Lets the decoded images go past their budget, then whole pictures past theirs, the
    // least recently used first.
    void trim();
    QCoro::Task<Drawn> drawOnPage(const MermaidPictureRequest& request, MermaidPage::Turn& turn);

    MermaidPage& m_page;
    // Most recently used first.
    std::list<Entry> m_entries;
    QHash<QString, std::list<Entry>::iterator> m_byKey;
    QHash<QString, QString> m_lastKeyOfSource;
    QString m_lastAsked;
    QElapsedTimer m_sinceAsked;
    // Drawing waits on workers and the page: a draw that resumes after the services were torn
    // down (the end of a window or a test) finds this gone and touches nothing.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace ks::inline services
