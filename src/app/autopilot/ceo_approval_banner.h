#pragma once

#include "models/autopilot_state.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace ks::inline autopilot {

class CeoDecisions;

// The amber strip across the top of the panel while an iteration awaits approval, with the
// same two decisions as the view below it.
class CeoApprovalBanner : public QWidget {
    Q_OBJECT
public:
    CeoApprovalBanner(CeoDecisions* decisions, bool dark, QWidget* parent = nullptr);
    void setStatus(const AutopilotState& status);
    QString text() const;
    QPushButton* approveButton() const { return m_approve; }
    QPushButton* rejectButton() const { return m_reject; }

private:
    void reject();
    void onBusy(bool busy);

    QPointer<CeoDecisions> m_decisions;
    bool m_dark;
    AutopilotState m_status;
    QLabel* m_text;
    QPushButton* m_approve;
    QPushButton* m_reject;
};

} // namespace ks::inline autopilot
