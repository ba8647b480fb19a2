/*
 * Shows the open project as a chip and opens a popup to change it. The panel ranks the cubit's
 * cached projects and rebuilds its rows at each edit of the search text; a click on a row closes
 * the panel and calls the cubit, whose state change makes the chip render again. Creating a
 * project goes back to the chip by signal, because the panel is deleted on close while the dialogs
 * must live on. Whether templates are offered is asked once, at the first show, and read each time
 * a panel is built.
 */
#include "main/project_switcher.h"

#include "api/backend_session.h"
#include "api/project_api.h"
#include "integrations/agent_service_template.h"
#include "project_state/project_cubit.h"
#include "project_state/project_recent_store.h"
#include "shared/errors.h"
#include "shared/icon_glyphs.h"
#include "theme/app_theme.h"
#include "ui/dialog_sheet.h"
#include "ui/elided_label.h"
#include "ui/glyph_label.h"
#include "ui/icon_button.h"
#include "ui/keyboard_list.h"
#include "ui/text_label.h"
#include "ui/ws_ai_create_panel.h"

#include <QDialog>
#include <QFile>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace ks::inline main {

namespace {

constexpr char16_t kArrowDown = IconGlyph::arrowDropDown;
constexpr char16_t kHexagon = IconGlyph::hexagon;
constexpr char16_t kAdd = IconGlyph::add;
constexpr char16_t kHome = IconGlyph::home;
constexpr char16_t kSearch = IconGlyph::search;
constexpr char16_t kSparkle = IconGlyph::autoAwesome;

// Any one of the three signs is enough: the flag, the fixed id, or the id of the default project
// the cubit reports. The list leaves such a project out.
bool isDefaultOf(const Project& p, const std::optional<Project>& defaultProject) {
    return p.isDefault || p.projectId == QLatin1String(Project::kDefaultId) ||
           (defaultProject && p.projectId == defaultProject->projectId);
}

// Every state other than a loaded detail gives none, so the chip falls back to the brand look.
std::optional<Project> openRealProject(const ProjectState& state) {
    if (const auto* open = std::get_if<ProjectDetailLoaded>(&state)) {
        if (open->project.projectId != QLatin1String(Project::kDefaultId))
            return open->project;
    }
    return std::nullopt;
}

// The colours are looked up by project id, so a rename changes the letter but not the tint. The
// chip's render() repeats this style for its own mark; change both together to keep them alike.
QLabel* avatar(const Project& project, bool dark, QWidget* parent) {
    auto* a = new TextLabel(ProjectSwitcher::avatarLetter(project.name), parent);
    a->setObjectName(QStringLiteral("projectAvatar"));
    a->setFixedSize(20, 20);
    a->setAlignment(Qt::AlignCenter);
    a->setStyleSheet(QStringLiteral("background:%1;border:0.8px solid %2;border-radius:5px;font-size:11px;"
                                    "font-weight:700;color:%3;")
                         .arg(AppTheme::css(AppTheme::noteCardColor(project.projectId, dark)),
                              AppTheme::css(AppTheme::noteBorderColor(project.projectId, dark), 0.6),
                              AppTheme::css(AppTheme::noteText(dark))));
    return a;
}

// The existence test is needed beside isNull(), since a QIcon made from a missing file can still
// be non-null. An empty pixmap tells render() to draw the hexagon glyph instead.
QPixmap brandPixmap() {
    for (const char* path : {":/assets/images/ks_logo_32x32.png", ":/assets/images/logo.svg"}) {
        const QIcon icon(QString::fromLatin1(path));
        if (QFile::exists(QString::fromLatin1(path)) && !icon.isNull())
            return icon.pixmap(14, 14);
    }
    return {};
}

// A row with the keyboard's focus is ringed, in place of the style's own mark; the ring's room is
// kept by every row.
QString focusRing(bool dark) {
    // Callers append their own QPushButton rule to this one. A later rule with the same selector
    // wins, so setting "border" there would take the ring away.
    return QStringLiteral("QPushButton{border:1px solid transparent;border-radius:6px;outline:none;}"
                          "QPushButton:focus{border-color:%1;}")
        .arg(AppTheme::css(AppTheme::primary(dark)));
}

// A row of the panel: a glyph in `colour` and its label in `colour` as it reads, under the
// pointer too, in the theme of `dark`. Enter clicks it, as Space does.
QPushButton* panelRow(const QString& name, char16_t icon, const QString& text, const QColor& colour,
                      bool bold, bool dark, QWidget* parent) {
    auto* b = new QPushButton(iconFromGlyph(icon, colour, 16), text, parent);
    b->setObjectName(name);
    b->setFlat(true);
    b->setAutoDefault(true);
    b->setCursor(Qt::PointingHandCursor);
    // The weight is always named: the theme's buttons are semi-bold.
    b->setStyleSheet(focusRing(dark) +
                     QStringLiteral("QPushButton{text-align:left;padding:7px 11px;background:transparent;"
                                    "color:%1;%2}"
                                    "QPushButton:hover,QPushButton:focus{background:%3;}")
                         .arg(AppTheme::css(AppTheme::chipInk(colour, 0.08, AppTheme::hardestSurface(dark))),
                              bold ? QStringLiteral("font-weight:600;") : QStringLiteral("font-weight:400;"),
                              AppTheme::css(colour, 0.08)));
    return b;
}

QFrame* divider(bool dark, QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    line->setStyleSheet(
        QStringLiteral("color:%1;").arg(AppTheme::css(KsPalette::color(AppTheme::palette(dark).divider))));
    return line;
}

} // namespace

// ---- ranking -------------------------------------------------------------------------------

qint64 ProjectSwitcher::rankOf(const Project& project, qint64 lastOpened) {
    // A value below 1 means no recorded opening. Openings are sorted against the dates below, so
    // they must be in milliseconds since the epoch too: a project opened at 4000 ranks below one
    // never opened but updated at 5000.
    if (lastOpened >= 1)
        return lastOpened;
    if (project.updatedAt)
        return project.updatedAt->toMSecsSinceEpoch();
    if (project.createdAt)
        return project.createdAt->toMSecsSinceEpoch();
    return 0;
}

// Drops the default project, filters by name and sorts the newest rank first. The search ignores
// case and outer spaces, so " Gym " finds "My gym app", and a search of spaces alone filters
// nothing. Without a lookup function every project counts as never opened.
std::vector<Project> ProjectSwitcher::ranked(const std::vector<Project>& cached,
                                             const std::optional<Project>& defaultProject,
                                             const QString& search,
                                             const std::function<qint64(const QString&)>& lastOpened) {
    const QString query = search.trimmed().toLower();
    std::vector<std::pair<qint64, Project>> keyed;
    for (const Project& p : cached) {
        if (isDefaultOf(p, defaultProject))
            continue;
        if (!query.isEmpty() && !p.name.toLower().contains(query))
            continue;
        // The rank is worked out once per kept project, so the sort compares plain numbers and
        // does not repeat the lookup.
        keyed.emplace_back(rankOf(p, lastOpened ? lastOpened(p.projectId) : 0), p);
    }
    // Stable, so equal ranks keep the cached order: ranks 0, 900, 0 come out as 900 and then the
    // two zeros as they stood.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<Project> out;
    out.reserve(keyed.size());
    for (auto& [rank, p] : keyed)
        out.push_back(std::move(p));
    return out;
}

QString ProjectSwitcher::avatarLetter(const QString& name) {
    const QString trimmed = name.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("?") : trimmed.left(1).toUpper();
}

// ---- chip ----------------------------------------------------------------------------------

ProjectSwitcher::ProjectSwitcher(ProjectCubit* projects, bool dark, QWidget* parent)
    : QWidget(parent), m_projects(projects), m_dark(dark) {
    setObjectName(QStringLiteral("projectSwitcher"));
    setCursor(Qt::PointingHandCursor);
    // A plain QWidget subclass does not paint a style sheet background without this attribute, and
    // the hover colour would not show.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("QWidget#projectSwitcher{border-radius:6px;}"
                                 "QWidget#projectSwitcher:hover{background:%1;}")
                      .arg(AppTheme::css(AppTheme::onBg(dark), 0.06)));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 4, 4, 4);
    row->setSpacing(0);
    m_mark = new TextLabel(this);
    m_mark->setFixedSize(20, 20);
    m_mark->setAlignment(Qt::AlignCenter);
    row->addWidget(m_mark);
    row->addSpacing(7);
    m_label = new ElidedLabel(QString(), this);
    m_label->setObjectName(QStringLiteral("projectSwitcherLabel"));
    m_label->setMaximumWidth(180);
    m_label->setStyleSheet(
        QStringLiteral("font-weight:600;color:%1;").arg(AppTheme::css(AppTheme::onBg(dark))));
    row->addWidget(m_label);
    row->addSpacing(2);
    auto* arrow = new TextLabel(this);
    arrow->setPixmap(iconFromGlyph(kArrowDown, AppTheme::iconMuted(dark), 18).pixmap(18, 18));
    arrow->setFixedSize(18, 18);
    row->addWidget(arrow);
    if (m_projects)
        connect(m_projects, &CubitBase::stateChanged, this, &ProjectSwitcher::render);
    // The signal reports only later changes, so the state already present is drawn here.
    render();
}

// Gives the whole name even when the chip shows it cut. The cast holds because the constructor
// makes m_label an ElidedLabel.
QString ProjectSwitcher::chipText() const {
    return static_cast<ElidedLabel*>(m_label)->fullText();
}

void ProjectSwitcher::render() {
    const std::optional<Project> open = m_projects ? openRealProject(m_projects->state()) : std::nullopt;
    const QString text = open ? open->name : QStringLiteral("KESTROVA");
    static_cast<ElidedLabel*>(m_label)->setFullText(text);
    // As wide as the name needs, up to the cap, then cut.
    QFont bold = m_label->font();
    // Measured in the semi-bold weight the style sheet draws with; a lighter font would give too
    // small a width and cut names that fit.
    bold.setWeight(QFont::DemiBold);
    // A name 120 pixels wide gets 124, the 4 being slack; one of 300 is held to 180 and elided.
    m_label->setFixedWidth(std::min(180, QFontMetrics(bold).horizontalAdvance(text) + 4));
    // One label serves both looks, so each branch must undo the other: the picture goes before the
    // letter is set, and the coloured tile's style goes before the brand is shown.
    if (open) {
        m_mark->setPixmap(QPixmap());
        m_mark->setText(avatarLetter(open->name));
        m_mark->setStyleSheet(
            QStringLiteral("background:%1;border:0.8px solid %2;border-radius:5px;font-size:11px;"
                           "font-weight:700;color:%3;")
                .arg(AppTheme::css(AppTheme::noteCardColor(open->projectId, m_dark)),
                     AppTheme::css(AppTheme::noteBorderColor(open->projectId, m_dark), 0.6),
                     AppTheme::css(AppTheme::noteText(m_dark))));
        return;
    }
    m_mark->setStyleSheet(QString());
    const QPixmap brand = brandPixmap();
    if (!brand.isNull()) {
        m_mark->setText(QString());
        m_mark->setPixmap(brand);
    } else {
        m_mark->setPixmap(iconFromGlyph(kHexagon, AppTheme::primary(m_dark), 14).pixmap(14, 14));
    }
}

// The press is the chip's own: passed on, the title bar under it would start moving the
// window, and the window manager would then take the release that opens the panel.
void ProjectSwitcher::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void ProjectSwitcher::mouseReleaseEvent(QMouseEvent* event) {
    // Qt sends the release to the widget that was pressed, even when the pointer has left it. The
    // test lets the user drag off the chip to cancel.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        openPanel();
    QWidget::mouseReleaseEvent(event);
}

void ProjectSwitcher::openPanel() {
    // One panel at a time: a second request while one is up does nothing.
    if (m_panel)
        return;
    // The template permission is passed in at construction, so an answer that arrives while the
    // panel is open shows only the next time it is opened.
    m_panel = new ProjectSwitcherPanel(m_projects, m_dark, m_templatesAllowed, this);
    connect(m_panel, &ProjectSwitcherPanel::newProjectRequested, this, &ProjectSwitcher::openCreate);
    // Queued, so the template flow starts only after the panel's click handler has returned and
    // its close() has run.
    connect(
        m_panel, &ProjectSwitcherPanel::templateRequested, this, [this] { startFromTemplate(); },
        Qt::QueuedConnection);
    // A popup is a window of its own, so it is placed in screen coordinates, 4 pixels under the
    // chip.
    QPoint at = mapToGlobal(QPoint(0, height() + 4));
    m_panel->move(at);
    m_panel->show();
    // Focus goes to the search field once the panel is visible, so typing filters at once.
    m_panel->searchField()->setFocus(Qt::PopupFocusReason);
}

void ProjectSwitcher::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The flag is set before the request starts, so hiding and showing the chip while it runs does
    // not send another. Without a cubit the flag stays clear and a later show tries again.
    if (!m_templatesAsked && m_projects) {
        m_templatesAsked = true;
        askTemplates();
    }
}

QCoro::Task<void> ProjectSwitcher::askTemplates() {
    QPointer<ProjectSwitcher> self(this);
    ProjectApi& api = m_projects->backend().client<ProjectApi>();
    const bool allowed = co_await canUseAgentServiceTemplates(api);
    // The chip may be destroyed during the wait, so the member is written only through the guarded
    // pointer.
    if (self)
        self->m_templatesAllowed = allowed;
}

// Runs one template flow at a time, from the dialogs to the opening of the new project.
QCoro::Task<void> ProjectSwitcher::startFromTemplate() {
    if (m_templateRunning || !m_projects)
        co_return;
    m_templateRunning = true;
    QPointer<ProjectSwitcher> self(this);
    // Held apart from self: once the project is created it is still loaded and selected if the
    // chip has gone in the meantime.
    QPointer<ProjectCubit> projects = m_projects;
    const std::optional<Project> created =
        co_await startProjectFromTemplate(window(), projects->backend().client<ProjectApi>());
    // Cleared before the test for a result, so a flow that ends without a project leaves the row
    // usable again.
    if (self)
        self->m_templateRunning = false;
    if (!created || !projects)
        co_return;
    // The list is reloaded before the new project is selected, and the cubit is tested again
    // because it too can go during the reload.
    co_await projects->loadProjects();
    if (projects)
        co_await projects->selectProject(created->projectId);
}

void ProjectSwitcher::openCreate() {
    // While a creation dialog is up, a further request leaves it as it is.
    if (m_create)
        return;
    auto* dialog = new QDialog(window());
    dialog->setObjectName(QStringLiteral("newProjectDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("New Project"));
    // Together with the minimum width set below, this fixes the width at 520 and leaves the height
    // free up to 460.
    dialog->setMaximumSize(520, 460);
    auto* l = new QVBoxLayout(dialog);
    WsAiCreatePanel::Config config;
    config.hint = QStringLiteral("e.g. A gym workout tracking app in Flutter with Supabase for accounts and "
                                 "workout history");
    config.submitLabel = QStringLiteral("Create Project");
    config.subtitle = QStringLiteral("Describe your project — AI will set up name, tech stack, and goals.");
    QPointer<ProjectCubit> projects = m_projects;
    // Captures the cubit's guarded pointer rather than the chip, and takes the description by
    // value so that it lives as long as the coroutine. A missing cubit is reported by throwing,
    // since a plain return would look like a project created.
    config.onSubmit = [projects](QString description) -> QCoro::Task<void> {
        if (!projects)
            throw PlainException(QStringLiteral("Projects are not available."));
        co_await projects->createProjectWithAi(description);
    };
    // The panel's close callback can come when the dialog is already gone; the guard turns it into
    // nothing.
    QPointer<QDialog> guard(dialog);
    config.onClose = [guard] {
        if (guard)
            guard->close();
    };
    l->addWidget(new WsAiCreatePanel(config, dialog));
    // As wide as it may be; as high as its form asks, within the window.
    dialog->setMinimumWidth(520);
    m_create = dialog;
    openAsSheet(dialog, this);
}

// ---- panel ---------------------------------------------------------------------------------

ProjectSwitcherPanel::ProjectSwitcherPanel(ProjectCubit* projects, bool dark, bool templates, QWidget* parent)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint), m_projects(projects), m_dark(dark) {
    setObjectName(QStringLiteral("projectSwitcherPanel"));
    // Each close destroys the panel, so search text and rows start afresh at the next opening.
    // Handlers that call close() must not count on the panel later.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedWidth(320);
    setMaximumHeight(kMaxHeight);
    setStyleSheet(
        QStringLiteral("QFrame#projectSwitcherPanel{background:%1;border:0.5px solid %2;border-radius:10px;}")
            .arg(AppTheme::css(AppTheme::cardBg(dark)),
                 AppTheme::css(KsPalette::color(AppTheme::palette(dark).divider), 0.5)));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 6, 0, 6);
    column->setSpacing(0);

    auto* newProject = panelRow(QStringLiteral("switcherNewProject"), kAdd, QStringLiteral("New Project"),
                                AppTheme::primary(dark), true, dark, this);
    connect(newProject, &QPushButton::clicked, this, &ProjectSwitcherPanel::clickNewProject);
    column->addWidget(newProject);
    // The row is left out altogether when templates are not allowed, rather than shown disabled.
    if (templates) {
        auto* fromTemplate =
            panelRow(QStringLiteral("switcherNewFromTemplate"), kSparkle,
                     QStringLiteral("New from template…"), AppTheme::primary(dark), false, dark, this);
        connect(fromTemplate, &QPushButton::clicked, this, &ProjectSwitcherPanel::clickNewFromTemplate);
        column->addWidget(fromTemplate);
        m_templateRow = fromTemplate;
    }
    column->addWidget(divider(dark, this));

    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("switcherSearch"));
    m_search->setPlaceholderText(QStringLiteral("Search projects…"));
    m_search->addAction(iconFromGlyph(kSearch, AppTheme::iconMuted(dark), 16), QLineEdit::LeadingPosition);
    m_search->setStyleSheet(
        QStringLiteral("QLineEdit{border:none;padding:6px 8px;font-size:12px;background:transparent;}"));
    connect(m_search, &QLineEdit::textChanged, this, &ProjectSwitcherPanel::rebuildList);
    // The cast needs every widget given to setRows() to be a QPushButton; rebuildList() passes
    // only the Home row and the project rows.
    m_keys = new KeyboardList(
        m_search, [](QWidget* row) { static_cast<QPushButton*>(row)->click(); }, this);
    column->addWidget(m_search);
    column->addWidget(divider(dark, this));

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("switcherScroll"));
    // Lets the list follow the viewport's width, so long names are elided; sideways scrolling is
    // off.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list lies on the panel's card colour, not on the window's.
    scroll->setStyleSheet(QStringLiteral("QScrollArea#switcherScroll{background:transparent;}"));
    scroll->viewport()->setAutoFillBackground(false);
    m_list = new QWidget(scroll);
    m_list->setObjectName(QStringLiteral("switcherList"));
    m_list->setAutoFillBackground(false);
    m_list->setStyleSheet(QStringLiteral("QWidget#switcherList{background:transparent;}"));
    m_rows = new QVBoxLayout(m_list);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    scroll->setWidget(m_list);
    column->addWidget(scroll, 1);
    m_scroll = scroll;
    // Comes last because it reads the search text and uses the row layout, the keyboard list and
    // the scroll area, all of which must exist by now.
    rebuildList();
}

int ProjectSwitcherPanel::listHeight() const {
    // Summed row by row: the list's own hint is not reliable while its rows are being replaced.
    int height = 0;
    // The larger of hint and minimum is taken because a QPushButton's hint comes from its own
    // text, which is empty in project rows, and not from the layout inside it. A row with a
    // description thus counts at least 46. The closing stretch has no widget and adds nothing.
    for (int i = 0; i < m_rows->count(); ++i) {
        if (QWidget* w = m_rows->itemAt(i)->widget())
            height += std::max(w->sizeHint().height(), w->minimumHeight());
    }
    return height;
}

void ProjectSwitcherPanel::fitHeight() {
    // As high as its rows need, up to the cap; longer lists scroll.
    auto* column = static_cast<QVBoxLayout*>(layout());
    const QMargins margins = column->contentsMargins();
    int height = margins.top() + margins.bottom();
    for (int i = 0; i < column->count(); ++i) {
        QWidget* w = column->itemAt(i)->widget();
        if (!w)
            continue;
        // The scroll area is counted by its full content, not by its own hint, so a short list is
        // shown whole. The other rows count by their hints, on top of the 12 pixels of margin.
        height += w == m_scroll ? listHeight() : w->sizeHint().height();
    }
    setFixedHeight(std::min(kMaxHeight, height));
}

void ProjectSwitcherPanel::rebuildList() {
    // takeAt() hands over the layout item, which is deleted here, while the row widget goes by
    // deleteLater(), so a row still handling an event is not destroyed under it.
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
    m_empty = nullptr;
    // The Home row is made at every rebuild, so it stays reachable when the search matches
    // nothing.
    auto* home = panelRow(QStringLiteral("switcherHome"), kHome, QStringLiteral("Kestrova — Home"),
                          AppTheme::onBg(m_dark), false, m_dark, m_list);
    connect(home, &QPushButton::clicked, this, &ProjectSwitcherPanel::clickHome);
    m_rows->addWidget(home);
    QList<QWidget*> results{home};
    // The lookup's pointer to the recent store is used only during this call, so it need not be
    // guarded.
    const std::vector<Project> projects =
        m_projects
            ? ProjectSwitcher::ranked(
                  m_projects->cachedProjects(), m_projects->defaultProject(), m_search->text(),
                  [recent = &m_projects->recentStore()](const QString& id) { return recent->lastOpened(id); })
            : std::vector<Project>{};
    if (projects.empty()) {
        const QString text = m_search->text();
        m_empty = new TextLabel(text.isEmpty()
                                    ? QStringLiteral("No projects yet.")
                                    : QStringLiteral("No projects match \"") + text + QStringLiteral("\"."),
                                m_list);
        m_empty->setObjectName(QStringLiteral("switcherEmpty"));
        // The message repeats what was typed; as plain text, "<b>" is shown as typed and not read
        // as markup.
        m_empty->setTextFormat(Qt::PlainText);
        m_empty->setContentsMargins(12, 10, 12, 10);
        m_empty->setStyleSheet(QStringLiteral("color:%1;").arg(AppTheme::css(AppTheme::muted(m_dark))));
        m_rows->addWidget(m_empty);
    } else {
        m_rows->addWidget(divider(m_dark, m_list));
        for (const Project& p : projects) {
            auto* row = new QPushButton(m_list);
            row->setObjectName(QStringLiteral("switcherProject"));
            // listedIds() reads the id back from this property and finds the rows by the object
            // name above, so the three must stay in step.
            row->setProperty("projectId", p.projectId);
            row->setFlat(true);
            row->setCursor(Qt::PointingHandCursor);
            row->setStyleSheet(focusRing(m_dark) +
                               QStringLiteral("QPushButton{background:transparent;text-align:left;}"
                                              "QPushButton:hover,QPushButton:focus{background:%1;}")
                                   .arg(AppTheme::css(AppTheme::onBg(m_dark), 0.06)));
            auto* h = new QHBoxLayout(row);
            h->setContentsMargins(12, 6, 12, 6);
            h->setSpacing(8);
            h->addWidget(avatar(p, m_dark, row), 0, Qt::AlignTop);
            auto* texts = new QVBoxLayout();
            texts->setSpacing(0);
            auto* name = new ElidedLabel(p.name, row);
            // Lets the pointer through to the button beneath; otherwise the label would be the
            // target of the click.
            name->setAttribute(Qt::WA_TransparentForMouseEvents);
            texts->addWidget(name);
            const QString description = p.description.value_or(QString());
            if (!description.isEmpty()) {
                // Only the first line is shown: "Gym app\nwith login" gives "Gym app".
                auto* d = new ElidedLabel(description.section(QLatin1Char('\n'), 0, 0), row);
                d->setAttribute(Qt::WA_TransparentForMouseEvents);
                d->setStyleSheet(
                    QStringLiteral("font-size:11px;color:%1;").arg(AppTheme::css(AppTheme::muted(m_dark))));
                texts->addWidget(d);
            }
            h->addLayout(texts, 1);
            // The layout inside a button does not raise the button's own hint, so the height is
            // stated: 34 for a name alone, 46 with a description line.
            row->setMinimumHeight(description.isEmpty() ? 34 : 46);
            // Copied for the click handler, since p refers into a vector that ends with this call.
            const QString id = p.projectId;
            connect(row, &QPushButton::clicked, this, [this, id] { clickProject(id); });
            m_rows->addWidget(row);
            results.append(row);
        }
    }
    // Takes up any spare height, so a few rows stay at the top instead of spreading out.
    m_rows->addStretch(1);
    // Replaces the previous rows, which are already due for deletion. The order is the one on
    // screen, Home first, without the divider and the empty message.
    m_keys->setRows(results);
    fitHeight();
}

// Gives the ids in the order shown, after ranking and search; Home, the divider and the empty
// message are passed over.
QStringList ProjectSwitcherPanel::listedIds() const {
    QStringList ids;
    for (int i = 0; i < m_rows->count(); ++i) {
        if (QWidget* w = m_rows->itemAt(i)->widget()) {
            if (w->objectName() == QLatin1String("switcherProject"))
                ids.append(w->property("projectId").toString());
        }
    }
    return ids;
}

void ProjectSwitcherPanel::clickProject(const QString& projectId) {
    // Kept in a local because close() starts the panel's deletion; nothing after it touches a
    // member. Closing first also takes the popup down before the project changes.
    QPointer<ProjectCubit> projects = m_projects;
    close();
    if (projects)
        projects->selectProject(projectId);
}

void ProjectSwitcherPanel::clickHome() {
    QPointer<ProjectCubit> projects = m_projects;
    close();
    // Home means that the project is closed, not that the default project is selected.
    if (projects)
        projects->closeProject();
}

void ProjectSwitcherPanel::clickNewProject() {
    // The chip's connection is direct, so openCreate() has run by the time the panel closes.
    Q_EMIT newProjectRequested();
    close();
}

void ProjectSwitcherPanel::clickNewFromTemplate() {
    // The menu closes first; the dialogs open over the window.
    Q_EMIT templateRequested();
    // The chip receives the request through a queued connection, so it acts on it after this call.
    close();
}

void ProjectSwitcherPanel::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    // Sent on every hide, so it also covers a popup dismissed by a click outside, which passes
    // through none of the click handlers.
    Q_EMIT closed();
}

} // namespace ks::inline main

#include "moc_project_switcher.cpp"
