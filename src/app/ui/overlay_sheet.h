#pragma once

#include <QPointer>
#include <QWidget>

namespace ks::inline ui {

// A modal sheet inside the window: a scrim over everything and the content centred on it, at
// most `maxSize`. A click on the scrim (unless turned off) or Escape dismisses it; so does dismiss(). It
// deletes itself (and the content) once dismissed. Being a child of the window rather than a dialog, it runs
// no event loop of its own.
class OverlaySheet : public QWidget {
    Q_OBJECT
public:
    OverlaySheet(QWidget* window, QWidget* content, QSize maxSize);

    // What a bottom sheet keeps under the last row of its content, so that the buttons there
    // stay clear of the window's bottom edge.
    static constexpr int kBottomInset = 16;
    // What a centred sheet keeps free around its content on every side.
    static constexpr int kMargin = 24;

    QWidget* content() const { return m_content; }
    // The largest size the content may take in the window as it is now.
    QSize room() const;
    void dismiss();
    // Whether a click on the scrim dismisses the sheet (it does unless told otherwise).
    void setDismissedByOutsideClick(bool dismissed) { m_outsideClickDismisses = dismissed; }
    // For content that sizes itself to what it shows (a dialog whose views change).
    void setMaxSize(QSize maxSize);

    // Turns the sheet into a bottom sheet: the content spans the window's width (at most the
    // maximum width), rises from the bottom edge to `initial` of the window's height, and
    // can be resized between `minFraction` and `maxFraction` with setHeightFraction. The
    // bottom margin of the content's layout grows by kBottomInset.
    void setBottomSheet(qreal initial, qreal minFraction, qreal maxFraction);
    void setHeightFraction(qreal fraction);
    qreal heightFraction() const { return m_fraction; }
    bool isBottomSheet() const { return m_bottom; }

Q_SIGNALS:
    void dismissed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    QPointer<QWidget> m_content;
    QSize m_maxSize;
    bool m_dismissed = false;
    bool m_outsideClickDismisses = true;
    bool m_bottom = false;
    qreal m_fraction = 0;
    qreal m_minFraction = 0;
    qreal m_maxFraction = 1;
};

} // namespace ks::inline ui
