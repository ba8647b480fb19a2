#pragma once

#include "shared/json.h"
#include "vision/vision_look.h"
#include "vision_state/vision_cubit.h"

#include <QCoro/QCoroTask>
#include <QFrame>
#include <QPointer>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace ks::inline ui {
class OverlaySheet;
}

namespace ks::inline vision {

// The common frame of the vision edit sheets: a header with the part's icon, its title and a
// close button, a scrolling body, and "Cancel" and "Save" at the foot. Save builds the body,
// sends it, and on success reloads the holder and closes; a failure keeps the sheet open as
// typed. A sheet closed while its save runs neither reloads nor reports.
class VisionSheetFrame : public QFrame {
    Q_OBJECT
public:
    VisionSheetFrame(char16_t icon, const QString& title, VisionCubit* cubit, bool dark,
                     QWidget* parent = nullptr);

    bool isSaving() const { return m_saving; }
    QPushButton* saveButton() const { return m_save; }
    // Runs "Save".
    void save();
    // Closes the sheet without saving.
    void dismiss();

    // Shows `sheet` as a modal sheet rising from the bottom edge of the window of `anchor`.
    static OverlaySheet* present(QWidget* anchor, VisionSheetFrame* sheet);

protected:
    // The whole part to send, or none when there is nothing to send (the sheet says why).
    virtual std::optional<Json> buildBody() = 0;
    virtual QCoro::Task<std::optional<QString>> send(VisionCubit& cubit, Json body) = 0;

    QVBoxLayout* body() const { return m_body; }
    const VisionLook& look() const { return m_look; }
    QLabel* heading(const QString& text, const QColor& colour);

private:
    void setSaving(bool saving);

    QPointer<VisionCubit> m_cubit;
    VisionLook m_look;
    QVBoxLayout* m_body;
    QPushButton* m_save;
    QWidget* m_spinner;
    bool m_saving = false;
};

} // namespace ks::inline vision
