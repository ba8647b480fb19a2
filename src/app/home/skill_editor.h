#pragma once

#include "models/skill_record.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

namespace ks::inline ui {
class ElidedLabel;
class IconButton;
class ProgressRing;
} // namespace ks::inline ui
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;
class QVariantAnimation;

namespace ks::inline home {

class SkillsCubit;

// The focused editor of one skill: its whole SKILL.md in one monospace field, saved to the
// backend and read back; an AI bar that asks the backend for a revision by instruction (a dry
// run: the proposal replaces the text, unsaved, for review); copy; delete.
class SkillEditor : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> onClose;
        std::function<void()> onDelete;
        std::function<void(const SkillRecord&)> onSaved;
    };

    SkillEditor(SkillRecord skill, SkillsCubit* holder, Actions actions, QWidget* parent = nullptr);

    // A refreshed record: the header and the storage label follow it; the text stays.
    void setSkill(const SkillRecord& skill);
    const SkillRecord& skill() const { return m_skill; }

    QCoro::Task<void> save();
    QCoro::Task<void> sendToAi();
    void copyText();
    void setAiBarShown(bool shown);

    QString text() const;
    bool isDirty() const { return m_dirty; }
    bool isSaving() const { return m_saving; }
    bool isAiBarShown() const { return m_aiBar; }
    bool isAiBusy() const { return m_aiBusy; }
    std::optional<QString> error() const { return m_error; }

    // Test accessor: the editor's parts.
    QPlainTextEdit* field() const { return m_field; }
    QLineEdit* instructionField() const { return m_instruction; }
    QToolButton* saveButton() const { return m_save; }
    QToolButton* aiButton() const { return m_aiToggle; }
    QToolButton* copyButton() const { return m_copy; }
    IconButton* deleteButton() const { return m_delete; }
    IconButton* sendButton() const { return m_send; }
    IconButton* closeButton() const { return m_close; }
    QLabel* storageLabel() const { return m_storage; }
    QFrame* errorBanner() const { return m_banner; }
    QLabel* errorText() const { return m_bannerText; }
    QWidget* aiBar() const { return m_aiBarFrame; }

private:
    void setFieldText(const QString& text);
    void refresh();
    void renderHeader();

    SkillRecord m_skill;
    QPointer<SkillsCubit> m_holder;
    Actions m_actions;

    bool m_dirty = false;
    bool m_saving = false;
    bool m_aiBar = false;
    bool m_aiBusy = false;
    bool m_settingText = false;
    std::optional<QString> m_error;

    IconButton* m_close;
    ElidedLabel* m_name;
    QWidget* m_badgeHolder;
    QFrame* m_banner;
    QLabel* m_bannerText;
    QPlainTextEdit* m_field;
    QWidget* m_aiBarFrame;
    QVariantAnimation* m_aiBarAnim;
    QLineEdit* m_instruction;
    IconButton* m_send;
    ProgressRing* m_aiSpinner;
    QLabel* m_storage;
    ProgressRing* m_saveSpinner;
    QToolButton* m_save;
    QToolButton* m_aiToggle;
    QToolButton* m_copy;
    IconButton* m_delete;
};

} // namespace ks::inline home
