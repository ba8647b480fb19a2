// Sandbox output and demo pictures:
//   GET /files/{*path}                  a sandbox file, as the local sandbox container serves it
//   GET /api/v1/chat/files/{*path}      the same file through the backend (bearer token needed)
//   GET /static/demo/{name}             web pictures of the demo replies ("photo-<n>.png")
#include "backend_standin.h"
#include "routes/reply_demos.h"
#include "shared/json.h"

#include <QBuffer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRegularExpression>

namespace ks::inline standin {

namespace {
using Params = BackendStandin::Params;

// Stands between the search record and the answer in the stored form of webSearch. Its line breaks
// are part of it, so a reader that splits on it must match them too.
const QString kSeparator = QStringLiteral("\n<<<CONTENT_SEPARATOR>>>\n");

// A single blank page of 300 by 144 points with no content stream, enough to have a body for the
// PDF entry.
QByteArray pdfBytes() {
    return QByteArrayLiteral("%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
                             "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
                             "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 300 144]>>endobj\n"
                             "trailer<</Root 1 0 R>>\n%%EOF\n");
}

// Runs once per store: the flag keeps a repeated call from overwriting files that were changed or
// added since. The keys are the part of the path after "/files/", without a leading slash, because
// serveFile looks up exactly what the route captured. The demo replies below name these paths, so
// renaming a key means changing their texts as well.
void seed(SandboxFileStore& store) {
    if (store.seeded)
        return;
    store.seeded = true;
    store.files[QStringLiteral("out/report.pdf")] = {pdfBytes(), "application/pdf"};
    store.files[QStringLiteral("out/data.csv")] = {"month,sales\nJan,120\nFeb,135\nMar,160\n", "text/csv"};
    store.files[QStringLiteral("out/analysis.py")] = {
        "import csv\n\nwith open('data.csv') as f:\n    rows = list(csv.DictReader(f))\nprint(len(rows))\n",
        "text/x-python"};
    // The three chart seeds differ, so each picture has its own colours and can be told apart when
    // shown together.
    store.files[QStringLiteral("charts/sales.png")] = {ReplyDemos::demoPng(1, 640, 420), "image/png"};
    store.files[QStringLiteral("charts/growth.png")] = {ReplyDemos::demoPng(2, 640, 420), "image/png"};
    store.files[QStringLiteral("charts/share.png")] = {ReplyDemos::demoPng(3, 640, 420), "image/png"};
    store.files[QStringLiteral("plot.png")] = {ReplyDemos::demoPng(4, 900, 500), "image/png"};
}

// Shared by both file routes, so they return the same bytes and content type. The path is only a
// key into the in-memory map: it must match exactly, and no file is read from disk.
void serveFile(BackendStandin* standin, const QString& path, HttpResponder* out) {
    auto& store = standin->store<SandboxFileStore>();
    const auto it = store.files.find(path);
    if (it == store.files.end()) {
        out->respondJson(404, R"({"error":"no such sandbox file"})");
        return;
    }
    out->respond(200, it->second.body, {{"Content-Type", it->second.contentType}});
}

// Stream lines of a text: words one by one (the line format drops line breaks), each after the
// first with its leading space.
QStringList words(const QString& text) {
    QStringList lines;
    // Runs of spaces and line breaks count as one gap, and empty parts are dropped:
    // "charts:\n\nSales grew" becomes "charts:", " Sales" and " grew". Joining the lines gives the
    // text on a single line, so the paragraphs survive only in a reply's stored text.
    const QStringList parts = text.split(QRegularExpression(QStringLiteral("[ \\n]+")), Qt::SkipEmptyParts);
    for (int i = 0; i < parts.size(); ++i)
        lines.append(i == 0 ? parts[i] : QLatin1Char(' ') + parts[i]);
    return lines;
}

// uiBlock and planProposal put this text both in the stream and in the stored reply, so the two
// carry the same JSON.
QString compact(const Json& value) {
    return QString::fromUtf8(json::dump(value));
}

// The picture addresses depend on the server's base address, so they are filled in after the fixed
// layout has been parsed. The streamed lines and the stored text both hold the intro followed by
// the block.
DemoReply uiBlock(const QString& base) {
    const QString intro =
        QStringLiteral("Let's plan your weekend trip. Pick what you like and I'll suggest a route.");
    Json photos = Json::array();
    for (int i = 1; i <= 3; ++i)
        photos.push_back({{"url", json::toStd(base + QStringLiteral("/static/demo/photo-%1.png").arg(i))},
                          {"caption", json::toStd(QStringLiteral("Spot %1").arg(i))}});
    // The raw string needs its json delimiter because the text contains a parenthesis followed by
    // a quote, in "Budget (EUR)", which would end a plain raw string early. The placeholders
    // {interests} and {budget} in the button's action repeat the ids of the chip group and the
    // slider, so rename them together.
    Json block = Json::parse(R"json({"__type":"ks_ui","widget":"column","gap":10,"children":[
        {"widget":"text","content":"Weekend trip planner","style":"headline","bold":true},
        {"widget":"row","gap":6,"wrap":true,"children":[
            {"widget":"badge","label":"2 days","color":"info"},
            {"widget":"badge","label":"Budget friendly","color":"success"},
            {"widget":"badge","label":"Rain likely","color":"warning"}]},
        {"widget":"card","title":"Where","padding":12,"children":[
            {"widget":"text","content":"Lakeside towns within two hours by train.","style":"caption"}]},
        {"widget":"divider"},
        {"widget":"chip_group","id":"interests","label":"Interests","question":"What do you enjoy?",
         "options":["Hiking","Food","Museums","Beaches"],"multiSelect":true},
        {"widget":"slider","id":"budget","label":"Budget (EUR)","min":100,"max":1000,"value":400,"step":50},
        {"widget":"spacer","height":4},
        {"widget":"image","caption":"Featured spot","height":160,"fit":"cover"},
        {"widget":"image_grid","tileSize":120,"aspect":1.3,"gap":6},
        {"widget":"button_row","gap":8,"children":[
            {"widget":"button","label":"Plan it","variant":"primary",
             "action":"send_template:Plan a weekend trip for {interests} with a budget of {budget} EUR."},
            {"widget":"button","label":"Surprise me","variant":"secondary","action":"send:Surprise me with a trip idea."},
            {"widget":"button","label":"Not now","variant":"text","action":"dismiss"}]}]})json");
    // These are positions among the top-level children, counted from 0: 7 is the image and 8 the
    // image grid. Adding or removing a widget before them shifts both numbers, and the addresses
    // would then land on the wrong widgets.
    block["children"][7]["url"] = json::toStd(base + QStringLiteral("/static/demo/photo-4.png"));
    block["children"][8]["images"] = photos;
    DemoReply reply;
    reply.lines = QStringList{QStringLiteral("[STATUS] Thinking")} + words(intro);
    reply.lines.append(compact(block));
    reply.stored = intro + QLatin1Char('\n') + compact(block);
    return reply;
}

// The introductory sentence is only streamed; the stored reply is the record alone.
DemoReply planProposal() {
    const Json plan = {{"__type", "plan_execution_proposal"},
                       {"planId", "plan-42"},
                       {"projectId", "proj-demo"},
                       {"title", "Launch the spring newsletter"},
                       {"status", "active"},
                       {"updatedAtFormatted", "Updated 2 hours ago"}};
    DemoReply reply;
    reply.lines = QStringList{QStringLiteral("[STATUS] Thinking")} +
                  words(QStringLiteral("I drafted a plan for the newsletter."));
    reply.lines.append(compact(plan));
    reply.stored = compact(plan);
    return reply;
}

// The record takes two forms: the stream carries it without "__type", between the status line and
// the answer, while the stored reply keeps the type and puts the separator before the answer.
DemoReply webSearch() {
    Json record = {{"__type", "web_search"},
                   {"summary", "Qt 6 releases come about every six months【Source 1】, and long-term support "
                               "releases get three years of fixes【Source 2】."},
                   {"sources", Json::array()}};
    record["sources"].push_back(
        {{"title", "Qt release plan"},
         {"url", "https://example.com/qt/releases"},
         {"snippet", "The release plan lists the dates of the coming feature releases."}});
    record["sources"].push_back({{"title", "Long-term support explained"},
                                 {"url", "https://example.org/lts"},
                                 {"snippet", "What an LTS release is, how long it is maintained and who gets "
                                             "the patch releases after the first year."}});
    // A source with only a title, to exercise the display of an entry that has no address or
    // snippet. The summary doesn't cite it.
    record["sources"].push_back({{"title", "Release notes archive"}, {"url", ""}, {"snippet", ""}});
    const QString answer = QStringLiteral(
        "Qt ships a **feature release** roughly twice a year, and every few releases one is an LTS release "
        "with longer support.");
    // Works on a copy, since the stored reply further down still needs the type in record.
    Json event = record;
    event.erase("__type");
    DemoReply reply;
    reply.lines = QStringList{QStringLiteral("[STATUS] Searching the web"), compact(event)} + words(answer);
    reply.stored = compact(record) + kSeparator + answer;
    return reply;
}

// The sandbox charts are given as paths without a host, while the web picture gets the full base
// address through %1. Each picture's alt text is one word, so words() keeps its whole markup in
// one stream line.
DemoReply images(const QString& base) {
    const QString text =
        QStringLiteral("Here are the charts from the analysis:\n\n"
                       "![Sales](/files/charts/sales.png)\n"
                       "![Growth](/files/charts/growth.png)\n"
                       "![Share](/files/charts/share.png)\n\n"
                       "And a picture from the web, ![Lake](%1/static/demo/photo-2.png) for comparison.")
            .arg(base);
    return {QStringList{QStringLiteral("[STATUS] Running code")} + words(text), text};
}

// The alt text has a space, so the picture's markup is split over two stream lines, "![Quarter"
// and "plot]" with the path, and is complete only once both have arrived. The percent sign stays
// literal because arg() isn't called on this text.
DemoReply chart() {
    const QString text = QStringLiteral("The plot of the last quarter:\n\n"
                                        "![Quarter plot](/kestrova-files/plot.png)\n\n"
                                        "Sales grew by **12 %** over the quarter.");
    return {QStringList{QStringLiteral("[STATUS] Running code")} + words(text), text};
}

// Asked to think something through, the agent streams its reasoning before its answer: a long
// paragraph, as models reason, then the answer.
DemoReply reasoning() {
    const QString thinking = QStringLiteral(
        "The user wants to know whether to cache the layout or the glyphs. Caching the layout keeps "
        "every line of a paragraph, which costs memory for each paragraph the transcript holds, but "
        "a paragraph that grows at its end lays out only its last line again. Caching the glyphs "
        "keeps the shaped text of each line: painting is cheap, yet any change to a line shapes it "
        "anew. A streamed reply changes only its end, so both caches hold for everything above it. "
        "The real cost is the last line: it is laid out and painted on every token. So the answer is "
        "to keep both, and to make sure a token touches nothing but the end of the last line. Let me "
        "also check the memory: a few hundred bytes a line, for ten thousand lines, is a few "
        "megabytes, which is fine.");
    const QString text = QStringLiteral(
        "Keep both caches. A streamed reply changes only its end, so the layout and the glyphs of "
        "everything above the last line stay as they are; each token then lays out and paints the "
        "end of one line. For ten thousand lines that costs a few megabytes.");
    // Each word of the reasoning becomes its own line with the prefix repeated. Words after the
    // first bring their own leading space, so "[THINKING]  user" has two: one ends the prefix and
    // the other belongs to the text. The stored reply holds only the answer.
    QStringList lines{QStringLiteral("[STATUS] Thinking")};
    for (const QString& word : words(thinking))
        lines.append(QStringLiteral("[THINKING] ") + word);
    return {lines + words(text), text};
}

// The paths are bare text, not links, and contain no spaces, so each arrives whole in one stream
// line. Without "/files/" they are the out/ keys set in seed.
DemoReply sandboxFiles() {
    const QString text = QStringLiteral("I saved the results in the sandbox:\n\n"
                                        "- The report: /files/out/report.pdf\n"
                                        "- The raw data: /files/out/data.csv\n"
                                        "- The script: /files/out/analysis.py\n\n"
                                        "Save them with the buttons below.");
    return {QStringList{QStringLiteral("[STATUS] Running code")} + words(text), text};
}

void install(BackendStandin& s) {
    BackendStandin* standin = &s;
    seed(s.store<SandboxFileStore>());
    // The starred parameter takes the rest of the path including slashes, as needed for keys such
    // as "out/report.pdf". No token is asked for here, unlike the chat route below.
    s.route("GET", QStringLiteral("/files/{*path}"),
            [standin](const HttpRequest&, const Params& p, HttpResponder* out) {
                serveFile(standin, p.at(QStringLiteral("path")), out);
            });
    s.route("GET", QStringLiteral("/api/v1/chat/files/{*path}"),
            [standin](const HttpRequest& request, const Params& p, HttpResponder* out) {
                const QByteArray auth = request.header("Authorization");
                // "Bearer " is seven characters long, so the size test turns away a header with
                // the scheme but no token. "Bearer x" passes: the token's value isn't compared
                // with anything.
                if (!auth.startsWith("Bearer ") || auth.size() <= 7) {
                    out->respondJson(401, R"({"error":"unauthorized"})");
                    return;
                }
                serveFile(standin, p.at(QStringLiteral("path")), out);
            });
    s.route("GET", QStringLiteral("/static/demo/{name}"),
            [](const HttpRequest&, const Params& p, HttpResponder* out) {
                // Exactly one digit is accepted, so photo-0.png to photo-9.png exist and
                // photo-12.png gives 404. The expression is static, so it is built once and reused
                // by later requests.
                static const QRegularExpression name(QStringLiteral("^photo-([0-9])\\.png$"));
                const QRegularExpressionMatch m = name.match(p.at(QStringLiteral("name")));
                if (!m.hasMatch()) {
                    out->respondJson(404, R"({"error":"no such picture"})");
                    return;
                }
                // Pictures are drawn on request rather than stored. The digit is added to 10, so
                // photo-4.png uses seed 14.
                out->respond(200, ReplyDemos::demoPng(10 + m.captured(1).toInt(), 800, 520),
                             {{"Content-Type", "image/png"}, {"Cache-Control", "max-age=3600"}});
            });
}
} // namespace

namespace ReplyDemos {

// The same arguments draw the same picture, so nothing has to be kept on disk. Colours and bar
// heights both depend only on seed % 6, so seeds six apart look alike: photo-0.png and
// photo-6.png, with seeds 10 and 16, are the same. The seed must not be negative, since the
// remainder is used as an array index.
QByteArray demoPng(int seed, int width, int height) {
    static const QColor palette[] = {QColor(0x1A, 0x70, 0xAA), QColor(0x2E, 0x9E, 0x6B),
                                     QColor(0xE0, 0x8A, 0x1E), QColor(0x8E, 0x44, 0xAD),
                                     QColor(0xC0, 0x39, 0x2B), QColor(0x16, 0xA0, 0x85)};
    // The remainder must match the number of palette entries. The offset of 2 makes the two
    // colours differ for every seed: seed 5 takes entries 5 and 1.
    const QColor a = palette[seed % 6];
    const QColor b = palette[(seed + 2) % 6];
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, width, height);
    sky.setColorAt(0, a.lighter(150));
    sky.setColorAt(1, b.lighter(120));
    p.fillRect(image.rect(), sky);
    // A few bars or hills, so pictures tell apart at a glance.
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 6; ++i) {
        // The remainder runs from 0 to 5, so a bar is 20 to 70 percent of the height. As i * 3
        // adds either 0 or 3 modulo 6, neighbouring bars alternate between two heights: seed 1
        // gives 30 and 60 percent.
        const int h = int(height * (0.2 + 0.1 * ((seed * 7 + i * 3) % 6)));
        p.setBrush(QColor(255, 255, 255, 90 + 20 * (i % 3)));
        // Positions are fractions of the picture, so the layout holds at other sizes. The last bar
        // starts at 78 percent of the width and ends at 88, and the bars stand 8 percent above the
        // lower edge.
        p.drawRoundedRect(QRectF(width * (0.08 + i * 0.14), height - h - height * 0.08, width * 0.1, h), 6,
                          6);
    }
    p.setBrush(QColor(255, 255, 255, 200));
    p.drawEllipse(QPointF(width * 0.82, height * 0.2), height * 0.08, height * 0.08);
    // Painting has to be finished before the image is encoded below.
    p.end();
    QByteArray png;
    // The buffer writes straight into png, which must outlive it, and it has to be opened for
    // writing before save() can use it.
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// The first phrase found anywhere in the message wins, so the order of the tests decides when
// several occur: "Show the chart images" gives the images reply, as "images" is tested before
// "chart". The phrases must be written in lower case, because they are compared with the lowered
// message.
std::optional<DemoReply> forMessage(const QString& message, const QString& baseUrl) {
    const QString m = message.toLower();
    if (m.contains(QLatin1String("ui block")))
        return uiBlock(baseUrl);
    if (m.contains(QLatin1String("plan proposal")))
        return planProposal();
    if (m.contains(QLatin1String("web search")))
        return webSearch();
    if (m.contains(QLatin1String("sandbox files")))
        return sandboxFiles();
    if (m.contains(QLatin1String("images")))
        return images(baseUrl);
    if (m.contains(QLatin1String("chart")))
        return chart();
    if (m.contains(QLatin1String("think it through")))
        return reasoning();
    // Receives the message as it was typed, not the lowered copy, and its result also stands for
    // messages that match none of the phrases.
    return markdownDemo(message);
}

} // namespace ReplyDemos

KS_STANDIN_MODULE(reply_demos, install)

} // namespace ks::inline standin
