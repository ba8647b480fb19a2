// Skills: named instruction documents, personal, per project or built in.

#include "backend_standin.h"
#include "routes/route_helpers.h"
#include "routes/workspace_store.h"

#include <QRegularExpression>
#include <yaml-cpp/yaml.h>

namespace ks::inline standin {

using namespace standinRoutes;

namespace KS_STANDIN_UNIT {
namespace {
using Params = BackendStandin::Params;

// Reads name, category and description from the document's "---" header, a YAML mapping.
// A header that is not YAML, or that has no name, makes the document unreadable.
bool readHeader(const QString& markdown, StandinSkill* skill) {
    // The trim lets blank lines precede the header. If no second line of dashes follows, the loop
    // runs out and the result is false, with skill untouched.
    const QStringList lines = markdown.trimmed().split(QLatin1Char('\n'));
    if (lines.isEmpty() || lines.first().trimmed() != QLatin1String("---"))
        return false;
    QStringList header;
    for (int i = 1; i < lines.size(); ++i) {
        if (lines.at(i).trimmed() == QLatin1String("---")) {
            try {
                const YAML::Node map = YAML::Load(header.join(QLatin1Char('\n')).toStdString());
                if (!map.IsMap())
                    return false;
                // A key that is absent or holds a list or mapping leaves the field as it was. In
                // the PUT route, which passes a copy of the stored skill, an omitted category thus
                // keeps its old value.
                auto text = [&](const char* key, QString* out) {
                    if (map[key] && map[key].IsScalar())
                        *out = QString::fromStdString(map[key].as<std::string>());
                };
                text("name", &skill->name);
                text("category", &skill->category);
                text("description", &skill->description);
            } catch (const YAML::Exception&) {
                return false;
            }
            // The name is tested after the fields were written, so a false result can leave
            // category and description changed. Callers must pass an object they can throw away.
            return !skill->name.isEmpty();
        }
        header << lines.at(i);
    }
    return false;
}

// The stand-in's "AI": a plain description becomes a skill named after its first words.
StandinSkill skillFromDescription(const QString& text) {
    StandinSkill skill;
    QStringList words;
    static const QRegularExpression word(QStringLiteral("[A-Za-z0-9]+"));
    // Stops at four words. Only leading articles are skipped, so "A weekly report for the team"
    // gives weekly-report-for-the.
    for (auto it = word.globalMatch(text); it.hasNext() && words.size() < 4;) {
        const QString w = it.next().captured(0).toLower();
        if (words.isEmpty() &&
            (w == QLatin1String("a") || w == QLatin1String("an") || w == QLatin1String("the")))
            continue;
        words << w;
    }
    // Text without ASCII letters or digits, such as a request in Cyrillic, yields no words and
    // gets the fixed name.
    skill.name = words.isEmpty() ? QStringLiteral("new-skill") : words.join(QLatin1Char('-'));
    const QString firstLine = text.trimmed().section(QLatin1Char('\n'), 0, 0).trimmed();
    skill.description = firstLine.left(120);
    // YAML::Dump quotes the description where needed; a colon in it, as in "Note: urgent", would
    // otherwise break the header for readHeader. The three-argument arg() fills all places in one
    // pass, so a %1 in the user's text stays as it is.
    skill.instruction =
        QStringLiteral("---\nname: %1\ncategory: general\ndescription: %2\n---\n\n"
                       "## Overview\n\n%3\n\n## Steps\n\n1. Read the request.\n"
                       "2. Follow the overview.\n3. Report what was done.\n")
            .arg(skill.name, QString::fromStdString(YAML::Dump(YAML::Node(skill.description.toStdString()))),
                 text.trimmed());
    return skill;
}

// A dry run's request is the document, then the user's instruction; the stand-in "applies" it
// as a revision note at the end of the document.
QString reviseDocument(const QString& request) {
    const QString marker = QStringLiteral("\n\n---\nUser instruction (apply changes to the skill above): ");
    // Takes the last marker, so that one quoted inside the document stays part of it. Without a
    // marker the text comes back unchanged.
    const qsizetype at = request.lastIndexOf(marker);
    if (at < 0)
        return request;
    QString doc = request.left(at);
    // Drops trailing line breaks so that exactly one blank line precedes the new heading.
    while (doc.endsWith(QLatin1Char('\n')))
        doc.chop(1);
    return doc + QStringLiteral("\n\n## Revision\n\n- ") + request.mid(at + marker.size()).trimmed() +
           QLatin1Char('\n');
}

// The handlers keep a reference to s, which must outlive them, and fetch the store on each
// request, so a change made through one route shows in the next reply of the others.
void install(BackendStandin& s) {
    const QString skills = QStringLiteral("/api/v1/skills");

    s.route("GET", skills, authed([&s](const HttpRequest& r, const Params&, HttpResponder* out) {
                const QString projectId = r.queryValue(QStringLiteral("projectId"));
                Json list = Json::array();
                // Skills without a project are listed for every request; an empty projectId adds
                // no others.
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
                // The path must equal a stored key exactly. It is not normalized, and no file on
                // disk is read.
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
                const QString projectId = textOf(body, "projectId");
                if (markdown.trimmed().isEmpty())
                    return replyError(out, 400, QStringLiteral("markdown is required"));
                // A dry run stores nothing. It replies 200 even when the revised text has no
                // readable header; the skill in the reply then lacks what could not be read.
                if (body.value("dryRun", false)) {
                    const QString revised = reviseDocument(markdown);
                    StandinSkill parsed;
                    readHeader(revised, &parsed);
                    Json reply = Json::object();
                    reply["dryRun"] = true;
                    reply["skillMd"] = json::toStd(revised);
                    reply["skill"] = WorkspaceStore::skillJson(parsed);
                    return replyJson(out, 200, reply);
                }
                StandinSkill parsed;
                parsed.instruction = markdown;
                // Text that opens with dashes counts as a finished document and must have a valid
                // header. Anything else is taken as a description, from which a document is made.
                const bool isDocument = markdown.trimmed().startsWith(QLatin1String("---"));
                if (isDocument && !readHeader(markdown, &parsed))
                    return replyError(out, 400, QStringLiteral("The document needs a header with a name"));
                if (!isDocument)
                    parsed = skillFromDescription(markdown);
                // Set only now, because skillFromDescription returns a whole new skill, which
                // would wipe an earlier value.
                parsed.projectId = projectId;
                auto& store = WorkspaceStore::of(s);
                StandinSkill* existing = store.findSkill(parsed.name, parsed.projectId);
                if (existing && existing->builtin)
                    return replyError(out, 409, QStringLiteral("A built-in skill has that name"));
                int status = 200;
                // Replaces a skill only within the same scope. If the lookup gives a skill without
                // a project while the request names project p1, a second skill of that name is
                // added for p1 and the first one stays.
                if (existing && existing->projectId == parsed.projectId) {
                    // The request carries only the document, so the files are carried over before
                    // the overwrite; otherwise saving the text would drop them.
                    parsed.files = existing->files;
                    *existing = parsed;
                } else {
                    store.skills.push_back(parsed);
                    // push_back can move the vector's elements and invalidate older pointers into
                    // it, so the reply below needs a fresh one.
                    existing = &store.skills.back();
                    status = 201;
                }
                Json reply = Json::object();
                reply["skillName"] = json::toStd(existing->name);
                reply["skill"] = WorkspaceStore::skillJson(*existing);
                replyJson(out, status, reply);
            }));

    s.route("PUT", skills + "/{name}",
            withBody([&s](const HttpRequest&, const Json& body, const Params& p, HttpResponder* out) {
                StandinSkill* skill =
                    WorkspaceStore::of(s).findSkill(p.at("name"), textOf(body, "projectId"));
                if (!skill)
                    return replyError(out, 404, QStringLiteral("Skill not found"));
                if (skill->builtin)
                    return replyError(out, 403, QStringLiteral("Built-in skills cannot be changed"));
                // Works on a copy so that a rejected document leaves the stored skill as it was.
                // The copy also keeps what the document does not set, such as files and projectId.
                // A missing markdown member reads as empty text, which has no header and gets the
                // 400.
                StandinSkill changed = *skill;
                changed.instruction = textOf(body, "markdown");
                if (!readHeader(changed.instruction, &changed))
                    return replyError(out, 400, QStringLiteral("The document needs a header with a name"));
                // A different name in the header is dropped, so the skill stays reachable under
                // the same path.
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
                // Compares addresses, not names, so a skill of the same name in another project
                // stays. After this line the skill pointer no longer leads to the found entry and
                // must not be read.
                std::erase_if(store.skills, [&](const StandinSkill& x) { return &x == skill; });
                replyJson(out, 200, Json{{"deleted", true}});
            }));
}
} // namespace

KS_STANDIN_MODULE(skills, install)
} // namespace KS_STANDIN_UNIT

} // namespace ks::inline standin
