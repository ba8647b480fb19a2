#pragma once

#include "models/agent_draft_record.h"
#include "models/available_tool.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QColor;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;
namespace ks::inline ui {
class IconButton;
class ProgressRing;
} // namespace ks::inline ui

namespace ks::inline agents {

// The editor of the user's custom agents, in place of the gallery. The describe step has the
// backend write a new agent from a few sentences; the edit step shows a definition as a form
// that the AI can rewrite from an instruction, and saves it (or creates it, in create mode).
class AgentEditor : public QWidget {
    Q_OBJECT
public:
    enum class Step { Describe, Edit };

    struct Callbacks {
        std::function<void()> onClose;
        std::function<void()> onSaved;
        std::function<void(const QString&)> onDelete;
    };

    AgentEditor(std::optional<QString> agentName, std::optional<AgentDraftRecord> record, QString projectId,
                Callbacks callbacks, QWidget* parent = nullptr);

    // New values from the board (its add trigger while an agent shows): everything typed and
    // chosen stays; only the mode follows.
    void setAgent(std::optional<QString> agentName, std::optional<AgentDraftRecord> record);

    void generate();
    void save();
    void sendAiInstruction();
    void toggleScope(const QString& key);
    void toggleTool(const QString& key);
    void backToDescribe();

    Step step() const { return m_step; }
    bool isCreateMode() const { return !m_agentName.has_value(); }
    bool isDirty() const { return m_dirty; }
    bool isGenerating() const { return m_generating; }
    bool isSaving() const { return m_saving; }
    bool isAiBusy() const { return m_aiBusy; }
    std::optional<QString> describeError() const { return m_describeError; }
    std::optional<QString> editError() const { return m_editError; }
    QStringList selectedScopes() const { return m_scopes; }
    QStringList selectedTools() const { return m_tools; }
    const std::vector<AvailableTool>& availableTools() const { return m_available; }

    // The existing-draft text the AI edit sends: {"name", "description", "instruction"}.
    QString existingDraftText() const;

    // Test accessor: the editor's fields and buttons.
    class Parts {
    public:
        explicit Parts(AgentEditor* e) : m_e(e) {}
        QPlainTextEdit* prompt() const;
        QLineEdit* name() const;
        QPlainTextEdit* description() const;
        QPlainTextEdit* instruction() const;
        QLineEdit* aiText() const;
        QPushButton* createAgent() const;
        QToolButton* saveButton() const;
        QToolButton* aiButton() const;
        QToolButton* copyButton() const;
        IconButton* deleteButton() const;
        QLabel* editTitle() const;

    private:
        AgentEditor* m_e;
    };
    Parts parts() { return Parts(this); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildDescribe();
    QWidget* buildEdit();
    QWidget* chipSection(char16_t glyphCode, const QColor& accent, const QString& title, const QString& hint,
                         QVBoxLayout*& chipsHost);
    QWidget* buildScopes(QVBoxLayout*& chipsHost);
    QWidget* buildTools(QVBoxLayout*& chipsHost);
    void refresh();
    void refreshChips();
    void markDirty();
    QCoro::Task<void> loadTools();
    QCoro::Task<void> runGenerate(QString prompt);
    QCoro::Task<void> runSave(QString name, QString description, QString instruction);
    QCoro::Task<void> runAi(QString instruction, QString draft);

    std::optional<QString> m_agentName;
    QString m_projectId;
    Callbacks m_callbacks;
    Step m_step = Step::Describe;
    bool m_generating = false;
    bool m_dirty = false;
    bool m_saving = false;
    bool m_aiOpen = false;
    bool m_aiBusy = false;
    bool m_filling = false;
    std::optional<QString> m_describeError;
    std::optional<QString> m_editError;
    std::vector<AvailableTool> m_available;
    QStringList m_tools;
    QStringList m_scopes;

    QStackedLayout* m_steps;
    // Describe step.
    QPlainTextEdit* m_prompt;
    QFrame* m_describeBanner;
    QLabel* m_describeBannerText;
    QPushButton* m_cancel;
    QPushButton* m_create;
    QVBoxLayout* m_describeScopes;
    QVBoxLayout* m_describeTools;
    // Edit step.
    IconButton* m_editBack;
    QLabel* m_editTitle;
    QLabel* m_draftBadge;
    QFrame* m_editBanner;
    QLabel* m_editBannerText;
    QLineEdit* m_name;
    QLabel* m_lock;
    QPlainTextEdit* m_description;
    QPlainTextEdit* m_instruction;
    QVBoxLayout* m_editScopes;
    QVBoxLayout* m_editTools;
    QFrame* m_aiBar;
    QLineEdit* m_aiText;
    IconButton* m_aiSend;
    ProgressRing* m_aiSpinner;
    IconButton* m_delete;
    QToolButton* m_copy;
    QToolButton* m_aiBtn;
    QToolButton* m_saveBtn;
    ProgressRing* m_saveSpinner;
};

} // namespace ks::inline agents
