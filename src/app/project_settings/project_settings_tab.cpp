/*
 * Builds the settings page of one project and runs its backend actions as coroutines. The
 * constructor lays out the widgets once, and afterwards the refresh methods redraw them from the
 * member flags, the last statistics answer and the indexing cubit's phase. An action sets its
 * flag, refreshes, awaits the backend, then clears the flag and refreshes again. Since the tab can
 * be destroyed during any wait, the coroutines hold a QPointer to it and test that before touching
 * members. The end of an indexing run, seen through the cubit's signal, triggers a new load of the
 * statistics.
 */
#include "project_settings/project_settings_tab.h"

#include "api/backend_session.h"
#include "api/project_api.h"
#include "project_settings/project_embedding_selector.h"
#include "project_state/project_cubit.h"
#include "project_state/project_indexing_cubit.h"
#include "shared/clock.h"
#include "shared/errors.h"
#include "shared/icon_glyphs.h"
#include "shared/shown_error.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "theme/named_hue.h"
#include "ui/confirm_dialog.h"
#include "ui/glyph_label.h"
#include "ui/progress_ring.h"
#include "ui/provider_set.h"
#include "ui/settings_card.h"
#include "ui/settings_ui.h"
#include "ui/snack.h"
#include "ui/text_label.h"

#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace ks::inline project_settings {

namespace {

constexpr char16_t kSettings = IconGlyph::settings;
constexpr char16_t kHub = IconGlyph::hub;
constexpr char16_t kRefresh = IconGlyph::refresh;
constexpr char16_t kHelp = IconGlyph::help;
constexpr char16_t kCheckCircle = IconGlyph::checkCircle;
constexpr char16_t kError = IconGlyph::error;
constexpr char16_t kWarning = IconGlyph::warning;
constexpr char16_t kDelete = IconGlyph::deleteIcon;
constexpr char16_t kPlay = IconGlyph::playArrow;
constexpr char16_t kExtension = IconGlyph::extension;

// Gives a field as display text whatever its JSON type: a string comes back without quotes,
// another value as its JSON text, so the number 3 becomes "3". A missing field, a null or a value
// that is not an object gives an empty string.
QString projectSettingsTabTextOf(const Json& obj, const char* key) {
    if (!obj.is_object())
        return {};
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null())
        return {};
    return it->is_string() ? json::toQString(it->get<std::string>()) : QString::fromStdString(it->dump());
}

// Counts are read through double, so both integer and floating JSON numbers are accepted and a
// fraction is cut off. A missing or non-numeric field counts as 0, which lets the totals be summed
// without further checks.
qint64 countOf(const Json& obj, const char* key) {
    const auto it = obj.find(key);
    return it != obj.end() && it->is_number() ? qint64(it->get<double>()) : 0;
}

// Reduces no answer, an answer of the wrong shape and a missing list to the same empty array, so
// callers need only test for emptiness. The result is a copy and stays valid if the statistics are
// replaced.
Json reposOf(const std::optional<Json>& stats) {
    if (!stats || !stats->is_object())
        return Json::array();
    const auto it = stats->find("repos");
    return it != stats->end() && it->is_array() ? *it : Json::array();
}

struct StatusLook {
    QString word;
    QColor colour;
};

// The status must match exactly, in upper case. Anything else, including the empty text of a
// repository without a status, falls through to the grey "unknown" look.
StatusLook lookOf(const QString& status, bool dark) {
    if (status == QLatin1String("FRESH"))
        return {QStringLiteral("ready"), hueColor(Hue::green)};
    if (status == QLatin1String("INDEXING"))
        return {QStringLiteral("indexing"), AppTheme::primary(dark)};
    if (status == QLatin1String("ERROR"))
        return {QStringLiteral("error"), AppTheme::errorColor(dark)};
    if (status == QLatin1String("STALE"))
        return {QStringLiteral("stale"), hueColor(Hue::orange)};
    return {QStringLiteral("unknown"), AppTheme::mutedMark(dark)};
}

QLabel* hint(const QString& text, bool dark, QWidget* parent) {
    QLabel* label = settingsUi::text(text, AppTheme::muted(dark), 12, 400, parent);
    label->setWordWrap(true);
    return label;
}

// A dot of the status colour.
QLabel* dot(const QColor& colour, QWidget* parent) {
    auto* d = new TextLabel(parent);
    d->setFixedSize(8, 8);
    // A radius of 4 on the 8 by 8 box is half its side, which turns the square into a circle.
    d->setStyleSheet(QStringLiteral("background:%1;border-radius:4px;").arg(AppTheme::css(colour)));
    return d;
}

} // namespace

// Each unit is cut down, not rounded: 59,999 ms gives "59s ago", 60,000 gives "1m ago" and
// 3,599,999 still gives "59m ago". From 86,400,000 ms (24 hours) on, the local date is shown, with
// English month names whatever the system locale.
QString ProjectSettingsTab::relTime(qint64 thenMs, qint64 nowMs) {
    // A time slightly ahead of this clock would give a negative age, so it is held at 0 and reads
    // "0s ago".
    const qint64 age = std::max<qint64>(0, nowMs - thenMs);
    if (age < 60'000)
        return QStringLiteral("%1s ago").arg(age / 1000);
    if (age < 3'600'000)
        return QStringLiteral("%1m ago").arg(age / 60'000);
    if (age < 86'400'000)
        return QStringLiteral("%1h ago").arg(age / 3'600'000);
    return QLocale(QLocale::English, QLocale::UnitedStates)
        .toString(QDateTime::fromMSecsSinceEpoch(thenMs).toLocalTime(), QStringLiteral("MMM d"));
}

// Used twice: to disable the button and show the explanation, and again at the start of
// deleteProject, which is public and can be called without the button.
bool ProjectSettingsTab::canDelete(const QString& projectId) {
    return projectId != QLatin1String("__default__");
}

// The order matters: the refresh calls at the end dereference the buttons, labels and the row
// layout without null checks, so they must come after all of these are made. The dark flag is
// taken from the context here and reused by later refreshes.
ProjectSettingsTab::ProjectSettingsTab(const WorkspaceTabContext& context,
                                       const IntegrationsSectionFactory& integrations, QWidget* parent)
    : QWidget(parent), m_context(context), m_projectId(context.project.projectId),
      m_projectName(context.project.name), m_dark(context.dark) {
    setObjectName(QStringLiteral("projectSettingsTab"));
    const bool dark = m_dark;
    const QColor error = AppTheme::errorColor(dark);
    QVBoxLayout* column = settingsUi::scrollingColumn(this, QStringLiteral("projectSettingsPage"), 12);

    // Title.
    auto* titleRow = new QHBoxLayout();
    titleRow->setSpacing(10);
    titleRow->addWidget(glyphLabel(kSettings, AppTheme::primary(dark), 24, this));
    auto* titles = new QVBoxLayout();
    titles->setSpacing(0);
    titles->addWidget(
        settingsUi::text(QStringLiteral("Project settings"), AppTheme::onBg(dark), 20, 600, this));
    QLabel* name = hint(m_projectName, dark, this);
    name->setObjectName(QStringLiteral("projectSettingsName"));
    titles->addWidget(name);
    titleRow->addLayout(titles, 1);
    column->addLayout(titleRow);

    // Code intelligence.
    auto* code = new QWidget(this);
    auto* codeColumn = new QVBoxLayout(code);
    codeColumn->setSpacing(10);
    auto* codeTitle = new QHBoxLayout();
    codeTitle->addWidget(glyphLabel(kHub, AppTheme::primary(dark), 20, code));
    codeTitle->addWidget(
        settingsUi::text(QStringLiteral("Code Intelligence"), AppTheme::onBg(dark), 15, 600, code), 1);
    codeColumn->addLayout(codeTitle);
    codeColumn->addWidget(
        hint(QStringLiteral("Rebuild this project's code index (vector RAG + knowledge graph). Use "
                            "this if search results look stale or wrong, or after large changes on "
                            "disk."),
             dark, code));
    m_reset = new QPushButton(code);
    m_reset->setObjectName(QStringLiteral("resetIndex"));
    settingsUi::makeOutlined(m_reset, error, AppTheme::errorText(dark));
    // The returned task is dropped on purpose: a QCoro task starts running at once and carries on
    // after its handle is gone. The same holds for the other click handlers here.
    connect(m_reset, &QPushButton::clicked, this, [this] { resetCodeIntelligence(); });
    codeColumn->addWidget(m_reset, 0, Qt::AlignLeft);

    codeColumn->addSpacing(6);
    codeColumn->addWidget(
        settingsUi::text(QStringLiteral("Embedding model"), AppTheme::onBg(dark), 13, 600, code));
    codeColumn->addWidget(
        hint(QStringLiteral("Model used to embed this project's code for search. The global setting "
                            "(app Settings) is the default; choosing one here overrides it for THIS "
                            "project only. Switching re-indexes this project."),
             dark, code));
    // Without a backend there is nothing to load or apply, so the selector is left out and
    // embeddingSelector() returns null. Callers have to allow for that.
    if (context.deps.backend) {
        m_selector = new ProjectEmbeddingSelector(m_projectId, *context.deps.backend, code);
        codeColumn->addWidget(m_selector);
    }

    // Index status line.
    codeColumn->addSpacing(6);
    auto* statusRow = new QHBoxLayout();
    statusRow->setSpacing(8);
    m_statusMark = new TextLabel(code);
    m_statusMark->setFixedSize(18, 18);
    statusRow->addWidget(m_statusMark);
    m_statusText = settingsUi::text(QString(), AppTheme::muted(dark), 12, 500, code);
    m_statusText->setObjectName(QStringLiteral("indexStatusLine"));
    m_statusText->setWordWrap(true);
    statusRow->addWidget(m_statusText, 1);
    codeColumn->addLayout(statusRow);
    column->addWidget(new SettingsCard(code, this));

    // Index stats.
    auto* stats = new QWidget(this);
    stats->setObjectName(QStringLiteral("indexStatsCard"));
    auto* statsColumn = new QVBoxLayout(stats);
    statsColumn->setSpacing(8);
    auto* statsHead = new QHBoxLayout();
    statsHead->addWidget(
        settingsUi::text(QStringLiteral("Index stats"), AppTheme::onBg(dark), 13, 600, stats));
    m_totals = hint(QString(), dark, stats);
    m_totals->setObjectName(QStringLiteral("indexTotals"));
    // hint() turns wrapping on; the totals share a row with the heading and the refresh button, so
    // they are kept on one line.
    m_totals->setWordWrap(false);
    statsHead->addWidget(m_totals, 1);
    m_statsRefresh = new QPushButton(stats);
    m_statsRefresh->setObjectName(QStringLiteral("statsRefresh"));
    m_statsRefresh->setToolTip(QStringLiteral("Refresh"));
    m_statsRefresh->setFlat(true);
    // A small icon control beside the heading, not the theme's filled default button.
    m_statsRefresh->setProperty("ksVariant", QStringLiteral("text"));
    m_statsRefresh->setIcon(iconFromGlyph(kRefresh, AppTheme::iconMuted(dark), 18));
    connect(m_statsRefresh, &QPushButton::clicked, this, [this] { loadStats(); });
    statsHead->addWidget(m_statsRefresh);
    statsColumn->addLayout(statsHead);
    m_statsRows = new QVBoxLayout();
    m_statsRows->setSpacing(4);
    statsColumn->addLayout(m_statsRows);
    column->addWidget(new SettingsCard(stats, this));

    // Integrations: the real section when one is plugged in, else a card that says where
    // they will be managed.
    if (!context.isDefaultProject()) {
        auto* divider = new QFrame(this);
        divider->setProperty("ksRole", QStringLiteral("divider"));
        column->addWidget(divider);
        // Null comes from two cases, an empty factory and a factory that returns no widget. Both
        // lead to the placeholder card below.
        QWidget* section = integrations ? integrations(context, this) : nullptr;
        if (!section) {
            section = new QWidget(this);
            auto* c = new QVBoxLayout(section);
            auto* head = new QHBoxLayout();
            head->addWidget(glyphLabel(kExtension, AppTheme::primary(dark), 20, section));
            head->addWidget(
                settingsUi::text(QStringLiteral("Integrations"), AppTheme::onBg(dark), 15, 600, section), 1);
            c->addLayout(head);
            c->addWidget(
                hint(QStringLiteral("This project's integrations are managed here: the tools and services "
                                    "its agents can reach."),
                     dark, section));
            section = new SettingsCard(section, this);
        }
        // Set after the choice, so the real section and the placeholder are found under the same
        // name. It replaces any object name the factory gave its widget.
        section->setObjectName(QStringLiteral("integrationsSection"));
        column->addWidget(section);
    }

    // Danger zone.
    auto* danger = new QFrame(this);
    danger->setFixedHeight(1);
    danger->setStyleSheet(QStringLiteral("background:%1;").arg(AppTheme::css(error, 0.6)));
    column->addSpacing(8);
    column->addWidget(danger);
    auto* dangerHead = new QHBoxLayout();
    dangerHead->addWidget(glyphLabel(kWarning, error, 20, this));
    dangerHead->addWidget(settingsUi::text(QStringLiteral("Danger Zone"), error, 15, 600, this), 1);
    column->addLayout(dangerHead);
    column->addWidget(
        hint(QStringLiteral("Permanently delete this project and everything it owns — plans, tasks, "
                            "meetings, notes, vision/scope, and its workspace files. A dragged-in "
                            "source folder is left intact. This cannot be undone."),
             dark, this));
    m_delete = new QPushButton(this);
    m_delete->setObjectName(QStringLiteral("deleteProject"));
    // The button carries its own style sheet, so the disabled look has to be spelled out too: the
    // same error colour at 0.45 opacity, seen while deleting and for the default project.
    m_delete->setStyleSheet(
        QStringLiteral("QPushButton{background:%1;color:%2;border:none;border-radius:8px;"
                       "padding:8px 16px;font-weight:600;}QPushButton:disabled{background:%3;}")
            .arg(AppTheme::css(error), AppTheme::css(AppliedTheme::instance().theme().scheme.onError),
                 AppTheme::css(error, 0.45)));
    connect(m_delete, &QPushButton::clicked, this, [this] { deleteProject(); });
    column->addWidget(m_delete, 0, Qt::AlignLeft);
    if (!canDelete(m_projectId)) {
        QLabel* why = hint(QStringLiteral("Your own workspace can't be deleted."), dark, this);
        why->setObjectName(QStringLiteral("deleteNotAllowed"));
        column->addWidget(why);
    }
    column->addStretch(1);

    refreshButtons();
    refreshStatusLine();
    // With nothing loaded yet this draws the "No repos" message, which stays if there is no
    // backend. Otherwise loadStats raises its flag before its first wait and redraws at once as
    // "Loading…".
    refreshStats();
    loadStats();
    // The window's index holder is reachable once this tab sits in the window.
    QTimer::singleShot(0, this, &ProjectSettingsTab::followIndexing);
}

// A second chance to find the cubit, in case the zero-delay call from the constructor ran before
// the tab was placed in its window. Repeated shows are harmless because followIndexing returns
// early once it is connected.
void ProjectSettingsTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    followIndexing();
}

// Safe to call repeatedly: the early return keeps the signal from being connected twice to the
// same cubit. As m_indexing is a QPointer, it turns null if the cubit is destroyed, and the next
// show looks one up again.
void ProjectSettingsTab::followIndexing() {
    if (m_indexing)
        return;
    m_indexing = lookup<ProjectIndexingCubit>(this);
    if (!m_indexing)
        return;
    // The starting phase is recorded before connecting, so the first signal is compared with a
    // real earlier phase. If the tab opens during Preparing, the change to Built is still noticed
    // and reloads the statistics.
    m_lastPhase = m_indexing->state().phase;
    connect(m_indexing, &CubitBase::stateChanged, this, [this] {
        const IndexPhase phase = m_indexing->state().phase;
        // A run that ends (well or not) changed what the index holds.
        if (m_lastPhase == IndexPhase::Preparing && phase != IndexPhase::Preparing)
            loadStats();
        m_lastPhase = phase;
        refreshStatusLine();
    });
    refreshStatusLine();
}

// Derives the enabled state and captions of the three buttons from the flags alone. Whoever
// changes m_resetting, m_deleting or m_statsLoading has to call this afterwards, or the buttons
// keep their old state.
void ProjectSettingsTab::refreshButtons() {
    const QColor error = AppTheme::errorColor(m_dark);
    m_reset->setEnabled(!m_resetting);
    // The doubled ampersand shows as a single "&"; one alone would be taken by Qt as the marker of
    // a keyboard shortcut.
    settingsUi::setGlyphText(
        m_reset, kRefresh,
        m_resetting ? QStringLiteral("Resetting…") : QStringLiteral("Reset && re-index this project"), error);
    m_delete->setEnabled(!m_deleting && canDelete(m_projectId));
    m_delete->setText(m_deleting ? QStringLiteral("Deleting…") : QStringLiteral("Delete project"));
    m_delete->setIcon(iconFromGlyph(kDelete, AppliedTheme::instance().theme().scheme.onError, 18));
    m_statsRefresh->setEnabled(!m_statsLoading);
}

void ProjectSettingsTab::refreshStatusLine() {
    // Until the cubit has been found the phase is treated as Hidden, so the line reads "Not
    // indexed yet." and followIndexing corrects it once connected.
    const IndexPhase phase = m_indexing ? m_indexing->state().phase : IndexPhase::Hidden;
    char16_t glyph = kHelp;
    QColor colour = AppTheme::mutedMark(m_dark);
    QString text = QStringLiteral("Not indexed yet.");
    switch (phase) {
    case IndexPhase::Hidden:
        break;
    case IndexPhase::Preparing:
        // Zero stands for "no glyph" and selects the spinning ring further down.
        glyph = 0;
        colour = AppTheme::primary(m_dark);
        text = QStringLiteral("Re-indexing… this can take a moment.");
        break;
    case IndexPhase::Built:
        glyph = kCheckCircle;
        colour = hueColor(Hue::green);
        text = QStringLiteral("Knowledge base ready.");
        break;
    case IndexPhase::Failed:
        glyph = kError;
        colour = AppTheme::errorColor(m_dark);
        text = QStringLiteral("Indexing stopped — use Resume below to continue from where it left off.");
        break;
    }
    // The ring of an earlier Preparing phase is a child widget, while the glyphs are pixmaps of
    // the label itself. Both have to go, or a ring would stay on top of the new mark.
    qDeleteAll(m_statusMark->children());
    m_statusMark->clear();
    if (glyph) {
        m_statusMark->setPixmap(iconFromGlyph(glyph, colour, 18).pixmap(18, 18));
    } else {
        auto* spin = new ProgressRing(14, 2, m_statusMark);
        // A 14 pixel ring at offset 2 leaves 2 pixels on every side of the 18 pixel mark, so it
        // sits centred. The explicit show() is needed because a child added to an already visible
        // parent stays hidden.
        spin->move(2, 2);
        spin->show();
    }
    m_statusText->setText(text);
    // The mark keeps the status's colour; the words take it as it reads.
    const QColor ink = AppTheme::readableInk(colour, m_dark);
    QPalette p = m_statusText->palette();
    p.setColor(QPalette::WindowText, ink);
    m_statusText->setPalette(p);
    m_statusText->setStyleSheet(QStringLiteral("color:%1;").arg(AppTheme::css(ink)));
}

// Rebuilds the whole list from m_stats, m_statsLoading and m_resuming instead of editing rows in
// place. Pointers to row widgets therefore do not outlast a call, and a change to any of those
// three members needs a new call to become visible.
void ProjectSettingsTab::refreshStats() {
    const bool dark = m_dark;
    // The old body may be the sender of what asked for this (a toggle, a choice, a button):
    // it goes once that has returned.
    if (QWidget* old = m_statsBody.data()) {
        old->hide();
        // Detaching takes the old body out of the layout immediately, so old and new rows are not
        // laid out together while the deferred deletion is pending.
        old->setParent(nullptr);
        old->deleteLater();
    }
    auto* body = new QWidget(this);
    m_statsBody = body;
    auto* rows = new QVBoxLayout(body);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);
    m_statsRows->addWidget(body);
    const Json repos = reposOf(m_stats);
    qint64 files = 0, chunks = 0;
    for (const Json& repo : repos) {
        files += countOf(repo, "fileCount");
        chunks += countOf(repo, "chunkCount");
    }
    m_totals->setText(repos.empty() ? QString()
                                    : QStringLiteral("%1 files · %2 chunks").arg(files).arg(chunks));
    // The loading message appears only when there is no earlier answer. During a later refresh the
    // known rows stay on screen until the new ones arrive.
    if (!m_stats && m_statsLoading) {
        QLabel* loading = hint(QStringLiteral("Loading…"), dark, body);
        loading->setObjectName(QStringLiteral("statsMessage"));
        rows->addWidget(loading);
        return;
    }
    if (repos.empty()) {
        QLabel* none = hint(QStringLiteral("No repos indexed yet for this project."), dark, body);
        none->setObjectName(QStringLiteral("statsMessage"));
        rows->addWidget(none);
        return;
    }
    // Read once before the loop, so the ages of all rows are measured against the same moment.
    const qint64 now = Clock::instance().nowMs();
    for (const Json& repo : repos) {
        // The contains() test has to come first, since the const subscript needs an existing key.
        // A row without an id is still listed, under a dash, but gets no Resume button because the
        // request needs the id.
        const bool hasId = repo.is_object() && repo.contains("repoId") && !repo["repoId"].is_null();
        const QString repoId = hasId ? projectSettingsTabTextOf(repo, "repoId") : QString();
        const QString status = projectSettingsTabTextOf(repo, "status");
        const StatusLook look = lookOf(status, dark);
        auto* line = new QWidget(body);
        line->setObjectName(QStringLiteral("repoStatRow"));
        line->setProperty("ksRepoId", repoId);
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        row->addWidget(dot(look.colour, line));
        QLabel* nameLabel =
            settingsUi::text(hasId ? repoId : QStringLiteral("—"), AppTheme::onBg(dark), 13, 500, line);
        nameLabel->setObjectName(QStringLiteral("repoName"));
        // The Ignored policy keeps a long repository id from widening the page; the stretch factor
        // gives the name whatever width the other columns leave.
        nameLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(nameLabel, 1);
        QLabel* counts = hint(QStringLiteral("%1 files · %2 chunks")
                                  .arg(countOf(repo, "fileCount"))
                                  .arg(countOf(repo, "chunkCount")),
                              dark, line);
        counts->setWordWrap(false);
        row->addWidget(counts);
        if (status == QLatin1String("ERROR") && hasId) {
            // An empty m_resuming equals no id, so the ring replaces the button just for the
            // repository whose resume request is under way.
            if (m_resuming == repoId) {
                row->addWidget(new ProgressRing(14, 2, line));
            } else {
                auto* resume = new QPushButton(line);
                resume->setObjectName(QStringLiteral("resumeRepo"));
                resume->setToolTip(
                    QStringLiteral("Continue from where it stopped (keeps existing progress)"));
                settingsUi::makeText(resume);
                settingsUi::setGlyphText(resume, kPlay, QStringLiteral("Resume"), AppTheme::primary(dark));
                // The id is captured by value because the loop variable is gone by the time of the
                // click.
                connect(resume, &QPushButton::clicked, this, [this, repoId] { resumeIndexJob(repoId); });
                row->addWidget(resume);
            }
        }
        // updatedAt is taken as milliseconds since the epoch. With it the column shows an age in
        // muted grey, such as "5m ago"; without it the status word takes its place in the status
        // colour, for example "stale" in orange.
        const bool dated = repo.contains("updatedAt") && repo["updatedAt"].is_number();
        QLabel* age =
            settingsUi::text(dated ? relTime(qint64(repo["updatedAt"].get<double>()), now) : look.word,
                             dated ? AppTheme::muted(dark) : look.colour, 12, 500, line);
        age->setObjectName(QStringLiteral("repoAge"));
        // A fixed width lines the last column up across rows, whether it holds "5s ago" or a word.
        age->setFixedWidth(64);
        age->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(age);
        rows->addWidget(line);
    }
}

QCoro::Task<void> ProjectSettingsTab::loadStats() {
    // One load at a time: a call made while another is running returns without queuing a second
    // request.
    if (m_statsLoading || !m_context.deps.backend)
        co_return;
    QPointer<ProjectSettingsTab> self(this);
    // The flag is raised before the redraw, because refreshButtons and refreshStats both read it,
    // and before the wait, so that a second call is turned away.
    m_statsLoading = true;
    refreshButtons();
    refreshStats();
    // A local copy lives in the coroutine frame and stays valid for the request even if the tab is
    // destroyed while it waits.
    const QString projectId = m_projectId;
    ProjectApi& api = m_context.deps.backend->client<ProjectApi>();
    std::optional<Json> answer = co_await api.getIndexStatus(projectId);
    if (!self)
        co_return;
    // An empty answer replaces the earlier statistics too, so the list then falls back to the "No
    // repos" message.
    m_stats = std::move(answer);
    m_statsLoading = false;
    refreshButtons();
    refreshStats();
}

// Asks first, then sends the reset, and raises the busy flag only after a yes, so cancelling
// leaves the page untouched. The work on the index goes on after the answer; its progress reaches
// the page through the indexing cubit.
QCoro::Task<void> ProjectSettingsTab::resetCodeIntelligence() {
    if (!m_context.deps.backend)
        co_return;
    QPointer<ProjectSettingsTab> self(this);
    ConfirmRequest request;
    request.icon = kWarning;
    request.iconColor = AppTheme::errorColor(m_dark);
    request.title = QStringLiteral("Reset code intelligence?");
    request.paragraphs = {
        QStringLiteral("This deletes this project's code knowledge (RAG + graph) and re-indexes \"") +
        m_projectName + QStringLiteral("\" from scratch. Other projects are unaffected.")};
    request.yesText = QStringLiteral("Reset && re-index");
    request.yesIsDestructive = true;
    const bool yes = co_await askConfirmation(this, request);
    if (!yes || !self)
        co_return;
    m_resetting = true;
    refreshButtons();
    // Window and cubit are held separately from the tab, because the user may close the tab during
    // the request. The outcome can then still be announced and the cubit still told about the
    // project.
    QPointer<QWidget> window = this->window();
    const QString projectId = m_projectId;
    const QString name = m_projectName;
    QPointer<ProjectIndexingCubit> indexing = m_indexing;
    try {
        ProjectApi& api = m_context.deps.backend->client<ProjectApi>();
        const Json answer = co_await api.resetCodeIntelligence(projectId);
        // Placed after the wait inside the try block, so a failed request does not notify the
        // cubit.
        if (indexing)
            indexing->onProjectLinked(projectId, name);
        // The repository count is whatever the backend sent, turned into text: 3 gives "(3
        // repo(s))", a missing or null field gives "(? repo(s))".
        const QString repos = answer.contains("repos") && !answer["repos"].is_null()
                                  ? projectSettingsTabTextOf(answer, "repos")
                                  : QStringLiteral("?");
        if (window)
            Snack::show(window,
                        QStringLiteral("Reset — re-indexing ") + name + QStringLiteral(" (") + repos +
                            QStringLiteral(" repo(s))…"),
                        4000);
    } catch (const std::exception& e) {
        if (window)
            Snack::show(window, QStringLiteral("Reset failed: ") + shownErrorText(e), 6000, true);
    }
    if (!self)
        co_return;
    // Reached after success and after a caught error alike, so the button becomes usable again in
    // both cases.
    m_resetting = false;
    refreshButtons();
}

// The id is taken by value on purpose: the redraw below discards the button whose handler holds
// the original, while the coroutine needs the id until the request ends.
QCoro::Task<void> ProjectSettingsTab::resumeIndexJob(QString repoId) {
    if (!m_context.deps.backend)
        co_return;
    QPointer<ProjectSettingsTab> self(this);
    m_resuming = repoId;
    refreshStats();
    QPointer<QWidget> window = this->window();
    const QString projectId = m_projectId;
    const QString name = m_projectName;
    QPointer<ProjectIndexingCubit> indexing = m_indexing;
    try {
        ProjectApi& api = m_context.deps.backend->client<ProjectApi>();
        co_await api.resumeIndexJob(projectId, repoId);
        if (indexing)
            indexing->onProjectLinked(projectId, name);
        if (window)
            Snack::show(window,
                        QStringLiteral("Resuming ") + repoId + QStringLiteral(" from where it stopped…"),
                        4000);
    } catch (const std::exception& e) {
        if (window)
            Snack::show(window, QStringLiteral("Resume failed: ") + shownErrorText(e), 6000, true);
    }
    if (!self)
        co_return;
    // Cleared before the redraw, so the ring goes even when the request failed. The rows still
    // show the old answer at this point; the load that follows brings the new status.
    m_resuming.reset();
    refreshStats();
    co_await loadStats();
}

QCoro::Task<void> ProjectSettingsTab::deleteProject() {
    if (!canDelete(m_projectId) || !m_context.deps.projects)
        co_return;
    QPointer<ProjectSettingsTab> self(this);
    ConfirmRequest request;
    request.icon = kDelete;
    request.iconColor = AppTheme::errorColor(m_dark);
    request.title = QStringLiteral("Delete this project?");
    request.paragraphs = {
        QStringLiteral("Permanently delete \"") + m_projectName +
            QStringLiteral("\" and everything in it — all plans, tasks, board meetings, notes, "
                           "vision/scope, and its workspace files. This cannot be undone."),
        QStringLiteral("If this project was linked to a folder you dragged in, your source code is "
                       "left intact (only the Kestrova link marker is removed).")};
    request.yesText = QStringLiteral("Delete everything");
    request.yesIsDestructive = true;
    const bool yes = co_await askConfirmation(this, request);
    if (!yes || !self)
        co_return;
    // Taken now: the tab goes away with the project it deletes.
    QPointer<ProjectCubit> projects = m_context.deps.projects;
    QPointer<QWidget> window = this->window();
    const QString projectId = m_projectId;
    const QString name = m_projectName;
    // Success never clears this flag, so the button stays on "Deleting…" until the tab goes. Only
    // the error branch brings it back, and only if the tab still exists.
    m_deleting = true;
    refreshButtons();
    try {
        co_await projects->deleteProject(projectId);
        if (window)
            Snack::show(window, QStringLiteral("Deleted \"") + name + QStringLiteral("\"."), 4000);
    } catch (const std::exception& e) {
        if (self) {
            m_deleting = false;
            refreshButtons();
            Snack::show(window, QStringLiteral("Delete failed: ") + shownErrorText(e), 6000, true);
        }
    }
}

} // namespace ks::inline project_settings

#include "moc_project_settings_tab.cpp"
