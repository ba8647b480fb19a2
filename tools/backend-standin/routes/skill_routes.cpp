// Skills: named instruction documents, personal, per project or built in.

#include "backend_standin.h"
#include "routes/route_helpers.h"
#include "routes/workspace_store.h"

using namespace standinRoutes;

namespace {
using Params = BackendStandin::Params;

QString unquote(const QString& value) {
    if (value.size() < 2 || !value.startsWith(QLatin1Char('"')) || !value.endsWith(QLatin1Char('"')))
        return value;
    QString out;
    const QString inner = value.mid(1, value.size() - 2);
    for (int i = 0; i < inner.size(); ++i) {
        QChar c = inner.at(i);
        if (c == QLatin1Char('\\') && i + 1 < inner.size()) {
            const QChar e = inner.at(++i);
            c = e == QLatin1Char('n') ? QChar('\n') : e == QLatin1Char('t') ? QChar('\t') : e;
        }
        out += c;
    }
    return out;
}

// Reads name, category and description from the document's "---" header.
bool readHeader(const QString& markdown, StandinSkill* skill) {
    const QStringList lines = markdown.trimmed().split(QLatin1Char('\n'));
    if (lines.isEmpty() || lines.first().trimmed() != QLatin1String("---"))
        return false;
    for (int i = 1; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        if (line == QLatin1String("---"))
            return !skill->name.isEmpty();
        const int colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        const QString key = line.left(colon).trimmed();
        const QString value = unquote(line.mid(colon + 1).trimmed());
        if (key == QLatin1String("name"))
            skill->name = value;
        else if (key == QLatin1String("category"))
            skill->category = value;
        else if (key == QLatin1String("description"))
            skill->description = value;
    }
    return false;
}

void install(BackendStandin& s) {
    const QString skills = QStringLiteral("/api/v1/skills");

    s.route("GET", skills, authed([&s](const HttpRequest& r, const Params&, HttpResponder* out) {
                const QString projectId = r.queryValue(QStringLiteral("projectId"));
                Json list = Json::array();
                for (const StandinSkill& skill : WorkspaceStore::of(s).skills)
                    if (skill.projectId.isEmpty() || skill.projectId == projectId)
                        list.push_back(WorkspaceStore::skillJson(skill));
                replyJson(out, 200, list);
            }));

    s.route("GET", skills + "/{name}",
            authed([&s](const HttpRequest& r, const Params& p, HttpResponder* out) {
                const StandinSkill* skill =
                    WorkspaceStore::of(s).findSkill(p.at("name"), r.queryValue(QStringLiteral("projectId")));
                if (!skill)
                    return replyError(out, 404, QStringLiteral("Skill not found"));
                replyJson(out, 200, WorkspaceStore::skillJson(*skill));
            }));

    s.route("GET", skills + "/{name}/file-content",
            authed([&s](const HttpRequest& r, const Params& p, HttpResponder* out) {
                const StandinSkill* skill =
                    WorkspaceStore::of(s).findSkill(p.at("name"), r.queryValue(QStringLiteral("projectId")));
                if (!skill)
                    return replyError(out, 404, QStringLiteral("Skill not found"));
                const QString path = r.queryValue(QStringLiteral("path"));
                auto file = skill->files.find(path);
                if (file == skill->files.end())
                    return replyError(out, 404, QStringLiteral("No such file"));
                Json reply = Json::object();
                reply["path"] = json::toStd(path);
                reply["content"] = json::toStd(file->second);
                replyJson(out, 200, reply);
            }));

    s.route("POST", skills,
            withBody([&s](const HttpRequest&, const Json& body, const Params&, HttpResponder* out) {
                const QString markdown = textOf(body, "markdown");
                StandinSkill parsed;
                parsed.instruction = markdown;
                parsed.projectId = textOf(body, "projectId");
                if (!readHeader(markdown, &parsed))
                    return replyError(out, 400, QStringLiteral("The document needs a header with a name"));
                if (body.value("dryRun", false)) {
                    // Nothing here revises documents: the dry run gives the document back as sent.
                    Json reply = Json::object();
                    reply["dryRun"] = true;
                    reply["skillMd"] = json::toStd(markdown);
                    reply["skill"] = WorkspaceStore::skillJson(parsed);
                    return replyJson(out, 200, reply);
                }
                auto& store = WorkspaceStore::of(s);
                StandinSkill* existing = store.findSkill(parsed.name, parsed.projectId);
                if (existing && existing->builtin)
                    return replyError(out, 409, QStringLiteral("A built-in skill has that name"));
                int status = 200;
                if (existing && existing->projectId == parsed.projectId) {
                    parsed.files = existing->files;
                    *existing = parsed;
                } else {
                    store.skills.push_back(parsed);
                    existing = &store.skills.back();
                    status = 201;
                }
                replyJson(out, status, WorkspaceStore::skillJson(*existing));
            }));

    s.route("PUT", skills + "/{name}",
            withBody([&s](const HttpRequest&, const Json& body, const Params& p, HttpResponder* out) {
                StandinSkill* skill =
                    WorkspaceStore::of(s).findSkill(p.at("name"), textOf(body, "projectId"));
                if (!skill)
                    return replyError(out, 404, QStringLiteral("Skill not found"));
                if (skill->builtin)
                    return replyError(out, 403, QStringLiteral("Built-in skills cannot be changed"));
                StandinSkill changed = *skill;
                changed.instruction = textOf(body, "markdown");
                if (!readHeader(changed.instruction, &changed))
                    return replyError(out, 400, QStringLiteral("The document needs a header with a name"));
                changed.name = skill->name; // the path names the skill
                *skill = changed;
                replyJson(out, 200, WorkspaceStore::skillJson(*skill));
            }));

    s.route("DELETE", skills + "/{name}",
            authed([&s](const HttpRequest& r, const Params& p, HttpResponder* out) {
                auto& store = WorkspaceStore::of(s);
                const StandinSkill* skill =
                    store.findSkill(p.at("name"), r.queryValue(QStringLiteral("projectId")));
                if (!skill)
                    return replyError(out, 404, QStringLiteral("Skill not found"));
                if (skill->builtin)
                    return replyError(out, 403, QStringLiteral("Built-in skills cannot be deleted"));
                std::erase_if(store.skills, [&](const StandinSkill& x) { return &x == skill; });
                replyJson(out, 200, Json{{"deleted", true}});
            }));
}
} // namespace

KS_STANDIN_MODULE(skills, install)
