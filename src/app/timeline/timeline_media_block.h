#pragma once

#include "timeline/timeline_look.h"
#include "timeline/timeline_paint.h"
#include "timeline_state/timeline_links.h"

#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <memory>

namespace ks::inline ui {
class ProgressRing;
}

namespace ks::inline timeline {

// The preview of an entry's first web address: a picture for an image (a placeholder with a
// spinner while it loads, the link card when it cannot be loaded), otherwise a link card with
// the kind's glyph and the address's name. The entry around it opens the address on a click.
class TimelineMediaBlock : public QWidget {
    Q_OBJECT
public:
    enum class Shows { Loading, Image, Card };

    TimelineMediaBlock(const QString& url, MediaKind kind, std::shared_ptr<const TimelineLook> look,
                       QWidget* parent = nullptr);

    Shows shows() const { return m_shows; }
    QString url() const { return m_url; }
    // The size at most `width` wide.
    QSize sizeFor(int width) const;
    QSize sizeHint() const override;
    // What the block will most likely take before anything has loaded.
    static int estimateHeight(MediaKind kind);
    // Opens a web address; anything else, or what does not parse, is left alone.
    static void open(const QString& url);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void loaded(const QImage& image);
    QSize imageBox(int width) const;

    QString m_url;
    MediaKind m_kind;
    std::shared_ptr<const TimelineLook> m_look;
    Shows m_shows;
    QImage m_image;
    QPixmap m_scaled;
    QPointer<ProgressRing> m_ring;
    TimelineLine m_glyphLine;
    TimelineLine m_openLine;
    TimelineLine m_nameLine;
    int m_nameWidth = -1;
};

} // namespace ks::inline timeline
