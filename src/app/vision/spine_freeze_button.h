#pragma once

#include "vision/vision_cubit.h"

#include <QPointer>
#include <QPushButton>

namespace ks::inline vision {

// Approves the project's milestone spine and freezes it: a full-width amber button, busy with
// a spinner while the request runs; on success the holder reloads, so the milestones carry
// their freeze dates. `someFrozen` tells whether part of the spine is frozen already.
class SpineFreezeButton : public QPushButton {
    Q_OBJECT
public:
    SpineFreezeButton(VisionCubit* cubit, bool someFrozen, bool dark, QWidget* parent = nullptr);

    bool isBusy() const { return m_busy; }

private:
    void freeze();
    void setBusy(bool busy);

    QPointer<VisionCubit> m_cubit;
    bool m_busy = false;
    QIcon m_lock;
    QWidget* m_spinner;
};

} // namespace ks::inline vision
