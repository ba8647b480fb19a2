#pragma once

#include <QDialog>
#include <QStringList>

namespace ks::inline timeline {

// "Project Not Ready": what must be done before the Autopilot can start, as the backend
// listed it when it refused the start.
class NotReadyDialog : public QDialog {
    Q_OBJECT
public:
    NotReadyDialog(const QStringList& issues, bool dark, QWidget* parent = nullptr);
    QStringList issues() const { return m_issues; }

    // The "issues" of a refusal's body: the text of each element of its "issues" list; none
    // when the body is not a JSON object with such a list.
    static QStringList issuesFrom(const QString& body);
    // Opens the dialog (window-modal) for a refusal's body.
    static NotReadyDialog* open(QWidget* parent, const QString& body, bool dark);

private:
    QStringList m_issues;
};

} // namespace ks::inline timeline
