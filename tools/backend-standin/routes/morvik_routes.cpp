// The learning agent: courses, generated lessons, their generation jobs and exports.

#include "backend_standin.h"
#include "routes/morvik_store.h"
#include "routes/route_helpers.h"

#include <QRegularExpression>

namespace ks::inline standin {

using namespace standinRoutes;

namespace {
using Params = BackendStandin::Params;

// The order matters: a job's `facetsWritten` is an index into this list, so facets reach a lesson
// in this sequence. `value()` yields an empty name past the end, so a job's `facetsTotal` must not
// exceed the nine entries.
const QStringList kFacets{
    QStringLiteral("content"),       QStringLiteral("analogies"), QStringLiteral("code"),
    QStringLiteral("diagrams"),      QStringLiteral("toolbox"),   QStringLiteral("hands-on"),
    QStringLiteral("super-learner"), QStringLiteral("curiosity"), QStringLiteral("glossary")};
// Gives the order of the levels in each facet document and in an export of all levels. `depthWord`
// and `facetFields` compare against the same spellings, so a renamed level has to change there
// too.
const QStringList kLevels{QStringLiteral("Beginner"), QStringLiteral("Practitioner"),
                          QStringLiteral("Expert")};
// A fixed starting point for `createdAt` and `updatedAt`. Changes add 1000 to it instead of
// reading the clock, so the same calls give the same times in every run.
constexpr qint64 kEpoch = 1765000000000;

// Each run of characters other than a-z and 0-9 becomes one hyphen, then hyphens at the ends go:
// "Graphs & Trees" gives "graphs-trees". The lower-casing has to come first, or capitals would be
// replaced as well. A title without a single such letter or digit ends up empty and becomes
// "untitled". Nothing makes slugs unique; lessons are found by `topicId`.
QString slugOf(const QString& title) {
    static const QRegularExpression others(QStringLiteral("[^a-z0-9]+"));
    static const QRegularExpression edges(QStringLiteral("^-+|-+$"));
    QString slug = title.trimmed().toLower();
    slug.replace(others, QStringLiteral("-"));
    slug.replace(edges, QString());
    return slug.isEmpty() ? QStringLiteral("untitled") : slug;
}

// A YAML block scalar of `text`, indented for a field at `indent`.
QString block(const QString& text, int indent) {
    // The text has to sit deeper than its field name for YAML to read it as that field's value: a
    // field at 4 gets text at 6. The repair route searches for this exact indentation, so a change
    // here must be made there too.
    const QString pad(indent + 2, QLatin1Char(' '));
    QStringList lines;
    // Empty lines stay without padding. Text that ends in a line break yields a last empty item,
    // so its block ends in two line breaks; with a plain "|" a YAML reader keeps only one of them.
    for (const QString& line : text.split(QLatin1Char('\n')))
        lines << (line.isEmpty() ? QString() : pad + line);
    return QStringLiteral("|\n") + lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// Expert has no test of its own: the last phrase serves it and any other level, an empty one
// included.
QString depthWord(const QString& level) {
    if (level == QLatin1String("Beginner"))
        return QStringLiteral("in plain words, with one small example");
    if (level == QLatin1String("Practitioner"))
        return QStringLiteral("as you would use it at work, with the trade-offs that matter");
    return QStringLiteral("down to the invariants, costs and the cases that break naive code");
}

// Both values go into a single `arg` call, which replaces all markers at once. With two chained
// calls, a title that itself contains "%2" would have the depth phrase put into it.
QString contentText(const QString& title, const QString& level) {
    return QStringLiteral(
               "## %1\n\n%1 explained %2.\n\nA **graph** is a set of nodes joined by edges; a "
               "**tree** is a graph without cycles where every node but the root has one parent.\n\n"
               "- Walk it breadth-first to find the nearest nodes.\n- Walk it depth-first to "
               "explore a branch to its end.\n\nKeep a *visited* set: without it a cycle walks "
               "forever.")
        .arg(title, depthWord(level));
}

using Fields = std::vector<std::pair<const char*, QString>>;

// The fields of one level of one facet, as the service writes them.
Fields facetFields(const QString& title, const QString& facet, const QString& level) {
    // Wraps the common case, a facet whose level has just one field. Only "diagrams" returns two,
    // so callers loop over the result instead of taking its first entry.
    auto field = [](const char* name, const QString& text) { return Fields{{name, text}}; };
    if (facet == QLatin1String("content"))
        return field("content", contentText(title, level));
    if (facet == QLatin1String("analogies"))
        return field(
            "content",
            QStringLiteral("**1. The family tree** Every person has one set of parents. Mapping: node -> "
                           "person - **2. The road map** Cities joined by roads, some in loops. Mapping: "
                           "edge -> road"));
    if (facet == QLatin1String("code"))
        return field("code_output",
                     QStringLiteral("```python\nfrom collections import deque\n\ndef bfs(graph, "
                                    "start):\n    seen, queue = {start}, deque([start])\n    while "
                                    "queue:\n        node = queue.popleft()\n        yield node\n  "
                                    "      for nxt in graph[node]:\n            if nxt not in "
                                    "seen:\n                seen.add(nxt)\n                "
                                    "queue.append(nxt)\n```\n\nAt the %1 level: run it on a "
                                    "small graph and print the order.")
                         .arg(level));
    if (facet == QLatin1String("diagrams")) {
        // The Beginner level gets the diagram that does not parse, so each finished lesson has one
        // for the repair route to mend, while the other two levels show a working one beside it.
        const QString source = level == QLatin1String("Beginner") ? MorvikStore::brokenDiagram()
                                                                  : MorvikStore::repairedDiagram();
        return Fields{{"mermaid_diagram", source},
                      {"description", QStringLiteral("The root reaches every node along exactly one path.")}};
    }
    if (facet == QLatin1String("toolbox"))
        return field("content",
                     QStringLiteral("**Libraries**\n- **networkx**: graphs in Python, with the classic "
                                    "algorithms built in\n- **graphviz** — draws a graph from a text "
                                    "description\n\n**Debugging**\n* **pdb**\nStep through a walk one "
                                    "node at a time."));
    if (facet == QLatin1String("hands-on"))
        return field("content",
                     QStringLiteral("1. Draw five nodes and six edges on paper.\n2. Walk them "
                                    "breadth-first and write down the order.\n3. Remove one edge so "
                                    "that the graph becomes a tree."));
    if (facet == QLatin1String("super-learner"))
        return field("content", QStringLiteral("Explain the walk aloud to an imaginary colleague; where you "
                                               "hesitate is what to practise next."));
    if (facet == QLatin1String("curiosity"))
        return field("content",
                     QStringLiteral("**Q: Can a tree have a cycle?** No: one extra edge makes a "
                                    "cycle and the graph stops being a tree. **Q: Why keep a visited "
                                    "set?** Without it a walk around a cycle never ends."));
    // Reached by "glossary" and by any name not tested above. A facet added to `kFacets` without a
    // branch here would silently show the glossary text.
    return field("content", QStringLiteral("- **Node**: one item of a graph\n- **Edge**: a link between two "
                                           "nodes\n- **Tree** - a connected graph without cycles"));
}

// Each field becomes a name line and an indented block under it. At indent 4, "content" gives "
// content: |" followed by text lines that start with six spaces.
QString fieldsFor(const QString& title, const QString& facet, const QString& level, int indent) {
    const QString pad(indent, QLatin1Char(' '));
    QString out;
    for (const auto& [name, text] : facetFields(title, facet, level))
        out += pad + QLatin1String(name) + QStringLiteral(": ") + block(text, indent);
    return out;
}

// Builds a lesson without any facets. `facetKeys` and `facets` are created empty here because
// `addFacet` appends to the one and `exportOf` walks the other without checking that it exists.
Json topicJson(const QString& topicId, const QString& projectId, const QString& courseId,
               const QString& title, const QString& status) {
    Json topic = Json::object();
    topic["topicId"] = json::toStd(topicId);
    topic["projectId"] = json::toStd(projectId);
    // A lesson outside any course has no `courseId` key at all, rather than an empty one.
    if (!courseId.isEmpty())
        topic["courseId"] = json::toStd(courseId);
    topic["slug"] = json::toStd(slugOf(title));
    topic["title"] = json::toStd(title);
    topic["description"] = json::toStd(QStringLiteral("A lesson on ") + title);
    topic["status"] = json::toStd(status);
    topic["sourceType"] = "subject";
    topic["facetKeys"] = Json::array();
    topic["facets"] = Json::object();
    topic["toolExamples"] = Json::object();
    topic["createdAt"] = kEpoch;
    topic["updatedAt"] = kEpoch;
    return topic;
}

// Stores the document under its name and appends the name to `facetKeys`, which keeps the order of
// writing. A second call for the same facet would replace the document but list its name twice, so
// callers add each facet once. Every call moves `updatedAt` on by 1000, which lets a client notice
// the change.
void addFacet(Json& topic, const QString& facet) {
    const QString title = json::toQString(topic.value("title", std::string()));
    topic["facets"][json::toStd(facet)] = json::toStd(MorvikStore::facetDocument(title, facet));
    topic["facetKeys"].push_back(json::toStd(facet));
    topic["updatedAt"] = topic.value("updatedAt", kEpoch) + 1000;
}

// Runs when a project's courses or lessons are listed. Whichever list is asked for first creates
// both, and `seeded` keeps the other from adding a second set. With `seedEveryProject` off, a
// project starts empty unless something else fills it.
void ensureSeeded(MorvikStore& store, const QString& projectId) {
    if (store.seedEveryProject && !store.seeded.contains(projectId))
        store.seedDemo(projectId);
}

// Returns copies in stored order, so changing an item of the result does not change the store.
std::vector<Json> ofProject(const std::vector<Json>& all, const QString& projectId) {
    std::vector<Json> out;
    for (const Json& item : all) {
        if (textOf(item, "projectId") == projectId)
            out.push_back(item);
    }
    return out;
}

// The service keeps finished facets with the job and writes them into the lesson three at a
// time, so between writes the job is ahead of the lesson and a client watches its count rise.
constexpr int kFacetsPerWrite = 3;

void writeFinished(Json& topic, StandinMorvikJob& job) {
    // Catches the lesson up with the job, so `facetsWritten` never passes `facetsDone`. With 3
    // done and 0 written it adds "content", "analogies" and "code"; with both equal it does
    // nothing.
    while (job.facetsWritten < job.facetsDone)
        addFacet(topic, kFacets.value(job.facetsWritten++));
}

// One step of the job: one more facet, or its failure, or its end.
void advance(MorvikStore& store, StandinMorvikJob& job) {
    // A job whose lesson is gone, or which has already ended, stays as it is, so polling a
    // finished job repeats its last state.
    Json* topic = store.topic(job.topicId);
    if (!topic || job.status != QLatin1String("running"))
        return;
    // Tested before the count goes up. With `failAfter` at 2, the first two polls raise
    // `facetsDone` to 1 and 2, and the third writes those two facets and fails with the count
    // still at 2. A negative value means that the job does not fail.
    if (job.failAfter >= 0 && job.facetsDone >= job.failAfter) {
        // What was finished before the failure is kept.
        writeFinished(*topic, job);
        job.status = QStringLiteral("failed");
        (*topic)["status"] = "failed";
        return;
    }
    ++job.facetsDone;
    (*topic)["status"] = "running";
    // The end is tested before the multiple of three so that a remainder is still written. With a
    // total of 4, the lesson gains three facets on the third poll and the last on the fourth. With
    // a total of 9 it grows on polls 3, 6 and 9, and the polls between only raise the job's count.
    if (job.facetsDone >= job.facetsTotal) {
        writeFinished(*topic, job);
        job.status = QStringLiteral("complete");
        (*topic)["status"] = "complete";
    } else if (job.facetsDone % kFacetsPerWrite == 0) {
        writeFinished(*topic, job);
    }
}

// Takes only the title and the facet names from the lesson; the text comes from `facetFields` for
// each level, so the YAML documents need no parsing. `allLevels` overrides `level`. The lesson
// must have a `facets` object, which `topicJson` provides; if that is empty, only the headings
// come out.
QString exportOf(const Json& topic, const QString& level, bool allLevels) {
    const QString title = json::toQString(topic.value("title", std::string()));
    QString out = QStringLiteral("# ") + title + QStringLiteral("\n");
    const QStringList levels = allLevels ? kLevels : QStringList{level};
    for (const QString& l : levels) {
        out += QStringLiteral("\n## ") + l + QStringLiteral("\n");
        for (const auto& [key, value] : topic["facets"].items()) {
            out += QStringLiteral("\n### ") + json::toQString(key) + QStringLiteral("\n\n");
            for (const auto& [name, text] : facetFields(title, json::toQString(key), l)) {
                // Diagram source is bare Mermaid and needs a fence to render in Markdown. It ends
                // in a line break already, so the closing fence lands on a line of its own.
                const bool diagram = QLatin1String(name) == QLatin1String("mermaid_diagram");
                out += diagram ? QStringLiteral("```mermaid\n") + text + QStringLiteral("```\n\n")
                               : text + QStringLiteral("\n\n");
            }
        }
    }
    return out;
}

// The handlers keep `s` by reference and fetch the store on each request. No timer or thread
// drives the jobs: generation only queues one, and each poll of its job route moves it on by a
// step.
void install(BackendStandin& s) {
    const QString base = QStringLiteral("/api/v1/morvik");

    s.route("GET", base + "/courses", authed([&s](const HttpRequest& r, const Params&, HttpResponder* out) {
                MorvikStore& store = MorvikStore::of(s);
                const QString projectId = r.queryValue(QStringLiteral("projectId"));
                // Has to come before the list is read, or the first request for a project would
                // miss its demo course.
                ensureSeeded(store, projectId);
                // Starts as an array so that a project without courses answers [] and not null.
                Json list = Json::array();
                for (const Json& course : ofProject(store.courses, projectId))
                    list.push_back(course);
                replyJson(out, 200, list);
            }));

    // Looks only at courses that already exist. Unlike the lists, a lookup by id seeds nothing, so
    // a demo course is found here only after its project has been seeded.
    s.route("GET", base + "/courses/{id}",
            authed([&s](const HttpRequest&, const Params& p, HttpResponder* out) {
                for (const Json& course : MorvikStore::of(s).courses) {
                    if (textOf(course, "courseId") == p.at("id"))
                        return replyJson(out, 200, course);
                }
                replyError(out, 404, QStringLiteral("No such course"));
            }));

    s.route("GET", base + "/topics", authed([&s](const HttpRequest& r, const Params&, HttpResponder* out) {
                MorvikStore& store = MorvikStore::of(s);
                const QString projectId = r.queryValue(QStringLiteral("projectId"));
                ensureSeeded(store, projectId);
                Json list = Json::array();
                for (const Json& topic : ofProject(store.topics, projectId))
                    list.push_back(topic);
                replyJson(out, 200, list);
            }));

    s.route("GET", base + "/topics/{id}",
            authed([&s](const HttpRequest&, const Params& p, HttpResponder* out) {
                if (Json* topic = MorvikStore::of(s).topic(p.at("id")))
                    return replyJson(out, 200, *topic);
                replyError(out, 404, QStringLiteral("No such topic"));
            }));

    s.route("POST", base + "/topics/generate",
            withBody([&s](const HttpRequest&, const Json& body, const Params&, HttpResponder* out) {
                MorvikStore& store = MorvikStore::of(s);
                const QString title = textOf(body, "title");
                // Only the test ignores surrounding spaces; the title is stored as it was sent.
                if (title.trimmed().isEmpty())
                    return replyError(out, 400, QStringLiteral("title is required"));
                // Courses, lessons and jobs draw on one counter, so no number is used twice in a
                // store. With the counter at 5, this request creates topic-5 and job-6.
                const QString topicId = QStringLiteral("topic-%1").arg(store.nextId++);
                store.topics.push_back(
                    topicJson(topicId, textOf(body, "projectId"), textOf(body, "courseId"), title, "queued"));
                StandinMorvikJob job;
                job.jobId = QStringLiteral("job-%1").arg(store.nextId++);
                job.topicId = topicId;
                // A lesson asked for by a title with "fail" in it shows what a failed job looks like.
                if (title.contains(QLatin1String("fail"), Qt::CaseInsensitive))
                    job.failAfter = 2;
                store.jobs.push_back(job);
                Json reply = Json::object();
                reply["jobId"] = json::toStd(job.jobId);
                reply["topicId"] = json::toStd(topicId);
                replyJson(out, 200, reply);
            }));

    s.route("GET", base + "/topics/jobs/{id}",
            authed([&s](const HttpRequest&, const Params& p, HttpResponder* out) {
                MorvikStore& store = MorvikStore::of(s);
                // Iterates by reference because `advance` has to change the stored job; on a copy,
                // every poll would start again from the same count.
                for (StandinMorvikJob& job : store.jobs) {
                    if (job.jobId != p.at("id"))
                        continue;
                    // This GET changes state: it takes one step before the reply is built, so the
                    // first poll of a running job already counts one facet. How quickly a lesson
                    // is finished depends only on how often the client asks.
                    advance(store, job);
                    Json reply = Json::object();
                    reply["jobId"] = json::toStd(job.jobId);
                    reply["topicId"] = json::toStd(job.topicId);
                    reply["status"] = json::toStd(job.status);
                    reply["facetsDone"] = job.facetsDone;
                    reply["facetsTotal"] = job.facetsTotal;
                    if (!job.error.isEmpty())
                        reply["error"] = json::toStd(job.error);
                    return replyJson(out, 200, reply);
                }
                replyError(out, 404, QStringLiteral("No such job"));
            }));

    s.route("POST", base + "/topics/{id}/repair-diagram",
            withBody([&s](const HttpRequest&, const Json& body, const Params& p, HttpResponder* out) {
                Json* topic = MorvikStore::of(s).topic(p.at("id"));
                if (!topic)
                    return replyError(out, 404, QStringLiteral("No such topic"));
                Json& facets = (*topic)["facets"];
                Json reply = Json::object();
                // A lesson whose job has not yet written its diagrams gets an empty object with
                // status 200, not an error.
                if (facets.contains("diagrams")) {
                    QString document = json::toQString(facets["diagrams"].get<std::string>());
                    const QString broken = MorvikStore::brokenDiagram();
                    // Rebuilds the diagram as `block` wrote it into the document: six spaces
                    // before each line, being field indent 4 plus 2, and none on empty lines. The
                    // search below needs an exact match; if the layout differed, the replacement
                    // would find nothing and leave the document unchanged.
                    QString indented;
                    for (const QString& line : broken.split(QLatin1Char('\n')))
                        indented += (line.isEmpty() ? QString() : QStringLiteral("      ") + line) +
                                    QLatin1Char('\n');
                    QString fixed;
                    for (const QString& line : MorvikStore::repairedDiagram().split(QLatin1Char('\n')))
                        fixed += (line.isEmpty() ? QString() : QStringLiteral("      ") + line) +
                                 QLatin1Char('\n');
                    // Only the Beginner entry holds the broken source, so that is the entry that
                    // changes, and the `level` of the request is merely sent back. A second repair
                    // finds nothing to replace but still gives the same reply and moves
                    // `updatedAt` on.
                    document.replace(indented, fixed);
                    facets["diagrams"] = json::toStd(document);
                    (*topic)["updatedAt"] = topic->value("updatedAt", kEpoch) + 1000;
                    reply["level"] = json::toStd(textOf(body, "level"));
                    reply["mermaid_diagram"] = json::toStd(MorvikStore::repairedDiagram());
                }
                replyJson(out, 200, reply);
            }));

    s.route("GET", base + "/topics/{id}/export.md",
            authed([&s](const HttpRequest& r, const Params& p, HttpResponder* out) {
                Json* topic = MorvikStore::of(s).topic(p.at("id"));
                if (!topic)
                    return replyError(out, 404, QStringLiteral("No such topic"));
                const QString markdown =
                    exportOf(*topic, r.queryValue(QStringLiteral("level")),
                             r.queryValue(QStringLiteral("allLevels")) == QLatin1String("true"));
                out->respond(200, markdown.toUtf8(), {{"Content-Type", "text/markdown; charset=utf-8"}});
            }));

    s.route("POST", base + "/topics/{id}/tool-example",
            withBody([&s](const HttpRequest&, const Json& body, const Params& p, HttpResponder* out) {
                // The lesson only has to exist. The example is built from the request alone and is
                // not saved in the lesson's `toolExamples`.
                if (!MorvikStore::of(s).topic(p.at("id")))
                    return replyError(out, 404, QStringLiteral("No such topic"));
                const QString tool = textOf(body, "tool");
                Json reply = Json::object();
                reply["markdown"] =
                    json::toStd(QStringLiteral("At the %1 level, try **%2** on a small graph:\n\n"
                                               "```bash\n%3 --help\n```")
                                    .arg(textOf(body, "level"), tool, tool.toLower()));
                replyJson(out, 200, reply);
            }));
}
} // namespace

MorvikStore& MorvikStore::of(BackendStandin& standin) {
    return standin.store<MorvikStore>();
}

// Returns a pointer into `topics`, or null for an unknown id. Adding a lesson can move the
// elements, so use the pointer before anything is appended and do not keep it between requests.
Json* MorvikStore::topic(const QString& topicId) {
    for (Json& t : topics) {
        if (textOf(t, "topicId") == topicId)
            return &t;
    }
    return nullptr;
}

// The last line opens a node with three brackets and never closes it, so Mermaid cannot parse it.
// The other lines equal those of the repaired diagram.
QString MorvikStore::brokenDiagram() {
    return QStringLiteral("graph TD\n  Root[Graph] --> Tree[Tree]\n  Tree --> BROKEN(((\n");
}

QString MorvikStore::repairedDiagram() {
    return QStringLiteral("graph TD\n  Root[Graph] --> Tree[Tree]\n  Tree --> Leaf[Leaf]\n");
}

// Each level becomes a list item that starts with "  - audience: ". The fields are indented by 4
// because that is the column where `audience` itself begins after "  - "; at any other depth they
// would not belong to the same YAML item.
QString MorvikStore::facetDocument(const QString& title, const QString& facet) {
    QString doc = QStringLiteral("audience_levels:\n");
    for (const QString& level : kLevels)
        doc +=
            QStringLiteral("  - audience: ") + level + QLatin1Char('\n') + fieldsFor(title, facet, level, 4);
    return doc;
}

// Builds a finished lesson in one go, without a job: all nine facets are added at once, which
// leaves `updatedAt` 9000 above `createdAt`.
Json MorvikStore::demoTopic(const QString& topicId, const QString& projectId, const QString& courseId,
                            const QString& title) {
    Json topic = topicJson(topicId, projectId, courseId, title, QStringLiteral("complete"));
    for (const QString& facet : kFacets)
        addFacet(topic, facet);
    Json sources = Json::array();
    auto source = [](const char* t, const char* url, const char* snippet) {
        Json s = Json::object();
        s["title"] = t;
        s["url"] = url;
        s["snippet"] = snippet;
        return s;
    };
    sources.push_back(source("Graph (discrete mathematics)", "https://en.wikipedia.org/wiki/Graph_theory",
                             "Nodes and edges."));
    // Title and snippet are empty here, so a client has only the URL to show for this source.
    sources.push_back(source("", "code://README.md:1", ""));
    topic["research"] = Json::object({{"sources", sources}});
    // The key joins level and tool name with a bar; networkx is one of the tools that the
    // "toolbox" facet lists.
    topic["toolExamples"]["Beginner|networkx"] =
        "```python\nimport networkx as nx\ng = nx.path_graph(4)\nprint(list(nx.bfs_tree(g, 0)))\n```";
    return topic;
}

void MorvikStore::seedDemo(const QString& projectId) {
    // Marks the project but does not check it: a direct second call would add another course and
    // two more lessons. `ensureSeeded` makes that check for the routes.
    seeded.insert(projectId);
    // Made before the lessons because the first of them refers to it. With the counter at 1, a
    // project gets course-1, topic-2 and topic-3.
    const QString courseId = QStringLiteral("course-%1").arg(nextId++);
    Json course = Json::object();
    course["courseId"] = json::toStd(courseId);
    course["projectId"] = json::toStd(projectId);
    course["title"] = "Graph algorithms";
    course["summary"] = "From what a graph is to finding the shortest path through one.";
    // The outline names its topics in two ways, as plain strings and as entries with a `title`, so
    // a reader has to accept both. Only "Graphs & Trees" has a lesson behind it; the other three
    // are just names in the outline.
    course["outlineYaml"] = "modules:\n"
                            "  - title: Foundations\n"
                            "    topics:\n"
                            "      - Graphs & Trees\n"
                            "      - Breadth-first search\n"
                            "  - title: Shortest paths\n"
                            "    topics:\n"
                            "      - title: Dijkstra's algorithm\n"
                            "      - title: A* search\n";
    course["createdAt"] = kEpoch;
    course["updatedAt"] = kEpoch;
    courses.push_back(course);
    topics.push_back(demoTopic(QStringLiteral("topic-%1").arg(nextId++), projectId, courseId,
                               QStringLiteral("Graphs & Trees")));
    // The empty course id makes this a lesson that belongs to the project but to no course.
    Json standalone = demoTopic(QStringLiteral("topic-%1").arg(nextId++), projectId, QString(),
                                QStringLiteral("Async & Await"));
    // Replaces the generated "A lesson on Async & Await". It has to happen before the push, which
    // stores a copy.
    standalone["description"] = "How a program waits without blocking.";
    topics.push_back(standalone);
}

KS_STANDIN_MODULE(morvik, install)

} // namespace ks::inline standin
