/*
 * Shows the user's projects as a grid of tiles, with pages for loading, errors, an empty list and
 * creating a project, and a dialog for claiming projects of other local users. Each state change
 * of the project holder runs render(), which has offerFor() reduce the state to a plain Offer and
 * then picks the page; layoutGrid() builds the tiles from that stored Offer and runs again on
 * resize and show. Taps go back to the holder, whose next state closes the circle. Work that waits
 * checks afterwards that the panel still exists.
 */
#include "project/projects_panel.h"

#include "api/backend_session.h"
#include "api/project_api.h"
#include "project_state/project_cubit.h"
#include "shared/debug_log.h"
#include "shared/errors.h"
#include "shared/icon_glyphs.h"
#include "shared/observable.h"
#include "theme/app_theme.h"
#include "theme/fixed_colours.h"
#include "ui/dialog_sheet.h"
#include "ui/glyph_label.h"
#include "ui/icon_button.h"
#include "ui/progress_ring.h"
#include "ui/snack.h"
#include "ui/text_label.h"
#include "ui/ws_ai_create_panel.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoro/QCoroSignal>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace ks::inline project {

namespace {

constexpr char16_t kFolderOpen = IconGlyph::folderOpen;
constexpr char16_t kDownload = IconGlyph::fileDownload;
constexpr char16_t kRefresh = IconGlyph::refresh;

// Any one of three signs is enough: the project's own flag, the fixed default id, or the id of the
// default project the holder knows.
bool isDefaultOf(const Project& p, const std::optional<Project>& defaultProject) {
    return p.isDefault || p.projectId == QLatin1String(Project::kDefaultId) ||
           (defaultProject && p.projectId == defaultProject->projectId);
}

// A status other than "active" and "paused", an empty one included, gets the grey dot.
QColor statusColour(const QString& status) {
    if (status == QLatin1String("active"))
        return swatch(Swatch::green400);
    if (status == QLatin1String("paused"))
        return swatch(Swatch::orange500);
    return swatch(Swatch::grey500);
}

// One project: folder mark, name and description, status dot. A click opens it.
class ProjectTile : public QFrame {
public:
    // The look is settled here for the tile's whole life; a changed selection shows up because
    // render() builds new tiles.
    ProjectTile(const Project& project, bool selected, bool dark, std::function<void()> onTap,
                QWidget* parent)
        : QFrame(parent), m_onTap(std::move(onTap)) {
        setObjectName(QStringLiteral("projectTile"));
        // tileFor() finds a tile by comparing this property.
        setProperty("projectId", project.projectId);
        setProperty("selected", selected);
        setCursor(Qt::PointingHandCursor);
        // Tab reaches every tile, and Enter or Space opens the one that has the keyboard.
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(project.name);
        // The colours come from the project id and not from its name, so renaming a project leaves
        // them alone.
        const QColor border = AppTheme::withAlpha(AppTheme::noteBorderColor(project.projectId, dark), 0.5);
        const QColor accent = AppTheme::withAlpha(AppTheme::noteBorderColor(project.projectId, dark), 0.9);
        const QColor primary = AppTheme::primary(dark);
        // The "#projectTile" selector must match the object name above. It keeps border and
        // background on the tile alone; a plain QFrame rule would also reach the labels inside,
        // since a QLabel is a QFrame.
        setStyleSheet(
            QStringLiteral("QFrame#projectTile{background:%1;border:%2px solid %3;border-radius:10px;}"
                           "QFrame#projectTile:focus{border:2px solid %4;}")
                .arg(AppTheme::css(AppTheme::noteCardColor(project.projectId, dark)),
                     selected ? QStringLiteral("1.5") : QStringLiteral("0.8"),
                     selected ? AppTheme::css(primary, 0.7) : AppTheme::css(border), AppTheme::css(primary)));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(10, 8, 10, 8);
        row->setSpacing(8);
        row->addWidget(glyphLabel(glyph::folder, selected ? primary : accent, 16, this), 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        auto* name = new TextLabel(project.name, this);
        name->setObjectName(QStringLiteral("projectTileName"));
        // Plain text keeps markup typed into a project name from being rendered.
        name->setTextFormat(Qt::PlainText);
        name->setStyleSheet(
            QStringLiteral("font-size:12px;font-weight:600;color:%1;background:transparent;border:none;")
                .arg(AppTheme::css(
                    selected ? AppTheme::readableOn(primary, AppTheme::noteCardColor(project.projectId, dark))
                             : AppTheme::onBg(dark))));
        // A small explicit minimum lets the label become narrower than its text, so a long name
        // cannot force the column wider.
        name->setMinimumWidth(20);
        texts->addWidget(name);
        const QString description = project.description.value_or(QString()).trimmed();
        if (!description.isEmpty()) {
            // Only the first line is shown. Trimming comes first, so a description that starts
            // with blank lines still shows text, and one of blanks alone gets no label.
            auto* desc = new TextLabel(description.section(QLatin1Char('\n'), 0, 0), this);
            desc->setObjectName(QStringLiteral("projectTileDescription"));
            desc->setTextFormat(Qt::PlainText);
            desc->setMinimumWidth(20);
            desc->setStyleSheet(QStringLiteral("font-size:11px;color:%1;background:transparent;border:none;")
                                    .arg(AppTheme::css(AppTheme::muted(dark))));
            texts->addWidget(desc);
        }
        row->addLayout(texts, 1);
        auto* dot = new TextLabel(this);
        dot->setObjectName(QStringLiteral("projectStatusDot"));
        dot->setFixedSize(8, 8);
        dot->setProperty("dotColour", statusColour(project.status).name());
        dot->setStyleSheet(QStringLiteral("background:%1;border-radius:4px;border:none;")
                               .arg(statusColour(project.status).name()));
        row->addWidget(dot, 0, Qt::AlignVCenter);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // A press that is dragged off the tile and released elsewhere does not open the project.
        const bool tapped =
            event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap;
        QFrame::mouseReleaseEvent(event);
        // Opening a project rebuilds the grid, and this tile with it: the tap runs once the
        // event has left the tile.
        if (tapped)
            QTimer::singleShot(0, qApp, m_onTap);
    }

    void keyPressEvent(QKeyEvent* event) override {
        const int key = event->key();
        // Auto-repeat is left out, so holding the key down opens the project once.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && m_onTap &&
            !event->isAutoRepeat()) {
            event->accept();
            // The timer holds its own copy of the callback and uses the application as its
            // context, so the call still happens if the tile is deleted before it fires.
            QTimer::singleShot(0, qApp, m_onTap);
            return;
        }
        QFrame::keyPressEvent(event);
    }

private:
    std::function<void()> m_onTap;
};

// Takes every click over the list while a project opens.
class Veil : public QWidget {
public:
    explicit Veil(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("projectsVeil"));
        // A plain QWidget subclass paints a style sheet background only with this attribute;
        // without it the veil would not tint the list.
        setAttribute(Qt::WA_StyledBackground, true);
        setStyleSheet(QStringLiteral("background:%1;").arg(AppTheme::css(shade(13))));
        auto* l = new QVBoxLayout(this);
        l->addWidget(new ProgressRing(20, 2.5, this), 0, Qt::AlignCenter);
    }

protected:
    // An accepted mouse event does not travel on to the parent widget.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
};

} // namespace

// ---- claim dialog -------------------------------------------------------------------------

ProjectsClaimDialog::ProjectsClaimDialog(std::vector<Project> projects, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("claimProjectsDialog"));
    setWindowTitle(QStringLiteral("Claim projects"));
    auto* column = new QVBoxLayout(this);
    auto* title = new TextLabel(QStringLiteral("Claim projects"), this);
    title->setStyleSheet(QStringLiteral("font-size:16px;font-weight:600;"));
    column->addWidget(title);
    auto* intro =
        new TextLabel(QStringLiteral("Projects created by other local users on this machine (e.g. headless "
                                     "autopilot runs). Claiming makes them yours in this UI."),
                      this);
    intro->setWordWrap(true);
    intro->setFixedWidth(440);
    column->addWidget(intro);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget(scroll);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    for (const Project& p : projects) {
        auto* box = new QCheckBox(p.name, list);
        // checkBoxFor() looks the box up by this name, so the prefix must be the same in both
        // places.
        box->setObjectName(QStringLiteral("claim_") + p.projectId);
        box->setProperty("projectId", p.projectId);
        rows->addWidget(box);
        auto* owner = new TextLabel(QStringLiteral("owner: ") + p.userId, list);
        owner->setTextFormat(Qt::PlainText);
        owner->setContentsMargins(24, 0, 0, 4);
        owner->setStyleSheet(QStringLiteral("font-size:11px;"));
        rows->addWidget(owner);
        // The handler needs its own copy, because the list that p refers to is gone once the
        // constructor returns.
        const QString id = p.projectId;
        connect(box, &QCheckBox::toggled, this, [this, id](bool on) { toggle(id, on); });
    }
    rows->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_claim = new QPushButton(QStringLiteral("Claim 0"), this);
    m_claim->setObjectName(QStringLiteral("claimConfirm"));
    m_claim->setDefault(true);
    // Nothing is ticked yet; toggle() switches the button on with the first choice.
    m_claim->setEnabled(false);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_claim);
    column->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_claim, &QPushButton::clicked, this, &QDialog::accept);
}

// Null when the dialog has no row for that project.
QCheckBox* ProjectsClaimDialog::checkBoxFor(const QString& projectId) const {
    return findChild<QCheckBox*>(QStringLiteral("claim_") + projectId);
}

// Removing the id before adding it keeps it from appearing twice. The list follows the order of
// ticking: tick A, tick B, untick A leaves "Claim 1" with B, and ticking A again gives B, A.
void ProjectsClaimDialog::toggle(const QString& projectId, bool on) {
    m_chosen.removeAll(projectId);
    if (on)
        m_chosen.append(projectId);
    m_claim->setText(QStringLiteral("Claim ") + QString::number(m_chosen.size()));
    m_claim->setEnabled(!m_chosen.isEmpty());
}

// ---- panel ----------------------------------------------------------------------------------

ProjectsPanel::ProjectsPanel(ProjectCubit* projects, bool dark, ObservableBase* addTrigger, QWidget* parent)
    : QWidget(parent), m_projects(projects), m_dark(dark), m_trigger(addTrigger) {
    setObjectName(QStringLiteral("projectsPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* hairline = new QFrame(this);
    hairline->setFrameShape(QFrame::HLine);
    hairline->setFixedHeight(1);
    hairline->setStyleSheet(
        QStringLiteral("color:%1;").arg(AppTheme::css(KsPalette::color(AppTheme::palette(dark).divider))));
    column->addWidget(hairline);
    // Two stacks are nested: this outer one switches between the list area and the create panel,
    // and m_bodies inside the list area switches between spinner, error, empty page and grid. The
    // claim button sits below the inner stack, so it stays in place when those pages change.
    m_pages = new QStackedWidget(this);
    column->addWidget(m_pages, 1);

    m_listArea = new QWidget(m_pages);
    auto* area = new QVBoxLayout(m_listArea);
    area->setContentsMargins(0, 0, 0, 0);
    area->setSpacing(0);
    m_bodies = new QStackedWidget(m_listArea);
    area->addWidget(m_bodies, 1);

    m_spinner = new QWidget(m_bodies);
    auto* spin = new QVBoxLayout(m_spinner);
    spin->addWidget(new ProgressRing(28, 3, m_spinner), 0, Qt::AlignCenter);
    m_bodies->addWidget(m_spinner);

    m_errorPage = new QWidget(m_bodies);
    auto* err = new QVBoxLayout(m_errorPage);
    err->addStretch(1);
    err->addWidget(glyphLabel(glyph::error, swatch(Swatch::orange500), 32, m_errorPage), 0, Qt::AlignCenter);
    m_errorText = new TextLabel(m_errorPage);
    m_errorText->setObjectName(QStringLiteral("projectsError"));
    m_errorText->setWordWrap(true);
    m_errorText->setAlignment(Qt::AlignCenter);
    m_errorText->setTextFormat(Qt::PlainText);
    err->addWidget(m_errorText);
    auto* retry = new QPushButton(iconFromGlyph(kRefresh, AppTheme::primary(dark), 16),
                                  QStringLiteral("Retry"), m_errorPage);
    retry->setObjectName(QStringLiteral("projectsRetry"));
    retry->setFlat(true);
    connect(retry, &QPushButton::clicked, this, [this] {
        if (m_projects)
            m_projects->loadProjects();
    });
    err->addWidget(retry, 0, Qt::AlignCenter);
    err->addStretch(1);
    m_bodies->addWidget(m_errorPage);

    m_emptyPage = new QWidget(m_bodies);
    auto* empty = new QVBoxLayout(m_emptyPage);
    empty->addStretch(1);
    empty->addWidget(glyphLabel(kFolderOpen, AppTheme::iconMuted(dark), 48, m_emptyPage), 0, Qt::AlignCenter);
    m_emptyTitle = new TextLabel(QStringLiteral("No projects yet"), m_emptyPage);
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    empty->addWidget(m_emptyTitle);
    auto* hint = new TextLabel(QStringLiteral("Tap + to create one"), m_emptyPage);
    hint->setAlignment(Qt::AlignCenter);
    hint->setStyleSheet(QStringLiteral("color:%1;").arg(AppTheme::css(AppTheme::muted(dark))));
    empty->addWidget(hint);
    empty->addStretch(1);
    m_bodies->addWidget(m_emptyPage);

    m_scroll = new QScrollArea(m_bodies);
    m_scroll->setObjectName(QStringLiteral("projectsGrid"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_bodies->addWidget(m_scroll);

    m_claimButton = new QToolButton(m_listArea);
    m_claimButton->setObjectName(QStringLiteral("claimProjects"));
    m_claimButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_claimButton->setAutoRaise(true);
    m_claimButton->setIcon(iconFromGlyph(kDownload, AppTheme::mutedMark(dark), 14));
    m_claimButton->setText(QStringLiteral("Claim projects from other local users…"));
    m_claimButton->setStyleSheet(QStringLiteral("font-size:11px;"));
    connect(m_claimButton, &QToolButton::clicked, this, [this] { claimProjects(); });
    area->addWidget(m_claimButton, 0, Qt::AlignLeft);

    // The veil is in no layout, so render() and resizeEvent() set its geometry by hand. As a child
    // of the list area it can cover the claim button as well as the pages.
    m_veil = new Veil(m_listArea);
    m_veil->hide();
    m_pages->addWidget(m_listArea);

    if (m_trigger)
        connect(m_trigger, &ObservableBase::changed, this, &ProjectsPanel::openCreate);
    if (m_projects)
        connect(m_projects, &CubitBase::stateChanged, this, &ProjectsPanel::render);
    // The holder may have reached its state before the connection was made, so the first picture
    // is drawn without waiting for a signal.
    render();
}

// One column for each full 240 pixels, and at least one: 200 gives 1, 479 gives 1, 480 gives 2.
// The lower bound also covers a zero or negative width and keeps layoutGrid() from dividing by
// zero.
int ProjectsPanel::columnCountFor(int width) {
    return std::max(1, width / 240);
}

// Works from its arguments alone and touches no widget. Spinner and error results return early
// with an empty project list.
ProjectsPanel::Offer ProjectsPanel::offerFor(const ProjectState& state, const std::vector<Project>& cached,
                                             const std::optional<Project>& defaultProject) {
    Offer offer;
    // The cached list is the starting point because the states for opening, showing or failing to
    // open one project are not read for a list here; only ProjectsLoaded replaces it with its own.
    const std::vector<Project>* source = &cached;
    if (std::holds_alternative<ProjectsInitial>(state) || std::holds_alternative<ProjectsLoading>(state)) {
        offer.spinner = true;
        return offer;
    }
    if (const auto* e = std::get_if<ProjectsError>(&state)) {
        offer.error = e->message;
        return offer;
    }
    if (const auto* loaded = std::get_if<ProjectsLoaded>(&state)) {
        source = &loaded->projects;
    } else if (const auto* opening = std::get_if<ProjectDetailLoading>(&state)) {
        offer.highlighted = opening->projectId;
        // Only the opening state sets the veil; a project that is open or failed to open is just
        // highlighted.
        offer.veil = true;
    } else if (const auto* open = std::get_if<ProjectDetailLoaded>(&state)) {
        offer.highlighted = open->project.projectId;
    } else if (const auto* failed = std::get_if<ProjectDetailError>(&state)) {
        offer.highlighted = failed->projectId;
    }
    // The order of the source is kept and the default project left out, so a user who has only the
    // default project gets the empty page.
    for (const Project& p : *source) {
        if (!isDefaultOf(p, defaultProject))
            offer.projects.push_back(p);
    }
    return offer;
}

// Null before the first grid is built and for a project without a tile, such as the default one.
QWidget* ProjectsPanel::tileFor(const QString& projectId) const {
    if (!m_grid)
        return nullptr;
    for (QFrame* tile : m_grid->findChildren<QFrame*>(QStringLiteral("projectTile"))) {
        if (tile->property("projectId").toString() == projectId)
            return tile;
    }
    return nullptr;
}

void ProjectsPanel::openCreate() {
    // Another press of the add trigger while the create panel is open must not stack a second one
    // on top or lose what was typed.
    if (m_create)
        return;
    WsAiCreatePanel::Config config;
    config.hint =
        QStringLiteral("e.g. A fitness-tracking app built with Flutter, using Firebase Auth for sign-in "
                       "and Cloud Firestore for workout history");
    config.submitLabel = QStringLiteral("Create Project");
    config.subtitle = QStringLiteral("Describe your project — AI will set up name, tech stack, and goals.");
    // The panel may submit after the holder is gone, so the callback holds a guarded pointer and
    // reports an error instead of calling a dead object.
    QPointer<ProjectCubit> projects = m_projects;
    config.onSubmit = [projects](QString description) -> QCoro::Task<void> {
        if (!projects)
            throw PlainException(QStringLiteral("Projects are not available."));
        co_await projects->createProjectWithAi(description.trimmed());
    };
    config.onClose = [this] { closeCreate(); };
    m_create = new WsAiCreatePanel(config, m_pages);
    m_pages->addWidget(m_create);
    m_pages->setCurrentWidget(m_create);
}

// Runs from the create panel's own close callback, so the panel may not be deleted on the spot;
// deleteLater waits until that call has returned. Clearing m_create is what lets openCreate() work
// again.
void ProjectsPanel::closeCreate() {
    if (!m_create)
        return;
    m_pages->setCurrentWidget(m_listArea);
    m_create->hide();
    m_create->deleteLater();
    m_create = nullptr;
}

void ProjectsPanel::render() {
    if (!m_projects)
        return;
    // Kept as a member because a later resize lays the tiles out from it without asking the holder
    // again.
    m_offer = offerFor(m_projects->state(), m_projects->cachedProjects(), m_projects->defaultProject());
    m_veil->setVisible(m_offer.veil);
    if (m_offer.veil) {
        // Sized here too, since resizeEvent() skips a hidden veil and the list area may have
        // changed size in the meantime.
        m_veil->setGeometry(m_listArea->rect());
        m_veil->raise();
    }
    if (m_offer.spinner) {
        m_bodies->setCurrentWidget(m_spinner);
        // Claiming is offered only beside a list or the empty page, so both early exits hide the
        // button and the line after them brings it back.
        m_claimButton->hide();
        return;
    }
    if (m_offer.error) {
        m_errorText->setText(*m_offer.error);
        m_bodies->setCurrentWidget(m_errorPage);
        m_claimButton->hide();
        return;
    }
    m_claimButton->show();
    if (m_offer.projects.empty()) {
        m_bodies->setCurrentWidget(m_emptyPage);
        m_columnIds.clear();
        return;
    }
    m_bodies->setCurrentWidget(m_scroll);
    m_columns = 0; // lays the tiles out afresh
    layoutGrid();
}

void ProjectsPanel::layoutGrid() {
    // The panel's own width until the grid is on screen (a hidden viewport keeps a stale size).
    const int available = m_scroll->isVisible() ? m_scroll->viewport()->width() : width() - 20;
    const int n = columnCountFor(available);
    // With the same number of columns the layouts stretch the tiles by themselves, so a resize
    // costs nothing. The count is at least 1, so the 0 that render() stores never matches and
    // forces new tiles for a new list.
    if (n == m_columns && m_grid)
        return;
    m_columns = n;
    auto* grid = new QWidget();
    auto* row = new QHBoxLayout(grid);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(8);
    std::vector<QVBoxLayout*> stacks;
    // Mirrors the grid as lists of project ids, one for each column from top to bottom.
    m_columnIds.assign(n, QStringList());
    for (int c = 0; c < n; ++c) {
        auto* stack = new QVBoxLayout();
        stack->setSpacing(8);
        row->addLayout(stack, 1);
        stacks.push_back(stack);
    }
    for (size_t i = 0; i < m_offer.projects.size(); ++i) {
        const Project& p = m_offer.projects[i];
        // Projects are dealt out in turn: with five projects and two columns, the first column
        // gets the 1st, 3rd and 5th and the second the 2nd and 4th. The order thus reads across,
        // while each column keeps its own tile heights.
        const int c = int(i % size_t(n));
        // The tap runs later from a timer, when tile and grid may be gone, so it captures a
        // guarded holder and a copied id and nothing of the tile.
        QPointer<ProjectCubit> projects = m_projects;
        const QString id = p.projectId;
        auto* tile = new ProjectTile(
            p, m_offer.highlighted == p.projectId, m_dark,
            [projects, id] {
                if (projects)
                    projects->selectProject(id);
            },
            grid);
        stacks[c]->addWidget(tile);
        m_columnIds[c].append(id);
    }
    // The stretch at the bottom keeps the tiles of a short column at the top instead of spreading
    // them over the height.
    for (QVBoxLayout* stack : stacks)
        stack->addStretch(1);
    m_scroll->setWidget(grid); // the old grid goes with the scroll area's previous widget
    m_grid = grid;
}

void ProjectsPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // No layout moves the veil, so it has to follow the list area here.
    if (m_veil->isVisible())
        m_veil->setGeometry(m_listArea->rect());
    if (m_bodies->currentWidget() == m_scroll)
        layoutGrid();
}

// A grid built while hidden was measured by the panel's width; now the viewport can be measured,
// and the column count is worked out again.
void ProjectsPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_bodies->currentWidget() == m_scroll)
        layoutGrid();
}

// Flag and button change together: the button shows the state, and the flag is what
// claimProjects() tests, however it is called.
void ProjectsPanel::setClaimBusy(bool busy) {
    m_claimBusy = busy;
    m_claimButton->setEnabled(!busy);
}

// Runs in three steps: list what can be claimed, let the user choose in a dialog, then claim the
// choices and reload. The panel can be destroyed during any wait, so self is checked before
// members are used again.
QCoro::Task<void> ProjectsPanel::claimProjects() {
    if (m_claimBusy)
        co_return;
    // The projects' holder carries the user's backend session; without it there is no one
    // to claim for.
    if (!m_projects)
        co_return;
    QPointer<ProjectsPanel> self(this);
    ProjectApi& api = m_projects->backend().client<ProjectApi>();
    setClaimBusy(true);
    const std::vector<Project> claimable = co_await api.listClaimableProjects();
    if (!self)
        co_return;
    setClaimBusy(false);
    if (claimable.empty()) {
        Snack::show(this, QStringLiteral("No projects from other local users to claim"), 4000);
        co_return;
    }
    // Kept until its answer is read; it goes with the panel.
    QPointer<ProjectsClaimDialog> dialog = new ProjectsClaimDialog(claimable, this);
    openAsSheet(dialog, this);
    // The coroutine rests here until the dialog is closed, while the event loop goes on. Closing
    // the panel takes its child dialog along, hence the check of both pointers.
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    if (!self || !dialog)
        co_return;
    // The choice is copied out before the dialog is given up. Cancelling yields an empty list and
    // so ends in the same quiet exit as choosing nothing.
    const QStringList chosen = result == QDialog::Accepted ? dialog->chosen() : QStringList();
    dialog->deleteLater();
    if (chosen.isEmpty())
        co_return;
    setClaimBusy(true);
    int count = 0;
    // Claims go out one after another. A failed one is logged and not counted, and the rest still
    // run: three chosen with one failure reports "Claimed 2 projects".
    for (const QString& id : chosen) {
        try {
            co_await api.claimProject(id);
            ++count;
        } catch (const std::exception& e) {
            DebugLog::line(QStringLiteral("[ProjectsPanel] claimProject error: ") + errorText(e));
        }
        // Placed after the catch, so it covers a claim that failed as well as one that succeeded.
        if (!self)
            co_return;
    }
    setClaimBusy(false);
    Snack::show(this,
                QStringLiteral("Claimed ") + QString::number(count) + QStringLiteral(" project") +
                    (count == 1 ? QString() : QStringLiteral("s")),
                3000);
    // The reload brings the claimed projects into the list through the holder's state change and
    // render(). The holder is tested again because it may have gone during the claims.
    if (m_projects)
        co_await m_projects->loadProjects();
}

} // namespace ks::inline project

#include "moc_projects_panel.cpp"
