/*
 * Draws the settings page for updates and code intelligence from the state of two services. The
 * update card is torn down and built anew on each change signal of the update service; its buttons
 * only call the service, whose next signal then brings the new look. The code-intelligence card
 * works from flags kept here, which refreshCoderTools() fills from an awaited check before
 * redrawing. Restarting and adding the tools are coroutines, so they look again whether the
 * section still exists before touching its widgets after a wait. The two card columns live as long
 * as the section; only their contents are replaced.
 */
#include "updates/updates_section.h"

#include "config/app_config.h"
#include "shared/clock.h"
#include "shared/debug_log.h"
#include "shared/errors.h"
#include "shared/icon_glyphs.h"
#include "shared/shown_error.h"
#include "theme/app_theme.h"
#include "theme/fixed_colours.h"
#include "ui/progress_ring.h"
#include "ui/section_header.h"
#include "ui/settings_card.h"
#include "ui/settings_ui.h"
#include "ui/snack.h"
#include "updates/coder_tools_install_flow.h"
#include "updates_state/coder_tools_service.h"
#include "updates_state/update_service.h"

#include <QCoro/QCoroSignal>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace ks::inline updates {

namespace {
constexpr char32_t kCheckCircle = IconGlyph::checkCircle;
constexpr char32_t kNewReleases = IconGlyph::newReleases;
constexpr char32_t kVerified = IconGlyph::verifiedUser;
constexpr char32_t kSettings = IconGlyph::settings;
constexpr char32_t kError = IconGlyph::error;
constexpr char32_t kDownload = IconGlyph::fileDownload;
constexpr char32_t kDownloadDone = IconGlyph::cloudDone;
constexpr char32_t kFolder = IconGlyph::folderOpen;
constexpr char32_t kRestart = IconGlyph::autorenew;
constexpr char32_t kUpdatesLinkedBoxes = IconGlyph::deviceHub;

// Empties a column but keeps the column itself for the next build. Widgets are deleted later, not
// at once, because a rebuild can start inside the click of a button that stands in this very
// column, as with "Restart now" and "Add". They are hidden first so that the old ones do not show
// through until then. Only one level of nested layout is emptied, so rows added to these columns
// must hold widgets directly.
void clear(QVBoxLayout* column) {
    while (QLayoutItem* item = column->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        if (QLayout* l = item->layout()) {
            while (QLayoutItem* inner = l->takeAt(0)) {
                if (QWidget* w = inner->widget()) {
                    w->hide();
                    w->deleteLater();
                }
                delete inner;
            }
        }
        // For a nested row the item is the layout itself, so this frees the row too. For a widget
        // it frees only the wrapper around it.
        delete item;
    }
}

// An icon and a semi-bold title in the line's colour; below the title, the detail when there is one.
QWidget* statusLine(char32_t icon, const QColor& color, const QString& title, const QString& detail,
                    QWidget* parent) {
    const bool dark = settingsUi::dark();
    auto* line = new QWidget(parent);
    line->setObjectName(QStringLiteral("statusLine"));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(settingsUi::glyph(icon, color, 22, line), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* titleLabel = settingsUi::text(title, AppTheme::readableInk(color, dark), 14, 600, line);
    titleLabel->setObjectName(QStringLiteral("statusTitle"));
    titleLabel->setWordWrap(true);
    texts->addWidget(titleLabel);
    // An empty detail adds no label, so the line keeps no blank space below its title. Callers
    // rely on this when the download size or the failure message is missing.
    if (!detail.isEmpty()) {
        auto* detailLabel = settingsUi::text(detail, AppTheme::onBg(dark), 12, 400, line);
        detailLabel->setObjectName(QStringLiteral("statusDetail"));
        detailLabel->setWordWrap(true);
        detailLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
        texts->addWidget(detailLabel);
    }
    row->addLayout(texts, 1);
    return line;
}

QPushButton* filledButton(char32_t icon, const QString& label, const QString& name, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    settingsUi::setGlyphText(button, icon, label, onAccent());
    return button;
}

QPushButton* outlinedButton(char32_t icon, const QString& label, const QString& name, QWidget* parent) {
    const QColor primary = AppTheme::primary(settingsUi::dark());
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    settingsUi::makeOutlined(button, primary, AppTheme::primaryText(settingsUi::dark()));
    settingsUi::setGlyphText(button, icon, label, primary);
    return button;
}

// The caller sets the range: 0 to 1000 for a known share, 0 to 0 for a bar that moves without a
// value.
QProgressBar* bar(QWidget* parent) {
    auto* progress = new QProgressBar(parent);
    progress->setObjectName(QStringLiteral("updateProgress"));
    progress->setTextVisible(false);
    progress->setFixedHeight(6);
    return progress;
}

QLabel* paragraph(const QString& text, const QColor& color, double px, QWidget* parent) {
    auto* label = settingsUi::text(text, color, px, 400, parent);
    label->setWordWrap(true);
    return label;
}
} // namespace

// Maps the phase in which the service failed to a title. The check phase leaves the switch and
// shares the final return, which also gives the function a result for a value outside the listed
// ones.
QString UpdatesSection::failureTitle(const UpdateService& service) {
    switch (service.failedPhase()) {
    case UpdatePhase::download:
        return QStringLiteral("Couldn't download the update");
    case UpdatePhase::install:
        return QStringLiteral("Couldn't install the update");
    case UpdatePhase::check:
        break;
    }
    return QStringLiteral("Couldn't check for updates");
}

// Builds the fixed frame once: headers, version card and two empty card columns. The services are
// held by reference and must outlive the section.
UpdatesSection::UpdatesSection(UpdateService& service, CoderToolsService& coderTools,
                               std::function<void()> quitApp, QWidget* parent)
    : QWidget(parent), m_service(service), m_coderTools(coderTools), m_quitApp(std::move(quitApp)) {
    setObjectName(QStringLiteral("updatesSection"));
    const bool dark = settingsUi::dark();
    QVBoxLayout* column = settingsUi::scrollingColumn(this, QStringLiteral("updatesContent"), 12);
    m_holder = column->parentWidget();

    column->addWidget(new SectionHeader(settingsUi::kSystemUpdate, QStringLiteral("Updates"),
                                        QStringLiteral("Check for a newer Kestrova and download it."),
                                        m_holder));

    // The installed version and "Check now".
    auto* versionBox = new QWidget(m_holder);
    auto* versionRow = new QHBoxLayout(versionBox);
    versionRow->setContentsMargins(0, 0, 0, 0);
    auto* versionTexts = new QVBoxLayout();
    versionTexts->setSpacing(2);
    versionTexts->addWidget(
        settingsUi::text(QStringLiteral("Installed version"), AppTheme::muted(dark), 12, 400, versionBox));
    auto* version = settingsUi::text(AppConfig::displayVersion(), AppTheme::onBg(dark), 16, 700, versionBox);
    version->setObjectName(QStringLiteral("installedVersion"));
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    versionTexts->addWidget(version);
    versionRow->addLayout(versionTexts, 1);
    m_checkSpinner = new ProgressRing(16, 2, versionBox);
    versionRow->addWidget(m_checkSpinner, 0, Qt::AlignVCenter);
    m_checkButton = outlinedButton(settingsUi::kRefresh, QStringLiteral("Check now"),
                                   QStringLiteral("checkNow"), versionBox);
    versionRow->addWidget(m_checkButton, 0, Qt::AlignVCenter);
    // Nothing is redrawn here; the button and spinner change when the service reports its new
    // status and rebuild() runs.
    connect(m_checkButton, &QPushButton::clicked, this, [this] { m_service.check(); });
    column->addWidget(new SettingsCard(versionBox, m_holder));

    // The service's state.
    auto* statusBox = new QWidget(m_holder);
    statusBox->setObjectName(QStringLiteral("updateStatus"));
    m_statusColumn = new QVBoxLayout(statusBox);
    m_statusColumn->setContentsMargins(0, 0, 0, 0);
    m_statusColumn->setSpacing(10);
    column->addWidget(new SettingsCard(statusBox, m_holder));

    // Code intelligence comes from the same update server, installed on request.
    column->addSpacing(8);
    column->addWidget(new SectionHeader(
        kUpdatesLinkedBoxes, QStringLiteral("Code intelligence"),
        QStringLiteral("Lets the agent look up symbols, callers and real errors."), m_holder));
    auto* coderBox = new QWidget(m_holder);
    coderBox->setObjectName(QStringLiteral("coderTools"));
    m_coderColumn = new QVBoxLayout(coderBox);
    m_coderColumn->setContentsMargins(0, 0, 0, 0);
    m_coderColumn->setSpacing(10);
    column->addWidget(new SettingsCard(coderBox, m_holder));
    column->addStretch(1);

    // Connected only now because rebuild() uses the spinner, the button and the status column,
    // which must all exist by then.
    connect(&m_service, &UpdateService::changed, this, &UpdatesSection::rebuild);
    // An install may finish without this section having started it, so the card asks for the state
    // again on the signal.
    connect(&m_coderTools, &CoderToolsService::installed, this, [this] { refreshCoderTools(); });
    rebuild();
    // Gives the card its first content at once; the check started below answers later and draws it
    // again.
    rebuildCoderTools();
    refreshCoderTools();
}

void UpdatesSection::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_firstShowDone)
        return;
    // Set before the timer fires, so hiding and showing the section again does not queue a second
    // check.
    m_firstShowDone = true;
    // Opening the section before any check ran in this run starts one, once it is on screen.
    QPointer<UpdatesSection> self(this);
    QTimer::singleShot(0, this, [self] {
        // The status is read when the timer fires, not when it is set, so a check begun in between
        // is not started twice.
        if (self && self->m_service.status() == UpdateStatus::idle)
            self->m_service.check();
    });
}

// Redraws the version card's button and the whole status card from the service's current status.
// It keeps no state of its own between calls, so it may run at any time and as often as needed;
// during a download a progress change simply yields a new bar with the new value.
void UpdatesSection::rebuild() {
    const bool dark = settingsUi::dark();
    const UpdateStatus status = m_service.status();
    const bool checking = status == UpdateStatus::checking;
    m_checkSpinner->setVisible(checking);
    const QColor primary = AppTheme::primary(dark);
    settingsUi::setGlyphText(m_checkButton, settingsUi::kRefresh,
                             checking ? QStringLiteral("Checking") : QStringLiteral("Check now"), primary);
    // setGlyphText() has just given the button its refresh icon; while checking, the spinner
    // beside it takes that role.
    if (checking)
        m_checkButton->setIcon(QIcon());
    // A new check is blocked while one runs and during a download, whose status the card is
    // following.
    m_checkButton->setEnabled(!checking && status != UpdateStatus::downloading);

    clear(m_statusColumn);
    QWidget* box = m_statusColumn->parentWidget();
    // The service may have no release info yet, so the version can be empty and the texts below
    // must stand that.
    const QString v = m_service.info() ? m_service.info()->version : QString();
    const QColor green = AppTheme::successAccent();
    // Lays the buttons out from the left; the stretch at the end takes the spare width. The row is
    // a bare layout inside the status column, the one nested level that clear() handles.
    auto buttonRow = [this](std::initializer_list<QWidget*> buttons) {
        auto* row = new QHBoxLayout();
        row->setSpacing(10);
        for (QWidget* b : buttons)
            row->addWidget(b);
        row->addStretch(1);
        m_statusColumn->addLayout(row);
    };

    switch (status) {
    // Idle shares the text of a running check because showEvent() starts one right after the
    // section first appears, so idle is only a brief state on screen.
    case UpdateStatus::idle:
    case UpdateStatus::checking:
        m_statusColumn->addWidget(
            paragraph(QStringLiteral("Checking for updates..."), AppTheme::onBg(dark), 13, box));
        break;
    case UpdateStatus::upToDate:
        m_statusColumn->addWidget(statusLine(
            kCheckCircle, green, QStringLiteral("You are up to date"),
            QStringLiteral("Version %1 is the newest published build.").arg(UpdateService::builtInVersion()),
            box));
        break;
    case UpdateStatus::available: {
        const qint64 size = m_service.info() ? m_service.info()->sizeBytes : 0;
        // The size is shown in units of 1024 x 1024 bytes with one decimal: 52,953,088 bytes read
        // "50.5 MB". A size of 0 means there is nothing to tell and leaves the detail out.
        const QString detail =
            size >= 1 ? QStringLiteral("Download size: %1 MB").arg(double(size) / 1024.0 / 1024.0, 0, 'f', 1)
                      : QString();
        m_statusColumn->addWidget(
            statusLine(kNewReleases, primary, QStringLiteral("Version %1 is available").arg(v), detail, box));
        auto* download = filledButton(kDownload, QStringLiteral("Download"), QStringLiteral("download"), box);
        connect(download, &QPushButton::clicked, this, [this] { m_service.download(); });
        buttonRow({download});
        break;
    }
    case UpdateStatus::downloading: {
        m_statusColumn->addWidget(
            paragraph(QStringLiteral("Downloading version %1...").arg(v), AppTheme::onBg(dark), 13, box));
        // Until the service has a progress value, the bar stands at 0.
        const double progress = m_service.progress().value_or(0.0);
        auto* progressBar = bar(box);
        progressBar->setRange(0, 1000);
        // Counted in thousandths so that the bar moves in finer steps than whole percents: 0.426
        // gives 426 of 1000. The clamp keeps the value inside the range, outside which the bar
        // would ignore it.
        progressBar->setValue(int(std::lround(std::clamp(progress, 0.0, 1.0) * 1000)));
        m_statusColumn->addWidget(progressBar);
        auto* percent = settingsUi::text(QStringLiteral("%1%").arg(std::lround(progress * 100)),
                                         AppTheme::muted(dark), 12, 400, box);
        percent->setObjectName(QStringLiteral("downloadPercent"));
        m_statusColumn->addWidget(percent);
        break;
    }
    case UpdateStatus::downloaded: {
        m_statusColumn->addWidget(
            statusLine(kVerified, green, QStringLiteral("Version %1 downloaded and verified").arg(v),
                       QStringLiteral("The file matches its published checksum."), box));
        m_statusColumn->addWidget(paragraph(
            QStringLiteral(
                "Installing puts version %1 beside the current one and switches to it. The version you are "
                "running now is left untouched, so if anything goes wrong nothing is lost. Your settings, "
                "projects and sign-in are kept either way - they do not live in the app folder.")
                .arg(v),
            AppTheme::onBg(dark), 13, box));
        // Without a version the label would end in a space; trimmed() leaves a plain "Install".
        auto* install = filledButton(kDownloadDone, QStringLiteral("Install %1").arg(v).trimmed(),
                                     QStringLiteral("install"), box);
        connect(install, &QPushButton::clicked, this, [this] { m_service.install(); });
        auto* reveal =
            outlinedButton(kFolder, QStringLiteral("Show the file"), QStringLiteral("revealDownload"), box);
        connect(reveal, &QPushButton::clicked, this, [this] { m_service.revealDownload(); });
        buttonRow({install, reveal});
        // The path is optional, so the label appears only when the service has one to show.
        if (const std::optional<QString>& path = m_service.downloadedPath()) {
            auto* pathLabel = settingsUi::text(*path, AppTheme::muted(dark), 11, 400, box);
            pathLabel->setObjectName(QStringLiteral("downloadedPath"));
            pathLabel->setFont(QFont(AppTheme::monospaceFamily(), 9));
            pathLabel->setWordWrap(true);
            pathLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
            m_statusColumn->addWidget(pathLabel);
        }
        break;
    }
    case UpdateStatus::installing: {
        m_statusColumn->addWidget(
            statusLine(kSettings, primary, QStringLiteral("Installing version %1").arg(v),
                       QStringLiteral("Unpacking and checking it before switching over."), box));
        auto* moving = bar(box);
        // Installing gives no share of work done here, so the bar only shows that something is
        // going on.
        moving->setRange(0, 0);
        m_statusColumn->addWidget(moving);
        break;
    }
    case UpdateStatus::installed: {
        m_statusColumn->addWidget(statusLine(kCheckCircle, green,
                                             QStringLiteral("Version %1 is installed").arg(v),
                                             QStringLiteral("Restart Kestrova to start using it."), box));
        auto* restartButton =
            filledButton(kRestart, QStringLiteral("Restart now"), QStringLiteral("restartNow"), box);
        // Follows the flag that restart() sets, so a rebuild in the middle of a restart cannot
        // bring back a button that can be pressed.
        restartButton->setEnabled(!m_restarting);
        connect(restartButton, &QPushButton::clicked, this, [this] { restart(); });
        buttonRow({restartButton});
        m_statusColumn->addWidget(
            paragraph(QStringLiteral("The version you were running is still on disk and is not modified."),
                      AppTheme::muted(dark), 12, box));
        break;
    }
    case UpdateStatus::failed:
        // The title tells which phase failed and the service's message gives the reason. "Check
        // now" is enabled in this state, so the user can start over from there.
        m_statusColumn->addWidget(statusLine(kError, AppTheme::errorColor(dark), failureTitle(m_service),
                                             m_service.message().value_or(QString()), box));
        break;
    }
}

// Starts the installed version first and ends this one only after that worked, so a failed start
// leaves the user with a running program. On success the flag stays set and the button stays
// disabled until the program ends.
QCoro::Task<void> UpdatesSection::restart() {
    // The flag also stops a second call that arrives before the disabled button is drawn, which
    // would start the new version twice.
    if (m_restarting)
        co_return;
    QPointer<UpdatesSection> self(this);
    m_restarting = true;
    // The service's status does not change at this point, so no signal would redraw the button; it
    // is done by hand.
    rebuild();
    try {
        co_await m_service.relaunch(m_service.installRoot());
    } catch (const std::exception& e) {
        // The new version did not start: this one stays.
        DebugLog::line("[UpdateService]", QStringLiteral("relaunch failed: ") + errorText(e));
        // Only the widgets depend on the section still being there; the log line above is written
        // either way.
        if (self) {
            m_restarting = false;
            rebuild();
            Snack::show(this, QStringLiteral("Couldn't start the new version: ") + shownErrorText(e), 6000,
                        true);
        }
        co_return;
    }
    // The quit goes on even when the section was closed meanwhile.
    const std::function<void()> quitApp = m_quitApp;
    // The timer gets no parent, so closing the section during the pause does not destroy it. That
    // is also why it has to be deleted by hand after the wait.
    KsTimer* pause = Clock::instance().createPause(nullptr);
    pause->setSingleShot(true);
    pause->start(kQuitDelayMs);
    // Waits without blocking the event loop, so the window stays responsive until the quit.
    co_await qCoro(pause, &KsTimer::timeout);
    pause->deleteLater();
    if (quitApp)
        quitApp();
}

// Asks the service for the state and stores the answer in the two places rebuildCoderTools()
// reads. It is also called without being awaited, from the constructor and the signal, so it has
// to cope with the section closing before the answer comes.
QCoro::Task<void> UpdatesSection::refreshCoderTools() {
    QPointer<UpdatesSection> self(this);
    const CoderToolsState state = co_await m_coderTools.check();
    if (!self)
        co_return;
    m_coderReady = state == CoderToolsState::ready;
    // The column keeps this mark as a property because clear() removes its contents but leaves the
    // column, so it lasts until the next check.
    m_coderColumn->setProperty("unsupported", state == CoderToolsState::unsupported);
    rebuildCoderTools();
}

// Draws one of three cards: not available, installed, or an offer to add the tools. It only reads
// the stored flags, so callers must set them first. Not available is tested ahead of installed,
// and both return early because neither has a button.
void UpdatesSection::rebuildCoderTools() {
    const bool dark = settingsUi::dark();
    clear(m_coderColumn);
    QWidget* box = m_coderColumn->parentWidget();
    if (m_coderColumn->property("unsupported").toBool()) {
        m_coderColumn->addWidget(
            paragraph(QStringLiteral("Code intelligence is not available on this system."),
                      AppTheme::muted(dark), 13, box));
        return;
    }
    if (m_coderReady) {
        m_coderColumn->addWidget(
            statusLine(kCheckCircle, AppTheme::successAccent(), QStringLiteral("Installed"),
                       QStringLiteral("The agent uses it from the next start of the desktop "
                                      "bridge."),
                       box));
        return;
    }
    auto* row = new QHBoxLayout();
    row->addWidget(
        paragraph(QStringLiteral("Not installed. Coding works without it — the agent searches the text."),
                  AppTheme::onBg(dark), 13, box),
        1);
    auto* add =
        outlinedButton(settingsUi::kAdd, m_coderBusy ? QStringLiteral("Adding") : QStringLiteral("Add"),
                       QStringLiteral("addCoderTools"), box);
    // The label and the enabled state both follow the busy flag, so a redraw during the download
    // still shows "Adding" and accepts no second click.
    add->setEnabled(!m_coderBusy);
    connect(add, &QPushButton::clicked, this, [this] { addCoderTools(); });
    row->addWidget(add, 0, Qt::AlignVCenter);
    m_coderColumn->addLayout(row);
}

QCoro::Task<void> UpdatesSection::addCoderTools() {
    QPointer<UpdatesSection> self(this);
    // Set before the redraw, which reads it to disable the button; nothing else here guards
    // against a second run.
    m_coderBusy = true;
    rebuildCoderTools();
    // The section serves as the context, so closing it before the consent is answered ends the
    // flow without an install.
    const bool installed = co_await CoderToolsInstallFlow::run(this, m_coderTools);
    if (!self)
        co_return;
    m_coderBusy = false;
    // Awaited, unlike the other calls, because the test below needs the fresh m_coderReady. The
    // busy flag is cleared first so that the redraw inside shows a usable button again.
    co_await refreshCoderTools();
    // The second wait gives the section another chance to close, so the earlier test no longer
    // counts.
    if (!self)
        co_return;
    // Declined or failed alike: the flow itself shows no failure.
    if (!installed && !m_coderReady)
        Snack::show(this, QStringLiteral("Code intelligence was not set up."), 4000);
}

} // namespace ks::inline updates

#include "moc_updates_section.cpp"
