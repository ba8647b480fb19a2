#include "theme/system_appearance.h"

#include <QApplication>
#include <QEvent>
#include <QPalette>
#include <QTimer>

namespace ks::inline theme {

SystemAppearance::SystemAppearance() {
    m_dark = platformPaletteIsDark();
    if (qApp)
        qApp->installEventFilter(this);
}

SystemAppearance::~SystemAppearance() = default;

void SystemAppearance::setDark(bool dark) {
    if (dark == m_dark)
        return;
    m_dark = dark;
    Q_EMIT changed(dark);
}

bool SystemAppearance::platformPaletteIsDark() {
    if (!qApp)
        return false;
    if (!QCoreApplication::testAttribute(Qt::AA_SetPalette))
        return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
    // An empty palette resolves every role against the platform's: setting it shows the
    // desktop's colours, which we read before restoring our own.
    const QPalette ours = QGuiApplication::palette();
    QApplication::setPalette(QPalette());
    const bool dark = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
    QApplication::setPalette(ours);
    return dark;
}

void SystemAppearance::resample() {
    m_resamplePending = false;
    setDark(platformPaletteIsDark());
}

bool SystemAppearance::eventFilter(QObject* watched, QEvent* event) {
    // The platform sends one theme change to every window; read the palette once for all.
    if (event->type() == QEvent::ThemeChange && !m_resamplePending) {
        m_resamplePending = true;
        QTimer::singleShot(0, this, [this] { resample(); });
    }
    return QObject::eventFilter(watched, event);
}

} // namespace ks::inline theme

#include "moc_system_appearance.cpp"
