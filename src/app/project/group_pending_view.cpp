/*
 * Builds a column for entering a meeting topic: a header with back button, icon and group name,
 * then the member names if there are some, then a text field. The group is read in the constructor
 * and copied into labels, so later changes to it do not show. The typed text stays in the field,
 * which the owner reaches through topicField; nothing here submits it.
 */
#include "project/group_pending_view.h"

#include "theme/app_theme.h"
#include "ui/icon_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace ks::inline project {

namespace {
// Private-use code points that show as icons in the icon font, which is why the label below names
// that font family in its style sheet.
constexpr char16_t kBack = 0xe5c4;   // arrow_back
constexpr char16_t kGroups = 0xe7ef; // groups
} // namespace

GroupPendingView::GroupPendingView(const AgentGroup& group, std::function<void()> onCancel, bool isDark,
                                   QWidget* parent)
    : QWidget(parent), m_onCancel(std::move(onCancel)) {
    setObjectName(QStringLiteral("groupPendingView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 12);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    auto* back = new IconButton(kBack, QStringLiteral("Back"), this);
    back->setObjectName(QStringLiteral("groupPendingBack"));
    back->setColors(AppTheme::iconMuted(isDark), QColor(), 18);
    // The callback is tested at the click, so a view made without one has a back button that does
    // nothing.
    connect(back, &QToolButton::clicked, this, [this] {
        if (m_onCancel)
            m_onCancel();
    });
    header->addWidget(back);
    auto* icon = new QLabel(QString(QChar(kGroups)), this);
    icon->setStyleSheet(QStringLiteral("font-family: \"%1\"; font-size: 18px; color: %2;")
                            .arg(AppTheme::iconFontFamily(), AppTheme::css(AppTheme::primary(isDark))));
    header->addWidget(icon);
    auto* title = new QLabel(group.name.isEmpty() ? QStringLiteral("Board meeting") : group.name, this);
    title->setObjectName(QStringLiteral("groupPendingTitle"));
    // The name is shown literally, even if it contains markup.
    title->setTextFormat(Qt::PlainText);
    title->setStyleSheet(
        QStringLiteral("font-weight: 600; color: %1;").arg(AppTheme::css(AppTheme::primary(isDark))));
    header->addWidget(title, 1);
    column->addLayout(header);

    if (!group.memberAgentNames.isEmpty()) {
        auto* members = new QLabel(group.memberAgentNames.join(QStringLiteral(", ")), this);
        members->setObjectName(QStringLiteral("groupPendingMembers"));
        members->setTextFormat(Qt::PlainText);
        members->setWordWrap(true);
        members->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::muted(isDark))));
        column->addWidget(members);
    }
    m_topic = new QPlainTextEdit(this);
    m_topic->setObjectName(QStringLiteral("groupPendingTopic"));
    m_topic->setPlaceholderText(QStringLiteral("What should the group discuss?"));
    // The field stops growing at 140 pixels and the stretch below takes the remaining height,
    // which keeps the content at the top.
    m_topic->setMaximumHeight(140);
    column->addWidget(m_topic);
    column->addStretch(1);
}

} // namespace ks::inline project
