#pragma once

#include "shared/json.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace ks::inline services {

// Finds and drives the text-to-speech tool of one user-configured tool server: its tools, the
// speech tool's input schema, the languages and speakers it offers, and a synthesised sample's
// audio URL. Holds only the server's address; every call opens its own event stream. The
// address is used for this server's requests only, and no backend credential is ever sent.
class McpVoiceClient {
public:
    explicit McpVoiceClient(QString sseUrl) : m_sseUrl(std::move(sseUrl)) {}

    static constexpr int kReplyTimeoutMs = 240'000;

    QCoro::Task<QStringList> listToolNames() const;
    QCoro::Task<std::optional<QString>> detectTtsTool() const;
    static bool looksLikeTtsTool(const QString& name);
    // The input-schema properties of the first speech tool that has them; empty when none.
    QCoro::Task<Json> speakSchemaProps() const;
    // Never fail: an unreachable server or an error gives an empty list.
    QCoro::Task<QStringList> listLanguages() const;
    QCoro::Task<QStringList> listSpeakers(QString language) const;
    // The audio URL of `text` spoken by `tool`.
    QCoro::Task<QString> speak(QString tool, QString text, QString language, std::optional<QString> speaker,
                               Json extra) const;

    // The text of a tool result: its first content element's "text", else the whole JSON.
    static QString textOf(const Json& result);
    // Non-empty trimmed lines.
    static QStringList lines(const QString& text);
    // The speakers of a "speakers: a, b" line, any case; empty without one.
    static QStringList speakersIn(const QString& text);
    // The first run from "http://" or "https://" up to the next white space.
    static std::optional<QString> firstUrlIn(const QString& text);

private:
    QCoro::Task<Json> rpc(QString method, Json params) const;
    QCoro::Task<Json> callTool(QString name, Json arguments) const;
    QCoro::Task<Json> listTools() const;

    QString m_sseUrl;
};

} // namespace ks::inline services
