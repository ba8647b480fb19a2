#include "backend_standin.h"
#include "routes/chat_stream_routes.h"
#include "routes/tag_store.h"
#include "routes/workspace_store.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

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
    if (!standin.start(quint16(parser.value(portOption).toUInt()))) {
        std::fprintf(stderr, "backend stand-in: cannot listen\n");
        return 1;
    }
    std::printf("Backend stand-in listening on %s\n", qPrintable(standin.baseUrl()));
    std::fflush(stdout);
    return app.exec();
}
