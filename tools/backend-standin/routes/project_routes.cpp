// The backend's project service: projects, plans, timeline, repositories, code index,
// search, embedding settings, creation with AI and service templates.

#include "backend_standin.h"
#include "routes/project_store.h"
#include "routes/route_helpers.h"
#include "routes/task_plan_demo.h"
#include "routes/workspace_store.h"

#include <algorithm>
#include <optional>

namespace ks::inline standin {

using namespace standinRoutes;

namespace KS_STANDIN_UNIT {
namespace {
using Params = BackendStandin::Params;

// Sends the reply but does not end the handler; callers must return right after it, or a second
// reply would follow on the same responder.
void notFound(HttpResponder* out) {
    replyError(out, 404, QStringLiteral("Project not found"));
}

// The model a switch asks for, with its vector size; none without an api and a model.
std::optional<Json> embeddingModel(const Json& body) {
    // Both values are trimmed before the check, so an api or model of spaces counts as absent. The
    // two embedding POST handlers turn the empty result into a 400.
    const QString api = textOf(body, "api").trimmed();
    const QString model = textOf(body, "model").trimmed();
    if (api.isEmpty() || model.isEmpty())
        return std::nullopt;
    Json config = Json{{"api", json::toStd(api)}, {"model", json::toStd(model)}};
    // The url is optional, and the key is absent rather than empty when none was given.
    if (!textOf(body, "url").trimmed().isEmpty())
        config["url"] = json::toStd(textOf(body, "url").trimmed());
    // The size is derived from the model name; a "dim" in the request body is not read.
    config["dim"] = ProjectStore::embeddingDim(model);
    return config;
}

// Registers the project routes. Handlers that name a project check that it exists before they use
// operator[] on the per-project maps, because that operator would add an empty entry for an
// unknown id. The plan edit, approve and reject handlers rely on findPlan instead.
void install(BackendStandin& s) {
    const QString P = QStringLiteral("/api/v1/project");
    auto store = [&s]() -> ProjectStore& { return ProjectStore::of(s); };

    s.route("GET", P, authed([store](const HttpRequest&, const Params&, HttpResponder* out) {
                Json list = Json::array();
                for (const Json& p : store().projects)
                    list.push_back(p);
                replyJson(out, 200, list);
            }));

    s.route("GET", P + "/{id}", authed([store](const HttpRequest&, const Params& p, HttpResponder* out) {
                if (const Json* project = store().findProject(p.at("id")))
                    return replyJson(out, 200, *project);
                notFound(out);
            }));

    s.route("DELETE", P + "/{id}", authed([store](const HttpRequest&, const Params& p, HttpResponder* out) {
                // The check comes first so that an unknown id gets a 404 instead of a 204 for a
                // removal that did not happen.
                if (!store().findProject(p.at("id")))
                    return notFound(out);
                store().dropProject(p.at("id"));
                out->respond(204);
            }));

    s.route("POST", P + "/ensure-default",
            authed([store](const HttpRequest&, const Params&, HttpResponder* out) {
                // Repeated calls give the same project: the first one creates it under this fixed
                // id, and later ones find it by that id. The note routes use the same id for the
                // personal workspace.
                const QString id = QStringLiteral("__default__");
                Json* project = store().findProject(id);
                if (!project)
                    project = &store().addProject(QStringLiteral("Home"), id);
                replyJson(out, 200, *project);
            }));

    s.route("POST", P + "/link",
            withBody([store](const HttpRequest&, const Json& body, const Params&, HttpResponder* out) {
                // The path is checked before anything else, so a refused request leaves no new
                // project behind.
                const QString path = textOf(body, "hostProjectPath");
                if (path.isEmpty())
                    return replyError(out, 400, QStringLiteral("hostProjectPath is required"));
                Json* project = nullptr;
                // A given id has to belong to an existing project and is never used to create one.
                // A missing or empty id creates a project from "name".
                if (body.contains("projectId") && !textOf(body, "projectId").isEmpty()) {
                    project = store().findProject(textOf(body, "projectId"));
                    if (!project)
                        return notFound(out);
                } else {
                    project = &store().addProject(textOf(body, "name"));
                }
                (*project)["hostProjectPath"] = json::toStd(path);
                // Read back from the project and not from the body, since a project created just
                // above has an id that the body does not contain.
                const QString projectId = textOf(*project, "projectId");
                // The linked folder becomes the project's repository in its code index.
                QString repoId = path;
                // Backslashes are turned into slashes so that one split serves both path styles.
                // Empty sections are skipped, so a trailing slash does no harm: "C:\work\app\"
                // becomes "C:/work/app/" and gives "app".
                repoId.replace(QLatin1Char('\\'), QLatin1Char('/'));
                repoId = repoId.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
                // For a project without an index entry this creates an empty list; the reference
                // lets the push below write straight into the store.
                std::vector<Json>& repos = store().indexRepos[projectId];
                // Linking the same folder again adds no second entry. The comparison uses the last
                // folder name alone, so "/a/app" and "/b/app" share the entry "app". A path of
                // nothing but slashes gives an empty name and adds no repository.
                if (!repoId.isEmpty() && std::none_of(repos.begin(), repos.end(), [&](const Json& r) {
                        return textOf(r, "repoId") == repoId;
                    }))
                    repos.push_back(Json{{"repoId", json::toStd(repoId)},
                                         {"status", "INDEXING"},
                                         {"fileCount", 0},
                                         {"chunkCount", 0},
                                         {"updatedAt", ProjectStore::nowMs()}});
                // Runs even when no entry was added, so linking a known folder again also starts a
                // new round.
                store().startIndexing(projectId);
                Json reply = Json::object();
                reply["project"] = *project;
                reply["localKsFileContent"] = Json{{"projectId", project->value("projectId", "")},
                                                   {"name", project->value("name", "")}};
                replyJson(out, 200, reply);
            }));

    s.route("GET", P + "/claimable", authed([store](const HttpRequest&, const Params&, HttpResponder* out) {
                Json list = Json::array();
                // Claimable projects live in a list of their own and move to the projects once
                // claimed.
                for (const Json& p : store().claimable)
                    list.push_back(p);
                replyJson(out, 200, list);
            }));

    s.route("POST", P + "/{id}/claim",
            authed([store](const HttpRequest&, const Params& p, HttpResponder* out) {
                auto& claimable = store().claimable;
                for (auto it = claimable.begin(); it != claimable.end(); ++it) {
                    if (textOf(*it, "projectId") != p.at("id"))
                        continue;
                    // The copy has to be made before the erase, which destroys the element that
                    // the iterator points to.
                    Json project = *it;
                    project["userId"] = json::toStd(store().userId);
                    // The erase invalidates the iterator, so the loop must not go on after it; the
                    // return below ends it at the first match.
                    claimable.erase(it);
                    store().projects.push_back(project);
                    return replyJson(out, 200, project);
                }
                notFound(out);
            }));

    s.route("GET", P + "/{id}/context",
            authed([store](const HttpRequest&, const Params& p, HttpResponder* out) {
                if (const Json* project = store().findProject(p.at("id")))
                    return replyJson(out, 200, store().contextDoc(*project));
                notFound(out);
            }));

    // The code index: a re-index request starts an indexing round that advances by a
    // quarter at every status read and then reports a fresh index.
    s.route("POST", P + "/{id}/reindex",
            authed([store](const HttpRequest&, const Params& p, HttpResponder* out) {
                if (!store().findProject(p.at("id")))
                    return notFound(out);
                // The reply is 202 because the round has just begun; its progress comes from the
                // index-status route.
                store().startIndexing(p.at("id"));
                replyJson(out, 202, Json{{"status", "queued"}});
            }));

    s.route("GET", P + "/{id}/index-status",
            authed([store](const HttpRequest&, const Params& p, HttpResponder* out) {
                const Json* project = store().findProject(p.at("id"));
                if (!project)
                    return notFound(out);
                // This GET changes state, as each read moves a running round forward. An extra
                // caller would therefore make the round end after fewer polls by the others.
                replyJson(out, 200, store().readIndexStatus(p.at("id")));
            }));

    // A reset drops the project's index and indexes every repository again from scratch.
    s.route("POST", P + "/{id}/reset-index",
            authed([store](const HttpRequest&, const Params& p, HttpResponder* out) {
                if (!store().findProject(p.at("id")))
                    return notFound(out);
                // Every repository is marked and its counts set to zero before the round starts. A
                // project without indexed repositories gets an empty list here and is answered
                // with a "repos" count of 0.
                std::vector<Json>& repos = store().indexRepos[p.at("id")];
                for (Json& repo : repos) {
                    repo["status"] = "INDEXING";
                    repo["fileCount"] = 0;
                    repo["chunkCount"] = 0;
                    repo["updatedAt"] = ProjectStore::nowMs();
                }
                store().startIndexing(p.at("id"));
                replyJson(out, 200, Json{{"status", "reset"}, {"repos", repos.size()}});
            }));

    // Only a stopped job can be resumed; it goes on with the files it has.
    s.route("POST", P + "/{id}/repos/{repoId}/index-job/resume",
            authed([store](const HttpRequest&, const Params& p, HttpResponder* out) {
                if (!store().findProject(p.at("id")))
                    return notFound(out);
                // The first entry with the requested id decides the outcome: either the 409 or the
                // resume. Entries without a repoId are passed over.
                for (Json& repo : store().indexRepos[p.at("id")]) {
                    if (!repo.contains("repoId") || textOf(repo, "repoId") != p.at("repoId"))
                        continue;
                    if (textOf(repo, "status") != QLatin1String("ERROR"))
                        return replyError(out, 409,
                                          QStringLiteral("No stopped index job for this repository"));
                    // Unlike the reset above, this leaves fileCount and chunkCount alone, so the
                    // job keeps what it had counted before it stopped.
                    repo["status"] = "INDEXING";
                    repo["updatedAt"] = ProjectStore::nowMs();
                    store().startIndexing(p.at("id"));
                    return replyJson(out, 200,
                                     Json{{"status", "resumed"}, {"repoId", json::toStd(p.at("repoId"))}});
                }
                // Reached when the project exists but none of its index entries has this repoId.
                replyError(out, 404, QStringLiteral("Repository not found"));
            }));

    s.route("GET", P + "/{id}/repos",
            authed([store](const HttpRequest&, const Params& p, HttpResponder* out) {
                if (!store().findProject(p.at("id")))
                    return notFound(out);
                Json list = Json::array();
                // These are the entries of "repos", a separate map from the "indexRepos" that the
                // link, reset and resume handlers work on.
                for (const Json& r : store().repos[p.at("id")])
                    list.push_back(r);
                replyJson(out, 200, list);
            }));

    s.route("GET", P + "/{id}/logs",
            authed([store](const HttpRequest& r, const Params& p, HttpResponder* out) {
                if (!store().findProject(p.at("id")))
                    return notFound(out);
                // toInt gives 0 for a missing or non-numeric value, and the loop takes 0 or a
                // negative number as no limit.
                const int limit = r.queryValue(QStringLiteral("limit")).toInt();
                Json list = Json::array();
                for (const Json& log : store().logs[p.at("id")]) {
                    // Tested before the push, so a limit of 2 yields the first two entries in
                    // stored order.
                    if (limit > 0 && int(list.size()) >= limit)
                        break;
                    list.push_back(log);
                }
                replyJson(out, 200, list);
            }));

    // ---- plans ---------------------------------------------------------------------------
    s.route("GET", P + "/{id}/plans",
            authed([store](const HttpRequest&, const Params& p, HttpResponder* out) {
                if (!store().findProject(p.at("id")))
                    return notFound(out);
                Json list = Json::array();
                for (const Json& plan : store().plans[p.at("id")])
                    list.push_back(plan);
                replyJson(out, 200, list);
            }));

    s.route("POST", P + "/{id}/plans",
            withBody([store](const HttpRequest&, const Json& body, const Params& p, HttpResponder* out) {
                if (!store().findProject(p.at("id")))
                    return notFound(out);
                const Json plan = store().addPlan(p.at("id"), textOf(body, "title"));
                // Creating a plan also writes a log entry under the same project, which is where
                // the logs route reads. Approving, editing and deleting a plan write none here.
                store().addLog(p.at("id"), QStringLiteral("PLAN_CREATED"), textOf(body, "title"));
                replyJson(out, 200, plan);
            }));

    s.route("PUT", P + "/{id}/plans/{planId}",
            withBody([store](const HttpRequest&, const Json& body, const Params& p, HttpResponder* out) {
                // No separate project check is made: the lookup takes both ids, and an unknown
                // project ends in the same "Plan not found" reply as an unknown plan.
                Json* plan = store().findPlan(p.at("id"), p.at("planId"));
                if (!plan)
                    return replyError(out, 404, QStringLiteral("Plan not found"));
                // Works as a partial update: keys missing from the body keep their value, and keys
                // outside this list, such as the plan's id, cannot be changed by the client. The
                // time stamp is renewed even if none of the four was sent.
                for (const char* key : {"title", "description", "objectives", "status"})
                    if (body.contains(key))
                        (*plan)[key] = body[key];
                (*plan)["updatedAt"] = ProjectStore::nowMs();
                replyJson(out, 200, *plan);
            }));

    s.route("DELETE", P + "/{id}/plans/{planId}",
            authed([store](const HttpRequest&, const Params& p, HttpResponder* out) {
                // For an unknown project, operator[] supplies an empty list, so nothing is erased
                // and the 404 follows.
                const auto removed = std::erase_if(store().plans[p.at("id")], [&](const Json& plan) {
                    return textOf(plan, "projectPlanId") == p.at("planId");
                });
                if (removed == 0)
                    return replyError(out, 404, QStringLiteral("Plan not found"));
                out->respond(204);
            }));

    // One handler body serves two routes, ending in "/approve" and "/reject".
    for (const char* action : {"approve", "reject"}) {
        // Held as a string that the handler captures by value, because the handler runs long after
        // this loop has ended.
        const QString verb = QLatin1String(action);
        s.route("POST", P + "/{id}/plans/{planId}/" + verb,
                authed([store, verb](const HttpRequest&, const Params& p, HttpResponder* out) {
                    Json* plan = store().findPlan(p.at("id"), p.at("planId"));
                    if (!plan)
                        return replyError(out, 404, QStringLiteral("Plan not found"));
                    // An approved proposal becomes a draft, ready to execute; a rejected one
                    // is archived as the autopilot's rejection.
                    (*plan)["status"] = verb == QLatin1String("approve") ? "draft" : "ceo_rejected";
                    (*plan)["updatedAt"] = ProjectStore::nowMs();
                    // The changed plan is not sent back, unlike after a PUT; a client that needs
                    // the new status has to read the plans again.
                    out->respond(204);
                }));
    }

    // ---- search and embeddings -------------------------------------------------------------
    s.route("GET", P + "/{id}/search",
            authed([store, &s](const HttpRequest& r, const Params& p, HttpResponder* out) {
                // workspace: the demo workspace's records (logs, tasks, decisions) are searched
                // too, so that the search overlay finds something on a first run.
                const std::vector<Json>& records = WorkspaceStore::of(s).projectRecords;
                // A project id that is known from the workspace records alone can still be
                // searched; the 404 below needs both lookups to fail.
                const bool hasRecords = std::any_of(records.begin(), records.end(), [&](const Json& rec) {
                    return textOf(rec, "projectId") == p.at("id");
                });
                if (!store().findProject(p.at("id")) && !hasRecords)
                    return notFound(out);
                const QString q = r.queryValue(QStringLiteral("q"));
                // Hits are appended in a fixed order, plans, then tasks, then workspace records,
                // with no ranking between them.
                Json results = Json::array();
                for (const Json& plan : store().plans[p.at("id")])
                    if (!q.isEmpty() && textOf(plan, "title").contains(q, Qt::CaseInsensitive))
                        results.push_back(Json{{"id", plan.value("projectPlanId", "")},
                                               {"type", "plan"},
                                               {"title", plan.value("title", "")},
                                               {"preview", plan.value("title", "")}});
                // The tasks of the project's task plans, as the backend indexes them: a TASK hit
                // opens the Tasks view on the latest plan.
                for (const Json& plan : store().taskPlans) {
                    // The blank test is needed because an empty text is contained in every title
                    // and would turn all tasks into hits. It also means that a blank search does
                    // not advance the task plans.
                    if (textOf(plan, "projectId") != p.at("id") || q.trimmed().isEmpty())
                        continue;
                    // Must come before the tasks are looked up, so that the search sees them in
                    // the state this call leaves them in.
                    taskPlanDemo::advance(store(), textOf(plan, "taskPlanId"));
                    // find() is used instead of operator[] so that a plan without tasks is skipped
                    // without gaining an empty entry in the map.
                    const auto tasks = store().tasks.find(textOf(plan, "taskPlanId"));
                    if (tasks == store().tasks.end())
                        continue;
                    // The match is on the task's title, but the preview shows the request of the
                    // plan it belongs to.
                    for (const Json& task : tasks->second)
                        if (textOf(task, "title").contains(q.trimmed(), Qt::CaseInsensitive))
                            results.push_back(Json{{"id", task.value("taskId", "")},
                                                   {"type", "TASK"},
                                                   {"title", task.value("title", "")},
                                                   {"preview", plan.value("request", "")}});
                }
                // Matching records are passed on whole, with the fields they were stored with,
                // while plan and task hits are built from id, type, title and preview. A record
                // also matches on its preview text.
                for (const Json& rec : records)
                    if (textOf(rec, "projectId") == p.at("id") && !q.trimmed().isEmpty() &&
                        (textOf(rec, "title").contains(q.trimmed(), Qt::CaseInsensitive) ||
                         textOf(rec, "preview").contains(q.trimmed(), Qt::CaseInsensitive)))
                        results.push_back(rec);
                // end workspace
                Json reply = Json::object();
                reply["query"] = json::toStd(q);
                // Equals the length of the list below, as the hits are neither cut nor paged.
                reply["totalResults"] = results.size();
                reply["results"] = results;
                replyJson(out, 200, reply);
            }));

    // Embedding models: the global one, and a project's override of it. A switch re-indexes
    // what it applies to.
    s.route("GET", P + "/embedding-config",
            authed([store](const HttpRequest&, const Params&, HttpResponder* out) {
                // Works on a copy, so the source and options added for the reply do not end up in
                // the stored configuration.
                Json config = store().embeddingConfig;
                config["source"] = "global";
                config["options"] = ProjectStore::embeddingOptions();
                replyJson(out, 200, config);
            }));
    s.route("POST", P + "/embedding-config",
            withBody([store](const HttpRequest&, const Json& body, const Params&, HttpResponder* out) {
                const std::optional<Json> model = embeddingModel(body);
                if (!model)
                    return replyError(out, 400, QStringLiteral("api and model are required"));
                // The configuration is replaced as a whole: an earlier url disappears if the new
                // request carries none.
                store().embeddingConfig = *model;
                int reindexed = 0;
                for (const Json& project : store().projects) {
                    const QString id = textOf(project, "projectId");
                    // A project with its own model is unaffected by the global switch and is
                    // neither re-indexed nor counted. With three projects, one of them overridden,
                    // the reply says 2.
                    if (store().projectEmbedding.count(id))
                        continue;
                    store().startIndexing(id);
                    ++reindexed;
                }
                replyJson(out, 200, Json{{"status", "ok"}, {"reindexedProjects", reindexed}});
            }));
    s.route("GET", P + "/{id}/embedding-config",
            authed([store](const HttpRequest&, const Params& p, HttpResponder* out) {
                if (!store().findProject(p.at("id")))
                    return notFound(out);
                const auto override = store().projectEmbedding.find(p.at("id"));
                // Takes a copy of the override if there is one and of the global configuration
                // otherwise, so the additions below touch neither. "source" tells the client which
                // of the two it got.
                Json config =
                    override != store().projectEmbedding.end() ? override->second : store().embeddingConfig;
                config["source"] = override != store().projectEmbedding.end() ? "project" : "global";
                config["options"] = ProjectStore::embeddingOptions();
                replyJson(out, 200, config);
            }));
    s.route("POST", P + "/{id}/embedding-config",
            withBody([store](const HttpRequest&, const Json& body, const Params& p, HttpResponder* out) {
                if (!store().findProject(p.at("id")))
                    return notFound(out);
                // Clearing wins over any api and model in the same body: the override is erased
                // and the project falls back to the global model. Erasing when there is no
                // override does nothing.
                if (body.value("clear", false) == true) {
                    store().projectEmbedding.erase(p.at("id"));
                } else {
                    const std::optional<Json> model = embeddingModel(body);
                    if (!model)
                        return replyError(out, 400, QStringLiteral("api and model are required"));
                    store().projectEmbedding[p.at("id")] = *model;
                }
                // Both branches lead here, because setting and clearing an override can each
                // change the model in effect. A refused request has already returned, so it starts
                // no round.
                store().startIndexing(p.at("id"));
                replyJson(out, 200, Json{{"status", "ok"}});
            }));

    // ---- creation with AI and service templates --------------------------------------------
    s.route("POST", QStringLiteral("/api/v1/chat/project/ai-create"),
            withBody([store](const HttpRequest&, const Json& body, const Params&, HttpResponder* out) {
                // Trimming first ensures that the first line, which becomes the project's name,
                // has text in it.
                const QString prompt = textOf(body, "prompt").trimmed();
                if (prompt.isEmpty())
                    return replyError(out, 400, QStringLiteral("prompt is required"));
                // The name is the first line, cut to 40 characters, and the description keeps the
                // full prompt: "Build a shop\nwith a cart" is named "Build a shop". The result is
                // held by reference, so the fields set below are written to the stored project and
                // not to a copy.
                Json& project = store().addProject(prompt.section(QLatin1Char('\n'), 0, 0).left(40));
                project["description"] = json::toStd(prompt);
                // Built from the id that addProject assigned, so it can be set only after the
                // project exists.
                project["sandboxWorkspacePath"] =
                    json::toStd(QStringLiteral("/kestrova-files/projects/") + textOf(project, "projectId"));
                replyJson(out, 200, project);
            }));

    s.route("GET", P + "/agent-service-template/can-create",
            authed([](const HttpRequest&, const Params&, HttpResponder* out) {
                // A constant answer that depends on neither the request nor the store.
                replyJson(out, 200, Json{{"canCreate", true}});
            }));

    s.route("POST", P + "/agent-service-template",
            withBody([store](const HttpRequest&, const Json& body, const Params&, HttpResponder* out) {
                const QString name = textOf(body, "name");
                if (name.isEmpty())
                    return replyError(out, 400, QStringLiteral("name is required"));
                const Json project = store().addProject(name);
                // The project is wrapped under "project" here, while the creation from a prompt
                // above replies with the bare project.
                replyJson(out, 200, Json{{"project", project}});
            }));
}
} // namespace

KS_STANDIN_MODULE(projects, install)
} // namespace KS_STANDIN_UNIT

} // namespace ks::inline standin
