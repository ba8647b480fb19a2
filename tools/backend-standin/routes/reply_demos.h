#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>

namespace ks::inline standin {

// Files the stand-in serves as the agent's sandbox output (standin.store<SandboxFileStore>()):
// by path under the sandbox folder, e.g. "out/report.pdf". Seeded with demo files; tests add
// their own.
struct SandboxFileStore {
    struct File {
        QByteArray body;
        QByteArray contentType;
    };
    std::map<QString, File> files;
    bool seeded = false;
};

// A scripted reply of one kind: the stream lines, and the text the session stores (the
// formatted reply, as the chat composes it from those lines).
struct DemoReply {
    QStringList lines;
    QString stored;
};

namespace ReplyDemos {
// The demo reply a user message asks for by keyword ("ui block", "plan proposal", "web search",
// "images", "chart", "sandbox files", "think it through"), or none. `baseUrl` is the stand-in's
// own origin (web images of the demos load from it).
std::optional<DemoReply> forMessage(const QString& message, const QString& baseUrl);
// The markdown demo a message that asks for a "setup guide" or for "many blocks" gets, or none.
std::optional<DemoReply> markdownDemo(const QString& message);
// A small generated picture (PNG), different for each seed.
QByteArray demoPng(int seed, int width, int height);
} // namespace ReplyDemos

} // namespace ks::inline standin
