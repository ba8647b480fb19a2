#pragma once

#include "shared/cubit.h"
#include "shared/json.h"
#include "shared/not_null.h"
#include "vision_state/vision_state.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>
#include <optional>

namespace ks::inline api {
class BackendSession;
class ProjectApi;
} // namespace ks::inline api

namespace ks::inline shared {
class Broadcast;
}

namespace ks::inline vision {

// The vision of one project: its statement, scope, tech stack, milestones and brainstorm
// history, loaded together, with the milestone commands and the writes of the vision views.
// The workspace panel owns it for the open real project; a tool's change to project data
// reloads it.
class VisionCubit : public Cubit<VisionState> {
    Q_OBJECT
public:
    // `projectChanges` tells that a tool changed the project's data; without it the vision is
    // read again only when asked.
    VisionCubit(BackendSession& backend, QString projectId, MaybeNull<Broadcast> projectChanges = nullptr,
                QObject* parent = nullptr);

    const QString& projectId() const { return m_projectId; }

    // Reads the five parts at once. A part whose read fails is kept as failed in
    // VisionLoaded::errors; only a fault outside the reads gives VisionError. Never throws.
    QCoro::Task<void> loadAll();
    // Marks the milestone completed, then reloads; a failure changes nothing and is answered
    // with its text. Never throws.
    QCoro::Task<std::optional<QString>> completeMilestone(QString milestoneId);
    // Shows the item's new state at once, then saves the milestone's checklist; a failed save
    // reloads. While a milestone's checklist is being saved, further toggles of it are
    // ignored (see isSavingChecklist). Never throws.
    QCoro::Task<void> toggleChecklist(QString milestoneId, QString itemId, bool done);
    bool isSavingChecklist(const QString& milestoneId) const {
        return m_savingChecklists.contains(milestoneId);
    }

    // The writes of the vision views, each sending the body as it is. Each answers none on
    // success or the error's text form, and never throws; the caller reloads when it is
    // still there to show the result.
    QCoro::Task<std::optional<QString>> saveVision(Json body);
    QCoro::Task<std::optional<QString>> saveScope(Json body);
    QCoro::Task<std::optional<QString>> saveTechStack(Json body);
    QCoro::Task<std::optional<QString>> createMilestone(Json body);
    QCoro::Task<std::optional<QString>> freezeSpine();

Q_SIGNALS:
    // A checklist save started or ended.
    void busyChanged();

private:
    ProjectApi& m_api;
    QString m_projectId;
    QSet<QString> m_savingChecklists;
};

} // namespace ks::inline vision
