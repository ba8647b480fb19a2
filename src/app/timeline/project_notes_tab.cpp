#include "timeline/project_notes_tab.h"

#include "project_state/project_cubit.h"
#include "shared/cubit.h"
#include "theme/app_theme.h"
#include "timeline/insight_list.h"
#include "timeline/note_insight.h"

#include <QFrame>
#include <QStackedWidget>
#include <QTabBar>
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
    m_bar = new QTabBar(this);
    m_bar->setObjectName(QStringLiteral("notesInsightsBar"));
    m_bar->setExpanding(false);
    m_bar->setUsesScrollButtons(true);
    m_bar->setDrawBase(false);
    m_bar->setElideMode(Qt::ElideNone);
    const QColor primary = AppTheme::primary(dark);
    m_bar->setStyleSheet(
        QStringLiteral("QTabBar{background:%1;}"
                       "QTabBar::tab{background:transparent;color:%2;padding:8px 14px;border:none;"
                       "border-bottom:2px solid transparent;}"
                       "QTabBar::tab:selected{color:%3;font-weight:600;border-bottom:2px solid %3;}")
            .arg(AppTheme::css(KsPalette::color(AppTheme::palette(dark).surface)),
                 AppTheme::css(AppTheme::muted(dark)), AppTheme::css(primary)));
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
    connect(m_bar, &QTabBar::currentChanged, this, [this](int index) {
        if (index >= 0 && index < m_views->count())
            m_views->setCurrentIndex(index);
    });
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
    const int selected = std::max(0, m_bar->currentIndex());
    // Everything but the board (the first view) is made afresh.
    while (m_views->count() > 1) {
        QWidget* old = m_views->widget(1);
        m_views->removeWidget(old);
        old->deleteLater();
    }
    const QSignalBlocker block(m_bar);
    while (m_bar->count() > 0)
        m_bar->removeTab(0);
    const bool tabs = !notes.empty();
    m_bar->setVisible(tabs);
    m_divider->setVisible(tabs);
    if (!tabs) {
        m_views->setCurrentIndex(0);
        return;
    }
    m_bar->addTab(QStringLiteral("📌 Pinned"));
    m_bar->addTab(QStringLiteral("✨ All Insights (%1)").arg(notes.size()));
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
        m_bar->addTab(QString::fromUtf8(c.label).arg(of.size()));
        m_views->addWidget(new InsightList(of, m_dark, m_views));
    }
    // The bar keeps its place across refreshes; fewer tabs than before select the last one.
    const int index = std::min(selected, m_bar->count() - 1);
    m_bar->setCurrentIndex(index);
    m_views->setCurrentIndex(index);
}

QStringList ProjectNotesTab::tabLabels() const {
    QStringList labels;
    if (m_bar->isHidden())
        return labels;
    for (int i = 0; i < m_bar->count(); ++i)
        labels.append(m_bar->tabText(i));
    return labels;
}

int ProjectNotesTab::currentIndex() const {
    return m_bar->currentIndex();
}

void ProjectNotesTab::setCurrentIndex(int index) {
    m_bar->setCurrentIndex(index);
}

} // namespace ks::inline timeline

#include "moc_project_notes_tab.cpp"
