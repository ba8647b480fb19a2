#pragma once

#include "shared/json.h"

#include <QString>
#include <QStringList>
#include <map>

class QTimer;

namespace ks::inline standin {

class BackendStandin;

// How a project's autopilot runs go at the stand-in.
struct AutopilotScenario {
    // A start is refused (422) with these issues while the list is not empty.
    QStringList notReadyIssues;
    // The classic loop stops for an environment set-up before this iteration's review (0: never).
    int blockAtIteration = 0;
    // The classic loop fails once in this iteration, the second-generation run in its repair
    // phase (0: never).
    int failAtIteration = 0;
    int iterations = 3;
};

// Both autopilots of every project as small state machines. A run moves one step at a time:
// the classic loop from running to awaiting approval (or blocked, or failed), from executing
// to the next iteration or to completed; the second-generation run through its phases and
// milestones, honouring pause and stop at the end of a step. Steps happen on `step` (tests)
// or, once `startTicking` was called, when a state has lasted the given time.
struct AutopilotMachines {
    std::map<QString, AutopilotScenario> scenarios;
    int stepMs = 0;
    QTimer* ticker = nullptr;

    static AutopilotMachines& of(BackendStandin& standin);

    AutopilotScenario scenario(const QString& projectId) const;
    // Moves the live runs of both autopilots of the project one step on.
    void step(BackendStandin& standin, const QString& projectId);
    // Steps every live run whose state has lasted `ms`.
    void startTicking(BackendStandin& standin, int ms);
};

} // namespace ks::inline standin
