// The fake tool servers of a development run: the voice playground's speech server and the
// local sandbox, on loopback ports given on the command line.
#include "fake_tool_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption speech(QStringLiteral("speech-port"),
                                    QStringLiteral("Speech server port (0: off)."), QStringLiteral("port"),
                                    QStringLiteral("0"));
    const QCommandLineOption sandbox(QStringLiteral("sandbox-port"), QStringLiteral("Sandbox port (0: off)."),
                                     QStringLiteral("port"), QStringLiteral("0"));
    parser.addOption(speech);
    parser.addOption(sandbox);
    const QCommandLineOption filesFallback(
        QStringLiteral("files-fallback"),
        QStringLiteral("Base URL whose /files/ answers for the files the sandbox does not hold."),
        QStringLiteral("url"));
    parser.addOption(filesFallback);
    // Ends the program itself after --help or on an unknown option, so the code below sees only
    // options that parsed.
    parser.process(app);
    // Declared after app and so destroyed before it. Neither server opens a port until listen() is
    // called below.
    ks::tools::FakeToolServer speechServer;
    ks::tools::FakeToolServer sandboxServer;
    // Text that is not a number converts to 0 and leaves the server off, just as the default does.
    if (const int port = parser.value(speech).toInt(); port > 0) {
        // Tools and routes are in place before the port opens, so the first request already finds
        // them.
        speechServer.makeSpeechServer();
        if (!speechServer.listen(quint16(port))) {
            std::fprintf(stderr, "speech server: port %d is taken\n", port);
            return 1;
        }
        std::printf("speech server: %s\n", qPrintable(speechServer.sseUrl().toString()));
    }
    if (const int port = parser.value(sandbox).toInt(); port > 0) {
        sandboxServer.makeSandbox();
        if (parser.isSet(filesFallback))
            sandboxServer.filesFallback = QUrl(parser.value(filesFallback));
        // A failure here ends the whole program, including a speech server that has already
        // started.
        if (!sandboxServer.listen(quint16(port))) {
            std::fprintf(stderr, "sandbox: port %d is taken\n", port);
            return 1;
        }
        std::printf("sandbox: %s\n", qPrintable(sandboxServer.sseUrl().toString()));
    }
    // Redirected output is buffered, so without the flush a process waiting for these addresses
    // might not see them while exec() runs.
    std::fflush(stdout);
    return app.exec();
}
