#pragma once

#include "integrations/sheet_frame.h"
#include "integrations_state/integration_cubit.h"
#include "integrations_state/integration_models.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QPointer>
#include <QString>
#include <optional>

class QLineEdit;
class QPushButton;

namespace ks::inline ui {
class ProgressRing;
}

namespace ks::inline integrations {

// The sheet in which one provider's credentials and settings are entered. Saving creates or
// updates the integration, starts its tool server and registers it with the current chat.
// Secret fields start empty and masked: a stored secret is never shown again, and one left
// blank on an update keeps its stored value.
class IntegrationConnectSheet : public SheetFrame {
    Q_OBJECT
public:
    IntegrationConnectSheet(RequirementsSpec entry, QString projectId,
                            std::optional<IntegrationSummary> existing, std::optional<QString> chatSessionId,
                            IntegrationCubit* holder, QWidget* parent = nullptr);

    // Opens the sheet over `anchor`'s window at 85 % of its height.
    static IntegrationConnectSheet* open(QWidget* anchor, RequirementsSpec entry, QString projectId,
                                         std::optional<IntegrationSummary> existing,
                                         std::optional<QString> chatSessionId, IntegrationCubit* holder);

    bool isUpdate() const { return m_existing.has_value(); }
    QLineEdit* displayNameField() const { return m_displayNameCtrl; }
    QLineEdit* field(const QString& key) const { return m_fields.value(key); }
    QPushButton* saveButton() const { return m_save; }
    bool isSaving() const { return m_saving; }
    // The request the fields make now.
    SaveIntegrationRequest request() const;

    QCoro::Task<void> _save();

private:
    void refreshBusy();

    RequirementsSpec m_entry;
    QString m_projectId;
    std::optional<IntegrationSummary> m_existing;
    std::optional<QString> m_chatSessionId;
    QPointer<IntegrationCubit> m_holder;
    QPointer<QWidget> m_snackAnchor;
    QLineEdit* m_displayNameCtrl = nullptr;
    QMap<QString, QLineEdit*> m_fields;
    QPushButton* m_save = nullptr;
    ProgressRing* m_ring = nullptr;
    bool m_saving = false;
};

} // namespace ks::inline integrations
