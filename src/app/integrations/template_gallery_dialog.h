#pragma once

#include "integrations/agent_service_template.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <optional>

namespace ks::inline integrations {

// "Start from a template": one card per template; a tap chooses it. Dismissing answers none.
class TemplateGalleryDialog : public QDialog {
    Q_OBJECT
public:
    explicit TemplateGalleryDialog(QWidget* parent);

    std::optional<AgentServiceTemplateInfo> chosen() const { return m_chosen; }
    void choose(const AgentServiceTemplateInfo& info);

    // Shows the dialog and waits for its answer.
    static QCoro::Task<std::optional<AgentServiceTemplateInfo>> ask(QWidget* parent);

private:
    std::optional<AgentServiceTemplateInfo> m_chosen;
};

} // namespace ks::inline integrations
