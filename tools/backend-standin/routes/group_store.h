#pragma once

#include "shared/json.h"

#include <QString>
#include <QtGlobal>
#include <vector>

namespace ks::inline standin {

class BackendStandin;

// One board meeting the stand-in holds: its record in the JSON form the client reads and the
// messages still to be said. Every read of a running meeting moves it on by one message, so
// a client polling it watches the rounds arrive; after the last round it synthesizes, then
// completes with plans, tasks and notes (or fails, for a topic that mentions "fail").
struct StandinMeeting {
    Json record;
    std::vector<Json> pending;
    bool failSynthesis = false;
    qint64 lastStepAt = 0; // epoch ms of the last step, for the paced mode
};

// The agent groups and board meetings of the stand-in. Tests seed and read them through
// `GroupStore::of(standin)`.
struct GroupStore {
    int nextId = 1;
    std::vector<Json> groups;
    std::vector<StandinMeeting> meetings;
    // Whether a project seen for the first time gets two groups and a past meeting.
    bool demo = false;
    // Least time between two steps of a meeting (0: every read moves it on). The run command
    // paces meetings so that a person can watch the rounds and pause one.
    qint64 stepMs = 0;
    // A meeting of this many messages (0: the usual few): every meeting started says all but
    // its last few messages at once, rounds of its members in turn, and a project seen for the
    // first time gets a past meeting of that length too (with `demo`).
    int longMeeting = 0;
    // Ended meetings a project seen for the first time gets besides (with `demo`), an hour apart,
    // for a history of hundreds of cards.
    int pastMeetings = 0;
    std::vector<QString> seededProjects;

    static GroupStore& of(BackendStandin& standin);
    QString newId(const QString& prefix);
    Json* findGroup(const QString& groupId);
    StandinMeeting* findMeeting(const QString& projectId, const QString& meetingId);
    // Starts a meeting of the group on the topic, with the context the client attached.
    StandinMeeting& startMeeting(const QString& projectId, const Json& group, const QString& topic,
                                 const Json& contextRefs);
    // Moves a running or synthesizing meeting on by one step.
    void advance(BackendStandin& standin, StandinMeeting& meeting);
    void seedDemo(const QString& projectId);
};

} // namespace ks::inline standin
