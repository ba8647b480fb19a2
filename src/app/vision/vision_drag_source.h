#pragma once

#include "models/project_context_ref.h"

#include <QObject>
#include <QPoint>

class QWidget;

namespace ks::inline vision {

// Makes a widget (and everything in it that does not take the mouse itself) a drag source
// of one project context reference: a press and a move past the drag distance start the drag,
// with a raised chip of the reference's icon and title under the pointer.
class VisionDragSource : public QObject {
    Q_OBJECT
public:
    VisionDragSource(QWidget* source, ProjectContextRef ref, bool dark);

    const ProjectContextRef& ref() const { return m_ref; }
    // The reference a widget was made a drag source of, or none.
    static const VisionDragSource* of(const QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watch(QWidget* widget);

    QWidget* m_source;
    ProjectContextRef m_ref;
    bool m_dark;
    bool m_pressed = false;
    QPoint m_pressAt;
};

} // namespace ks::inline vision
