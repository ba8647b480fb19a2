#pragma once

#include "vision_state/vision_cubit.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QPushButton>

namespace ks::inline vision {

// Approves the project's milestone spine and freezes it: a full-width amber button, busy with
// a spinner while the request runs; on success the holder reloads, so the milestones carry
// their freeze dates. `someFrozen` tells whether part of the spine is frozen already. Freezing
// cannot be taken back here, so the user confirms it first; Enter keeps the spine as it is.
class SpineFreezeButton : public QPushButton {
    Q_OBJECT
public:
    SpineFreezeButton(VisionCubit* cubit, bool someFrozen, bool dark, QWidget* parent = nullptr);

    bool isBusy() const { return m_busy; }
    bool isAsking() const { return m_asking; }

private:
    QCoro::Task<void> freeze();
    void setBusy(bool busy);

    QPointer<VisionCubit> m_cubit;
    bool m_someFrozen = false;
    bool m_dark = false;
    bool m_busy = false;
    // The confirmation is open: a second press does not ask again.
    bool m_asking = false;
    QIcon m_lock;
    QWidget* m_spinner;
};

} // namespace ks::inline vision
