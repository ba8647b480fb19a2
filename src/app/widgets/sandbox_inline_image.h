#pragma once

#include "markdown/markdown_preparation.h"

#include <QImage>
#include <QUrl>
#include <QWidget>

namespace ks::inline ui {
class ProgressRing;
}
class QLabel;

namespace ks::inline widgets {

// An image of a reply (sandbox output, a local file or a web image) in a rounded frame at
// most 400 high, with an "open" badge; a tap opens it outside the app. While a web image
// loads it shows a spinner and how much has arrived; a broken image shows its address.
class SandboxInlineImage : public QWidget {
    Q_OBJECT
public:
    enum class Status { Loading, Loaded, Failed };

    // Exactly one of a local file path or a network URL.
    static SandboxInlineImage* forFile(const QString& path, bool dark, QWidget* parent = nullptr);
    static SandboxInlineImage* forUrl(const QString& url, bool dark, QWidget* parent = nullptr);
    // The view for an image URI met in a reply's markdown: sandbox paths load from the
    // sandbox, "file:" URIs from disk, anything else over the network.
    static SandboxInlineImage* forUri(const QString& uri, const SandboxTarget& sandbox, bool dark,
                                      QWidget* parent = nullptr);

    Status status() const { return m_status; }
    bool isFile() const { return m_isFile; }
    const QString& source() const { return m_source; }
    // "Loading…" or "12 / 40 KB" while a network image loads.
    QString progressText() const { return progressText(m_received, m_total); }
    // The same for given figures: kilobytes are whole multiples of 1024 bytes; an unknown
    // total (0 or less) reads "Loading…".
    static QString progressText(qint64 received, qint64 total);
    // Opens the image outside the app (the same as a tap).
    void open();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

Q_SIGNALS:
    void statusChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    SandboxInlineImage(QString source, bool isFile, bool dark, QWidget* parent);
    void start();
    void finish(const QImage& image);
    void onProgress(qint64 received, qint64 total);
    QRect frameRect() const;

    QString m_source;
    bool m_isFile;
    bool m_dark;
    Status m_status = Status::Loading;
    QImage m_image;
    qint64 m_received = 0;
    qint64 m_total = -1;
    ProgressRing* m_ring = nullptr;
    QLabel* m_fallback = nullptr;
};

} // namespace ks::inline widgets
