// Agent groups and their board meetings.

#include "backend_standin.h"
#include "routes/group_store.h"
#include "routes/project_store.h"
#include "routes/route_helpers.h"

#include <QDateTime>
#include <algorithm>

namespace ks::inline standin {

using namespace standinRoutes;

namespace {
using Params = BackendStandin::Params;

// Serves agent groups and their board meetings from the lists in GroupStore. Starting a meeting
// writes the whole discussion into its pending queue at once; each later read of that one meeting
// calls advance, which takes at most one step: say a message, switch to synthesizing, or finish.
// The control routes steer the same meeting by changing its status and emptying that queue.
// Pointers and references to stored groups and meetings point into the lists, so use them before
// anything is added or removed.
qint64 nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

// The timestamp is the time of building. Scripted messages are built long before they are said, so
// advance and the demo seeding stamp them again. Round 0 marks the synthesizer's message.
Json message(const QString& role, const QString& label, int round, const QString& content) {
    return Json{{"role", json::toStd(role)},
                {"roleLabel", json::toStd(label)},
                {"round", round},
                {"content", json::toStd(content)},
                {"timestamp", nowMs()}};
}

// "ceo-agent" → "Ceo Agent"
QString labelOf(const QString& agentName) {
    // Skipping empty parts guarantees that w[0] exists in the loop: "a--b" gives "A B", and a name
    // of dashes alone gives an empty label.
    QStringList words = agentName.split(QLatin1Char('-'), Qt::SkipEmptyParts);
    for (QString& w : words)
        w[0] = w[0].toUpper();
    return words.join(QLatin1Char(' '));
}

// startMeeting cycles through these by message count, so the seventh message of a meeting repeats
// the first text.
const char* const kOpinions[] = {
    "I would start with the smallest slice that proves the idea: one flow, end to end, measured.",
    "The risk I see is scope. We should name what we will not do this cycle and write it down.",
    "From the delivery side this fits in two weeks if we keep the data model as it is.",
    "Users asked for this twice last month; the support tickets back it up.",
    "Agreed on the slice. I'd add a rollback plan and a flag so we can turn it off.",
    "Let's make the success measure explicit: fewer abandoned sessions within a week of launch.",
};

// The one arg call fills all three %1 places. The plan, tasks and note written here mirror the
// artifacts that advance records, so change the titles and priorities in both.
QString synthesis(const QString& topic) {
    return QStringLiteral(
               "The board agrees on a small first slice for **%1**, behind a flag, with a clear measure.\n\n"
               "**propose-plans**\n```json\n{\"plans\": [{\"title\": \"First slice: %1\", \"description\": "
               "\"One flow end to end, behind a flag\", \"priority\": \"HIGH\"}]}\n```\n\n"
               "**create-tasks**\n```json\n{\"tasks\": [{\"title\": \"Write the rollback plan\", "
               "\"priority\": "
               "\"MEDIUM\"}, {\"title\": \"Add the feature flag\", \"priority\": \"HIGH\"}]}\n```\n\n"
               "**create-notes**\n```json\n{\"notes\": [{\"title\": \"Out of scope this cycle\", "
               "\"content\": "
               "\"Anything beyond the first flow waits for the measure.\"}]}\n```\n\n"
               "**log-summary**\n```\nBoard discussed %1 and chose a flagged first slice.\n```")
        .arg(topic);
}

// With all set, projectId is ignored. The stored order is kept, and since new groups are inserted
// at the front, the newest comes first.
Json listOfGroups(GroupStore& store, const QString& projectId, bool all) {
    Json list = Json::array();
    for (const Json& g : store.groups) {
        if (all || textOf(g, "projectId") == projectId)
            list.push_back(g);
    }
    return list;
}

// Takes the group by value and returns the changed copy, leaving groupId, userId, projectId and
// createdAt alone. Description, savedTopics and tags survive when the body omits them, but the
// other fields fall back to defaults: an update that sends just a name resets the rounds to 2 and
// empties the member list.
Json groupFromBody(const Json& body, Json group) {
    group["name"] = body.value("name", Json(""));
    if (body.contains("description"))
        group["description"] = body["description"];
    group["memberAgentNames"] = body.value("memberAgentNames", Json::array());
    group["discussionRounds"] = body.value("discussionRounds", Json(2));
    group["autoTrigger"] = body.value("autoTrigger", Json(false));
    if (body.contains("savedTopics"))
        group["savedTopics"] = body["savedTopics"];
    if (body.contains("tags"))
        group["tags"] = body["tags"];
    group["updatedAt"] = nowMs();
    return group;
}

void install(BackendStandin& s) {
    const QString groups = QStringLiteral("/api/v1/groups");
    auto store = [&s]() -> GroupStore& { return GroupStore::of(s); };

    s.route("GET", groups, authed([store](const HttpRequest& r, const Params&, HttpResponder* out) {
                // Leaving the parameter out means every project. An empty projectId is still a
                // filter: it matches only groups whose project is empty, and seeds nothing.
                const bool all = !r.hasQuery(QStringLiteral("projectId"));
                const QString projectId = r.queryValue(QStringLiteral("projectId"));
                if (!all)
                    store().seedDemo(projectId);
                replyJson(out, 200, listOfGroups(store(), projectId, all));
            }));
    s.route("POST", groups,
            withBody([store](const HttpRequest&, const Json& body, const Params&, HttpResponder* out) {
                // Trimming serves the check only; the name is stored as it was sent. For
                // projectId, being present is enough.
                if (textOf(body, "name").trimmed().isEmpty() || !body.contains("projectId")) {
                    replyError(out, 400, QStringLiteral("name and projectId are required"));
                    return;
                }
                // The identity fields are set here because groupFromBody never writes them; it
                // adds the rest along with updatedAt.
                Json group = Json::object();
                group["groupId"] = json::toStd(store().newId(QStringLiteral("group")));
                group["userId"] = "standin-user";
                group["projectId"] = body["projectId"];
                group["createdAt"] = nowMs();
                group = groupFromBody(body, std::move(group));
                store().groups.insert(store().groups.begin(), group);
                replyJson(out, 200, group);
            }));
    s.route("PUT", groups + "/{id}",
            withBody([store](const HttpRequest&, const Json& body, const Params& p, HttpResponder* out) {
                Json* group = store().findGroup(p.at("id"));
                if (!group) {
                    replyError(out, 404, QStringLiteral("group not found"));
                    return;
                }
                *group = groupFromBody(body, *group);
                replyJson(out, 200, *group);
            }));
    s.route("DELETE", groups + "/{id}",
            authed([store](const HttpRequest&, const Params& p, HttpResponder* out) {
                auto& list = store().groups;
                const auto before = list.size();
                // Comparing sizes tells whether a group was found. Its meetings stay, as each
                // record carries its own copy of the group's id and name.
                std::erase_if(list, [&](const Json& g) { return textOf(g, "groupId") == p.at("id"); });
                if (list.size() == before)
                    replyError(out, 404, QStringLiteral("group not found"));
                else
                    replyJson(out, 200, Json::object());
            }));

    const QString project = QStringLiteral("/api/v1/project/{pid}");
    s.route("POST", project + "/strategy/trigger",
            withBody([store](const HttpRequest&, const Json& body, const Params& p, HttpResponder* out) {
                const Json* group = store().findGroup(textOf(body, "groupId"));
                if (!group) {
                    replyError(out, 404, QStringLiteral("group not found"));
                    return;
                }
                // The meeting belongs to the project in the path. The reference is used for the
                // reply straight away, as a later start may move the meeting.
                StandinMeeting& m = store().startMeeting(p.at("pid"), *group, textOf(body, "topic"),
                                                         body.value("contextRefs", Json::array()));
                replyJson(out, 200, Json{{"meetingId", m.record["meetingId"]}, {"status", "running"}});
            }));
    s.route("GET", project + "/board-meetings",
            authed([store](const HttpRequest&, const Params& p, HttpResponder* out) {
                // Seeding comes first so that the first listing already holds the demo history.
                // Listing does not advance a meeting; only reading a single one does.
                store().seedDemo(p.at("pid"));
                Json list = Json::array();
                // Newest first, as the backend lists them.
                for (auto it = store().meetings.rbegin(); it != store().meetings.rend(); ++it) {
                    if (textOf(it->record, "projectId") == p.at("pid"))
                        list.push_back(it->record);
                }
                replyJson(out, 200, list);
            }));
    s.route("GET", project + "/board-meetings/{mid}",
            authed([&s, store](const HttpRequest&, const Params& p, HttpResponder* out) {
                // Both ids must match, so a meeting asked for under another project is answered
                // with 404.
                StandinMeeting* m = store().findMeeting(p.at("pid"), p.at("mid"));
                if (!m) {
                    replyError(out, 404, QStringLiteral("meeting not found"));
                    return;
                }
                // Runs before the reply, so the client sees the step its own poll caused. With no
                // step delay, two members and two rounds, polls 1 to 4 bring one message each,
                // poll 5 switches to synthesizing and poll 6 completes.
                store().advance(s, *m);
                replyJson(out, 200, m->record);
            }));
    // Builds one handler per verb. The verb is copied into the handler, which runs long after this
    // function has returned.
    const auto control = [store](const char* verb) {
        const QString action = QLatin1String(verb);
        return authed([store, action](const HttpRequest&, const Params& p, HttpResponder* out) {
            StandinMeeting* m = store().findMeeting(p.at("pid"), p.at("mid"));
            if (!m) {
                replyError(out, 404, QStringLiteral("meeting not found"));
                return;
            }
            Json& r = m->record;
            const QString status = textOf(r, "status");
            // These are the two statuses that advance acts on. Paused is not among them, so
            // pausing twice answers 409.
            const bool live = status == QLatin1String("running") || status == QLatin1String("synthesizing");
            if (action == QLatin1String("pause")) {
                if (!live) {
                    replyError(out, 409, QStringLiteral("meeting is not running"));
                    return;
                }
                r["status"] = "paused";
                r["controlSignal"] = "pause";
                // The round of the next unsaid message: with two members and three messages said,
                // that is 2. An empty queue means only the synthesis is left, recorded as 0.
                r["pausedAtRound"] = m->pending.empty() ? 0 : m->pending.front().value("round", 0);
                r["pausedAtMemberIndex"] = 0;
            } else if (action == QLatin1String("resume")) {
                if (status == QLatin1String("paused")) {
                    // The status before the pause is not remembered but worked out from the queue:
                    // anything left to say means running, otherwise synthesis is next.
                    r["status"] = m->pending.empty() ? "synthesizing" : "running";
                } else if (!live) {
                    // Synthesis again on the discussion as it stands.
                    m->failSynthesis = false;
                    // Reached from failed, stopped and complete alike. The failure flag is cleared
                    // first, or the next advance would fail the meeting again.
                    r["status"] = "synthesizing";
                    // The record must not look finished while synthesis runs again; advance sets
                    // completedAt anew at the end.
                    r.erase("failureReason");
                    r.erase("completedAt");
                }
                r.erase("controlSignal");
            } else if (action == QLatin1String("stop")) {
                r["status"] = "stopped";
                r["controlSignal"] = "stop";
                r["completedAt"] = nowMs();
                // Unsaid messages are dropped, so a later resume followed by a pause does not find
                // old messages and go back to running.
                m->pending.clear();
            } else { // finalize-now
                // Skips the rest of the discussion: the next step of advance is the synthesis over
                // what has been said so far.
                m->pending.clear();
                r["status"] = "synthesizing";
            }
            replyJson(out, 200, Json{{"status", r["status"]}});
        });
    };
    // The handler treats any verb it does not test for as finalize-now, so a new verb needs a
    // branch of its own ahead of that last one.
    for (const char* verb : {"pause", "resume", "stop", "finalize-now"})
        s.route("POST", project + "/board-meetings/{mid}/" + QLatin1String(verb), control(verb));
}

} // namespace

GroupStore& GroupStore::of(BackendStandin& standin) {
    return standin.store<GroupStore>();
}

// One counter serves every prefix, so numbers are not consecutive within a kind: after group-4 the
// next meeting is meeting-5.
QString GroupStore::newId(const QString& prefix) {
    return prefix + QLatin1Char('-') + QString::number(nextId++);
}

Json* GroupStore::findGroup(const QString& groupId) {
    for (Json& g : groups) {
        if (textOf(g, "groupId") == groupId)
            return &g;
    }
    return nullptr;
}

// Returns a pointer into the list, or null when no meeting has both ids; do not keep it across a
// startMeeting call.
StandinMeeting* GroupStore::findMeeting(const QString& projectId, const QString& meetingId) {
    for (StandinMeeting& m : meetings) {
        if (textOf(m.record, "meetingId") == meetingId && textOf(m.record, "projectId") == projectId)
            return &m;
    }
    return nullptr;
}

// Scripts the full discussion, stores the meeting and returns a reference to the stored one, which
// holds only until the next meeting is started.
StandinMeeting& GroupStore::startMeeting(const QString& projectId, const Json& group, const QString& topic,
                                         const Json& contextRefs) {
    StandinMeeting m;
    Json& r = m.record;
    r["meetingId"] = json::toStd(newId(QStringLiteral("meeting")));
    r["projectId"] = json::toStd(projectId);
    r["userId"] = "standin-user";
    // The group must have a groupId, because indexing a const Json does not create a missing key.
    r["groupId"] = group["groupId"];
    r["groupName"] = group.value("name", Json(""));
    // With no topic the key is left out; advance tests for it and falls back to a general phrase.
    if (!topic.isEmpty())
        r["topic"] = json::toStd(topic);
    r["status"] = "running";
    r["transcript"] = Json::array();
    r["artifacts"] = Json::array();
    r["startedAt"] = nowMs();
    QStringList members = textsOf(group, "memberAgentNames");
    // The fallback also keeps the member count above zero, which the division for long meetings
    // below relies on.
    if (members.isEmpty())
        members = {QStringLiteral("ceo-agent"), QStringLiteral("cto-agent")};
    QStringList context;
    // The value comes straight from the request body, so anything but an array is ignored.
    if (contextRefs.is_array()) {
        for (const Json& ref : contextRefs)
            context << textOf(ref, "title");
    }
    // Only whole numbers count: 0 becomes 1 and 9 becomes 5, while "3" as text or 2.5 gives the
    // default of 2.
    const int rounds = std::clamp(int(group.value("discussionRounds", Json(2)).is_number_integer()
                                          ? group["discussionRounds"].get<int>()
                                          : 2),
                                  1, 5);
    int said = 0;
    // A long meeting talks as many rounds as its length needs.
    const int roundsSaid =
        longMeeting > 0 ? (longMeeting + int(members.size()) - 1) / int(members.size()) : rounds;
    // For long meetings the round count is rounded up: 10 messages among 3 members need (10 + 2) /
    // 3 = 4 rounds, and the check inside cuts the 12 possible turns to 10.
    for (int round = 1; round <= roundsSaid; ++round) {
        for (const QString& member : members) {
            if (longMeeting > 0 && said >= longMeeting)
                break;
            // The index uses the count before the increment, so after this line said is 1 for the
            // very first message, as the next condition expects.
            QString text = QString::fromUtf8(kOpinions[said++ % std::size(kOpinions)]);
            if (round == 1 && said == 1 && !context.isEmpty())
                text = QStringLiteral("I read the context we were given (%1). ")
                           .arg(context.join(QStringLiteral(", "))) +
                       text;
            m.pending.push_back(message(member, labelOf(member), round, text));
        }
    }
    // Lets a caller choose the failing path through the topic. It is a plain substring match, so
    // "Failover plan" triggers it as well.
    m.failSynthesis = topic.contains(QStringLiteral("fail"), Qt::CaseInsensitive);
    if (longMeeting > 0) {
        // All but the last few are said already: the client opens a long meeting that goes on.
        const size_t keep = std::min<size_t>(m.pending.size(), 6);
        const qint64 t = nowMs();
        // Spaces the said messages one second apart, ending shortly before now. Of 40 messages, 34
        // are moved, stamped from t - 40 s to t - 7 s, and 6 stay pending. With 6 or fewer, none
        // are moved.
        for (size_t i = 0; i + keep < m.pending.size(); ++i) {
            Json entry = m.pending[i];
            entry["timestamp"] = t - qint64(m.pending.size() - i) * 1000;
            r["transcript"].push_back(std::move(entry));
        }
        m.pending.erase(m.pending.begin(), m.pending.end() - qsizetype(keep));
    }
    meetings.push_back(std::move(m));
    return meetings.back();
}

// Takes at most one step per call and leaves a meeting that is paused, stopped, failed or complete
// as it is, so polling a finished one changes nothing.
void GroupStore::advance(BackendStandin& standin, StandinMeeting& m) {
    Json& r = m.record;
    const QString status = textOf(r, "status");
    if (stepMs > 0 && (status == QLatin1String("running") || status == QLatin1String("synthesizing"))) {
        const qint64 now = nowMs();
        // Zero means no step was timed yet. Counting from startedAt makes the first message wait a
        // full stepMs after the start.
        if (m.lastStepAt == 0)
            m.lastStepAt = r.value("startedAt", Json(now)).is_number() ? r["startedAt"].get<qint64>() : now;
        if (now - m.lastStepAt < stepMs)
            return;
        // Set to now rather than moved on by stepMs, so a late poll brings one message and not a
        // burst to catch up.
        m.lastStepAt = now;
    }
    if (status == QLatin1String("running")) {
        // The switch is a step of its own, so a client gets to see the synthesizing status before
        // the result.
        if (m.pending.empty()) {
            r["status"] = "synthesizing";
            return;
        }
        Json next = m.pending.front();
        // Replaces the time of scripting with the time the message is said.
        next["timestamp"] = nowMs();
        r["transcript"].push_back(std::move(next));
        m.pending.erase(m.pending.begin());
        return;
    }
    if (status != QLatin1String("synthesizing"))
        return;
    // Ends without a synthesizer message or new artifacts. Resuming clears the flag, and the next
    // attempt gets through.
    if (m.failSynthesis) {
        r["status"] = "failed";
        r["failureReason"] = "The synthesizer's answer held no readable plan.";
        r["completedAt"] = nowMs();
        return;
    }
    const QString topic = r.contains("topic") ? textOf(r, "topic") : QStringLiteral("the group's agenda");
    r["transcript"].push_back(
        message(QStringLiteral("synthesizer"), QStringLiteral("Synthesizer"), 0, synthesis(topic)));
    // What the synthesis created exists in the project too.
    ProjectStore& projects = ProjectStore::of(standin);
    const QString projectId = textOf(r, "projectId");
    // The id and title of the plan artifact are read back from the stored plan, so the artifact
    // refers to one that the project really has.
    Json& plan = projects.addPlan(projectId, QStringLiteral("First slice: ") + topic);
    Json artifacts = Json::array();
    artifacts.push_back(Json{{"artifactType", "plan"},
                             {"artifactId", plan["projectPlanId"]},
                             {"title", plan["title"]},
                             {"priority", "HIGH"}});
    artifacts.push_back(Json{{"artifactType", "task"},
                             {"artifactId", json::toStd(newId(QStringLiteral("task")))},
                             {"title", "Write the rollback plan"},
                             {"priority", "MEDIUM"}});
    artifacts.push_back(Json{{"artifactType", "task"},
                             {"artifactId", json::toStd(newId(QStringLiteral("task")))},
                             {"title", "Add the feature flag"},
                             {"priority", "HIGH"}});
    artifacts.push_back(Json{{"artifactType", "note"},
                             {"artifactId", json::toStd(newId(QStringLiteral("note")))},
                             {"title", "Out of scope this cycle"}});
    r["artifacts"] = std::move(artifacts);
    r["status"] = "complete";
    r["completedAt"] = nowMs();
}

// Runs at most once per project and only in demo mode. Both listing routes call it, so whichever
// is asked first does the seeding.
void GroupStore::seedDemo(const QString& projectId) {
    if (!demo || projectId.isEmpty() ||
        std::find(seededProjects.begin(), seededProjects.end(), projectId) != seededProjects.end())
        return;
    // Remembering the project, rather than looking for its demo group, means a group the user
    // deletes does not come back with the next listing.
    seededProjects.push_back(projectId);
    const qint64 t = nowMs();
    Json review = Json{{"groupId", json::toStd(newId(QStringLiteral("group")))},
                       {"userId", "standin-user"},
                       {"name", "Release review"},
                       {"description", "Looks at what ships next and what could go wrong"},
                       {"memberAgentNames", Json::array({"release-notes", "sql-reviewer"})},
                       {"synthesizerAgentName", "chat-agent"},
                       {"discussionRounds", 2},
                       {"autoTrigger", true},
                       {"projectId", json::toStd(projectId)},
                       {"savedTopics", Json::array({"Is the next release ready?"})},
                       {"tags", Json::array({"release", "ops"})},
                       {"createdAt", t},
                       {"updatedAt", t}};
    groups.insert(groups.begin(), review);
    StandinMeeting& past =
        startMeeting(projectId, review, QStringLiteral("Is the next release ready?"), Json::array());
    past.record["startedAt"] = t - 26 * 3600 * 1000;
    // Copies the script into the transcript directly instead of calling advance, so the history
    // needs no polling or step delay and adds no plan to the project store.
    for (Json& entry : past.pending) {
        entry["timestamp"] = t - 26 * 3600 * 1000;
        past.record["transcript"].push_back(entry);
    }
    // Emptied because a finished meeting has nothing left to say.
    past.pending.clear();
    past.record["transcript"].push_back(message(QStringLiteral("synthesizer"), QStringLiteral("Synthesizer"),
                                                0, synthesis(QStringLiteral("the next release"))));
    past.record["artifacts"] = Json::array(
        {Json{{"artifactType", "plan"},
              {"artifactId", "plan-demo"},
              {"title", "Flagged release"},
              {"priority", "HIGH"}},
         Json{{"artifactType", "decision"}, {"artifactId", "dec-demo"}, {"title", "Ship behind a flag"}}});
    past.record["status"] = "complete";
    past.record["completedAt"] = t - 25 * 3600 * 1000;
    // Copied: starting a meeting may move the ones held.
    const Json pastArtifacts = past.record["artifacts"];
    for (int i = 0; i < pastMeetings; ++i) {
        // Widened before multiplying, since 597 hours in milliseconds already exceed a 32-bit int.
        // With ten past meetings, i = 0 is "Release review 10" from 27 hours ago and i = 9 is
        // "Release review 1" from 36 hours ago.
        const qint64 at = t - qint64(27 + i) * 3600 * 1000;
        StandinMeeting& more = startMeeting(
            projectId, review, QStringLiteral("Release review %1: is it ready?").arg(pastMeetings - i),
            Json::array());
        more.record["startedAt"] = at;
        // A few messages each, however long meetings are: the list carries every transcript.
        for (size_t k = 0; k < std::min<size_t>(more.pending.size(), 4); ++k) {
            more.pending[k]["timestamp"] = at;
            more.record["transcript"].push_back(more.pending[k]);
        }
        more.pending.clear();
        // Every seventh failed, so the history shows both pills.
        more.record["status"] = i % 7 == 3 ? "failed" : "complete";
        // Failed meetings keep the empty artifact array that startMeeting gave them.
        if (i % 7 != 3)
            more.record["artifacts"] = pastArtifacts;
        more.record["completedAt"] = at + 3600 * 1000;
    }
    if (longMeeting > 0) {
        StandinMeeting& long_ =
            startMeeting(projectId, review, QStringLiteral("A long review"), Json::array());
        long_.record["startedAt"] = t - 50 * 3600 * 1000;
        // startMeeting has already put all but the last few messages into the transcript;
        // appending those completes it in order.
        for (Json& entry : long_.pending)
            long_.record["transcript"].push_back(entry);
        long_.pending.clear();
        long_.record["transcript"].push_back(message(QStringLiteral("synthesizer"),
                                                     QStringLiteral("Synthesizer"), 0,
                                                     synthesis(QStringLiteral("the long review"))));
        long_.record["status"] = "complete";
        long_.record["completedAt"] = t - 49 * 3600 * 1000;
    }
}

KS_STANDIN_MODULE(groups, install)

} // namespace ks::inline standin
