/*
 * Shows a short-lived message label as a child of the anchor's window and remembers its text in
 * the current application services. Each call makes its own label, sizes it, places it near the
 * window's bottom edge and leaves its deletion to a timer.
 */
#include "ui/toast.h"

#include "shared/app_services.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "ui/text_label.h"

#include <QLabel>
#include <QTimer>
#include <QWidget>

namespace ks::inline ui {

namespace {
// What the last toast said, kept with the application's services.
struct LastToast {
    QString text;
};
QString& lastToast() {
    return AppServices::current().get<LastToast>().text;
}
} // namespace

void Toast::show(QWidget* anchor, const QString& text, int durationMs, int width, bool isError) {
    // Recorded before the anchor check, so lastText() also reports a message that had no window to
    // appear in.
    lastToast() = text;
    if (!anchor)
        return;
    QWidget* window = anchor->window();
    const KsToolkitTheme& theme = AppliedTheme::instance().theme();
    const bool dark = theme.isDark();
    auto* label = new TextLabel(text, window);
    label->setObjectName(QStringLiteral("toast"));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(width == 0);
    const QColor bg = isError ? theme.scheme.error : AppTheme::onBg(dark);
    const QColor fg = isError ? theme.scheme.onError : AppTheme::panelBg(dark);
    label->setStyleSheet(
        QStringLiteral("QLabel { background: %1; color: %2; border-radius: 8px; padding: 8px 12px; }")
            .arg(bg.name(QColor::HexArgb), fg.name(QColor::HexArgb)));
    if (width > 0) {
        label->setFixedWidth(width);
        label->adjustSize();
    } else {
        // A window 800 wide allows 752; one 180 wide still allows 160.
        label->setMaximumWidth(qMax(160, window->width() - 48));
        label->adjustSize();
    }
    // Needs the final size from adjustSize(): a 200-pixel label in an 800-pixel window starts at x
    // = 300.
    label->move((window->width() - label->width()) / 2, window->height() - label->height() - 32);
    label->raise();
    label->show();
    // With the label as context, the timer does nothing if the window has already destroyed it.
    QTimer::singleShot(durationMs, label, &QObject::deleteLater);
}

QString Toast::lastText() {
    return lastToast();
}

} // namespace ks::inline ui
