/*
 * Runs the code-intelligence download as one coroutine: ask for consent, open a progress sheet,
 * await the service's install and close the sheet again. Reports travel from the service's
 * callback into a shared observable, whose change signal redraws the bar and the message. The
 * sheet and the install are tied only through that observable and a shared "closed" flag, so the
 * user can dismiss the sheet while the install continues. The widgets may vanish during either
 * wait, which is why they are held through guarded pointers.
 */
#include "updates/coder_tools_install_flow.h"

#include "shared/icon_glyphs.h"
#include "theme/app_theme.h"
#include "ui/confirm_dialog.h"
#include "ui/overlay_sheet.h"
#include "ui/settings_ui.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

namespace ks::inline updates {

namespace CoderToolsInstallFlow {

namespace {
constexpr char32_t kLinkedBoxes = IconGlyph::deviceHub;

QCoro::Task<bool> askConsent(QWidget* context) {
    ConfirmRequest request;
    request.icon = kLinkedBoxes;
    request.title = QStringLiteral("Add code intelligence");
    request.paragraphs = {
        QStringLiteral(
            "This downloads a small tool (about 20 MB) that lets the agent understand your code the way "
            "an IDE does — finding a symbol, its callers, and real errors instead of searching the text."),
        QStringLiteral(
            "It uses the language tools already installed on your machine. Nothing is sent anywhere: your "
            "code is read locally."),
        QStringLiteral("If you skip, coding still works — the agent falls back to text search."),
    };
    request.smallerLast = true;
    request.noText = QStringLiteral("Not now");
    request.yesText = QStringLiteral("Add");
    // A stray click beside the dialog must not count as a refusal, so the user has to answer.
    request.outsideClickAnswersNo = false;
    co_return co_await askConfirmation(context, request);
}

void showProgress(QProgressBar* bar, QLabel* message, const CoderToolsProgress& progress) {
    message->setText(progress.message);
    if (progress.fraction) {
        // The range is set again on each report with a fraction, because an earlier report without
        // one may have left it at 0 to 0.
        bar->setRange(0, 1000);
        // The bar counts in thousandths: 0.256 becomes 256, and a fraction of 1.2 is clamped to
        // 1000.
        bar->setValue(int(std::lround(std::clamp(*progress.fraction, 0.0, 1.0) * 1000)));
    } else {
        // No fraction: the bar moves without a value.
        bar->setRange(0, 0);
    }
}
} // namespace

// Needs a live `context` and a non-null `progress`. The caller has to keep `progress` alive, as
// the sheet takes no share in it.
QWidget* unawaitedShow(QWidget* context, std::shared_ptr<CoderToolsProgressHolder> progress,
                       std::function<void()> onClosed) {
    const bool dark = settingsUi::dark();
    auto* card = new QWidget();
    card->setObjectName(QStringLiteral("coderToolsProgress"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral("#coderToolsProgress { background: %1; border-radius: 16px; }")
                            .arg(settingsUi::rgba(AppTheme::cardBg(dark))));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(12);
    column->addWidget(
        settingsUi::text(QStringLiteral("Adding code intelligence"), AppTheme::onBg(dark), 18, 600, card));
    auto* bar = new QProgressBar(card);
    bar->setObjectName(QStringLiteral("coderToolsBar"));
    bar->setTextVisible(false);
    bar->setFixedHeight(6);
    column->addWidget(bar);
    auto* message = settingsUi::text(QString(), AppTheme::onBg(dark), 13, 400, card);
    message->setObjectName(QStringLiteral("coderToolsMessage"));
    column->addWidget(message);
    auto* note = settingsUi::text(QStringLiteral("You can keep working — this continues in the background."),
                                  AppTheme::muted(dark), 12, 400, card);
    note->setWordWrap(true);
    column->addWidget(note);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* hide = new QPushButton(QStringLiteral("Hide"), card);
    hide->setObjectName(QStringLiteral("coderToolsHide"));
    settingsUi::makeText(hide);
    buttons->addWidget(hide);
    column->addLayout(buttons);

    // The signal tells only of later changes, so the current value is drawn once by hand.
    showProgress(bar, message, progress->value());
    // The lambda holds a plain pointer because the holder is itself the sender: the connection
    // ends with it. A shared pointer stored here would make the holder keep itself alive. The card
    // as context ends the connection when the card goes first.
    QObject::connect(progress.get(), &ObservableBase::changed, card, [bar, message, holder = progress.get()] {
        showProgress(bar, message, holder->value());
    });

    auto* sheet = new OverlaySheet(context->window(), card, QSize(460, 260));
    sheet->setObjectName(QStringLiteral("coderToolsSheet"));
    QObject::connect(sheet, &OverlaySheet::dismissed, sheet, [onClosed] {
        if (onClosed)
            onClosed();
    });
    // Hiding only closes the sheet: the download goes on.
    QObject::connect(hide, &QPushButton::clicked, sheet, &OverlaySheet::dismiss);
    hide->setFocus();
    return sheet;
}

QCoro::Task<bool> run(QWidget* context, CoderToolsService& service) {
    QPointer<QWidget> view(context);
    const bool agreed = co_await askConsent(context);
    // The dialog may outlast the widget that asked, and the sheet below needs that widget's
    // window.
    if (!agreed || !view)
        co_return false;

    // The starting fraction of 0.0 gives an empty bar rather than a moving one until the first
    // report.
    auto progress =
        std::make_shared<CoderToolsProgressHolder>(CoderToolsProgress{QStringLiteral("Starting"), 0.0});
    // Shared, because the sheet's handler and this coroutine both use it and either may end first.
    auto closed = std::make_shared<bool>(false);
    QPointer<QWidget> sheet = unawaitedShow(context, progress, [closed] { *closed = true; });
    // Built before the await: this compiler destroys lambdas made inside it twice.
    const CoderToolsService::ProgressCallback onProgress = [progress](const CoderToolsProgress& report) {
        progress->set(report);
    };
    const bool installed = co_await service.install(onProgress);
    // The user may have hidden the sheet already, and a sheet can linger after its dismissal, so
    // the pointer alone does not tell whether it is still open. The cast holds because
    // unawaitedShow() returns an OverlaySheet.
    if (!*closed && sheet && view)
        static_cast<OverlaySheet*>(sheet.data())->dismiss();
    co_return installed;
}

} // namespace CoderToolsInstallFlow

} // namespace ks::inline updates
