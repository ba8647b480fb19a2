/*
 * Shows short messages over a window, either a plain label that goes away by itself or a bar with
 * an action and a close button. Both forms first record their text in the current services, then
 * build a direct child of the anchor's window, fix its size and let `placeFor` choose its
 * position. The size must be fixed before that call, since the placing reads it. Each snack ends
 * through `deleteLater`, from a timer or a click.
 */
#include "ui/snack.h"

#include "shared/app_services.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "ui/text_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <algorithm>

namespace ks::inline ui {

namespace {
// What the last snack said, kept with the application's services.
struct LastSnack {
    QString text;
};
// Gives a reference, so both kinds of snack write through it and `lastText` returns a copy.
QString& lastSnack() {
    return AppServices::current().get<LastSnack>().text;
}

// The snack's place: centred near the bottom of the window, lifted above any widget there
// that must stay usable (the composer's attach and microphone buttons).
QPoint placeFor(QWidget* window, QWidget* snack) {
    // Worked example: in a window 600 high the bottom starts at 576. A 40 px snack then spans 536
    // to 576, so a marked widget at 540 to 590 that it overlaps sideways lifts the bottom to 532
    // and the snack's top to 492.
    const int left = (window->width() - snack->width()) / 2;
    int bottom = window->height() - 24;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w == snack || !w->property(Snack::kKeepClearProperty).toBool() || !w->isVisible())
            continue;
        const QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
        const bool overlapsAcross = r.left() < left + snack->width() && r.right() > left;
        if (overlapsAcross && r.top() < bottom && r.bottom() > bottom - snack->height())
            bottom = std::min(bottom, r.top() - 8);
    }
    // A snack taller than the room left starts at the window's top edge instead of above it.
    return {left, std::max(0, bottom - snack->height())};
}
} // namespace

void Snack::show(QWidget* anchor, const QString& text, int durationMs, bool isError) {
    // Recorded before the anchor is checked, so the text can be read back even when nothing is
    // shown.
    lastSnack() = text;
    if (!anchor)
        return;
    QWidget* window = anchor->window();
    const bool dark = AppliedTheme::instance().isDark();
    auto* label = new TextLabel(text, window);
    // Snacks show error texts from servers and files: plain text, never markup.
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(QStringLiteral("snack"));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    const QColor bg = isError ? AppTheme::errorColor(dark) : AppTheme::onBg(dark);
    const QColor fg = isError ? AppTheme::build(dark, 1000).scheme.onError : AppTheme::panelBg(dark);
    label->setStyleSheet(
        QStringLiteral("QLabel { background: %1; color: %2; border-radius: 8px; padding: 10px 16px; }")
            .arg(bg.name(QColor::HexArgb), fg.name(QColor::HexArgb)));
    // A wrapped label alone would choose a narrow column and break a short notice over two
    // lines: it gets the width of its text on one line, and wraps only past the window's.
    label->ensurePolished();
    // The size hint is read before wrapping is turned on, while it still means one line. A window
    // 1000 wide allows up to 952 px; a very narrow one still allows 200.
    const int width = std::min(label->sizeHint().width(), std::max(200, window->width() - 48));
    label->setWordWrap(true);
    label->setFixedSize(width, label->heightForWidth(width));
    label->move(placeFor(window, label));
    label->raise();
    label->show();
    // The label is the timer's context, so if the window is destroyed first the call is dropped
    // and does not reach a dead object.
    QTimer::singleShot(durationMs, label, &QObject::deleteLater);
}

void Snack::showAction(QWidget* anchor, const QString& text, const QString& actionLabel,
                       std::function<void()> onAction, int durationMs) {
    lastSnack() = text;
    if (!anchor)
        return;
    QWidget* window = anchor->window();
    // At most the one bar found directly under this window is replaced; plain snacks have another
    // object name and stay.
    if (auto* old = window->findChild<QWidget*>(QStringLiteral("actionSnack"), Qt::FindDirectChildrenOnly))
        old->deleteLater();
    const bool dark = AppliedTheme::instance().isDark();
    auto* bar = new QWidget(window);
    bar->setObjectName(QStringLiteral("actionSnack"));
    bar->setAttribute(Qt::WA_StyledBackground);
    // The bar uses the text colour as its background, the reverse of the page, so the action takes
    // the primary colour of the opposite brightness, adjusted to be readable on it.
    bar->setStyleSheet(
        QStringLiteral("#actionSnack { background: %1; border-radius: 8px; }"
                       " QLabel { color: %2; } QPushButton { color: %3; background: transparent;"
                       " border: none; font-weight: 600; padding: 4px 8px; }")
            .arg(AppTheme::css(AppTheme::onBg(dark)), AppTheme::css(AppTheme::panelBg(dark)),
                 AppTheme::css(AppTheme::readableOn(AppTheme::primary(!dark), AppTheme::onBg(dark)))));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 6, 8, 6);
    auto* label = new TextLabel(text, bar);
    label->setObjectName(QStringLiteral("snack"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    row->addWidget(label, 1);
    auto* action = new QPushButton(actionLabel, bar);
    action->setObjectName(QStringLiteral("snackAction"));
    action->setCursor(Qt::PointingHandCursor);
    row->addWidget(action);
    auto* close = new QPushButton(QStringLiteral("✕"), bar);
    close->setObjectName(QStringLiteral("snackClose"));
    close->setToolTip(QStringLiteral("Dismiss"));
    row->addWidget(close);
    // The callback is moved into the connection and lives as long as the bar. An empty one is
    // allowed: the click then just dismisses. Deletion is deferred because the clicked button is a
    // child of the bar.
    QObject::connect(action, &QPushButton::clicked, bar, [bar, onAction = std::move(onAction)] {
        if (onAction)
            onAction();
        bar->deleteLater();
    });
    QObject::connect(close, &QPushButton::clicked, bar, &QObject::deleteLater);
    // One line when the window has room for it.
    const int wanted = label->fontMetrics().horizontalAdvance(text) + action->sizeHint().width() +
                       close->sizeHint().width() + 48;
    // Capped at the window less 48 px, but never under 160. With 800 px of window, a wanted width
    // of 900 becomes 752 and the text wraps.
    bar->setFixedWidth(qMax(160, qMin(wanted, window->width() - 48)));
    // The layout reports a height that is not positive when its content does not depend on width;
    // the size hint serves then.
    bar->setFixedHeight(bar->layout()->heightForWidth(bar->width()) > 0
                            ? bar->layout()->heightForWidth(bar->width())
                            : bar->sizeHint().height());
    bar->move(placeFor(window, bar));
    bar->raise();
    bar->show();
    // Zero or less sets no timer, so the bar waits for a click or a replacement.
    if (durationMs > 0)
        QTimer::singleShot(durationMs, bar, &QObject::deleteLater);
}

QString Snack::lastText() {
    return lastSnack();
}

} // namespace ks::inline ui
