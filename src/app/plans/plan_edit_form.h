#pragma once

#include "models/project_plan.h"

#include <QCoro/QCoroTask>
#include <QFrame>
#include <QPointer>
#include <functional>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace ks::inline project {
class ProjectCubit;
}
namespace ks::inline ui {
class ProgressRing;
}

namespace ks::inline plans {

// Edits a plan's title, description, objectives and status in place, and saves them in one
// update. A refused save keeps the form open with the user's input and says why.
class PlanEditForm : public QFrame {
    Q_OBJECT
public:
    PlanEditForm(const ProjectPlan& plan, ProjectCubit* projects, QString projectId, bool dark,
                 std::function<void()> onCancel, std::function<void()> onSaved, QWidget* parent = nullptr);

    QLineEdit* titleField() const { return m_title; }
    QPlainTextEdit* descriptionField() const { return m_desc; }
    QPlainTextEdit* objectivesField() const { return m_obj; }
    QComboBox* statusBox() const { return m_status; }
    QPushButton* saveButton() const { return m_save; }
    QString selectedStatus() const { return m_selectedStatus; }
    bool isSaving() const { return m_saving; }
    // The objectives as saved: the text's lines, trimmed, without empty ones.
    static QStringList objectivesFrom(const QString& text);
    QCoro::Task<void> submit();
    // Whether any field differs from the plan the form opened with.
    bool hasEdits() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void setSaving(bool saving);
    // Escape: leaves at once when nothing was typed, else asks before the edits are dropped.
    QCoro::Task<void> cancelAsking();

    QString m_planId;
    QPointer<ProjectCubit> m_projects;
    QString m_projectId;
    std::function<void()> m_onCancel;
    std::function<void()> m_onSaved;
    QString m_selectedStatus;
    bool m_saving = false;
    bool m_asking = false;
    ProjectPlan m_opened;
    QLineEdit* m_title;
    QPlainTextEdit* m_desc;
    QPlainTextEdit* m_obj;
    QComboBox* m_status;
    QPushButton* m_save;
    ProgressRing* m_spinner;
};

} // namespace ks::inline plans
