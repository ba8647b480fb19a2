#pragma once

#include "integrations/sheet_frame.h"
#include "integrations_state/integration_cubit.h"
#include "integrations_state/mcp_tools_config.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace ks::inline ui {
class ProgressRing;
}

namespace ks::inline integrations {

// The sheet that adds a pasted tool-server configuration to a project: it asks for every
// input the configuration declares, fills the values in and stores the result as an
// integration of kind "mcp". It neither starts nor registers a tool server.
class AddMcpToolsSheet : public SheetFrame {
    Q_OBJECT
public:
    AddMcpToolsSheet(QString projectId, QSet<QString> existingProviderKeys, IntegrationCubit* holder,
                     QWidget* parent = nullptr);

    // Opens the sheet over `anchor`'s window at 70 % of its height.
    static AddMcpToolsSheet* open(QWidget* anchor, QString projectId, QSet<QString> existingProviderKeys,
                                  IntegrationCubit* holder);

    QLineEdit* nameField() const { return m_name; }
    QPlainTextEdit* configField() const { return m_config; }
    QLineEdit* inputField(const QString& id) const { return m_inputFields.value(id); }
    const std::vector<McpInput>& inputs() const { return m_inputs; }
    std::optional<QString> error() const { return m_error; }
    QPushButton* saveButton() const { return m_save; }

    QCoro::Task<void> _save();

private:
    void _reparseInputs(const QString& text);
    void rebuildInputs();
    void showError();

    QString m_projectId;
    QSet<QString> m_existing;
    QPointer<IntegrationCubit> m_holder;
    QPointer<QWidget> m_snackAnchor;
    QLineEdit* m_name = nullptr;
    QPlainTextEdit* m_config = nullptr;
    QWidget* m_inputsBox = nullptr;
    QLabel* m_errorLine = nullptr;
    QPushButton* m_save = nullptr;
    ProgressRing* m_ring = nullptr;
    std::optional<QString> m_error;
    bool m_saving = false;
    std::vector<McpInput> m_inputs;
    QMap<QString, QLineEdit*> m_inputFields;
};

} // namespace ks::inline integrations
