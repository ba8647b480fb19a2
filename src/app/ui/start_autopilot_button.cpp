/*
 * A push button that runs an asynchronous start request and shows its progress and outcome. A
 * click enters `start`, which turns on the busy look, awaits the request, sorts a failure into one
 * of three kinds and reports it, then restores the normal look. `m_starting` ties these together:
 * it blocks a second click and makes `setLook` hold back a new icon and text until the request has
 * ended.
 */
#include "ui/start_autopilot_button.h"

#include "shared/errors.h"
#include "shared/icon_glyphs.h"
#include "shared/shown_error.h"
#include "theme/app_theme.h"
#include "ui/glyph_label.h"
#include "ui/not_ready_dialog.h"
#include "ui/progress_ring.h"
#include "ui/snack.h"

namespace ks::inline ui {

namespace {
constexpr char16_t kPlay = IconGlyph::playArrow;
}

StartAutopilotButton::StartAutopilotButton(StartAction startAction, bool dark, bool compact, QWidget* parent)
    : QPushButton(parent), m_startAction(std::move(startAction)), m_dark(dark) {
    setObjectName(QStringLiteral("startAutopilot"));
    const QColor primary = AppTheme::primaryFill(dark);
    const QColor onPrimary = AppTheme::build(dark, 1000).scheme.onPrimary;
    m_icon = iconFromGlyph(kPlay, onPrimary, compact ? 16 : 18);
    setIcon(m_icon);
    setText(QStringLiteral("Start Autopilot"));
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(compact ? 30 : 38);
    // The first `arg` call fills %1 to %3 together; the later ones each take the lowest number
    // left, so their order must stay radius, padding, disabled colour.
    setStyleSheet(
        QStringLiteral("QPushButton{background:%1;color:%2;border:none;border-radius:%4px;"
                       "padding:0 %5px;font-weight:600;}"
                       "QPushButton:hover,QPushButton:focus{background:%3;}"
                       "QPushButton:disabled{background:%6;}")
            .arg(AppTheme::css(primary), AppTheme::css(onPrimary), AppTheme::css(primary.darker(112)))
            .arg(compact ? 8 : 10)
            .arg(compact ? 12 : 18)
            .arg(AppTheme::css(primary, 0.6)));
    // The returned task is not awaited here; the coroutine carries on by itself, which is why
    // `start` must catch its errors and watch for the button's end.
    connect(this, &QPushButton::clicked, this, [this] {
        if (!m_starting)
            start();
    });
}

void StartAutopilotButton::setLook(const QString& label, const QString& busyLabel, char16_t glyph,
                                   bool outlined) {
    m_label = label;
    m_busyLabel = busyLabel;
    const QColor primary = AppTheme::primary(m_dark);
    if (outlined) {
        m_icon = iconFromGlyph(glyph, primary, 18);
        setStyleSheet(QStringLiteral("QPushButton{background:transparent;color:%1;border:1px solid %2;"
                                     "border-radius:10px;padding:0 18px;font-weight:600;}"
                                     "QPushButton:hover,QPushButton:focus{background:%3;}"
                                     "QPushButton:disabled{color:%2;}")
                          .arg(AppTheme::css(AppTheme::primaryText(m_dark)), AppTheme::css(primary, 0.6),
                               AppTheme::css(primary, 0.08)));
    } else {
        m_icon = iconFromGlyph(glyph, AppTheme::build(m_dark, 1000).scheme.onPrimary, 18);
    }
    // During a request only the stored icon and label change; `setStarting(false)` puts them on
    // the button.
    if (!m_starting) {
        setIcon(m_icon);
        setText(m_label);
    }
}

void StartAutopilotButton::setStarting(bool starting) {
    m_starting = starting;
    setEnabled(!starting);
    // The leading spaces keep the busy label clear of the ring, which is a child laid over the
    // button's left edge and takes no part in its layout.
    setText(starting && !m_busyLabel.isEmpty() ? QStringLiteral("     ") + m_busyLabel : m_label);
    if (starting) {
        setIcon(QIcon());
        if (!m_ring) {
            m_ring = new ProgressRing(14, 2.0, this);
            m_ring->move(10, (height() - m_ring->height()) / 2);
        }
        m_ring->show();
    } else {
        // Deleting the ring clears the `QPointer`, so the next start builds a new one, centred for
        // the button's height at that time.
        delete m_ring.data();
        setIcon(m_icon);
    }
}

// Without an action it returns before the busy look is set. Otherwise the catch blocks only store
// what went wrong, so that nothing touches the button until it is known to exist still.
QCoro::Task<void> StartAutopilotButton::start() {
    QPointer<StartAutopilotButton> self(this);
    if (!m_startAction)
        co_return;
    setStarting(true);
    std::optional<QString> refusedBody;
    std::optional<QString> declined;
    std::optional<QString> failure;
    try {
        // Made before the wait: the action may be replaced or gone with the button meanwhile.
        auto request = m_startAction();
        co_await std::move(request);
    } catch (const ApiException& e) {
        // The two specific handlers must stay ahead of the general one, which would otherwise turn
        // a refusal into a plain failure message.
        refusedBody = e.body;
    } catch (const RefusedException& e) {
        declined = e.message;
    } catch (const std::exception& e) {
        failure = shownErrorText(e);
    }
    // The button can be destroyed during the wait; from here on its members are used, so a null
    // pointer must end the coroutine.
    if (!self)
        co_return;
    // A refusal (the project is not ready, or any other HTTP error) says what is missing.
    if (refusedBody)
        NotReadyDialog::open(window(), *refusedBody, m_dark,
                             m_inPanel ? NotReadyDialog::Form::AutopilotPanel
                                       : NotReadyDialog::Form::Workspace);
    else if (declined)
        Snack::show(this, *declined, 5000);
    else if (failure)
        Snack::show(this, QStringLiteral("Failed to start Autopilot: ") + *failure, 4000, true);
    // Reached after success and failure alike, so the button can be pressed again.
    setStarting(false);
}

} // namespace ks::inline ui

#include "moc_start_autopilot_button.cpp"
