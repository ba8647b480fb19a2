#pragma once

#include "integrations/agent_service_template.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <optional>

class QLineEdit;

namespace ks::inline integrations {

// "New <template>": the project's name, an optional Java package and the port. "Create" with
// an empty name does nothing; dismissing answers none.
class TemplateSpecDialog : public QDialog {
    Q_OBJECT
public:
    TemplateSpecDialog(AgentServiceTemplateInfo info, QWidget* parent);

    QLineEdit* nameField() const { return m_name; }
    QLineEdit* packageField() const { return m_package; }
    QLineEdit* portField() const { return m_port; }
    std::optional<AgentServiceTemplateAnswers> answers() const { return m_answers; }
    void create();

    // The port typed, trimmed: a decimal whole number with an optional sign, or hexadecimal
    // after "0x"; `fallback` when it is neither.
    static qint64 parsePort(const QString& text, qint64 fallback);

    static QCoro::Task<std::optional<AgentServiceTemplateAnswers>> ask(AgentServiceTemplateInfo info,
                                                                       QWidget* parent);

private:
    AgentServiceTemplateInfo m_info;
    QLineEdit* m_name;
    QLineEdit* m_package;
    QLineEdit* m_port;
    std::optional<AgentServiceTemplateAnswers> m_answers;
};

} // namespace ks::inline integrations
