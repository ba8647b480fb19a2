#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QPushButton>

namespace ks::inline project {
class ProjectCubit;
}
namespace ks::inline ui {
class ProgressRing;
}

namespace ks::inline timeline {

// "Start Autopilot": starts the classic autopilot of a project. While its request runs the
// button is disabled and a small spinner takes the place of its glyph; a refusal opens the
// "Project Not Ready" dialog, any other failure shows a message.
class StartAutopilotButton : public QPushButton {
    Q_OBJECT
public:
    StartAutopilotButton(ProjectCubit* projects, QString projectId, bool dark, bool compact,
                         QWidget* parent = nullptr);
    bool isStarting() const { return m_starting; }
    // Another label, busy label (empty: the label stays) and glyph, filled or outlined, for
    // the places that start the loop again ("Restart Autopilot").
    void setLook(const QString& label, const QString& busyLabel, char16_t glyph, bool outlined);
    // The autopilot panel's buttons open its form of the "Project Not Ready" dialog.
    void setInAutopilotPanel(bool inPanel) { m_inPanel = inPanel; }
    QCoro::Task<void> start();

private:
    void setStarting(bool starting);

    QPointer<ProjectCubit> m_projects;
    QString m_projectId;
    bool m_dark;
    bool m_starting = false;
    bool m_inPanel = false;
    QIcon m_icon;
    QString m_label = QStringLiteral("Start Autopilot");
    QString m_busyLabel;
    QPointer<ProgressRing> m_ring;
};

} // namespace ks::inline timeline
