#pragma once

#include "vision/vision_look.h"
#include "vision/vision_view_state.h"
#include "vision_state/vision_cubit.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace ks::inline vision {

struct VisionLoaded;

// A project's vision as a scrolling column of cards (Vision, Scope, Tech Stack, Milestones
// and, when there is any, Brainstorm History), read from the vision holder it is given. With
// a section ("vision", "scope", "tech" or "milestones") it shows that card alone. It writes
// nothing itself: Edit opens the edit sheets, the milestones card carries its own commands,
// and every control that asks the agent opens the project planner's chat.
class VisionWorkspacePanel : public QWidget {
    Q_OBJECT
public:
    enum class Shown { Progress, Error, Content };
    Q_ENUM(Shown)

    VisionWorkspacePanel(VisionCubit* cubit, QString projectId, bool dark, std::optional<QString> section,
                         QWidget* parent = nullptr);

    VisionCubit* cubit() const { return m_cubit; }
    const QString& projectId() const { return m_projectId; }
    const std::optional<QString>& section() const { return m_section; }
    Shown shown() const { return m_shown; }
    // The body of the shown state (a spinner, the error, or the cards).
    QWidget* body() const { return m_body; }
    // Reads the vision again (the reload control, F5, Retry).
    void reload();

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    void follow();
    // Draws the loaded state again after a change of the view state.
    void redraw();
    void showContent(const VisionLoaded& loaded);
    QWidget* buildContent(const VisionLoaded& loaded);
    QWidget* visionCard(const VisionLoaded& loaded);
    QWidget* scopeCard(const VisionLoaded& loaded);
    QWidget* techStackCard(const VisionLoaded& loaded);
    QWidget* brainstormCard(const VisionLoaded& loaded);
    QWidget* heroBanner();
    QWidget* nudgeBanner();
    void setBody(QWidget* body, Shown shown);

    QPointer<VisionCubit> m_cubit;
    QString m_projectId;
    bool m_dark;
    std::optional<QString> m_section;
    VisionLook m_look;
    VisionViewState m_view;
    bool m_viewFresh = true; // no loaded state shown since the last load began
    Shown m_shown = Shown::Progress;
    QVBoxLayout* m_column;
    QWidget* m_body = nullptr;
    QPointer<QScrollArea> m_scroll;
    int m_overscroll = 0;
};

} // namespace ks::inline vision
