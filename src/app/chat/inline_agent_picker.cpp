/*
 * A searchable list of agents from which the user picks the one to chat with. The agents state and
 * the search text both feed rebuildList(), which refills m_shown and the list widget together;
 * each item stores its index into m_shown. Clicks, activation and Enter in the search field all
 * end in pick(), which selects the agent, switches the chat and closes the picker. Only the first
 * pick counts, and it also stops further rebuilds.
 */
#include "chat/inline_agent_picker.h"

#include "agents_state/agents_cubit.h"
#include "chat_state/chat_cubit.h"
#include "shared/cubit.h"
#include "shared/icon_glyphs.h"
#include "theme/app_theme.h"
#include "ui/elided_label.h"
#include "ui/glyph_label.h"
#include "ui/icon_button.h"
#include "ui/text_label.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

namespace ks::inline chat {

namespace {

constexpr char16_t kInlineAgentPickerManageAccounts = IconGlyph::manageAccounts;
constexpr char16_t kSearch = IconGlyph::search;

// Builds the widget shown for one agent: an initial on a tinted disc, the name, an optional
// description and a check mark on the current agent. The caller must still give the list item this
// widget's size.
QWidget* agentRow(const AgentInfo& agent, bool current, bool dark, QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("agentRow"));
    row->setProperty("agentName", agent.agentName);
    // Mouse events pass through to the list underneath; otherwise the row widget would lie over
    // its item and the list's own click handling would not see them.
    row->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(8, 4, 8, 4);
    const QString label = agent.label();
    const QColor color = AppTheme::agentColor(agent.agentName);
    QColor fill = color;
    fill.setAlphaF(0.18);
    // The avatar shows the label's first character in upper case, so "writer" gives "W"; an empty
    // label gives "?" so that the disc is never blank.
    auto* avatar = new TextLabel(label.isEmpty() ? QStringLiteral("?") : label.left(1).toUpper(), row);
    avatar->setObjectName(QStringLiteral("agentAvatar"));
    avatar->setFixedSize(26, 26);
    avatar->setAlignment(Qt::AlignCenter);
    // The fill needs the ARGB form because plain name() drops the alpha and would paint the disc
    // in the same solid colour as its letter. A radius of 13 is half the fixed 26 px side, which
    // makes it round.
    avatar->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 13px; font-weight: 600;")
                              .arg(fill.name(QColor::HexArgb), color.name()));
    line->addWidget(avatar);
    // Fonts are set on the labels themselves, not through style sheets, so that the row's
    // size is known before it is shown: the list sizes its item from it.
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* name = new ElidedLabel(label, row);
    name->setObjectName(QStringLiteral("agentLabel"));
    QFont nameFont = name->font();
    nameFont.setWeight(QFont::DemiBold);
    name->setFont(nameFont);
    if (current)
        name->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::primaryText(dark).name()));
    texts->addWidget(name);
    // A missing description and an empty one are treated alike: no second line is added, so the
    // row is shorter.
    const QString description = agent.description.value_or(QString());
    if (!description.isEmpty()) {
        auto* desc = new ElidedLabel(description, row);
        desc->setObjectName(QStringLiteral("agentDescription"));
        desc->setToolTip(description);
        QFont small = desc->font();
        small.setPixelSize(11);
        desc->setFont(small);
        desc->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::muted(dark).name()));
        texts->addWidget(desc);
    }
    line->addLayout(texts, 1);
    if (current) {
        auto* check = glyphLabel(glyph::check, AppTheme::primary(dark), 18, row);
        check->setObjectName(QStringLiteral("agentCurrentCheck"));
        line->addWidget(check);
    }
    // Applies the style now, so that the sizeHint() the caller reads next already reflects it.
    row->ensurePolished();
    return row;
}

} // namespace

InlineAgentPicker::InlineAgentPicker(const ChatPanelDeps& deps, bool dark, QString currentAgentId,
                                     std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), m_dark(dark), m_current(std::move(currentAgentId)), m_onClose(std::move(onClose)),
      m_agents(deps.agents), m_home(deps.home), m_chat(deps.chat) {
    setObjectName(QStringLiteral("inlineAgentPicker"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(12, 6, 6, 6);
    headerRow->addWidget(glyphLabel(kInlineAgentPickerManageAccounts, AppTheme::primary(dark), 20, header));
    auto* title = new TextLabel(QStringLiteral("Switch Agent"), header);
    title->setStyleSheet(QStringLiteral("font-weight: 600;"));
    headerRow->addWidget(title, 1);
    auto* close = new IconButton(glyph::close, QStringLiteral("Close"), header);
    close->setObjectName(QStringLiteral("agentPickerClose"));
    close->setColors(AppTheme::iconMuted(dark));
    connect(close, &QToolButton::clicked, this, [this] {
        if (m_onClose)
            m_onClose();
    });
    headerRow->addWidget(close);
    column->addWidget(header);
    auto* line = new QFrame(this);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1;")
                            .arg(AppTheme::palette(dark).color(AppTheme::palette(dark).divider).name()));
    column->addWidget(line);

    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(10, 8, 10, 8);
    searchRow->addWidget(glyphLabel(kSearch, AppTheme::iconMuted(dark), 18, this));
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("agentSearch"));
    m_search->setPlaceholderText(QStringLiteral("Search agents…"));
    // The filter sees keys before the line edit does, which lets Escape, Down and Enter act on the
    // picker while the user is typing.
    m_search->installEventFilter(this);
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Lowercased once here; rebuildList() lowercases the agent's texts to match, so the search
        // ignores case.
        m_query = text.toLower();
        rebuildList();
    });
    searchRow->addWidget(m_search, 1);
    column->addLayout(searchRow);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("agentList"));
    m_list->setFrameShape(QFrame::NoFrame);
    // Each row is a widget of its own that brings its own margins: padding on the items would
    // squeeze it into less than its height (the name then runs into the description).
    m_list->setStyleSheet(QStringLiteral("QListWidget#agentList::item { padding: 0px; }"));
    m_list->installEventFilter(this);
    // Turns an item back into an agent through the index stored in it. A null item yields -1, and
    // the range check drops that and any index outside m_shown.
    auto pickRow = [this](QListWidgetItem* item) {
        const int i = item ? item->data(Qt::UserRole).toInt() : -1;
        if (i >= 0 && i < static_cast<int>(m_shown.size()))
            pick(m_shown[static_cast<size_t>(i)]);
    };
    connect(m_list, &QListWidget::itemClicked, this, pickRow);
    // Activation covers the keyboard, such as Enter on a row. Depending on the platform a mouse
    // click can raise it as well as itemClicked, and pick() ignores the second call.
    connect(m_list, &QListWidget::itemActivated, this, pickRow);
    column->addWidget(m_list, 1);
    m_empty = new TextLabel(QStringLiteral("No agents found"), this);
    m_empty->setObjectName(QStringLiteral("agentsEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    // Shares the list's place and stretch; rebuildList() shows exactly one of the two.
    column->addWidget(m_empty, 1);

    if (m_agents)
        connect(m_agents, &CubitBase::stateChanged, this, &InlineAgentPicker::rebuildList);
    // Fills the list from the state already held, without waiting for the next stateChanged.
    rebuildList();
    setFocusProxy(m_search);
}

// Focus goes to the search field on each show, so the user can type at once.
void InlineAgentPicker::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_search->setFocus(Qt::OtherFocusReason);
}

// Handles keys for both the search field and the list. Returning true swallows the key, so the
// watched widget does not act on it too; anything else goes on as usual.
bool InlineAgentPicker::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Escape closes from either widget and leaves the agent as it was, since pick() is not
        // involved.
        if (key == Qt::Key_Escape) {
            if (m_onClose)
                m_onClose();
            return true;
        }
        // Down moves from the search field to the first row, from where the list's own key
        // handling takes over. With no rows the key stays with the field.
        if (watched == m_search && key == Qt::Key_Down && m_list->count() > 0) {
            m_list->setFocus(Qt::TabFocusReason);
            m_list->setCurrentRow(0);
            return true;
        }
        // Enter in the search field takes the first agent that matches.
        if (watched == m_search && (key == Qt::Key_Return || key == Qt::Key_Enter) && !m_shown.empty()) {
            pick(m_shown.front());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void InlineAgentPicker::rebuildList() {
    // After a pick the list may be inside its own click; it is about to go anyway.
    if (m_picked)
        return;
    // Both are emptied together because items refer to m_shown by position; clearing the list also
    // removes the row widgets set on its items.
    m_list->clear();
    m_shown.clear();
    if (m_agents) {
        if (const auto* loaded = std::get_if<AgentsLoaded>(&m_agents->state())) {
            for (const AgentInfo& agent : loaded->agents) {
                // An agent stays if the query occurs anywhere in its label or its description. For
                // "rev", both a label "Reviewer" and a description "drafts and revises" match. An
                // empty query keeps every agent.
                if (!m_query.isEmpty() && !agent.label().toLower().contains(m_query) &&
                    !agent.description.value_or(QString()).toLower().contains(m_query))
                    continue;
                m_shown.push_back(agent);
            }
        }
    }
    for (size_t i = 0; i < m_shown.size(); ++i) {
        const AgentInfo& agent = m_shown[i];
        auto* item = new QListWidgetItem(m_list);
        // The position in the filtered m_shown, not in the loaded list: if only the third loaded
        // agent matches, its item stores 0.
        item->setData(Qt::UserRole, static_cast<int>(i));
        item->setData(Qt::AccessibleTextRole, agent.label());
        QWidget* row = agentRow(agent, agent.agentName == m_current, m_dark, m_list);
        // An item does not take its size from the widget set on it, so without this hint the row
        // could be cut off.
        item->setSizeHint(row->sizeHint());
        m_list->setItemWidget(item, row);
    }
    m_list->setVisible(!m_shown.empty());
    m_empty->setVisible(m_shown.empty());
}

void InlineAgentPicker::pick(const AgentInfo& agent) {
    // A click and an activation can both arrive for one choice.
    if (m_picked)
        return;
    // Set before the calls below, since selectAgent() may change the agents state and so lead back
    // into rebuildList(), which would clear the list during its own click.
    m_picked = true;
    // `agent` refers to an element of m_shown; the copy stays valid whatever the calls below do to
    // that vector.
    const AgentInfo chosen = agent;
    if (m_agents)
        m_agents->selectAgent(chosen, m_home);
    if (m_chat)
        m_chat->switchAgent(chosen.agentName);
    // Comes last, when both holders have the choice, and nothing touches the picker's members
    // afterwards.
    if (m_onClose)
        m_onClose();
}

} // namespace ks::inline chat

#include "moc_inline_agent_picker.cpp"
