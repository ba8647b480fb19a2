#pragma once

#include <QIcon>
#include <QPointer>
#include <QPushButton>

namespace ks::inline ui {
class ProgressRing;
}

namespace ks::inline autopilot {

// A command button with a busy form: while its request runs it is disabled, a small spinner
// takes the place of its glyph and, when given, the busy text that of its label.
class BusyButton : public QObject {
    Q_OBJECT
public:
    // Takes over `button` (made with glyphButton); `busyText` empty keeps the label.
    BusyButton(QPushButton* button, QString busyText, bool textless = false);
    QPushButton* button() const { return m_button; }
    bool isBusy() const { return m_busy; }
    void setBusy(bool busy);
    // Disabled without being busy (another command of the same view runs).
    void setBlocked(bool blocked);

private:
    void apply();

    QPointer<QPushButton> m_button;
    QString m_text;
    QString m_busyText;
    QIcon m_icon;
    bool m_textless;
    bool m_busy = false;
    bool m_blocked = false;
    QPointer<ProgressRing> m_ring;
};

} // namespace ks::inline autopilot
