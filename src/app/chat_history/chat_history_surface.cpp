/*
 * Lists the stored chat sessions and lets the user open, select and delete them. The surface keeps
 * only the select mode and the set of selected ids; the sessions come from the cubit's repository.
 * Each change, whether from the cubit or from a selection, ends in rebuild, which replaces the
 * whole content widget through fillContent and puts the keyboard focus back. Rows know nothing of
 * the surface and report through callbacks that it sets on them.
 */
#include "chat_history/chat_history_surface.h"

#include "chat_history_state/chat_history_cubit.h"
#include "shared/cubit.h"
#include "theme/app_theme.h"
#include "ui/glyph_label.h"
#include "ui/icon_button.h"
#include "ui/progress_ring.h"
#include "ui/text_label.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>

namespace ks::inline chat_history {

namespace {

// A left press released before this time is a tap; one held longer selects the row.
constexpr int kLongPressMs = 500;

// Draws one character of the icon font, centred on a transparent square whose side is also the
// font's pixel size. The colour is fixed in the pixmap, so another colour needs another icon.
QIcon glyphIcon(char16_t g, const QColor& color, int px) {
    QPixmap pm(px, px);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    QFont font(AppTheme::iconFontFamily());
    font.setPixelSize(px);
    p.setFont(font);
    p.setPen(color);
    p.drawText(pm.rect(), Qt::AlignCenter, QString(QChar(g)));
    return QIcon(pm);
}

QFrame* divider(bool dark, QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1;")
                            .arg(AppTheme::palette(dark).color(AppTheme::palette(dark).divider).name()));
    return line;
}

// One stored session. A click opens it (or toggles it in select mode), holding the button
// enters select mode; from the keyboard Enter opens, Space selects and Delete deletes.
class HistoryRow : public QFrame {
public:
    HistoryRow(const QString& sessionId, QWidget* parent) : QFrame(parent) {
        setObjectName(QStringLiteral("historyRow"));
        setProperty("sessionId", sessionId);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        m_hold.setSingleShot(true);
        m_hold.setInterval(kLongPressMs);
        QObject::connect(&m_hold, &QTimer::timeout, this, [this] {
            if (onLongPress)
                onLongPress();
        });
    }

    // Each callback may be empty, and its gesture then does nothing. In select mode onDelete stays
    // unset, so the Delete key has no effect there.
    std::function<void()> onTap;
    std::function<void()> onLongPress;
    std::function<void()> onSpace;
    std::function<void()> onDelete;

protected:
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton)
            m_hold.start();
        QFrame::mousePressEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // A release after the hold fired belongs to the long press.
        if (e->button() == Qt::LeftButton && m_hold.isActive()) {
            m_hold.stop();
            if (onTap)
                onTap();
            // The tap may have led to a rebuild that detached this row, so nothing more is done
            // with it.
            return;
        }
        QFrame::mouseReleaseEvent(e);
    }
    // Handled keys return without the base call, which would pass them on to the parent widget.
    void keyPressEvent(QKeyEvent* e) override {
        switch (e->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (onTap)
                onTap();
            return;
        case Qt::Key_Space:
            if (onSpace)
                onSpace();
            return;
        case Qt::Key_Delete:
            if (onDelete)
                onDelete();
            return;
        default:
            QFrame::keyPressEvent(e);
        }
    }

private:
    // A member of the row, so a hold still pending ends when the row is destroyed.
    QTimer m_hold;
};

} // namespace

ChatHistorySurface::ChatHistorySurface(ChatHistoryCubit* history, bool dark, std::function<void()> onOpen,
                                       QWidget* parent)
    : QWidget(parent), m_history(history), m_dark(dark), m_onOpen(std::move(onOpen)) {
    setObjectName(QStringLiteral("chatHistorySurface"));
    setFocusPolicy(Qt::StrongFocus);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    // The surface also works without a cubit; it then shows an empty repository and its actions on
    // sessions do nothing.
    if (m_history)
        connect(m_history, &CubitBase::stateChanged, this, &ChatHistorySurface::rebuild);
    rebuild();
}

// Focuses the first row. While loading or with no sessions there is none, and the surface itself
// takes the focus so that it stays within this view.
void ChatHistorySurface::focusList() {
    if (auto* row = m_content ? m_content->findChild<QWidget*>(QStringLiteral("historyRow")) : nullptr)
        row->setFocus(Qt::OtherFocusReason);
    else
        setFocus(Qt::OtherFocusReason);
}

void ChatHistorySurface::tapSession(const QString& id) {
    if (m_selectMode) {
        toggleSelection(id);
        return;
    }
    if (!m_history)
        return;
    const auto repo = m_history->repository();
    // The session can be gone by the time of the tap, in which case nothing opens.
    const ChatSession* session = repo->sessions.find(id);
    if (!session)
        return;
    // Copied before the callback runs, since that may change the repository and leave the pointer
    // dangling. The callback comes first and the signal second.
    const ChatSession picked = *session;
    if (m_onOpen)
        m_onOpen();
    Q_EMIT sessionChosen(picked);
}

// Adds the row and never removes it: holding a row that is already selected leaves it selected.
void ChatHistorySurface::longPressSession(const QString& id) {
    m_selectMode = true;
    m_selectedIds.insert(id);
    rebuild();
}

void ChatHistorySurface::toggleSelection(const QString& id) {
    if (m_selectedIds.contains(id)) {
        m_selectedIds.remove(id);
        // Taking out the last id also ends select mode: from {a, b}, a tap on a leaves {b}, and a
        // tap on b returns to the plain list.
        if (m_selectedIds.isEmpty())
            m_selectMode = false;
    } else {
        m_selectedIds.insert(id);
    }
    rebuild();
}

void ChatHistorySurface::toggleAll() {
    if (!m_history)
        return;
    const auto repo = m_history->repository();
    // Comparing counts is enough because fillContent drops ids that are no longer listed. With
    // three sessions, two selected ids grow to three, and three are cleared. Clearing this way
    // keeps select mode on, unlike toggleSelection.
    if (m_selectedIds.size() == static_cast<qsizetype>(repo->sessions.size())) {
        m_selectedIds.clear();
    } else {
        for (const auto& [id, session] : repo->sessions)
            m_selectedIds.insert(id);
    }
    rebuild();
}

void ChatHistorySurface::leaveSelectMode() {
    m_selectedIds.clear();
    m_selectMode = false;
    rebuild();
}

void ChatHistorySurface::deleteSelected() {
    // The ids are copied first because leaving select mode clears the set. The mode ends before
    // the deletion, so rebuilds that the deletion causes show the plain list.
    const QStringList ids(m_selectedIds.begin(), m_selectedIds.end());
    leaveSelectMode();
    if (m_history && !ids.isEmpty())
        m_history->deleteManyChatSessions(ids);
}

// Builds the bar for the selection as it is now; it isn't updated later, since each change of the
// selection rebuilds it. The listed count is the number of sessions: with 3 listed, the box is
// checked at 3 selected and unchecked at 2.
QWidget* ChatHistorySurface::buildSelectionBar(int listed, QWidget* parent) {
    auto* bar = new QWidget(parent);
    bar->setObjectName(QStringLiteral("historySelectionBar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 4, 8, 4);
    auto* all = new QCheckBox(bar);
    all->setObjectName(QStringLiteral("historySelectAll"));
    all->setAccessibleName(QStringLiteral("Select all"));
    all->setChecked(listed > 0 && m_selectedIds.size() == listed);
    all->setFixedSize(all->sizeHint());
    // The box shows the state; a click decides from the state, not from the box's toggle.
    connect(all, &QCheckBox::clicked, this, [this] { toggleAll(); });
    row->addWidget(all);
    auto* count = new TextLabel(QString::number(m_selectedIds.size()) + QStringLiteral(" selected"), bar);
    count->setObjectName(QStringLiteral("historySelectedCount"));
    row->addWidget(count, 1);
    const QColor error = AppTheme::errorColor(m_dark);
    auto* del = new QPushButton(
        glyphIcon(glyph::del, error, 18),
        QStringLiteral("Delete (") + QString::number(m_selectedIds.size()) + QStringLiteral(")"), bar);
    del->setObjectName(QStringLiteral("historyDeleteSelected"));
    // Nothing is selected after "Select all" has been clicked off, while the bar is still there.
    del->setEnabled(!m_selectedIds.isEmpty());
    del->setFlat(true);
    connect(del, &QPushButton::clicked, this, [this] { deleteSelected(); });
    row->addWidget(del);
    auto* cancel = new IconButton(glyph::close, QStringLiteral("Cancel"), bar);
    cancel->setObjectName(QStringLiteral("historyCancelSelect"));
    cancel->setColors(AppTheme::iconMuted(m_dark));
    connect(cancel, &QToolButton::clicked, this, [this] { leaveSelectMode(); });
    row->addWidget(cancel);
    return bar;
}

// Notes the focus, detaches the old content, builds the new one and restores the focus. The steps
// keep this order because the focused row is part of the content being replaced.
void ChatHistorySurface::rebuild() {
    // Keyboard users keep their place: the row that had focus gets it back.
    QString focusedId;
    bool hadFocus = false;
    if (m_content) {
        QWidget* focused = QApplication::focusWidget();
        // Focus on the surface itself counts too. It has no session id, nor does a button inside a
        // row, so in both cases the focus goes to the first row afterwards.
        if (focused && (focused == this || m_content->isAncestorOf(focused))) {
            hadFocus = true;
            focusedId = focused->property("sessionId").toString();
        }
        // Often called from inside one of the old rows' own events.
        m_content->hide();
        // Detaching takes the old content out of the layout at once, while its deletion waits for
        // the event loop.
        m_content->setParent(nullptr);
        m_content->deleteLater();
    }
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("historyContent"));
    m_content->hide();
    m_column->addWidget(m_content);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    QWidget* refocus = fillContent(column, focusedId);
    // Built hidden and shown whole, so the new list appears at once and can take focus.
    m_content->show();
    if (hadFocus) {
        // No row is returned when the focused session was deleted or the list gave way to another
        // view.
        if (refocus)
            refocus->setFocus(Qt::OtherFocusReason);
        else
            focusList();
    }
}

// Fills the column for the repository's state and returns the new row of the focused session, or
// null if there is none. It also tidies the selection, so it must run before anything relies on
// the number of selected ids.
QWidget* ChatHistorySurface::fillContent(QVBoxLayout* column, const QString& focusedId) {
    const std::shared_ptr<ChatHistoryRepository> repo =
        m_history ? m_history->repository() : std::make_shared<ChatHistoryRepository>();
    // Returns before the selection is checked against the sessions, so selected ids outlast a
    // reload during which the list may be empty.
    if (repo->stateConfig == EditorStateConfig::Loading) {
        column->addStretch(1);
        auto* ring = new ProgressRing(36, 3.5, m_content);
        ring->setObjectName(QStringLiteral("historyProgress"));
        column->addWidget(ring, 0, Qt::AlignHCenter);
        column->addStretch(1);
        return nullptr;
    }

    // Stale ids (deleted meanwhile) leave the selection.
    for (auto it = m_selectedIds.begin(); it != m_selectedIds.end();) {
        if (!repo->sessions.find(*it))
            it = m_selectedIds.erase(it);
        else
            ++it;
    }
    // With sessions left, select mode stays on even at zero selected; it ends here only once there
    // is nothing to select.
    if (m_selectMode && m_selectedIds.isEmpty() && repo->sessions.size() == 0)
        m_selectMode = false;

    const QColor muted = AppTheme::iconMuted(m_dark);
    auto* heading = new TextLabel(QStringLiteral("History"), m_content);
    heading->setObjectName(QStringLiteral("historyHeading"));
    heading->setStyleSheet(QStringLiteral("font-weight: 600; padding: 12px 12px 8px 12px;"));
    column->addWidget(heading);
    column->addWidget(divider(m_dark, m_content));

    // An error doesn't end the method: sessions that are already there are still listed below the
    // message.
    if (repo->stateConfig == EditorStateConfig::Error) {
        auto* box = new QWidget(m_content);
        box->setObjectName(QStringLiteral("historyError"));
        auto* line = new QHBoxLayout(box);
        line->setContentsMargins(12, 8, 8, 8);
        line->addWidget(glyphLabel(glyph::error, AppTheme::errorColor(m_dark), 18, box));
        auto* text = new TextLabel(QStringLiteral("Could not load your chats."), box);
        text->setObjectName(QStringLiteral("historyErrorText"));
        text->setWordWrap(true);
        line->addWidget(text, 1);
        auto* retry = new QPushButton(QStringLiteral("Retry"), box);
        retry->setObjectName(QStringLiteral("historyRetry"));
        connect(retry, &QPushButton::clicked, this, [this] {
            if (m_history)
                m_history->initChatHistory();
        });
        line->addWidget(retry);
        column->addWidget(box);
    }

    if (repo->sessions.size() == 0) {
        column->addStretch(1);
        // After a failed load "No chats yet" could be untrue, so the error box stands alone.
        if (repo->stateConfig != EditorStateConfig::Error) {
            auto* icon = glyphLabel(glyph::chat, muted, 40, m_content);
            icon->setObjectName(QStringLiteral("historyEmptyIcon"));
            column->addWidget(icon, 0, Qt::AlignHCenter);
            auto* empty = new TextLabel(QStringLiteral("No chats yet"), m_content);
            empty->setObjectName(QStringLiteral("historyEmpty"));
            column->addWidget(empty, 0, Qt::AlignHCenter);
        }
        column->addStretch(1);
        return nullptr;
    }

    if (m_selectMode)
        column->addWidget(buildSelectionBar(static_cast<int>(repo->sessions.size()), m_content));

    auto* scroll = new QScrollArea(m_content);
    // Rows follow the width of the view, which goes with the horizontal scroll bar being off.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Keyboard focus goes to the rows and not to the area around them.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget(scroll);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(4, 4, 4, 4);
    rows->setSpacing(2);
    // A fixed locale keeps the month names English on any system, as in "Mar 5, 14:07".
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QColor selectedTint = [&] {
        QColor c = AppTheme::palette(m_dark).color(AppTheme::palette(m_dark).primaryContainer);
        c.setAlphaF(0.55);
        return c;
    }();
    QWidget* refocus = nullptr;
    for (const auto& [id, session] : repo->sessions) {
        // The callbacks run long after this loop, so each holds its own copy of the id.
        const QString sessionId = id;
        const bool selected = m_selectedIds.contains(sessionId);
        auto* row = new HistoryRow(sessionId, list);
        // The tint is translucent and needs the ARGB form of its name; the plain form would drop
        // the alpha and paint it solid.
        row->setStyleSheet(
            QStringLiteral("QFrame#historyRow { background: %1; border-radius: 8px; }"
                           "QFrame#historyRow:focus { border: 1px solid %2; }")
                .arg(selected ? selectedTint.name(QColor::HexArgb) : QStringLiteral("transparent"),
                     AppTheme::primary(m_dark).name()));
        row->setProperty("selected", selected);
        row->onTap = [this, sessionId] { tapSession(sessionId); };
        row->onLongPress = [this, sessionId] { longPressSession(sessionId); };
        // Space starts select mode with this row, or toggles the row once the mode is on.
        row->onSpace = [this, sessionId] {
            if (m_selectMode)
                toggleSelection(sessionId);
            else
                longPressSession(sessionId);
        };
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(8, 6, 4, 6);
        if (m_selectMode) {
            auto* box = new QCheckBox(row);
            box->setObjectName(QStringLiteral("historyRowCheck"));
            box->setChecked(selected);
            // The box only displays the state. Without focus and mouse events of its own, a click
            // on it reaches the row and toggles the selection once.
            box->setFocusPolicy(Qt::NoFocus);
            box->setAttribute(Qt::WA_TransparentForMouseEvents);
            line->addWidget(box);
        } else {
            line->addWidget(glyphLabel(glyph::chat, muted, 18, row));
        }
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto* title = new TextLabel(row);
        title->setObjectName(QStringLiteral("historyRowTitle"));
        const QString shown = session.title.isEmpty() ? QStringLiteral("New Chat") : session.title;
        // Cut to 260 pixels by the label's own font; the tooltip carries the full title.
        title->setText(title->fontMetrics().elidedText(shown, Qt::ElideRight, 260));
        title->setToolTip(shown);
        texts->addWidget(title);
        // A session without an end time gets no time line.
        if (session.endTime) {
            auto* time = new TextLabel(us.toString(*session.endTime, QStringLiteral("MMM d, HH:mm")), row);
            time->setObjectName(QStringLiteral("historyRowTime"));
            time->setStyleSheet(
                QStringLiteral("color: %1; font-size: 11px;")
                    .arg((selected ? AppTheme::readableOn(
                                         AppTheme::muted(m_dark),
                                         AppTheme::over(selectedTint, AppTheme::hardestSurface(m_dark)))
                                   : AppTheme::muted(m_dark))
                             .name()));
            texts->addWidget(time);
        }
        line->addLayout(texts, 1);
        // Deleting a single session is offered outside select mode only; inside it, the bar
        // deletes the selection.
        if (!m_selectMode) {
            auto* del = new IconButton(glyph::del, QStringLiteral("Delete"), row);
            del->setObjectName(QStringLiteral("historyRowDelete"));
            del->setColors(muted, QColor(), 18);
            row->onDelete = [this, sessionId] {
                if (m_history)
                    m_history->deleteChatSession(sessionId);
            };
            // The button takes its own mouse events, so pressing it neither taps the row nor
            // starts a hold.
            connect(del, &QToolButton::clicked, this, [this, sessionId] {
                if (m_history)
                    m_history->deleteChatSession(sessionId);
            });
            line->addWidget(del);
        }
        rows->addWidget(row);
        // An empty id means that no row had the focus.
        if (!focusedId.isEmpty() && sessionId == focusedId)
            refocus = row;
    }
    // Takes up the spare height, so a few rows stay at the top instead of spreading out.
    rows->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
    return refocus;
}

} // namespace ks::inline chat_history

#include "moc_chat_history_surface.cpp"
