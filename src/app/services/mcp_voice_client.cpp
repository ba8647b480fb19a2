/*
 * Turns text-to-speech tasks into JSON-RPC calls on a tool server and extracts names, schemas,
 * lists and URLs from the replies. Everything goes through one private request method, on which
 * the tool call and the tool listing are built; the static helpers then read the plain text that
 * tools answer with. Servers differ in what they send, so the shape of a value is checked before
 * it is used. Nothing is cached: detecting the tool and reading its schema each fetch the tool
 * list anew.
 */
#include "services/mcp_voice_client.h"

#include "services/mcp_sse_call.h"

#include <QRegularExpression>

namespace ks::inline services {

QCoro::Task<Json> McpVoiceClient::rpc(QString method, Json params) const {
    McpSseCall::Limits limits;
    limits.replyMs = kReplyTimeoutMs;
    // Built before the method name is moved into the call below. For "tools/list" it reads: MCP
    // "tools/list" timed out. The connect limit keeps its default, so the same message can also
    // appear after that shorter wait.
    limits.timeoutMessage = QStringLiteral("MCP \"") + method + QStringLiteral("\" timed out");
    const QUrl url(m_sseUrl);
    auto call = McpSseCall::run(url, std::move(method), std::move(params), std::move(limits));
    co_return co_await std::move(call);
}

// Hands back the result object as it came; callers get at its text through textOf.
QCoro::Task<Json> McpVoiceClient::callTool(QString name, Json arguments) const {
    Json params = Json::object();
    params["name"] = json::toStd(name);
    params["arguments"] = std::move(arguments);
    auto call = rpc(QStringLiteral("tools/call"), std::move(params));
    co_return co_await std::move(call);
}

QCoro::Task<Json> McpVoiceClient::listTools() const {
    auto call = rpc(QStringLiteral("tools/list"), Json::object());
    const Json result = co_await std::move(call);
    const Json tools = result.value("tools", Json());
    // A missing or null "tools" counts as a server without tools, while any other value that is
    // not an array is an error.
    if (tools.is_null())
        co_return Json::array();
    if (!tools.is_array())
        throw FormatException(QStringLiteral("\"tools\" is not a list"));
    co_return tools;
}

// Keeps the server's order, on which detectTtsTool relies. Entries that are not objects or have no
// name are skipped: [{"name":"a"}, {"name":null}, 5] gives just "a".
QCoro::Task<QStringList> McpVoiceClient::listToolNames() const {
    const Json tools = co_await listTools();
    QStringList names;
    for (const Json& tool : tools) {
        if (!tool.is_object())
            continue;
        const Json name = tool.value("name", Json());
        const QString text = name.is_null() ? QString() : json::textForm(name);
        if (!text.isEmpty())
            names << text;
    }
    co_return names;
}

// "speak" has to be the whole name, whereas "speech" and "tts" may stand anywhere in it. So
// "Speak" and "my_tts_v2" match, but "list_speakers" does not.
bool McpVoiceClient::looksLikeTtsTool(const QString& name) {
    const QString lower = name.toLower();
    return lower == QLatin1String("speak") || lower == QLatin1String("text_to_speech") ||
           lower.contains(QLatin1String("speech")) || lower.contains(QLatin1String("tts"));
}

// The first match in the server's order wins; the caller gets no value when none matches.
QCoro::Task<std::optional<QString>> McpVoiceClient::detectTtsTool() const {
    const QStringList names = co_await listToolNames();
    for (const QString& name : names) {
        if (looksLikeTtsTool(name))
            co_return name;
    }
    co_return std::nullopt;
}

QCoro::Task<Json> McpVoiceClient::speakSchemaProps() const {
    const Json tools = co_await listTools();
    for (const Json& tool : tools) {
        if (!tool.is_object())
            continue;
        const Json name = tool.value("name", Json());
        // A missing name becomes empty text, which never matches. A matching tool without an
        // object of properties does not end the search; the next one is tried.
        if (!looksLikeTtsTool(name.is_null() ? QString() : json::textForm(name)))
            continue;
        const Json schema = tool.value("inputSchema", Json());
        if (schema.is_object() && schema.contains("properties") && schema["properties"].is_object())
            co_return schema["properties"];
    }
    co_return Json::object();
}

// Awaiting the call rethrows its failure, so the await has to stay inside the try. An empty result
// therefore means either that nothing was offered or that the call failed.
QCoro::Task<QStringList> McpVoiceClient::listLanguages() const {
    try {
        auto call = callTool(QStringLiteral("list_languages"), Json::object());
        const Json result = co_await std::move(call);
        co_return lines(textOf(result));
    } catch (const std::exception&) {
        co_return QStringList();
    }
}

QCoro::Task<QStringList> McpVoiceClient::listSpeakers(QString language) const {
    try {
        Json arguments = Json::object();
        arguments["language"] = json::toStd(language);
        auto call = callTool(QStringLiteral("list_speakers"), std::move(arguments));
        const Json result = co_await std::move(call);
        co_return speakersIn(textOf(result));
    } catch (const std::exception&) {
        co_return QStringList();
    }
}

QCoro::Task<QString> McpVoiceClient::speak(QString tool, QString text, QString language,
                                           std::optional<QString> speaker, Json extra) const {
    Json arguments = Json::object();
    arguments["text"] = json::toStd(text);
    arguments["language"] = json::toStd(language);
    // Without a chosen speaker the key is left out altogether, not sent as empty text.
    if (speaker && !speaker->isEmpty())
        arguments["speaker"] = json::toStd(*speaker);
    // Extras are applied last, so one named "text", "language" or "speaker" replaces the value set
    // above. Null and blank extras are dropped: {"speed":1.2,"style":" "} adds only "speed".
    if (extra.is_object()) {
        for (auto it = extra.begin(); it != extra.end(); ++it) {
            if (it.value().is_null() || json::textForm(it.value()).trimmed().isEmpty())
                continue;
            arguments[it.key()] = it.value();
        }
    }
    auto call = callTool(std::move(tool), std::move(arguments));
    const Json result = co_await std::move(call);
    const QString said = textOf(result);
    // The audio address is searched for in the tool's text. Without one, that text goes into the
    // error, so the user sees what the tool said instead.
    const std::optional<QString> url = firstUrlIn(said);
    if (!url)
        throw McpCallError(QStringLiteral("TTS tool returned no audio URL: ") + said);
    co_return *url;
}

// {"content":[{"text":"hi"}]} gives "hi", and {"content":[]} gives its own JSON. The tests run
// left to right, so the first element is touched only once the array is known not to be empty, and
// its "text" only once it is present.
QString McpVoiceClient::textOf(const Json& result) {
    const Json content = result.is_object() ? result.value("content", Json()) : Json();
    if (content.is_array() && !content.empty() && content[0].is_object() && content[0].contains("text") &&
        !content[0]["text"].is_null())
        return json::textForm(content[0]["text"]);
    return QString::fromUtf8(json::dump(result));
}

QStringList McpVoiceClient::lines(const QString& text) {
    QStringList out;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        // Trimming also removes the carriage return of CRLF text: "en\r\n\n de" gives "en" and
        // "de".
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            out << trimmed;
    }
    return out;
}

// The first line with the prefix decides, even if it names nobody; later ones are not read.
// "Speakers: a, , b" gives "a" and "b". The prefix includes the colon, so the search for it below
// always finds one.
QStringList McpVoiceClient::speakersIn(const QString& text) {
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.toLower().startsWith(QLatin1String("speakers:")))
            continue;
        QStringList speakers;
        for (const QString& part :
             trimmed.mid(trimmed.indexOf(QLatin1Char(':')) + 1).split(QLatin1Char(','))) {
            const QString name = part.trimmed();
            if (!name.isEmpty())
                speakers << name;
        }
        return speakers;
    }
    return {};
}

std::optional<QString> McpVoiceClient::firstUrlIn(const QString& text) {
    static const QRegularExpression url(QStringLiteral("https?://\\S+"));
    const QRegularExpressionMatch match = url.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(0);
}

} // namespace ks::inline services
