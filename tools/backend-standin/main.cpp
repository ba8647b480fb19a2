#include "backend_standin.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ks_backend_standin"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local stand-in for the Kestrova backend services."));
    parser.addHelpOption();
    QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on (0: any free port)."),
                                  QStringLiteral("port"), QStringLiteral("0"));
    parser.addOption(portOption);
    parser.process(app);

    BackendStandin standin;
    if (!standin.start(quint16(parser.value(portOption).toUInt()))) {
        std::fprintf(stderr, "backend stand-in: cannot listen\n");
        return 1;
    }
    std::printf("Backend stand-in listening on %s\n", qPrintable(standin.baseUrl()));
    std::fflush(stdout);
    return app.exec();
}
