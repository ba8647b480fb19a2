#include "timeline/project_notes_tab.h"

#include "project_state/project_cubit.h"
#include "shared/cubit.h"
#include "theme/app_theme.h"
#include "timeline/insight_list.h"
#include "timeline/note_insight.h"
#include "ui/flow_layout.h"

#include <QButtonGroup>
#include <QFrame>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace ks::inline timeline {

namespace {

bool sameNotes(const std::vector<ProgressLog>& a, const std::vector<ProgressLog>& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].logId != b[i].logId || a[i].content != b[i].content || a[i].createdAt != b[i].createdAt)
            return false;
    }
    return true;
}

} // namespace

std::vector<ProgressLog> ProjectNotesTab::noteLogs(const std::vector<ProgressLog>& logs) {
    std::vector<ProgressLog> notes;
    for (const ProgressLog& log : logs) {
        if (log.sourceType && *log.sourceType == QLatin1String("NOTE"))
            notes.push_back(log);
    }
    return notes;
}

ProjectNotesTab::ProjectNotesTab(ProjectCubit* projects, const QString& projectId, QWidget* board, bool dark,
                                 QWidget* parent)
    : QWidget(parent), m_projects(projects), m_projectId(projectId), m_dark(dark) {
    setObjectName(QStringLiteral("projectNotesTab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The categories start at the left and go on to a further line when the row is full: every
    // label shows whole, at any width, with nothing to scroll to.
    m_bar = new QWidget(this);
    m_bar->setObjectName(QStringLiteral("notesInsightsBar"));
    m_bar->setAttribute(Qt::WA_StyledBackground, true);
    new FlowLayout(m_bar, 0, 0);
    const QColor primary = AppTheme::primary(dark);
    m_bar->setStyleSheet(
        QStringLiteral("QWidget#notesInsightsBar{background:%1;}"
                       "QPushButton{background:transparent;color:%2;padding:8px 14px;border:none;"
                       "border-bottom:2px solid transparent;}"
                       "QPushButton:checked{color:%3;font-weight:600;border-bottom:2px solid %3;}")
            .arg(AppTheme::css(KsPalette::color(AppTheme::palette(dark).surface)),
                 AppTheme::css(AppTheme::muted(dark)), AppTheme::css(primary)));
    m_tabs = new QButtonGroup(this);
    column->addWidget(m_bar);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    line->setStyleSheet(
        QStringLiteral("color:%1;").arg(AppTheme::css(KsPalette::color(AppTheme::palette(dark).divider))));
    m_divider = line;
    column->addWidget(line);
    m_views = new QStackedWidget(this);
    column->addWidget(m_views, 1);
    m_board = board ? board : new QWidget;
    m_board->setParent(m_views);
    m_views->addWidget(m_board);
    connect(m_tabs, &QButtonGroup::idClicked, this, &ProjectNotesTab::setCurrentIndex);
    if (m_projects)
        connect(m_projects, &CubitBase::stateChanged, this, &ProjectNotesTab::follow);
    render({});
    follow();
}

void ProjectNotesTab::follow() {
    if (!m_projects)
        return;
    if (const auto* detail = std::get_if<ProjectDetailLoaded>(&m_projects->state())) {
        if (detail->project.projectId == m_projectId)
            render(noteLogs(detail->logs));
    }
}

void ProjectNotesTab::render(const std::vector<ProgressLog>& notes) {
    if (m_rendered && sameNotes(notes, m_notes))
        return;
    m_rendered = true;
    m_notes = notes;
    const int selected = std::max(0, currentIndex());
    // Everything but the board (the first view) is made afresh.
    while (m_views->count() > 1) {
        QWidget* old = m_views->widget(1);
        m_views->removeWidget(old);
        old->deleteLater();
    }
    for (QAbstractButton* old : m_tabs->buttons()) {
        m_tabs->removeButton(old);
        delete old;
    }
    const bool tabs = !notes.empty();
    m_bar->setVisible(tabs);
    m_divider->setVisible(tabs);
    if (!tabs) {
        m_views->setCurrentIndex(0);
        return;
    }
    addTab(QStringLiteral("📌 Pinned"));
    addTab(QStringLiteral("✨ All Insights (%1)").arg(notes.size()));
    m_views->addWidget(new InsightList(notes, m_dark, m_views));
    struct Category {
        const char* type;
        const char* label;
    };
    const Category categories[] = {{"RISK", "⚠️ Risks (%1)"},
                                   {"QUESTION", "❓ Questions (%1)"},
                                   {"INSIGHT", "💡 Insights (%1)"},
                                   {"ASSUMPTION", "🔲 Assumptions (%1)"},
                                   {"NOTE", "📝 Notes (%1)"}};
    for (const Category& c : categories) {
        std::vector<ProgressLog> of;
        for (const ProgressLog& n : notes) {
            if (NoteInsight::canonicalType(n.content) == QLatin1String(c.type))
                of.push_back(n);
        }
        if (of.empty())
            continue;
        addTab(QString::fromUtf8(c.label).arg(of.size()));
        m_views->addWidget(new InsightList(of, m_dark, m_views));
    }
    // The bar keeps its place across refreshes; fewer tabs than before select the last one.
    setCurrentIndex(std::min(selected, int(m_tabs->buttons().size()) - 1));
}

void ProjectNotesTab::addTab(const QString& label) {
    auto* tab = new QPushButton(label, m_bar);
    tab->setObjectName(QStringLiteral("notesInsightsTab"));
    tab->setCheckable(true);
    tab->setCursor(Qt::PointingHandCursor);
    tab->setFocusPolicy(Qt::TabFocus);
    // Room for the label in the selected weight from the start: choosing a tab moves no other.
    tab->ensurePolished();
    QFont bold = tab->font();
    bold.setWeight(QFont::DemiBold);
    tab->setMinimumWidth(tab->sizeHint().width() + QFontMetrics(bold).horizontalAdvance(label) -
                         tab->fontMetrics().horizontalAdvance(label));
    m_tabs->addButton(tab, int(m_tabs->buttons().size()));
    m_bar->layout()->addWidget(tab);
}

QStringList ProjectNotesTab::tabLabels() const {
    QStringList labels;
    if (m_bar->isHidden())
        return labels;
    for (const QAbstractButton* tab : m_tabs->buttons())
        labels.append(tab->text());
    return labels;
}

int ProjectNotesTab::currentIndex() const {
    return m_tabs->checkedId();
}

void ProjectNotesTab::setCurrentIndex(int index) {
    QAbstractButton* tab = m_tabs->button(index);
    if (!tab)
        return;
    tab->setChecked(true);
    if (index < m_views->count())
        m_views->setCurrentIndex(index);
}

} // namespace ks::inline timeline

#include "moc_project_notes_tab.cpp"
