/*
 * A click runs in two stages: `freeze` asks for confirmation, then `runFreeze` sends the request
 * through the cubit, reloads on success or shows the error, and ends the busy state. `m_asking`
 * covers the first stage and `m_busy` the second, so a further press starts neither another dialog
 * nor another request. The button or the cubit may be gone when a stage resumes, so both are held
 * by `QPointer` and tested again after each wait.
 */
#include "vision/spine_freeze_button.h"

#include "shared/icon_glyphs.h"
#include "theme/app_theme.h"
#include "theme/fixed_colours.h"
#include "ui/confirm_dialog.h"
#include "ui/glyph_label.h"
#include "ui/progress_ring.h"
#include "ui/snack.h"
#include "vision/vision_look.h"
#include "vision_state/vision_cubit.h"

#include <QHBoxLayout>

namespace ks::inline vision {

namespace {

// Parameters are taken by value, so the coroutine frame keeps the pointers and the callback until
// the request ends. The cubit must be alive at the call, since its first use is untested.
QCoro::Task<void> runFreeze(QPointer<SpineFreezeButton> button, QPointer<VisionCubit> cubit,
                            std::function<void(bool)> setBusy) {
    auto freeze = cubit->freezeSpine();
    const std::optional<QString> error = co_await std::move(freeze);
    if (!button)
        co_return;
    if (!error) {
        if (cubit)
            cubit->loadAll();
    } else {
        Snack::show(button, QStringLiteral("Failed to freeze spine: ") + *error, 4000, true);
    }
    setBusy(false);
}

} // namespace

SpineFreezeButton::SpineFreezeButton(VisionCubit* cubit, bool someFrozen, bool dark, QWidget* parent)
    : QPushButton(parent), m_cubit(cubit), m_someFrozen(someFrozen), m_dark(dark) {
    setObjectName(QStringLiteral("spineFreeze"));
    const VisionLook look = VisionLook::make(dark);
    const QColor white = onAccent();
    // The amber deepens as far as its white label needs to read.
    const QColor fill = AppTheme::readableOn(look.amber, white);
    m_lock = iconFromGlyph(IconGlyph::lock, white, 18);
    setIcon(m_lock);
    // In a button's text `&&` shows one ampersand, where a single one would mark a shortcut key.
    setText(someFrozen ? QStringLiteral("Freeze Remaining Milestones")
                       : QStringLiteral("Approve && Freeze Spine"));
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(38);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setStyleSheet(QStringLiteral("QPushButton{background:%1;color:%2;border:none;border-radius:10px;"
                                 "padding:0 16px;font-weight:600;}"
                                 "QPushButton:hover,QPushButton:focus{background:%3;}"
                                 "QPushButton:disabled{background:%4;color:%2;}")
                      .arg(AppTheme::css(fill), AppTheme::css(white), AppTheme::css(fill.darker(110)),
                           AppTheme::css(look.amber, 0.7)));
    // The spinner takes the lock's place while the request runs.
    m_spinner = new ProgressRing(16, 2, this);
    QPalette p = m_spinner->palette();
    p.setColor(QPalette::Highlight, white);
    m_spinner->setPalette(p);
    m_spinner->hide();
    connect(this, &QPushButton::clicked, this, [this] { freeze(); });
}

void SpineFreezeButton::setBusy(bool busy) {
    m_busy = busy;
    setEnabled(!busy);
    setIcon(busy ? QIcon() : m_lock);
    if (busy) {
        const QSize hint = m_spinner->sizeHint().isValid() ? m_spinner->sizeHint() : QSize(16, 16);
        const int textWidth = fontMetrics().horizontalAdvance(text());
        // Puts the ring 8 px left of the centred text: a width of 400, a text of 200 and a 16 px
        // ring give x = 100 - 16 - 8 = 76.
        m_spinner->move((width() - textWidth) / 2 - hint.width() - 8, (height() - hint.height()) / 2);
    }
    m_spinner->setVisible(busy);
}

QCoro::Task<void> SpineFreezeButton::freeze() {
    if (m_busy || m_asking || !m_cubit)
        co_return;
    QPointer<SpineFreezeButton> self(this);
    ConfirmRequest request;
    request.icon = IconGlyph::lock;
    request.iconColor = VisionLook::make(m_dark).amber;
    request.title = m_someFrozen ? QStringLiteral("Freeze the remaining milestones?")
                                 : QStringLiteral("Approve and freeze the spine?");
    request.paragraphs = {
        QStringLiteral("Frozen milestones are marked with a lock and keep their freeze date. "
                       "Freezing cannot be undone from here.")};
    request.yesText = QStringLiteral("Freeze");
    request.yesIsDestructive = true;
    request.objectName = QStringLiteral("spineFreezeConfirm");
    m_asking = true;
    const bool yes = co_await askConfirmation(this, std::move(request));
    // If the button was destroyed while the dialog was open, even clearing `m_asking` would touch
    // freed memory.
    if (!self)
        co_return;
    m_asking = false;
    // The state is tested again, since the cubit may have gone while the user was deciding.
    if (!yes || m_busy || !m_cubit)
        co_return;
    setBusy(true);
    // `runFreeze` is not a member, so this callback lends it the private `setBusy`. Its task is
    // not awaited; it starts at once and finishes on its own.
    runFreeze(self, m_cubit, [self](bool busy) {
        if (self)
            self->setBusy(busy);
    });
}

} // namespace ks::inline vision

#include "moc_spine_freeze_button.cpp"
