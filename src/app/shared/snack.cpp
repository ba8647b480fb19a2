/*
 * Shows a short message as a label near the bottom edge of the anchor's window, tinted for the
 * theme and for errors, and removes it after durationMs.
 */
#include "shared/snack.h"

#include "theme/app_theme.h"
#include "theme/applied_theme.h"

#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace {
QString g_last;
}

void Snack::show(QWidget* anchor, const QString& text, int durationMs, bool isError) {
    // Noted before the anchor is checked, so lastText also knows a message that had no window.
    g_last = text;
    if (!anchor)
        return;
    QWidget* window = anchor->window();
    const bool dark = AppliedTheme::instance().isDark();
    auto* label = new QLabel(text, window);
    // Snacks show error texts from servers and files: plain text, never markup.
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(QStringLiteral("snack"));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setWordWrap(true);
    const QColor bg = isError ? AppTheme::errorColor(dark) : AppTheme::onBg(dark);
    const QColor fg = isError ? AppTheme::build(dark, 1000).scheme.onError : AppTheme::panelBg(dark);
    label->setStyleSheet(
        QStringLiteral("QLabel { background: %1; color: %2; border-radius: 8px; padding: 10px 16px; }")
            .arg(bg.name(QColor::HexArgb), fg.name(QColor::HexArgb)));
    // 24 px stay free on each side: a window of 800 gives 752, one of 220 gives 200.
    label->setMaximumWidth(qMax(200, window->width() - 48));
    label->adjustSize();
    label->move((window->width() - label->width()) / 2, window->height() - label->height() - 24);
    label->raise();
    label->show();
    // The label is the timer's context: if the window deletes it first, the call is dropped.
    QTimer::singleShot(durationMs, label, &QObject::deleteLater);
}

QString Snack::lastText() {
    return g_last;
}
