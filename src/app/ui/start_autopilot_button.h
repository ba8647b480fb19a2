#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QPushButton>
#include <functional>

namespace ks::inline ui {

class ProgressRing;

// "Start Autopilot": starts the classic autopilot of a project. While its request runs the
// button is disabled and a small spinner takes the place of its glyph; a refusal opens the
// "Project Not Ready" dialog, a start the application declines says why as it stands, any
// other failure shows a message. The timeline, the plans and
// the autopilot panel show it alike.
class StartAutopilotButton : public QPushButton {
    Q_OBJECT
public:
    // The start request of one project (`autopilotStart` of the project holder): an
    // `ApiException` is the backend's refusal.
    using StartAction = std::function<QCoro::Task<void>()>;

    StartAutopilotButton(StartAction startAction, bool dark, bool compact, QWidget* parent = nullptr);
    bool isStarting() const { return m_starting; }
    // Another label, busy label (empty: the label stays) and glyph, filled or outlined, for
    // the places that start the loop again ("Restart Autopilot").
    void setLook(const QString& label, const QString& busyLabel, char16_t glyph, bool outlined);
    // The autopilot panel's buttons open its form of the "Project Not Ready" dialog.
    void setInAutopilotPanel(bool inPanel) { m_inPanel = inPanel; }
    QCoro::Task<void> start();

private:
    void setStarting(bool starting);

    StartAction m_startAction;
    bool m_dark;
    bool m_starting = false;
    bool m_inPanel = false;
    QIcon m_icon;
    QString m_label = QStringLiteral("Start Autopilot");
    QString m_busyLabel;
    QPointer<ProgressRing> m_ring;
};

} // namespace ks::inline ui
