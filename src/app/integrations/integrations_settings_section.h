#pragma once

#include "integrations_state/integration_cubit.h"
#include "integrations_state/integration_models.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace ks::inline api {
class BackendSession;
}
namespace ks::inline ui {
class FlowLayout;
}

namespace ks::inline integrations {

// The block of a project's settings in which the user finds providers, connects the project
// to them, edits, switches off and removes its integrations, and adds a pasted tool-server
// configuration. It reads and drives the project's IntegrationCubit only.
class IntegrationsSettingsSection : public QWidget {
    Q_OBJECT
public:
    // The chat's current session, asked when a connect sheet opens (none before the first).
    using ChatSessionSource = std::function<std::optional<QString>()>;

    IntegrationsSettingsSection(IntegrationCubit* holder, QString projectId, bool dark,
                                ChatSessionSource chatSession, QWidget* parent = nullptr);

    // The section with a holder of its own for the project, made with the user's backend
    // session, loaded at once and closed when the section goes.
    static IntegrationsSettingsSection* create(BackendSession& backend, QString projectId, bool dark,
                                               ChatSessionSource chatSession, QWidget* parent = nullptr);

    IntegrationCubit* holder() const { return m_holder; }
    QLineEdit* searchField() const { return m_search; }
    // The provider keys of the chips shown, in order.
    QStringList shownChips() const;
    // The integration ids of the connected rows, in order.
    QStringList shownRows() const;

    void _openSheet(const RequirementsSpec& entry, const std::optional<IntegrationSummary>& existing);
    void _openMcpSheet();
    QCoro::Task<void> _setEnabled(IntegrationSummary integration, bool enabled);
    QCoro::Task<void> _confirmRemove(IntegrationSummary integration);

private:
    void render();
    void renderLoaded();
    QWidget* connectedRow(const IntegrationSummary& integration,
                          const std::vector<RequirementsSpec>& providers);
    QWidget* providerChip(const RequirementsSpec& entry, bool connected);

    QPointer<IntegrationCubit> m_holder;
    QString m_projectId;
    bool m_dark;
    ChatSessionSource m_chatSession;
    QString m_query;

    QWidget* m_progress = nullptr;
    QWidget* m_errorRow = nullptr;
    QLabel* m_errorText = nullptr;
    QWidget* m_loaded = nullptr;
    QWidget* m_connectedBox = nullptr;
    QLabel* m_addLabel = nullptr;
    QLineEdit* m_search = nullptr;
    QToolButton* m_clear = nullptr;
    QLabel* m_hint = nullptr;
    QWidget* m_chips = nullptr;
    FlowLayout* m_chipsFlow = nullptr;
    QLabel* m_emptyCatalogue = nullptr;
};

} // namespace ks::inline integrations
