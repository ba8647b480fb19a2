#pragma once

#include "home_state/skills_state.h"
#include "shared/cubit.h"

#include <QCoro/QCoroTask>

namespace ks::inline api {
class BackendSession;
class SkillApi;
} // namespace ks::inline api

namespace ks::inline home {

// The skills of one project's workspace ("__default__": the personal one) for the Skills tab:
// the list without the platform's built-in skills, the category filter, and creation, update
// and deletion through the backend.
class SkillsCubit : public Cubit<SkillsState> {
    Q_OBJECT
public:
    explicit SkillsCubit(BackendSession& backend, QObject* parent = nullptr);

    QString projectId() const { return m_projectId; }

    // Reloads every skill (clearing the category); an empty id keeps the current project.
    // Waits for the first token when sign-in has not delivered one yet.
    QCoro::Task<void> loadSkills();
    QCoro::Task<void> loadSkills(QString projectId);
    // A plain description or a whole SKILL.md, which the backend turns into a skill. Completes
    // with the stored skill's name, or none when nothing was sent or the reply names none; the
    // backend's refusal reaches the caller after the list was restored.
    QCoro::Task<std::optional<QString>> uploadSkill(QString markdown);
    QCoro::Task<void> updateSkill(QString name, QString markdown);
    // Never fails towards the caller: a refused delete keeps the skill and is announced
    // through `failed`.
    QCoro::Task<void> deleteSkill(QString name);
    void selectCategory(std::optional<QString> category);

    // Reads for the detail view and the editor, in this holder's project. They emit no state
    // and never fail: none stands for any failure.
    QCoro::Task<std::optional<SkillRecord>> skillDetail(QString name);
    QCoro::Task<std::optional<QString>> skillFileContent(QString name, QString path);
    // The AI's revision of a SKILL.md without storing anything: the reply's "skillMd", or none.
    QCoro::Task<std::optional<QString>> proposeRevision(QString request);

Q_SIGNALS:
    // A change that did not go through, in words for the user.
    void failed(const QString& message);

private:
    QCoro::Task<std::vector<SkillRecord>> _fetchUserSkills();
    const SkillsLoaded* loaded() const { return std::get_if<SkillsLoaded>(&state()); }
    // Ends a busy change: the state it started from, with the list read afresh when given.
    void settle(const SkillsLoaded& start, std::optional<std::vector<SkillRecord>> fresh = std::nullopt);

    BackendSession& m_backend;
    SkillApi& m_api;
    QString m_projectId = QStringLiteral("__default__");
    bool m_waitingForToken = false;
};

} // namespace ks::inline home
