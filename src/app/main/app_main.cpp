#include "main/app_main.h"

#include <QApplication>
#include <QWidget>

int appMain(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrova"));
    QApplication::setOrganizationName(QStringLiteral("Kestrova"));
    QApplication::setApplicationVersion(QStringLiteral(KS_APP_VERSION));

    QWidget window;
    window.setWindowTitle(QStringLiteral("Kestrova"));
    window.resize(1280, 720);
    window.move(10, 10);
    window.show();
    return app.exec();
}
