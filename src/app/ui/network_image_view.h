#pragma once

#include <QImage>
#include <QPalette>
#include <QUrl>
#include <QWidget>
#include <optional>

namespace ks::inline ui {

// An image from a URL, fitted inside a fixed box with rounded corners. Until it arrives the
// box stays empty; when it cannot be loaded the view shows its fallback glyph, or hides
// itself when it has none.
class NetworkImageView : public QWidget {
    Q_OBJECT
public:
    enum class Status { Loading, Loaded, Failed };

    NetworkImageView(QSize size, qreal cornerRadius, QWidget* parent = nullptr);

    void setUrl(const QUrl& url);
    // A Material icon glyph drawn in a palette colour in place of a failed image.
    void setFallbackGlyph(char32_t codePoint, QPalette::ColorRole role);
    // A background for the box, from a palette colour at a given opacity.
    void setTileColor(QPalette::ColorRole role, qreal opacity);

    Status status() const { return m_status; }

Q_SIGNALS:
    void statusChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setStatus(Status status);

    qreal m_radius;
    QUrl m_url;
    QImage m_image;
    Status m_status = Status::Loading;
    std::optional<char32_t> m_fallback;
    QPalette::ColorRole m_fallbackRole = QPalette::Highlight;
    std::optional<QPalette::ColorRole> m_tileRole;
    qreal m_tileOpacity = 1.0;
    quint64 m_request = 0;
};

} // namespace ks::inline ui
