#include "backend_standin.h"
#include "routes/chat_stream_routes.h"
#include "routes/group_store.h"
#include "routes/identity_standin.h"
#include "routes/morvik_store.h"
#include "routes/tag_store.h"
#include "routes/update_server.h"
#include "routes/vision_demo.h"
#include "routes/workspace_demo.h"
#include "routes/workspace_store.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <cstdio>

using namespace ks;

namespace {
// A chat of `count` messages to scroll by hand: questions of one to three sentences and answers
// of several paragraphs, some with a code block.
void seedLongHistory(BackendStandin& standin, int count) {
    auto& store = WorkspaceStore::of(standin);
    const QString user = standin.store<IdentityStandin>().account.uid;
    StandinSession& session = store.addSession(QStringLiteral("chat-agent"));
    const QString id = session.id;
    for (int i = 0; i < count; ++i) {
        if (i % 2 == 0) {
            store.appendMessage(id, user,
                                QStringLiteral("Question %1: how do I make this step of the build faster? ")
                                    .arg(i / 2 + 1)
                                    .repeated(1 + i % 3),
                                QStringLiteral("user"));
            continue;
        }
        QString text;
        for (int p = 0; p <= i % 5; ++p)
            text +=
                QStringLiteral("Answer %1, paragraph %2: keep the cache warm and lay out only what is seen. ")
                    .arg(i / 2 + 1)
                    .arg(p + 1)
                    .repeated(1 + (i + p) % 4) +
                QStringLiteral("\n\n");
        if (i % 3 == 1)
            text += QStringLiteral("```cpp\nint main() {\n    return build(cache, %1);\n}\n```\n").arg(i);
        store.appendMessage(id, QStringLiteral("agent"), text, QStringLiteral("agent"));
    }
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ks_backend_standin"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local stand-in for the Kestrova backend services."));
    parser.addHelpOption();
    QCommandLineOption portOption(QStringLiteral("port"),
                                  QStringLiteral("Port to listen on (0: any free port)."),
                                  QStringLiteral("port"), QStringLiteral("0"));
    parser.addOption(portOption);
    QCommandLineOption delayOption(QStringLiteral("token-delay-ms"),
                                   QStringLiteral("Pause between the words of a chat reply."),
                                   QStringLiteral("ms"), QStringLiteral("70"));
    parser.addOption(delayOption);
    QCommandLineOption sandboxOption(QStringLiteral("sandbox-port"),
                                     QStringLiteral("Port of the local sandbox's file server (0: none)."),
                                     QStringLiteral("port"), QStringLiteral("9090"));
    parser.addOption(sandboxOption);
    QCommandLineOption transcriptOption(
        QStringLiteral("transcript"),
        QStringLiteral("What a recorded clip is transcribed to (empty: not transcribed)."),
        QStringLiteral("text"), QStringLiteral("Draw the release steps as a diagram"));
    parser.addOption(transcriptOption);
    QCommandLineOption updateSwitchesOption(
        QStringLiteral("update-switches"),
        QStringLiteral(
            "Ways the fake update server misbehaves, comma-separated (see routes/update_server.h)."),
        QStringLiteral("switches"));
    parser.addOption(updateSwitchesOption);
    QCommandLineOption updateVersionOption(QStringLiteral("update-version"),
                                           QStringLiteral("The version the fake update server publishes."),
                                           QStringLiteral("version"), QStringLiteral("0.7.29"));
    parser.addOption(updateVersionOption);
    QCommandLineOption signerFixturesOption(
        QStringLiteral("signer-fixtures"),
        QStringLiteral("Write the signer fixture of the published program here (for KS_SIGNER_FIXTURES)."),
        QStringLiteral("path"));
    parser.addOption(signerFixturesOption);
    QCommandLineOption longMeetingOption(
        QStringLiteral("meeting-messages"),
        QStringLiteral(
            "Board meetings of this many messages: each meeting started says all but its last few at "
            "once, and each project gets a past meeting of that length (default: "
            "KS_STANDIN_MEETING_MESSAGES, else the usual few)."),
        QStringLiteral("count"), qEnvironmentVariable("KS_STANDIN_MEETING_MESSAGES", QStringLiteral("0")));
    parser.addOption(longMeetingOption);
    parser.process(app);

    BackendStandin standin;
    // A person watching the app should see a reply arrive word by word, with time to stop it.
    auto& stream = standin.store<ChatStreamStore>();
    stream.tokenDelayMs = parser.value(delayOption).toInt();
    stream.requireProvider = true;
    stream.echoTail = QStringLiteral(
        "This reply comes from the local backend stand-in, which speaks the backend's protocols on "
        "this machine. It streams word by word, so you can watch it arrive and stop it with the Stop "
        "button; once it ends, the chat reloads the exchange from the stand-in's stored session.");
    // A first run shows a workspace with something in it.
    WorkspaceStore::of(standin).seedDemoNotes();
    WorkspaceStore::of(standin).seedDemoSkills();
    TagStore::of(standin).seedDemo();
    // Each project shows a group and a past board meeting the first time it is opened.
    GroupStore::of(standin).demo = true;
    GroupStore::of(standin).stepMs = 3000;
    GroupStore::of(standin).longMeeting = std::max(0, parser.value(longMeetingOption).toInt());
    // KS_STANDIN_PAST_MEETINGS=500 gives each project that many past meetings besides.
    GroupStore::of(standin).pastMeetings =
        std::max(0, qEnvironmentVariableIntValue("KS_STANDIN_PAST_MEETINGS"));
    // Every project opened shows a course and lessons in its learning tab.
    MorvikStore::of(standin).seedEveryProject = true;
    // KS_STANDIN_LONG_HISTORY=10000 adds a chat of that many messages.
    if (const int count = qEnvironmentVariableIntValue("KS_STANDIN_LONG_HISTORY"); count > 0)
        seedLongHistory(standin, count);
    // Dictation works out of the box: every clip reads as this sentence.
    if (const QString transcript = parser.value(transcriptOption); !transcript.isEmpty())
        WorkspaceStore::of(standin).transcript = transcript;
    // The fake update server's downloads are big enough, and paced, to watch their progress.
    UpdateServer& updates = UpdateServer::of(standin);
    for (const QString& name : parser.value(updateSwitchesOption).split(QLatin1Char(','), Qt::SkipEmptyParts))
        updates.switches.insert(name.trimmed());
    updates.version = parser.value(updateVersionOption);
    updates.payloadBytes = 8 * 1024 * 1024;
    updates.lspPaddingBytes = 4 * 1024 * 1024;
    updates.chunkBytes = 256 * 1024;
    updates.chunkDelayMs = 60;
    if (const QString path = parser.value(signerFixturesOption); !path.isEmpty()) {
        QFile fixture(path);
        if (!fixture.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            fixture.write(updates.signerFixture()) < 0) {
            std::fprintf(stderr, "backend stand-in: cannot write the signer fixture %s\n", qPrintable(path));
            return 1;
        }
    }
    if (!standin.start(quint16(parser.value(portOption).toUInt()))) {
        std::fprintf(stderr, "backend stand-in: cannot listen\n");
        return 1;
    }
    // The app fetches sandbox files from the local sandbox container on its port (local mode):
    // a second listener there serves the same files as "/files/…".
    BackendStandin sandbox;
    if (const quint16 sandboxPort = quint16(parser.value(sandboxOption).toUInt()); sandboxPort != 0) {
        if (sandbox.start(sandboxPort))
            std::printf("Sandbox files served on http://localhost:%u/files/\n", unsigned(sandboxPort));
        else
            std::fprintf(stderr,
                         "backend stand-in: sandbox port %u is taken; sandbox files only through the "
                         "backend route\n",
                         unsigned(sandboxPort));
    }
    // The workspace's demo projects link pictures on this very listener.
    seedWorkspaceDemo(standin);
    // KS_STANDIN_LARGE_PROJECT=500 adds a project "Scale" of that many plans, with a timeline
    // of four entries per plan.
    if (const int plans = qEnvironmentVariableIntValue("KS_STANDIN_LARGE_PROJECT"); plans > 0)
        seedLargeProject(standin, plans, plans * 4);
    seedVisionDemo(standin);
    std::printf("Update signing key: %s\n", qPrintable(UpdateServer::publicKeyBase64()));
    std::printf("Update publisher: %s\n", qPrintable(UpdateServer::publisher()));
    std::printf("Backend stand-in listening on %s\n", qPrintable(standin.baseUrl()));
    std::fflush(stdout);
    return app.exec();
}
