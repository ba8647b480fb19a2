#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QString>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace ks::inline main {

// What the user asked to clone: a trimmed URL, an optional branch, the parent folder.
struct CloneRequest {
    QString url;
    std::optional<QString> branch;
    QString parentFolder;
};

// Asks for a remote URL, an optional branch and the folder to clone into.
class CloneRepoDialog : public QDialog {
    Q_OBJECT
public:
    explicit CloneRepoDialog(QWidget* parent);

    // Set once the user submitted a complete request.
    std::optional<CloneRequest> request() const { return m_request; }
    void submit();
    QCoro::Task<void> chooseFolder();

    QLineEdit* urlField() const { return m_url; }
    QLineEdit* branchField() const { return m_branch; }
    QLabel* errorLabel() const { return m_error; }
    QLabel* folderLabel() const { return m_folderLabel; }
    QPushButton* chooseButton() const { return m_choose; }
    QPushButton* cloneButton() const { return m_clone; }

private:
    QLineEdit* m_url;
    QLineEdit* m_branch;
    QLabel* m_folderLabel;
    QPushButton* m_choose;
    QLabel* m_error;
    QPushButton* m_clone;
    std::optional<QString> m_parent;
    std::optional<CloneRequest> m_request;
};

} // namespace ks::inline main
