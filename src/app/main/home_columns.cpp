#include "main/home_columns.h"

#include "shared/icon_glyphs.h"
#include "theme/app_theme.h"
#include "ui/icon_button.h"
#include "widgets/resizable_split.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <cmath>

namespace ks::inline main {

namespace {

constexpr char16_t kSidePanel = IconGlyph::folderOpen;
constexpr char16_t kSettings = IconGlyph::settings;

QString outline(bool dark) {
    return AppTheme::css(KsPalette::color(AppTheme::palette(dark).divider));
}

QString boxStyle(const QString& name, bool dark, const QString& border = {}) {
    return QStringLiteral("QWidget#%1{background:%2;border:%3;border-radius:12px;}")
        .arg(name, AppTheme::css(AppTheme::panelBg(dark)),
             border.isEmpty() ? QStringLiteral("1px solid ") + outline(dark) : border);
}

// A rounded box that holds one part, with a one-pixel inset for its outline.
QWidget* partBox(const QString& name, bool dark, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(name);
    box->setAttribute(Qt::WA_StyledBackground, true);
    box->setStyleSheet(boxStyle(name, dark));
    auto* inside = new QVBoxLayout(box);
    inside->setContentsMargins(1, 1, 1, 1);
    return box;
}

} // namespace

int HomeColumns::clampWidth(double wanted, int lo, double hi) {
    const int upper = int(std::floor(hi));
    if (upper < lo)
        return lo;
    return std::clamp(int(std::lround(wanted)), lo, upper);
}

HomeColumns::HomeColumns(HomeArrangement& arrangement, bool dark, QWidget* parent)
    : QWidget(parent), m_arrangement(arrangement), m_dark(dark) {
    setObjectName(QStringLiteral("homeColumns"));
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(6, 6, 6, 0);
    m_row->setSpacing(0);

    // Left: the project's files, or the narrow rail.
    m_leftSide = new QWidget(this);
    auto* leftRow = new QHBoxLayout(m_leftSide);
    leftRow->setContentsMargins(0, 0, 0, 0);
    leftRow->setSpacing(0);
    m_leftBox = partBox(QStringLiteral("leftBox"), dark, m_leftSide);
    leftRow->addWidget(m_leftBox);
    m_leftDivider = new ResizeDivider([this](double dx) { dragLeftDivider(int(std::lround(dx))); },
                                      Qt::transparent, m_leftSide);
    leftRow->addWidget(m_leftDivider);
    m_leftRail = new QWidget(m_leftSide);
    m_leftRail->setObjectName(QStringLiteral("leftRail"));
    m_leftRail->setAttribute(Qt::WA_StyledBackground, true);
    m_leftRail->setStyleSheet(boxStyle(QStringLiteral("leftRail"), dark));
    m_leftRail->setFixedWidth(kRailWidth);
    auto* rail = new QVBoxLayout(m_leftRail);
    rail->setContentsMargins(0, 8, 0, 6);
    rail->setSpacing(0);
    auto* showFiles = new IconButton(kSidePanel, QStringLiteral("Show project files"), m_leftRail);
    showFiles->setObjectName(QStringLiteral("showProjectFiles"));
    showFiles->setColors(AppTheme::primary(dark), QColor(), 18);
    connect(showFiles, &IconButton::clicked, this, &HomeColumns::showFilesRequested);
    rail->addWidget(showFiles, 0, Qt::AlignHCenter);
    rail->addStretch(1);
    auto* projectSettings = new IconButton(kSettings, QStringLiteral("Project settings"), m_leftRail);
    projectSettings->setObjectName(QStringLiteral("railProjectSettings"));
    projectSettings->setColors(AppTheme::iconMuted(dark), QColor(), 18);
    connect(projectSettings, &IconButton::clicked, this, &HomeColumns::projectSettingsRequested);
    rail->addWidget(projectSettings, 0, Qt::AlignHCenter);
    leftRow->addWidget(m_leftRail);
    leftRow->addSpacing(6);
    m_row->addWidget(m_leftSide);

    // Centre: the workspace, the drop target for folders and files.
    m_workspaceBox = partBox(QStringLiteral("workspaceBox"), dark, this);
    m_row->addWidget(m_workspaceBox, 1);

    // Right: the chat, collapsible to its rail (the chat's own, which stands in while it is
    // collapsed).
    m_chatDivider = new ResizeDivider([this](double dx) { dragChatDivider(int(std::lround(dx))); },
                                      Qt::transparent, this);
    m_row->addWidget(m_chatDivider);
    m_chatBox = partBox(QStringLiteral("chatBox"), dark, this);
    m_row->addWidget(m_chatBox);
    m_workspaceBox->installEventFilter(this);
}

void HomeColumns::setLeftShown(bool shown) {
    m_leftShown = shown;
}

void HomeColumns::setChatDocked(bool docked) {
    m_chatDocked = docked;
}

void HomeColumns::setDragOver(bool over) {
    m_dragOver = over;
}

void HomeColumns::render() {
    m_leftSide->setVisible(m_leftShown);
    if (m_leftShown) {
        m_leftBox->setVisible(m_arrangement.leftOpen);
        m_leftDivider->setVisible(m_arrangement.leftOpen);
        m_leftRail->setVisible(!m_arrangement.leftOpen);
        m_leftBox->setFixedWidth(m_arrangement.leftWidth);
    }
    // Also beside the collapsed rail: the rail stays apart from the workspace, and a drag
    // sets the width the chat opens with.
    m_chatDivider->setVisible(m_chatDocked);
    m_chatBox->setVisible(m_chatDocked);
    fit();
    // Setting a style sheet polishes the whole workspace again, every row and card in it: only
    // when the look changed (a drag over it, another theme), not on every project refresh.
    const QString workspaceStyle = boxStyle(
        QStringLiteral("workspaceBox"), m_dark,
        m_dragOver ? QStringLiteral("2px solid ") + AppTheme::css(AppTheme::primary(m_dark)) : QString());
    if (m_workspaceBox->styleSheet() != workspaceStyle)
        m_workspaceBox->setStyleSheet(workspaceStyle);
    m_workspaceBox->setProperty("dragOver", m_dragOver);
}

void HomeColumns::fit() {
    if (width() <= 0)
        return;
    // A window never grows by itself: when the columns and the workspace's least width no
    // longer fit (a folder's files panel opening beside a widened chat), the chat and then the
    // files panel give up width for the moment; the widths the user chose come back when
    // there is room again.
    const bool chatWide = m_arrangement.chatOpen && m_chatDocked;
    const bool leftShown = m_leftBox->isVisibleTo(this);
    m_chatBox->setFixedWidth(chatWide ? m_arrangement.chatWidth : kRailWidth + 2);
    m_leftBox->setFixedWidth(m_arrangement.leftWidth);
    int over = m_row->minimumSize().width() - width();
    if (over <= 0)
        return;
    if (chatWide) {
        const int give = std::min(over, std::max(0, m_arrangement.chatWidth - kChatMin));
        m_chatBox->setFixedWidth(m_arrangement.chatWidth - give);
        over -= give;
    }
    if (leftShown && over > 0)
        m_leftBox->setFixedWidth(m_arrangement.leftWidth -
                                 std::min(over, std::max(0, m_arrangement.leftWidth - kLeftMin)));
}

bool HomeColumns::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_workspaceBox && event->type() == QEvent::LayoutRequest)
        fit();
    return QWidget::eventFilter(watched, event);
}

void HomeColumns::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fit();
}

void HomeColumns::dragChatDivider(int dx) {
    // Dragging left widens the chat.
    m_arrangement.chatWidth =
        clampWidth(double(m_arrangement.chatWidth) - dx, kChatMin, 0.7 * window()->width());
    render();
}

void HomeColumns::dragLeftDivider(int dx) {
    m_arrangement.leftWidth =
        clampWidth(double(m_arrangement.leftWidth) + dx, kLeftMin, 0.5 * window()->width());
    render();
}

} // namespace ks::inline main

#include "moc_home_columns.cpp"
