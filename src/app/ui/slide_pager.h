#pragma once

#include <QList>
#include <QWidget>

class QVariantAnimation;

namespace ks::inline ui {

// Pages side by side, one in view at a time. Turning the page slides the strip over 250 ms
// with an ease-in-out curve; the current index changes at once, when the slide starts.
class SlidePager : public QWidget {
    Q_OBJECT
public:
    explicit SlidePager(QWidget* parent = nullptr);

    void addPage(QWidget* page);
    int count() const { return int(m_pages.size()); }
    QWidget* page(int index) const { return m_pages.value(index); }
    int currentIndex() const { return m_current; }
    // Out-of-range indices are ignored.
    void setCurrentIndex(int index, bool animated);
    // How far the strip has moved, in pages: equals the current index once a slide has ended.
    double position() const { return m_position; }
    bool isSliding() const;

Q_SIGNALS:
    void currentIndexChanged(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placePages();

    QList<QWidget*> m_pages;
    int m_current = 0;
    double m_position = 0;
    QVariantAnimation* m_slide;
};

} // namespace ks::inline ui
