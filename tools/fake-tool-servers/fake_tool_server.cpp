/*
 * Answers JSON-RPC tool calls over loopback HTTP, where a request arrives as a POST and its answer
 * leaves on a separate event stream. handle() offers a request to extraRoute first, then opens a
 * stream for GET /sse or takes a POST to /message; answer() later writes to the stream with the
 * same session number. makeSpeechServer() and makeSandbox() both fill tools, onCall and
 * extraRoute, so the later call replaces the earlier one's behaviour, while m_files is shared and
 * keeps its contents. Replies and fallback fetches finish from the event loop, so the code holds
 * responders through QPointer and checks them before writing.
 */
#include "fake_tool_server.h"

#include "shared/clock.h"

#include <QDataStream>
#include <QHostAddress>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

namespace ks::inline tools {

FakeToolServer::FakeToolServer(QObject* parent) : QObject(parent) {
    m_server.setHandler([this](const HttpRequest& r, HttpResponder* out) { handle(r, out); });
    // Read, changed and written back, so that the other limits keep the server's own values.
    LocalHttpServer::Limits limits = m_server.limits();
    // An event stream is idle for as long as the client waits for its reply.
    limits.writeIdleTimeoutMs = 0;
    m_server.setLimits(limits);
    // A tool server is another program: its connections' deadlines keep real time, clear of the
    // application's clock that a test advances.
    m_server.setClock(&SystemClock::machineTime());
}

// The abort runs in the destructor's body, while m_streams, heldPosts and m_files still exist;
// members are destroyed only afterwards.
FakeToolServer::~FakeToolServer() {
    m_server.abortAll();
}

bool FakeToolServer::listen(quint16 port) {
    return m_server.listen(QHostAddress::LocalHost, port);
}

// Reads the port at the moment of the call, so after listen(0) the address is known only once
// listening has begun.
QUrl FakeToolServer::baseUrl() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port()));
}

QUrl FakeToolServer::sseUrl() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1/sse").arg(port()));
}

void FakeToolServer::handle(const HttpRequest& request, HttpResponder* responder) {
    // Asked before the built-in paths, so a route may also take over /sse or /message. True means
    // the route has taken charge of the responder, even if it answers later.
    if (extraRoute && extraRoute(request, responder))
        return;
    const QString path = request.path();
    if (request.method == "GET" && path == QLatin1String("/sse")) {
        ++streamsOpened;
        const int session = m_nextSession++;
        // Entries stay in the hash after a stream ends; the QPointer turns null once the responder
        // is destroyed, and answer() then has nothing to write to.
        m_streams.insert(session, responder);
        responder->beginStream(200, {{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-cache"}});
        // Session 3 is told "/message?sessionId=3"; the number coming back in that query is what
        // links a POST to its stream.
        const QByteArray endpoint = "/message?sessionId=" + QByteArray::number(session);
        // A list that is set but empty sends no opening at all; only an unset one falls back to
        // the default frame.
        const QList<QByteArray> pieces =
            openPieces.value_or(QList<QByteArray>{"event: endpoint\ndata: {endpoint}\n\n"});
        // Each piece is copied because replace() edits in place, and the script must keep its
        // placeholder for the next session. A placeholder split over two pieces is not replaced.
        for (QByteArray piece : pieces)
            responder->write(piece.replace("{endpoint}", endpoint));
        if (endAfterOpen)
            responder->end();
        return;
    }
    if (request.method == "POST" && path == QLatin1String("/message")) {
        // Recorded before anything is checked, so a malformed body shows up in posts too.
        posts << request;
        // A missing or non-numeric id becomes 0. Sessions start at 1, so answer() finds no stream
        // for it and drops the request.
        const int session = request.queryValue(QStringLiteral("sessionId")).toInt();
        if (holdPosts)
            heldPosts << responder;
        else
            responder->respond(202, "Accepted");
        Json body;
        try {
            // A body that is not JSON has already been accepted or held by now; it only gets no
            // frame on the stream.
            body = json::parse(request.body);
        } catch (const std::exception&) {
            return;
        }
        // After the POST's own answer, as a real server does.
        QTimer::singleShot(0, this, [this, session, body] { answer(session, body); });
        return;
    }
    responder->respondText(404, QStringLiteral("not found"));
}

void FakeToolServer::answer(int session, const Json& request) {
    // This runs a turn of the event loop after the POST, so the stream may be gone. An unknown
    // session gives a null pointer as well.
    QPointer<HttpResponder> stream = m_streams.value(session);
    if (!stream || silent)
        return;
    // The id keeps its JSON form: 7 becomes 7, a string keeps its quotes, a missing id becomes
    // null. A scripted piece therefore writes {id} without quotes of its own.
    const QByteArray id = json::dump(request.value("id", Json()));
    // A script replaces the whole reply: the method is not looked at and onCall does not run, so
    // the call leaves no file in m_files.
    if (replyPieces) {
        for (QByteArray piece : *replyPieces)
            stream->write(piece.replace("{id}", id));
        if (endAfterReply)
            stream->end();
        return;
    }
    Json reply = Json::object();
    reply["jsonrpc"] = "2.0";
    reply["id"] = request.value("id", Json());
    const std::string method = request.value("method", std::string());
    const Json params = request.value("params", Json::object());
    if (method == "tools/list") {
        reply["result"] = Json{{"tools", tools}};
    } else if (method == "tools/call") {
        const QString tool = json::toQString(params.value("name", std::string()));
        const Json arguments = params.value("arguments", Json::object());
        try {
            // The right side is evaluated before reply["result"] is created, so a thrown CallError
            // leaves no empty "result" next to the "error". Without a handler the result is an
            // empty object.
            reply["result"] = onCall ? onCall(tool, arguments) : Json::object();
        } catch (const CallError& e) {
            reply["error"] = Json{{"code", -32000}, {"message", json::toStd(e.message)}};
        }
    } else {
        // A missing method reads as an empty string and ends here too.
        reply["error"] = Json{{"code", -32601}, {"message", "Method not found"}};
    }
    // The blank line ends the event. JSON writes a newline inside a string as an escape, so a text
    // of several lines does not break the frame.
    stream->write("event: message\ndata: " + json::dump(reply) + "\n\n");
}

// Builds a 44-byte header followed by 2000 samples, 2044 bytes in all. 8-bit WAV samples are
// unsigned, so silence is the midpoint 0x80 and not 0.
QByteArray FakeToolServer::wav() {
    // 0.25 s of silence, 8 kHz, 8-bit mono.
    const QByteArray samples(2000, char(0x80));
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    // QDataStream writes big-endian by default, while RIFF sizes and fields are little-endian.
    s.setByteOrder(QDataStream::LittleEndian);
    s.writeRawData("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data chunk's header make 36, plus 2000 gives 2036.
    s << quint32(36 + samples.size());
    s.writeRawData("WAVEfmt ", 8);
    // In order: chunk length, PCM, one channel, samples per second, bytes per second, bytes per
    // sample frame, bits per sample. The rates are equal because a frame is one byte.
    s << quint32(16) << quint16(1) << quint16(1) << quint32(8000) << quint32(8000) << quint16(1)
      << quint16(8);
    s.writeRawData("data", 4);
    s << quint32(samples.size());
    s.writeRawData(samples.constData(), int(samples.size()));
    return out;
}

namespace {
// The explicit array keeps a single item in a list: "a" gives {"content": [{"type": "text",
// "text": "a"}]}.
Json textResult(const QString& text) {
    return Json{{"content", Json::array({Json{{"type", "text"}, {"text", json::toStd(text)}}})}};
}
} // namespace

void FakeToolServer::makeSpeechServer() {
    tools = Json::array({
        Json{{"name", "list_languages"},
             {"description", "Languages offered"},
             {"inputSchema", {{"type", "object"}}}},
        Json{{"name", "list_speakers"},
             {"description", "Speakers of a language"},
             {"inputSchema", {{"type", "object"}, {"properties", {{"language", {{"type", "string"}}}}}}}},
        Json{{"name", "text_to_speech"},
             {"description", "Speaks a text; answers the URL of a WAV file"},
             {"inputSchema",
              {{"type", "object"},
               {"properties",
                {{"text", {{"type", "string"}}},
                 {"language", {{"type", "string"}}},
                 {"speaker", {{"type", "string"}}},
                 {"speed", {{"type", "string"}, {"enum", Json::array({"slow", "normal", "fast"})}}},
                 {"pitch", {{"type", "string"}, {"description", "e.g. +2st"}}},
                 {"format", {{"type", "string"}}}}},
               {"required", Json::array({"text"})}}}},
    });
    onCall = [this](const QString& tool, const Json& arguments) -> Json {
        if (tool == QLatin1String("list_languages"))
            return textResult(QStringLiteral("English\nFrench\nGerman\n"));
        if (tool == QLatin1String("list_speakers")) {
            const QString language = json::toQString(arguments.value("language", std::string()));
            // A client's parser meets an empty entry between two commas here, and a lower-case
            // label in the French list.
            if (language == QLatin1String("English"))
                return textResult(QStringLiteral("Speakers: Ana Florence, , Craig Gutsy, Daisy Studious"));
            if (language == QLatin1String("French"))
                return textResult(QStringLiteral("speakers: Camille, Louis"));
            // An unknown language is an ordinary text result, not an error.
            return textResult(QStringLiteral("No speakers for ") + language);
        }
        if (tool == QLatin1String("text_to_speech")) {
            // Names follow the number of files held: clip-1.wav, then clip-2.wav. They stay unique
            // because nothing is removed from m_files. The call's arguments do not affect the
            // clip.
            const QString name = QStringLiteral("clip-%1.wav").arg(m_files.size() + 1);
            m_files.insert(name, wav());
            return textResult(QStringLiteral("Saved audio: ") + baseUrl().toString() +
                              QStringLiteral("/audio/") + name + QStringLiteral(" (0.25 s)"));
        }
        throw CallError{QStringLiteral("Unknown tool: ") + tool};
    };
    extraRoute = [this](const HttpRequest& r, HttpResponder* out) {
        if (r.method != "GET" || !r.path().startsWith(QLatin1String("/audio/")))
            return false;
        // Drops the seven characters of "/audio/", so "/audio/clip-1.wav" looks up "clip-1.wav".
        const QString name = r.path().mid(7);
        if (!m_files.contains(name)) {
            out->respondText(404, QStringLiteral("no such clip"));
            return true;
        }
        out->respond(200, m_files.value(name), {{"Content-Type", "audio/wav"}});
        return true;
    };
}

void FakeToolServer::makeSandbox() {
    const auto tool = [](const char* name, const char* description) {
        return Json{{"name", name}, {"description", description}, {"inputSchema", {{"type", "object"}}}};
    };
    tools = Json::array({tool("execute_command", "Runs a shell command"),
                         tool("install_package", "Installs a package"), tool("read_file", "Reads a file"),
                         tool("write_file", "Writes a file"), tool("list_directory", "Lists a folder"),
                         tool("system_info", "Describes the sandbox"),
                         tool("process_status", "Lists processes")});
    onCall = [this](const QString& name, const Json& arguments) -> Json {
        const auto arg = [&arguments](const char* key) {
            return json::toQString(arguments.value(key, std::string()));
        };
        if (name == QLatin1String("system_info"))
            return textResult(
                QStringLiteral("os: Debian GNU/Linux 12\ncpus: 4\nmemory: 8 GiB\npython: 3.11"));
        if (name == QLatin1String("install_package"))
            return textResult(QStringLiteral("Installed ") + arg("package_name"));
        if (name == QLatin1String("execute_command")) {
            const QString command = arg("command");
            if (command.startsWith(QLatin1String("cowsay ")))
                return textResult(
                    QStringLiteral(
                        " _______\n< %1 >\n -------\n        \\   ^__^\n         \\  (oo)\\_______")
                        .arg(command.mid(7)));
            // No command is run; the text is fixed, and the command is echoed in a member beside
            // "content".
            return Json{{"content", Json::array({Json{{"type", "text"}, {"text", "exit code 0"}}})},
                        {"command", json::toStd(command)}};
        }
        if (name == QLatin1String("write_file")) {
            // The key is the path exactly as given, and writing it again replaces the content. The
            // /files/ route finds only paths that begin with the folder it prepends.
            m_files.insert(arg("path"), arg("content").toUtf8());
            return textResult(
                QStringLiteral("Wrote %1 bytes to %2").arg(arg("content").toUtf8().size()).arg(arg("path")));
        }
        if (name == QLatin1String("read_file")) {
            if (!m_files.contains(arg("path")))
                throw CallError{QStringLiteral("No such file: ") + arg("path")};
            return textResult(QString::fromUtf8(m_files.value(arg("path"))));
        }
        if (name == QLatin1String("list_directory")) {
            QStringList names = m_files.keys();
            // QHash has no fixed order; sorting makes the listing repeatable. It names every held
            // file, whatever folder was asked for.
            names.sort();
            return textResult(names.join(QLatin1Char('\n')));
        }
        if (name == QLatin1String("process_status"))
            return textResult(QStringLiteral("PID CMD\n1 sandbox-server"));
        throw CallError{QStringLiteral("Unknown tool: ") + name};
    };
    extraRoute = [this](const HttpRequest& r, HttpResponder* out) {
        if (r.method == "GET" && r.path() == QLatin1String("/health")) {
            out->respondJson(200, "{\"status\":\"ok\"}");
            return true;
        }
        if (r.method == "GET" && r.path().startsWith(QLatin1String("/files/"))) {
            const QString path = QStringLiteral("/kestrova-files/") + r.path().mid(7);
            // A file held here wins over the fallback, which is asked only when its URL is set.
            if (!m_files.contains(path) && filesFallback.isValid()) {
                fetchFallback(QString::fromUtf8(r.target.mid(7)), out);
                // Nothing has been sent yet, but false would make handle() answer 404 before the
                // fetch ends.
                return true;
            }
            if (!m_files.contains(path)) {
                out->respondText(404, QStringLiteral("not found"));
                return true;
            }
            out->respond(200, m_files.value(path), {{"Content-Type", "application/octet-stream"}});
            return true;
        }
        return false;
    };
}

void FakeToolServer::fetchFallback(const QString& rest, HttpResponder* out) {
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QNetworkReply* reply =
        m_network->get(QNetworkRequest(QUrl(filesFallback.toString() + QStringLiteral("/files/") + rest)));
    QPointer<HttpResponder> responder(out);
    // With this as context, the connection goes away with the server. The reply is released before
    // the responder is checked, so a client that hung up does not leave it behind.
    connect(reply, &QNetworkReply::finished, this, [reply, responder] {
        reply->deleteLater();
        if (!responder)
            return;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Zero means no HTTP answer came, such as a refused connection. An answer like 404 has a
        // status and is passed on with its body.
        if (status == 0) {
            responder->respondText(502, QStringLiteral("files unavailable"));
            return;
        }
        responder->respond(
            status, reply->readAll(),
            {{"Content-Type", reply->header(QNetworkRequest::ContentTypeHeader).toByteArray()}});
    });
}

} // namespace ks::inline tools
