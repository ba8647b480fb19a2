#pragma once

#include <QPointer>
#include <QWidget>

// A modal sheet inside the window: a scrim over everything and the content centred on it, at
// most `maxSize`. A click on the scrim or Escape dismisses it; so does dismiss(). It deletes
// itself (and the content) once dismissed. Being a child of the window rather than a dialog,
// it runs no event loop of its own.
class OverlaySheet : public QWidget {
    Q_OBJECT
public:
    OverlaySheet(QWidget* window, QWidget* content, QSize maxSize);

    QWidget* content() const { return m_content; }
    void dismiss();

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
};
