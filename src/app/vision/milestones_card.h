#pragma once

#include "vision/vision_look.h"
#include "vision/vision_section_card.h"
#include "vision_state/vision_cubit.h"

#include <QPointer>
#include <functional>

class QLineEdit;
class QPushButton;

namespace ks::inline vision {

struct VisionLoaded;
struct VisionViewState;

// The milestones of the project's spine: progress, one row per milestone (status, weight,
// freeze lock, checklist count, priority; expanding shows the checklist, the acceptance
// criteria and "Mark complete"), and a form that adds a milestone by hand. Its view state
// (expanded rows, the form) is the panel's, so that it survives the in-place change of a
// checklist toggle and goes with the next load.
class MilestonesCard : public VisionSectionCard {
    Q_OBJECT
public:
    // `panel` is the vision panel: results of commands are shown only while it lives.
    // `redraw` draws the panel again from the same state after a change of the view state.
    MilestonesCard(VisionCubit* cubit, const VisionLoaded& loaded, VisionViewState* view,
                   const VisionLook& look, QWidget* panel, std::function<void()> redraw,
                   QWidget* parent = nullptr);

    // Runs the add form's "Add".
    void saveMilestone();

private:
    void buildAddControl();

    QPointer<VisionCubit> m_cubit;
    VisionViewState* m_view;
    VisionLook m_look;
    QPointer<QWidget> m_panel;
    std::function<void()> m_redraw;
    QWidget* m_addArea = nullptr;
    QLineEdit* m_title = nullptr;
    QLineEdit* m_description = nullptr;
    QPushButton* m_add = nullptr;
};

} // namespace ks::inline vision
