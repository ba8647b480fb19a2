/*
 * Shows a chat transcript as a virtual list: each listed message is a light Row with a kind, stamp
 * and height, and only rows near the viewport own a MessageRow widget. Cubit signals mark keys
 * dirty or ask for a rebuild; flush then runs sync, which patches rows in place or lists them
 * again and ends in layoutRows. Scrolling, resizing and layout requests go straight to layoutRows.
 * m_rows and m_indexOf must describe the same list, since widgets find their row through the
 * index. m_follow decides whether layout sticks to the bottom or holds the first visible row
 * still.
 */
#include "chat/chat_lists.h"

#include "chat/chat_cubit.h"
#include "chat/message_row.h"
#include "chat/transcript_text.h"
#include "services/mcp_server_service.h"
#include "shared/debug_log.h"
#include "shared/errors.h"
#include "shared/frame_clock.h"
#include "shared/snack.h"
#include "theme/applied_theme.h"

#include <QEvent>
#include <QFontMetrics>
#include <QScrollBar>
#include <algorithm>

namespace ks::inline chat {

namespace {
const QString kToggleKey = QStringLiteral("__previous");
// Rows within this many viewport heights above and below the viewport are laid out.
constexpr double kOverscan = 1.0;

// Folds one value into a running stamp. The result depends on the order of the calls, and unsigned
// overflow simply wraps.
quint64 mix(quint64 h, quint64 v) {
    return (h ^ v) * 1099511628211ULL;
}
} // namespace

ChatLists::ChatLists(ChatCubit* chat, QString currentUserId, bool floatingMode, QWidget* parent)
    : QAbstractScrollArea(parent), m_chat(chat), m_currentUserId(std::move(currentUserId)),
      m_floating(floatingMode) {
    setObjectName(QStringLiteral("chatLists"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that comes and goes would change the width every row is laid out at.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(40);
    // Following means being less than 50 pixels from the end: with a maximum of 1000, 951 follows
    // and 950 does not.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { m_follow = (verticalScrollBar()->maximum() - value) < 50; });

    m_followTimer.setInterval(200);
    // While following, each tick returns to the end; setting the value the bar already has emits
    // nothing, so idle ticks trigger no layout.
    connect(&m_followTimer, &QTimer::timeout, this, [this] {
        if (m_follow)
            verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    });
    m_followTimer.start();

    if (m_chat) {
        // This and the reset handler only leave marks. The work waits for the next flush, which
        // the state change handler below requests.
        connect(m_chat, &ChatCubit::messageChanged, this, [this](const QString& id) { m_dirty.insert(id); });
        connect(m_chat, &ChatCubit::transcriptReset, this, [this] { m_needsRebuild = true; });
        connect(m_chat, &CubitBase::stateChanged, this, [this] {
            if (m_chat)
                setRepository(m_chat->getStateRepo());
        });
        connect(m_chat, &ChatCubit::showPreviousMessagesChanged, this, [this] {
            m_needsRebuild = true;
            requestFrame();
        });
        m_repo = m_chat->getStateRepo();
    }
    // Seeded before the first flush, so messages already present do not count as growth in sync.
    m_knownCount = m_repo ? m_repo->messages.size() : 0;
    m_pending = true;
    flush();
    // Runs from the event loop, after construction; naming this as context drops the call if the
    // view is destroyed first.
    QTimer::singleShot(0, this, [this] { scrollToBottom(); });
}

ChatLists::~ChatLists() = default;

void ChatLists::setRepository(std::shared_ptr<ChatRepository> repo) {
    m_repo = std::move(repo);
    requestFrame();
}

void ChatLists::requestFrame() {
    m_pending = true;
    FrameClock::schedule(this, [this] { flush(); });
}

// Runs the waiting sync now, in place of the scheduled frame. Without m_pending set it does
// nothing, so callers that need a sync set the flag first.
void ChatLists::flush() {
    FrameClock::of(this)->cancel(this);
    if (!m_pending)
        return;
    m_pending = false;
    sync();
}

void ChatLists::scrollToBottom() {
    m_follow = true;
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

QStringList ChatLists::rowKeys() const {
    QStringList out;
    for (const Row& r : m_rows)
        out.append(r.key);
    return out;
}

// Null for a listed row outside the laid-out band as well as for an unknown key.
MessageRow* ChatLists::rowWidget(const QString& key) const {
    auto it = m_widgets.find(key);
    return it == m_widgets.end() ? nullptr : it->second;
}

void ChatLists::sync() {
    // The last row's stamp includes this counter, so that row is refreshed on every sync even when
    // only the thinking or status text changed.
    ++m_stateStamp;
    const size_t count = m_repo ? m_repo->messages.size() : 0;
    const bool grew = count > m_knownCount;
    if (grew) {
        // A new message folds the previous messages away again. The scroll is queued so that it
        // runs after the layout below has widened the scroll range.
        m_showPrevious = false;
        QTimer::singleShot(0, this, [this] { scrollToBottom(); });
    }
    m_knownCount = count;
    // Rows can be patched only while the repository and its set of keys are those the list was
    // built from. This also guarantees a non-null m_repo for refreshRows.
    const bool sameRows = !m_needsRebuild && m_repo && m_repo == m_builtRepo &&
                          m_repo->messages.keysStamp() == m_builtKeysStamp;
    // refreshRows may give up halfway. Nothing is lost, because buildRows lists everything again
    // and carries over the rows already updated.
    if (!sameRows || !refreshRows()) {
        buildRows();
        m_needsRebuild = false;
        m_builtRepo = m_repo;
        m_builtKeysStamp = m_repo ? m_repo->messages.keysStamp() : 0;
        m_estimatesDue = true;
        ++m_fullRebuilds;
    }
    m_dirty.clear();
    layoutRows();
}

// Needs a non-null m_repo. The order matters: an error that arrives last while sending is still an
// Error row, and only the last reply can be Waiting (no text yet) or Streaming.
TranscriptRow::Kind ChatLists::kindOf(const Message& m, bool isLast) const {
    if (m.senderId == m_currentUserId)
        return TranscriptRow::Kind::User;
    if (m.messageType == QLatin1String("error"))
        return TranscriptRow::Kind::Error;
    if (!isLast || !m_repo->isSending)
        return TranscriptRow::Kind::Finished;
    return m.content.isEmpty() ? TranscriptRow::Kind::Waiting : TranscriptRow::Kind::Streaming;
}

// Tells whether a row's widget and measured height are still current. It uses the text's address
// and length rather than reading the text, so its cost does not grow with message length. A pin in
// progress takes precedence over an earlier finished one.
quint64 ChatLists::stampOf(const QString& key, const Message& m, TranscriptRow::Kind kind,
                           bool isLast) const {
    quint64 stamp = mix(quint64(quintptr(m.content.constData())), quint64(m.content.size()));
    stamp = mix(stamp, quint64(kind));
    if (isLast)
        stamp = mix(stamp, m_stateStamp);
    return mix(stamp, m_pinning.contains(key) ? 3 : m_pinned.contains(key) ? 5 : 7);
}

void ChatLists::dropWidget(const QString& key) {
    auto it = m_widgets.find(key);
    if (it == m_widgets.end())
        return;
    // Hidden at once but deleted later: a click handler of a row can lead here through flush, so
    // the widget may still be on the call stack.
    it->second->hide();
    it->second->deleteLater();
    m_widgets.erase(it);
}

// Patches the dirty rows and the last one without listing again. Returns false when the set of
// rows itself may have changed, which makes sync call buildRows.
bool ChatLists::refreshRows() {
    const auto* last = m_repo->messages.lastEntry();
    // With no messages the list is current only if it is empty too.
    if (!last)
        return m_rows.empty();
    QSet<QString> keys = m_dirty;
    keys.insert(last->first);
    for (const QString& key : keys) {
        const Message* m = m_repo->messages.find(key);
        if (!m)
            return false;
        // A message that became the user's own moves the "previous messages" split: list
        // the rows again.
        const bool isUser = m->senderId == m_currentUserId;
        auto at = m_indexOf.constFind(key);
        // A user message without a row may move the split, so it forces a new list; a reply
        // without a row is merely folded away.
        if (at == m_indexOf.constEnd()) {
            if (isUser)
                return false;
            continue; // not listed
        }
        Row& row = m_rows[size_t(*at)];
        if (isUser != (row.kind == TranscriptRow::Kind::User))
            return false;
        const bool isLast = key == last->first;
        const TranscriptRow::Kind kind = kindOf(*m, isLast);
        const quint64 stamp = stampOf(key, *m, kind, isLast);
        // A widget is not reused across kinds; layoutRows creates the new one if the row is in the
        // band.
        if (kind != row.kind)
            dropWidget(key);
        if (kind != row.kind || stamp != row.stamp) {
            row.kind = kind;
            row.stamp = stamp;
            row.contentData = m->content.constData();
            row.contentSize = m->content.size();
            // Marks the height as unmeasured, so layoutRows measures the row again once it is in
            // the band.
            row.measuredWidth = -1;
            // A row without a widget may not be measured soon, so its new text gets an estimate
            // here. Recording the width keeps estimateRows from repeating it.
            if (!m_widgets.count(key)) {
                const QFontMetrics fm(AppliedTheme::instance().theme().font(KsTextRole::BodyMedium));
                row.height = estimateHeight(describe(row), viewport()->width(), fm);
                row.estimatedWidth = viewport()->width();
            }
        }
    }
    return true;
}

// Lists the rows afresh around the user's last message, then carries over known heights and
// widgets. The old m_rows and m_indexOf stay in place until the end because the carry-over reads
// them.
void ChatLists::buildRows() {
    std::vector<Row> next;
    QHash<QString, int> index;
    if (m_repo) {
        const auto& messages = m_repo->messages;
        const int n = int(messages.size());
        int last = -1;
        int i = 0;
        for (const auto& [key, m] : messages) {
            if (m.senderId == m_currentUserId)
                last = i;
            ++i;
        }
        // A user message at index 0 has nothing before it, so no toggle is needed.
        const bool hasPrevious = last > 0;
        const bool showPreviousShared = m_chat && m_chat->showPreviousMessages();
        // For user, reply, user, reply the split is at index 2. Docked and folded, this lists 2
        // and 3 under the toggle; floating lists only 3, or 0, 1 and 3 when previous messages are
        // shown. The floating list never includes the user's last message.
        auto listed = [&](int idx) {
            if (m_floating) {
                if (idx == last)
                    return false;
                return showPreviousShared || last < 0 || idx > last;
            }
            return !hasPrevious || m_showPrevious || idx >= last;
        };
        if (!m_floating && hasPrevious) {
            Row toggle;
            toggle.key = kToggleKey;
            toggle.kind = TranscriptRow::Kind::Toggle;
            // Changes with the number of earlier messages and with the fold state, so a kept
            // toggle widget is given its new text.
            toggle.stamp = mix(quint64(last), m_showPrevious ? 1 : 2);
            next.push_back(toggle);
        }
        i = 0;
        for (const auto& [key, m] : messages) {
            const int idx = i++;
            if (!listed(idx))
                continue;
            Row row;
            row.key = key;
            const bool isLast = idx == n - 1;
            row.kind = kindOf(m, isLast);
            row.contentData = m.content.constData();
            row.contentSize = m.content.size();
            row.stamp = stampOf(key, m, row.kind, isLast);
            next.push_back(row);
        }
    }
    // Keep what is known of rows that stay.
    for (size_t r = 0; r < next.size(); ++r) {
        Row& row = next[r];
        auto old = m_indexOf.constFind(row.key);
        if (old != m_indexOf.constEnd()) {
            const Row& prev = m_rows[size_t(*old)];
            // An equal stamp keeps the measurement, which spares unchanged rows a new one after a
            // rebuild.
            if (prev.stamp == row.stamp && prev.kind == row.kind) {
                row.height = prev.height;
                row.measuredWidth = prev.measuredWidth;
                row.estimatedWidth = prev.estimatedWidth;
            } else {
                row.height = prev.height; // a start for the estimate; re-measured below
                row.measuredWidth = -1;
            }
        }
        index.insert(row.key, int(r));
    }
    // Rows that left, or whose kind changed, lose their widget.
    for (auto it = m_widgets.begin(); it != m_widgets.end();) {
        auto found = index.constFind(it->first);
        if (found == index.constEnd() || next[size_t(*found)].kind != it->second->kind()) {
            it->second->hide();
            it->second->deleteLater();
            it = m_widgets.erase(it);
        } else {
            ++it;
        }
    }
    // Both are replaced together, since the index holds positions in this very list.
    m_rows = std::move(next);
    m_indexOf = std::move(index);
}

// Gathers what a MessageRow or a height estimate needs from the repository's present state. The
// row itself holds no text, so the message is looked up by key.
TranscriptRow ChatLists::describe(const Row& row) const {
    TranscriptRow out;
    out.kind = row.kind;
    out.key = row.key;
    out.floating = m_floating;
    if (row.kind == TranscriptRow::Kind::Toggle) {
        int last = -1, i = 0;
        for (const auto& [key, m] : m_repo->messages) {
            if (m.senderId == m_currentUserId)
                last = i;
            ++i;
        }
        // The index of the user's last message equals the number of messages before it.
        out.previousCount = last;
        out.showPrevious = m_showPrevious;
        return out;
    }
    out.message = m_repo->messages.find(row.key);
    // Scrolling and resizing lay out rows without a sync, so a listed key may already have left
    // the repository.
    if (!out.message) {
        out.kind = TranscriptRow::Kind::Empty;
        return out;
    }
    // The name of the agent that wrote the reply; replies from before that was recorded
    // fall back to the agent selected now.
    const QString& writer = out.message->agentName;
    out.agentName =
        agentHeaderName(writer.isEmpty() ? m_repo->selectedAgentName : std::optional<QString>(writer));
    const bool isLast = !m_repo->messages.isEmpty() && row.key == (m_repo->messages.end() - 1)->first;
    if (isLast) {
        out.thinkingText = m_repo->thinkingText;
        out.statusText = m_repo->statusText;
    }
    out.pinning = m_pinning.contains(row.key);
    out.pinned = m_pinned.contains(row.key);
    out.pinUsable = McpServerService::instance().isRunning();
    return out;
}

// Guesses a height without creating a widget. At width 424 a user message has int(400 * 0.7) - 28
// = 252 pixels for text; 100 characters averaging 7 pixels wrap to 2 extra lines, and one line
// break makes 4 lines, so 52 plus 4 line spacings.
int ChatLists::estimateHeight(const TranscriptRow& row, int width, const QFontMetrics& fm) const {
    if (row.kind == TranscriptRow::Kind::Toggle)
        return 44;
    if (!row.message)
        return 0;
    const double share = row.kind == TranscriptRow::Kind::User ? 0.7 : 0.9;
    // The lower bound of 40 keeps the division below valid in a very narrow or unsized viewport.
    const int textWidth = qMax(40, int((width - 24) * share) - 28);
    const QString& text = row.message->content;
    const qsizetype breaks = text.count(QLatin1Char('\n'));
    const qsizetype wrapped = qsizetype(text.size()) * fm.averageCharWidth() / textWidth;
    const int lines = int(1 + breaks + wrapped);
    const int chrome = row.kind == TranscriptRow::Kind::User ? 52 : 84;
    return chrome + lines * fm.lineSpacing();
}

// Rows before `from` must already have correct offsets. With an 8 pixel margin at both ends,
// heights 44 and 100 give offsets 8 and 52 and a total of 160.
void ChatLists::recomputeOffsets(size_t from) {
    if (from > m_rows.size())
        from = m_rows.size();
    int y = from == 0 ? 8 : m_rows[from - 1].offset + m_rows[from - 1].height;
    for (size_t i = from; i < m_rows.size(); ++i) {
        m_rows[i].offset = y;
        y += m_rows[i].height;
    }
    m_total = y + 8;
}

void ChatLists::estimateRows(int width) {
    // Rows never measured get an estimate once per width, not on every layout pass: a long
    // session has thousands of them.
    const QFontMetrics fm(AppliedTheme::instance().theme().font(KsTextRole::BodyMedium));
    for (Row& row : m_rows) {
        // Measured rows keep their height even if it was taken at another width, and rows with a
        // widget keep their last height until layoutRows measures them.
        if (row.measuredWidth < 0 && row.estimatedWidth != width &&
            (row.height == 0 || !m_widgets.count(row.key))) {
            row.height = estimateHeight(describe(row), width, fm);
            row.estimatedWidth = width;
        }
    }
}

// Creates, updates and measures the widgets near the viewport, then sets the scroll range and
// places them. Heights outside the band may be estimates, so the total and the offsets settle as
// rows come into view.
void ChatLists::layoutRows() {
    const int width = viewport()->width();
    const int viewHeight = viewport()->height();
    QScrollBar* bar = verticalScrollBar();

    if (m_estimatesDue) {
        estimateRows(width);
        m_estimatesDue = false;
    }
    recomputeOffsets();

    // Keep the first visible row where it is while rows above it change height.
    const int top = bar->value();
    // Binary search for the first row whose bottom lies below y. It relies on fresh offsets and on
    // heights that are not negative.
    auto firstBelow = [this](int y) {
        return size_t(std::partition_point(m_rows.begin(), m_rows.end(),
                                           [y](const Row& r) { return r.offset + r.height <= y; }) -
                      m_rows.begin());
    };
    const size_t anchorAt = firstBelow(top);
    const int anchor = anchorAt < m_rows.size() ? int(anchorAt) : -1;
    // With the bar at 500 and the anchor row at 480 the delta is 20. If measuring moves that row
    // to 580, the bar is set to 600 and the row stays put on screen.
    const int anchorDelta = anchor >= 0 ? top - m_rows[anchorAt].offset : 0;

    // Measuring can change heights and so move the band, which brings in rows not yet measured.
    // Passes stop once no height changes, and after three at the latest.
    for (int pass = 0; pass < 3; ++pass) {
        // While following, the end comes from m_total, because the bar's range is not updated
        // until after the passes.
        const int viewTop = (m_follow ? qMax(0, m_total - viewHeight) : bar->value());
        // With a viewport of 600 at position 1000, the band runs from 400 to 2200.
        const int from = viewTop - int(viewHeight * kOverscan);
        const int to = viewTop + viewHeight + int(viewHeight * kOverscan);
        // Rows whose bottom reaches `from`, up to the first row that starts below `to`.
        const size_t first =
            std::partition_point(m_rows.begin(), m_rows.end(),
                                 [from](const Row& r) { return r.offset + r.height < from; }) -
            m_rows.begin();
        size_t end = first;
        while (end < m_rows.size() && m_rows[end].offset <= to)
            ++end;
        // Widgets of rows that left the band go.
        for (auto it = m_widgets.begin(); it != m_widgets.end();) {
            const auto at = m_indexOf.constFind(it->first);
            const size_t idx = at == m_indexOf.constEnd() ? m_rows.size() : size_t(*at);
            if (idx < first || idx >= end) {
                it->second->hide();
                it->second->deleteLater();
                it = m_widgets.erase(it);
            } else {
                ++it;
            }
        }
        size_t changedFrom = m_rows.size();
        for (size_t i = first; i < end; ++i) {
            Row& row = m_rows[i];
            auto it = m_widgets.find(row.key);
            MessageRow* w = it == m_widgets.end() ? nullptr : it->second;
            // The property holds the stamp last applied to the widget, so an unchanged row skips
            // applyRow.
            const bool stale = !w || w->property("stamp").toULongLong() != row.stamp;
            if (!w) {
                w = new MessageRow(describe(row), viewport());
                connect(w, &MessageRow::toggleClicked, this, [this] {
                    m_showPrevious = !m_showPrevious;
                    m_needsRebuild = true;
                    m_pending = true;
                    flush();
                });
                connect(w, &MessageRow::pinClicked, this, &ChatLists::pin);
                m_widgets[row.key] = w;
                w->show();
            } else if (stale) {
                w->applyRow(describe(row));
            }
            w->setProperty("stamp", row.stamp);
            if (stale || row.measuredWidth != width) {
                w->setAvailableWidth(width);
                const int h = w->heightFor(width);
                row.measuredWidth = width;
                if (h != row.height) {
                    row.height = h;
                    // Offsets above the first changed row remain valid, so only those from there
                    // on are computed again.
                    changedFrom = std::min(changedFrom, i);
                }
            }
        }
        if (changedFrom == m_rows.size())
            break;
        recomputeOffsets(changedFrom);
    }

    bar->setPageStep(viewHeight);
    // Must come before the value is set, because the bar clamps values to its range.
    bar->setRange(0, qMax(0, m_total - viewHeight));
    if (m_follow) {
        // A changed value re-enters layoutRows through scrollContentsBy; an unchanged one emits
        // nothing, which lets the nesting end.
        bar->setValue(bar->maximum());
    } else if (anchor >= 0 && anchor < int(m_rows.size())) {
        bar->setValue(m_rows[size_t(anchor)].offset + anchorDelta);
    }
    placeWidgets();
}

// Every widget's key must be in m_indexOf, as a missing key would read as row 0. The band loop in
// layoutRows removes widgets without a listed row beforehand.
void ChatLists::placeWidgets() {
    const int top = verticalScrollBar()->value();
    const int width = viewport()->width();
    for (auto& [key, w] : m_widgets) {
        const Row& row = m_rows[size_t(m_indexOf.value(key))];
        w->setGeometry(0, row.offset - top, width, row.height);
    }
}

void ChatLists::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // A new width makes the estimates stale; estimateRows skips rows already estimated at the
    // current width.
    m_estimatesDue = true;
    // Split replies take their height from the window: measure the shown rows again.
    if (m_floating)
        for (const auto& [key, w] : m_widgets)
            if (auto at = m_indexOf.constFind(key); at != m_indexOf.constEnd())
                m_rows[size_t(*at)].measuredWidth = -1;
    layoutRows();
}

void ChatLists::scrollContentsBy(int, int) {
    // The scroll area hears of the move before the value listener does.
    m_follow = (verticalScrollBar()->maximum() - verticalScrollBar()->value()) < 50;
    // Rows that come near the viewport are laid out as the user scrolls.
    layoutRows();
}

bool ChatLists::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) {
        // A row asked for another size (a reasoning block folded, a font changed).
        for (const auto& [key, w] : m_widgets) {
            auto at = m_indexOf.constFind(key);
            if (at != m_indexOf.constEnd())
                m_rows[size_t(*at)].measuredWidth = -1;
        }
        layoutRows();
        // Consumed here, because the rows are placed by hand and not by a layout.
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

// Saves a message as a note. The row shows the pin in progress at once, and its result after the
// save ends. A second request for the same message is ignored while the first is running.
void ChatLists::pin(const QString& key) {
    if (!m_chat || m_pinning.contains(key))
        return;
    const QString content = m_chat->messageContent(key);
    m_pinning.insert(key);
    m_dirty.insert(key);
    m_pending = true;
    flush();
    // State is passed as parameters because those are copied into the coroutine frame, while
    // captures would die with the temporary lambda. The guarded pointers allow for the view being
    // destroyed during the wait.
    [](QPointer<ChatLists> self, QPointer<ChatCubit> chat, QString key,
       QString content) -> QCoro::Task<void> {
        try {
            const QString name = co_await chat->pinMessage(content);
            // The view may have gone while the save ran, so it is checked before any member is
            // touched.
            if (!self)
                co_return;
            self->m_pinning.remove(key);
            self->m_pinned.insert(key);
            Snack::show(self, QStringLiteral("📌 Saved as ") + name, 3000);
        } catch (const std::exception& e) {
            // Logged before the view is checked, so a failure is recorded even when the view is
            // gone.
            DebugLog::line(QStringLiteral("[ChatLists] pinMessage error: ") + errorText(e));
            if (!self)
                co_return;
            self->m_pinning.remove(key);
            Snack::show(self, QStringLiteral("Failed to save note: ") + errorText(e), 3000, true);
        }
        // Both outcomes end here: the pin state is part of the stamp, so marking the key dirty
        // refreshes the row.
        self->m_dirty.insert(key);
        self->m_pending = true;
        self->flush();
    }(this, m_chat, key, content);
}

} // namespace ks::inline chat
