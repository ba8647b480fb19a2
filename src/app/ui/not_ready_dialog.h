#pragma once

#include <QDialog>
#include <QStringList>

namespace ks::inline ui {

// "Project Not Ready": what must be done before the Autopilot can start, as the backend
// listed it when it refused the start.
class NotReadyDialog : public QDialog {
    Q_OBJECT
public:
    // Where the start was asked for: the workspace's tabs (Timeline, Plans) close the dialog
    // with "OK"; the autopilot panel adds a closing line on where to complete the steps and
    // closes with "Got it".
    enum class Form { Workspace, AutopilotPanel };

    NotReadyDialog(const QStringList& issues, bool dark, Form form, QWidget* parent = nullptr);
    QStringList issues() const { return m_issues; }
    // The closing line; empty when the form has none.
    QString closingLine() const { return m_closing; }
    QString actionText() const { return m_action; }

    // The "issues" of a refusal's body: the text form of each element of its "issues" list
    // (a nested element as its JSON text); none when the body is not a JSON object with such a
    // list. Read with the project's JSON reader, whose depth limit a body from outside meets.
    static QStringList issuesFrom(const QString& body);
    // Opens the dialog (window-modal) for a refusal's body.
    static NotReadyDialog* open(QWidget* parent, const QString& body, bool dark, Form form);

private:
    QStringList m_issues;
    QString m_closing;
    QString m_action;
};

} // namespace ks::inline ui
