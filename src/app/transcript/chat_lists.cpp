#include "transcript/chat_lists.h"

#include "shared/debug_log.h"
#include "shared/errors.h"
#include "shared/shown_error.h"
#include "theme/applied_theme.h"
#include "transcript/llm_response_widget.h"
#include "transcript/message_row.h"
#include "transcript/transcript_source.h"
#include "ui/frame_clock.h"
#include "ui/snack.h"
#include "ui/steady_scroll_bar.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <algorithm>
#include <limits>
#include <utility>

namespace ks::inline transcript {

namespace {
const QString kToggleKey = QStringLiteral("__previous");
// Rows within this many viewport heights above and below the viewport are laid out.
constexpr double kOverscan = 1.0;
// Space above the first row and below the last.
constexpr int kMargin = 8;
// Built rows kept out of sight after they leave the viewport, and rows built ahead.
constexpr size_t kPoolSize = 32;
// Parked rows show other messages once the pool holds this many: the pool then fills and
// empties by a few rows as rows of other heights come and go, without building rows for it.
constexpr size_t kRecycleFrom = 24;
// Parked rows within this many viewport heights of the laid-out rows wait there for the view to
// come back (or were built ahead for it); rows further away show other messages before any row is
// built anew.
constexpr double kKeepNear = 1.0;
constexpr int kNearCost = 1000;
// How long the view must stay still before rows ahead are built, and how many at most.
constexpr int kSettleMs = 120;
constexpr int kAheadRows = 12;
// Where parked rows wait: far above the viewport, never painted.
constexpr int kParkedY = -1000000;

quint64 mix(quint64 h, quint64 v) {
    return (h ^ v) * 1099511628211ULL;
}
} // namespace

ChatLists::ChatLists(TranscriptSource* source, bool floatingMode, QWidget* parent)
    : QAbstractScrollArea(parent), m_source(source), m_floating(floatingMode) {
    setObjectName(QStringLiteral("chatLists"));
    setFrameShape(QFrame::NoFrame);
    // The bar changes at every new line of a streaming reply; only its handle is painted again.
    setVerticalScrollBar(new SteadyScrollBar(Qt::Vertical, this));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that comes and goes would change the width every row is laid out at.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(40);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // A place held is away from the end, however near the end the rows measured so far put it.
        if (!m_held)
            m_follow = (verticalScrollBar()->maximum() - value) < 50;
    });

    m_followTimer.setInterval(200);
    connect(&m_followTimer, &QTimer::timeout, this, [this] {
        if (m_follow)
            verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    });

    m_idleTimer.setSingleShot(true);
    connect(&m_idleTimer, &QTimer::timeout, this, &ChatLists::buildAhead);
    // Another theme makes the replies' views anew, with the pieces above the screen only
    // estimated again: the place being read is taken while the views are still the old ones
    // (the list hears of the theme before the rows it makes), and kept through their rebuild.
    connect(&AppliedTheme::instance(), &AppliedTheme::changed, this, &ChatLists::holdReadingPlace);

    if (m_source) {
        connect(m_source, &TranscriptSource::messageChanged, this,
                [this](const QString& id) { m_dirty.insert(id); });
        connect(m_source, &TranscriptSource::reset, this, [this] { m_needsRebuild = true; });
        connect(m_source, &TranscriptSource::changed, this, &ChatLists::requestFrame);
    }
    m_knownCount = messages() ? messages()->size() : 0;
    m_pending = true;
    flush();
    QTimer::singleShot(0, this, [this] {
        if (!m_held)
            scrollToBottom();
    });
}

ChatLists::~ChatLists() = default;

const InsertionOrderedMap<QString, Message>* ChatLists::messages() const {
    return m_source ? &m_source->messages() : nullptr;
}

bool ChatLists::isOwn(const Message& m) const {
    return m_source->roleOf(m) == TranscriptSource::Role::Own;
}

void ChatLists::setShowsEarlierMessages(bool show) {
    if (show == m_showEarlier)
        return;
    m_showEarlier = show;
    m_needsRebuild = true;
    requestFrame();
}

void ChatLists::requestFrame() {
    m_pending = true;
    FrameClock::schedule(this, [this] { flush(); });
}

void ChatLists::flush() {
    FrameClock::of(this)->cancel(this);
    if (!m_pending)
        return;
    m_pending = false;
    sync();
}

void ChatLists::scrollToBottom() {
    m_held.reset();
    m_follow = true;
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void ChatLists::scrollToTop() {
    m_held.reset();
    verticalScrollBar()->setValue(0);
    m_follow = false;
}

QStringList ChatLists::rowKeys() const {
    QStringList out;
    for (const Row& r : m_rows)
        out.append(r.key);
    return out;
}

MessageRow* ChatLists::rowWidget(const QString& key) const {
    auto it = m_live.constFind(key);
    return it == m_live.constEnd() ? nullptr : it->widget;
}

void ChatLists::setInsets(int top, int bottom) {
    top = std::max(0, top);
    bottom = std::max(0, bottom);
    if (top == m_insetTop && bottom == m_insetBottom)
        return;
    // What the user reads keeps its place on screen: a view at the end stays at the end.
    m_shiftAbove += top - m_insetTop;
    m_insetTop = top;
    m_insetBottom = bottom;
    layoutRows();
}

int ChatLists::contentHeight() const {
    return m_offsets.total() + 2 * kMargin + m_insetTop + m_insetBottom;
}

void ChatLists::sync() {
    ++m_stateStamp;
    const InsertionOrderedMap<QString, Message>* all = messages();
    const size_t count = all ? all->size() : 0;
    const bool grew = count > m_knownCount;
    if (grew) {
        m_showPrevious = false;
        // A list that others write to alone (a meeting) leaves a reader who scrolled up in
        // place; the chat brings every new message into view.
        if (!m_followOnlyAtBottom || m_follow)
            QTimer::singleShot(0, this, [this] {
                if (!m_followOnlyAtBottom || m_follow)
                    scrollToBottom();
            });
    }
    m_knownCount = count;
    const bool sameRows = !m_needsRebuild && all && all->keysStamp() == m_builtKeysStamp;
    if (!sameRows || !refreshRows()) {
        // A reader who scrolled away from the end stays on the row they read: rows listed anew
        // may have come above it (a meeting's synthesis stands above its first round).
        m_readingKey.clear();
        if (!m_follow && !m_held && !m_rows.empty()) {
            const int top = verticalScrollBar()->value() + m_shiftAbove;
            const int at = rowAtY(top);
            if (at < m_offsets.size()) {
                m_readingKey = m_rows[size_t(at)].key;
                m_readingDelta = top - offsetY(at);
                m_shiftAbove = 0;
            }
        }
        buildRows(!m_needsRebuild);
        m_needsRebuild = false;
        m_builtKeysStamp = all ? all->keysStamp() : 0;
        m_estimatesDue = true;
        ++m_fullRebuilds;
    }
    m_dirty.clear();
    layoutRows();
    settle();
    followLiveRow();
}

void ChatLists::followLiveRow() {
    const bool live = !m_rows.empty() && (m_rows.back().kind == TranscriptRow::Kind::Streaming ||
                                          m_rows.back().kind == TranscriptRow::Kind::Waiting);
    if (!live)
        m_followTimer.stop();
    else if (!m_followTimer.isActive())
        m_followTimer.start();
}

TranscriptRow::Kind ChatLists::kindOf(const Message& m, bool isLast) const {
    const TranscriptSource::Role role = m_source->roleOf(m);
    if (role == TranscriptSource::Role::Own)
        return TranscriptRow::Kind::User;
    if (role == TranscriptSource::Role::Error)
        return TranscriptRow::Kind::Error;
    if (role == TranscriptSource::Role::Aside)
        return TranscriptRow::Kind::Aside;
    if (!isLast || !m_source->isStreaming())
        return TranscriptRow::Kind::Finished;
    return m.content.isEmpty() ? TranscriptRow::Kind::Waiting : TranscriptRow::Kind::Streaming;
}

quint64 ChatLists::stampOf(const QString& key, const Message& m, TranscriptRow::Kind kind,
                           bool isLast) const {
    quint64 stamp = mix(quint64(quintptr(m.content.constData())), quint64(m.content.size()));
    stamp = mix(stamp, quint64(kind));
    if (isLast)
        stamp = mix(stamp, m_stateStamp);
    return mix(stamp, m_pinning.contains(key) ? 3 : m_pinned.contains(key) ? 5 : 7);
}

void ChatLists::discard(MessageRow* widget) {
    widget->hide();
    widget->deleteLater();
}

void ChatLists::dropWidget(const QString& key) {
    if (auto it = m_live.find(key); it != m_live.end()) {
        discard(it->widget);
        m_live.erase(it);
    }
    for (auto it = m_pool.begin(); it != m_pool.end(); ++it) {
        if (it->key == key) {
            discard(it->built.widget);
            m_pool.erase(it);
            break;
        }
    }
}

MessageRow* ChatLists::builtWidget(const QString& key) const {
    if (auto it = m_live.constFind(key); it != m_live.constEnd())
        return it->widget;
    for (const Parked& p : m_pool)
        if (p.key == key)
            return p.built.widget;
    return nullptr;
}

bool ChatLists::canShow(const QString& key, TranscriptRow::Kind kind) const {
    const MessageRow* widget = builtWidget(key);
    return widget && widget->canTurnInto(kind);
}

void ChatLists::moveWidget(const QString& from, const QString& to) {
    if (auto it = m_live.find(from); it != m_live.end()) {
        const Built built = *it;
        m_live.erase(it);
        m_live.insert(to, built);
        built.widget->rekey(to);
    }
    for (Parked& p : m_pool) {
        if (p.key == from) {
            p.key = to;
            p.built.widget->rekey(to);
        }
    }
    if (m_pinned.remove(from))
        m_pinned.insert(to);
}

void ChatLists::countText(Row& row, const QString& text) {
    row.lineBreaks = int(text.count(QLatin1Char('\n')));
    row.chars = int(text.size());
}

bool ChatLists::refreshRows() {
    const auto* last = messages()->lastEntry();
    if (!last)
        return m_rows.empty();
    QSet<QString> keys = m_dirty;
    keys.insert(last->first);
    for (const QString& key : keys) {
        const Message* m = messages()->find(key);
        if (!m)
            return false;
        // A message that became the user's own moves the "previous messages" split: list
        // the rows again.
        const bool isUser = isOwn(*m);
        auto at = m_indexOf.constFind(key);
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
        if (kind != row.kind && !canShow(key, kind))
            dropWidget(key);
        if (kind != row.kind || stamp != row.stamp) {
            row.kind = kind;
            row.stamp = stamp;
            countText(row, m->content);
            row.measuredWidth = -1;
            if (!m_live.contains(key)) {
                const QFontMetrics fm(AppliedTheme::instance().theme().font(KsTextRole::BodyMedium));
                m_offsets.setHeight(*at, estimateHeight(row, viewport()->width(), fm));
                row.estimatedWidth = viewport()->width();
            }
        }
    }
    return true;
}

void ChatLists::buildRows(bool sameConversation) {
    std::vector<Row> next;
    QHash<QString, int> index;
    m_previousCount = 0;
    if (const InsertionOrderedMap<QString, Message>* all = messages()) {
        const auto& messages = *all;
        const int n = int(messages.size());
        int last = -1;
        int i = 0;
        for (const auto& [key, m] : messages) {
            if (isOwn(m))
                last = i;
            ++i;
        }
        const bool hasPrevious = last > 0;
        const bool showPreviousShared = m_showEarlier;
        auto listed = [&](int idx) {
            if (m_floating) {
                if (idx == last)
                    return false;
                return showPreviousShared || last < 0 || idx > last;
            }
            return !hasPrevious || m_showPrevious || idx >= last;
        };
        next.reserve(size_t(n) + 1);
        if (!m_floating && hasPrevious) {
            Row toggle;
            toggle.key = kToggleKey;
            toggle.kind = TranscriptRow::Kind::Toggle;
            toggle.stamp = mix(quint64(last), m_showPrevious ? 1 : 2);
            next.push_back(toggle);
            m_previousCount = last;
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
            row.stamp = stampOf(key, m, row.kind, isLast);
            next.push_back(row);
        }
    }
    // The stored copy of the messages shown until now (read again after a reply) comes under
    // other keys, the last ones first: a row at the end whose message left keeps its widget for
    // the message that took its place, as for a message that changed.
    QHash<QString, QString> adopted; // new key -> old key
    if (sameConversation) {
        QSet<QString> nextKeys;
        for (const Row& row : next)
            nextKeys.insert(row.key);
        for (size_t back = 1; back <= std::min(m_rows.size(), next.size()); ++back) {
            const Row& was = m_rows[m_rows.size() - back];
            const Row& now = next[next.size() - back];
            if (was.key == now.key)
                break;
            // Rows that show their message's text again when it changes: the user's and replies.
            const bool follows = now.kind == TranscriptRow::Kind::User ||
                                 now.kind == TranscriptRow::Kind::Finished ||
                                 now.kind == TranscriptRow::Kind::Streaming;
            if (nextKeys.contains(was.key) || m_indexOf.contains(now.key) || !follows ||
                !canShow(was.key, now.kind))
                continue;
            moveWidget(was.key, now.key);
            adopted.insert(now.key, was.key);
        }
    }
    // Keep what is known of rows that stay.
    std::vector<int> heights(next.size(), 0);
    for (size_t r = 0; r < next.size(); ++r) {
        Row& row = next[r];
        auto old = m_indexOf.constFind(adopted.value(row.key, row.key));
        if (old != m_indexOf.constEnd()) {
            const Row& prev = m_rows[size_t(*old)];
            heights[r] = m_offsets.height(*old); // a start for the estimate when the row changed
            if (prev.stamp == row.stamp && prev.kind == row.kind) {
                row.measuredWidth = prev.measuredWidth;
                row.estimatedWidth = prev.estimatedWidth;
                row.lineBreaks = prev.lineBreaks;
                row.chars = prev.chars;
            }
        }
        index.insert(row.key, int(r));
    }
    // Rows that left, or whose kind changed, lose their widget.
    auto gone = [&](const QString& key, MessageRow* w) {
        auto found = index.constFind(key);
        return found == index.constEnd() || !w->canTurnInto(next[size_t(*found)].kind);
    };
    for (auto it = m_live.begin(); it != m_live.end();) {
        if (gone(it.key(), it->widget)) {
            discard(it->widget);
            it = m_live.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = m_pool.begin(); it != m_pool.end();) {
        if (gone(it->key, it->built.widget)) {
            discard(it->built.widget);
            it = m_pool.erase(it);
        } else {
            ++it;
        }
    }
    m_rows = std::move(next);
    m_indexOf = std::move(index);
    m_offsets.reset(heights);
}

TranscriptRow ChatLists::describe(const Row& row) const {
    TranscriptRow out;
    out.kind = row.kind;
    out.key = row.key;
    out.floating = m_floating;
    if (row.kind == TranscriptRow::Kind::Toggle) {
        out.previousCount = m_previousCount;
        out.showPrevious = m_showPrevious;
        return out;
    }
    out.message = messages() ? messages()->find(row.key) : nullptr;
    if (!out.message) {
        out.kind = TranscriptRow::Kind::Empty;
        return out;
    }
    out.agentName = m_source->speakerName(*out.message);
    out.look = m_source->speakerLook(*out.message);
    out.source = m_source;
    const auto* last = messages()->lastEntry();
    if (last && row.key == last->first) {
        out.thinkingText = m_source->liveThinking();
        out.statusText = m_source->liveStatus();
    }
    out.pinShown = m_source->canPin();
    out.pinning = m_pinning.contains(row.key);
    out.pinned = m_pinned.contains(row.key);
    out.pinUsable = out.pinShown && m_source->pinUsable();
    return out;
}

int ChatLists::estimateHeight(Row& row, int width, const QFontMetrics& fm) const {
    if (row.kind == TranscriptRow::Kind::Toggle)
        return 44;
    if (row.lineBreaks < 0) {
        const Message* m = messages() ? messages()->find(row.key) : nullptr;
        if (!m)
            return 0;
        countText(row, m->content);
    }
    const double share = row.kind == TranscriptRow::Kind::User ? 0.7 : 0.9;
    const int textWidth = qMax(40, int((width - 24) * share) - 28);
    const qsizetype wrapped = qsizetype(row.chars) * fm.averageCharWidth() / textWidth;
    const int lines = int(1 + row.lineBreaks + wrapped);
    const int chrome = row.kind == TranscriptRow::Kind::User    ? 52
                       : row.kind == TranscriptRow::Kind::Aside ? 24
                                                                : 84;
    return chrome + lines * fm.lineSpacing();
}

void ChatLists::estimateRows(int width) {
    // Rows never measured get an estimate once per width, not on every layout pass: a long
    // session has thousands of them. What the estimate needs of a text is counted once.
    const QFontMetrics fm(AppliedTheme::instance().theme().font(KsTextRole::BodyMedium));
    std::vector<int> heights(m_rows.size());
    bool changed = false;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        Row& row = m_rows[i];
        heights[i] = m_offsets.height(int(i));
        if (row.measuredWidth < 0 && row.estimatedWidth != width &&
            (heights[i] == 0 || !m_live.contains(row.key))) {
            heights[i] = estimateHeight(row, width, fm);
            row.estimatedWidth = width;
            changed = true;
        }
    }
    if (changed)
        m_offsets.reset(heights);
}

int ChatLists::offsetY(int row) const {
    return kMargin + m_insetTop + m_offsets.offsetOf(row);
}

int ChatLists::rowAtY(int y) const {
    return m_offsets.rowAt(y - kMargin - m_insetTop);
}

int ChatLists::viewTopFor(int anchor, int anchorDelta) const {
    const int bottom = qMax(0, contentHeight() - viewport()->height());
    if (m_follow)
        return bottom;
    if (anchor >= 0 && anchor < m_offsets.size())
        return std::clamp(offsetY(anchor) + anchorDelta, 0, bottom);
    return std::clamp(verticalScrollBar()->value(), 0, bottom);
}

MessageRow* ChatLists::makeWidget(const Row& row) {
    ++m_builtCount;
    auto* w = new MessageRow(describe(row), viewport());
    connect(w, &MessageRow::toggleClicked, this, [this] {
        m_showPrevious = !m_showPrevious;
        m_needsRebuild = true;
        m_pending = true;
        flush();
    });
    connect(w, &MessageRow::pinClicked, this, &ChatLists::pin);
    return w;
}

bool ChatLists::realize(int index, int width) {
    Row& row = m_rows[size_t(index)];
    bool fresh = false;
    auto it = m_live.find(row.key);
    if (it == m_live.end()) {
        Built built;
        for (auto p = m_pool.begin(); p != m_pool.end(); ++p) {
            if (p->key == row.key) {
                built = p->built;
                m_pool.erase(p);
                break;
            }
        }
        if (built.widget) {
            built.widget->setEnabled(true);
        } else if ((built.widget = recycle(row))) {
            built.stamp = row.stamp;
            built.widget->setEnabled(true);
            row.measuredWidth = -1;
        } else {
            built.widget = makeWidget(row);
            built.stamp = row.stamp;
            fresh = true;
        }
        it = m_live.insert(row.key, built);
    }
    MessageRow* w = it->widget;
    const bool stale = it->stamp != row.stamp;
    if (stale) {
        w->turnInto(describe(row));
        it->stamp = row.stamp;
    }
    if (!fresh && !stale && row.measuredWidth == width)
        return false;
    if (fresh) {
        prepare(w, width, m_offsets.height(index));
    } else {
        w->setAvailableWidth(width);
        if (LLMResponseWidget* response = w->responseView())
            response->flushPending();
    }
    const int h = w->heightFor(width);
    row.measuredWidth = width;
    if (h == m_offsets.height(index))
        return false;
    m_offsets.setHeight(index, h);
    return true;
}

bool ChatLists::keptNear(const Parked& parked) const {
    const int index = m_indexOf.value(parked.key, -1);
    if (index < 0 || index >= m_offsets.size())
        return false;
    const int reach = int(viewport()->height() * kKeepNear);
    const int top = offsetY(index);
    return top + m_offsets.height(index) >= m_bandTop - reach && top <= m_bandBottom + reach;
}

MessageRow* ChatLists::recycle(const Row& row) {
    const bool alike = row.kind == TranscriptRow::Kind::Finished || row.kind == TranscriptRow::Kind::User;
    if (m_floating || !alike || m_pool.empty())
        return nullptr;
    // A reply view keeps the views of its pieces (paragraphs, code blocks) for the next reply
    // and builds only the ones it lacks: the parked reply most like this one in shape is
    // reused, the oldest of those alike. Before the pool is nearly full, only a view that
    // jumped (to the start, to the end, by the bar), or a list that asked for it, takes the rows
    // it left far away: building a row costs a page far more than showing another message in one.
    const bool full = m_pool.size() >= kRecycleFrom;
    const bool farGoes = full || m_jumped || m_reuseFarAtOnce;
    const Message* wanted = messages() ? messages()->find(row.key) : nullptr;
    const ReplyShape shape =
        wanted && row.kind == TranscriptRow::Kind::Finished ? shapeOf(wanted->content) : ReplyShape{};
    auto best = m_pool.end();
    int bestCost = std::numeric_limits<int>::max();
    for (auto p = m_pool.begin(); p != m_pool.end() && bestCost > 0; ++p) {
        if (p->built.widget->kind() != row.kind)
            continue;
        const bool near = keptNear(*p);
        if (!full && (near || !farGoes))
            continue;
        // A row kept near goes only when no row far away is left.
        const int cost = (row.kind == TranscriptRow::Kind::Finished ? shape.costFrom(p->shape) : 0) +
                         (near ? kNearCost : 0);
        if (cost < bestCost) {
            bestCost = cost;
            best = p;
        }
    }
    if (best == m_pool.end())
        return nullptr;
    MessageRow* widget = best->built.widget;
    m_pool.erase(best);
    widget->rebind(describe(row));
    return widget;
}

ChatLists::ReplyShape ChatLists::shapeOf(const QString& content) {
    return {int(content.count(QLatin1String("\n\n"))), int(content.count(QLatin1String("```")))};
}

int ChatLists::ReplyShape::costFrom(const ReplyShape& shown) const {
    // A missing piece is built, one too many is dropped; a code block where there was prose
    // (or the other way round) builds its piece anew.
    return 2 * qMax(0, blocks - shown.blocks) + qMax(0, shown.blocks - blocks) +
           (fences != shown.fences ? 3 : 0);
}

void ChatLists::prepare(MessageRow* widget, int width, int height) {
    widget->setAvailableWidth(width);
    // A new reply view draws its text on the next frame; the row is measured now, so it
    // draws it now, once, at its width.
    if (LLMResponseWidget* response = widget->responseView())
        response->flushPending();
    // Shown only once its parts are all there and it has its width: each part shown inside a
    // shown row would lay out the whole row again, at whatever width it had then.
    widget->resize(width, qMax(1, height));
    widget->show();
}

void ChatLists::park(const QString& key, Built built) {
    built.widget->move(0, kParkedY);
    // A parked row stays shown (showing it again would lay it out again) but out of reach of
    // the keyboard: Tab must not walk into rows nobody sees. Disabling a row walks all its
    // parts, and a row parked while the view moves is often taken again before it stops: rows
    // are disabled once the view is still, or before a Tab key moves the focus.
    if (!m_keysWatched) {
        qApp->installEventFilter(this);
        m_keysWatched = true;
    }
    ReplyShape shape;
    if (built.widget->kind() == TranscriptRow::Kind::Finished)
        if (const Message* m = messages() ? messages()->find(key) : nullptr)
            shape = shapeOf(m->content);
    m_pool.push_back({key, built, shape});
}

void ChatLists::disableParked() {
    for (const Parked& p : m_pool)
        if (p.built.widget->isEnabled())
            p.built.widget->setEnabled(false);
    if (m_keysWatched) {
        qApp->removeEventFilter(this);
        m_keysWatched = false;
    }
}

bool ChatLists::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab)
            disableParked();
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

void ChatLists::trimPool() {
    while (m_pool.size() > kPoolSize) {
        discard(m_pool.front().built.widget);
        m_pool.erase(m_pool.begin());
    }
}

void ChatLists::layoutRows() {
    // Moving the scroll bar below calls back in here.
    if (m_inLayout)
        return;
    const QScopedValueRollback<bool> inLayout(m_inLayout, true);
    const int width = viewport()->width();
    const int viewHeight = viewport()->height();
    auto* bar = static_cast<SteadyScrollBar*>(verticalScrollBar());

    if (m_estimatesDue) {
        estimateRows(width);
        m_estimatesDue = false;
    }

    // Keep the first visible row where it is while rows above it change height.
    int top = bar->value() + std::exchange(m_shiftAbove, 0);
    if (!m_readingKey.isEmpty()) {
        if (auto at = m_indexOf.constFind(m_readingKey); at != m_indexOf.constEnd())
            top = offsetY(*at) + m_readingDelta;
        m_readingKey.clear();
    }
    if (m_held && !m_indexOf.contains(m_held->key))
        m_held.reset(); // its row left the list
    const int anchorAt = m_held ? m_indexOf.value(m_held->key) : rowAtY(top);
    const int anchor = anchorAt < m_offsets.size() ? anchorAt : -1;
    int anchorDelta = m_held ? heldDelta() : anchor >= 0 ? top - offsetY(anchor) : 0;
    // A long reply builds its parts as they come near the view: what those above the view's top
    // grew inside the first visible row moves the view with them. Elsewhere the offsets of the
    // rows tell it already, and a place held is read off the row again below.
    for (auto it = m_live.cbegin(); it != m_live.cend(); ++it) {
        LLMResponseWidget* response = it->widget->responseView();
        const int shift = response ? response->takeShiftAbove() : 0;
        if (shift != 0 && m_indexOf.value(it.key(), -1) == anchor && !m_held)
            anchorDelta += shift;
    }

    for (int pass = 0; pass < 3; ++pass) {
        const int viewTop = viewTopFor(anchor, anchorDelta);
        const int from = viewTop - int(viewHeight * kOverscan);
        const int to = viewTop + viewHeight + int(viewHeight * kOverscan);
        // Rows whose bottom reaches below `from`, up to the row that holds `to`.
        const int first = rowAtY(from);
        const int end = std::min(m_offsets.size(), rowAtY(to) + 1);
        if (pass == 0)
            m_jumped = !m_live.isEmpty() && (to < m_bandTop || from > m_bandBottom);
        m_bandTop = from;
        m_bandBottom = to;
        // Rows that left the band are parked.
        for (auto it = m_live.begin(); it != m_live.end();) {
            const int idx = m_indexOf.value(it.key(), -1);
            if (idx < first || idx >= end) {
                park(it.key(), *it);
                it = m_live.erase(it);
            } else {
                ++it;
            }
        }
        bool changed = false;
        for (int i = first; i < end; ++i)
            changed = realize(i, width) || changed;
        // The held row built or measured anew: its place in it is known better now.
        if (m_held) {
            const int delta = heldDelta();
            changed = changed || delta != anchorDelta;
            anchorDelta = delta;
        }
        if (!changed)
            break;
    }
    trimPool();

    bar->setPageStep(viewHeight);
    const int maximum = qMax(0, contentHeight() - viewHeight);
    bar->setRangeAndValue(0, maximum, m_follow ? maximum : viewTopFor(anchor, anchorDelta));
    placeWidgets();
}

void ChatLists::placeWidgets() {
    const int top = verticalScrollBar()->value();
    const int width = viewport()->width();
    // A row that only moved is copied on screen, not painted again, unless it would land on a
    // row not yet moved: rows go in the order that leaves each one's new place free (top first
    // when the view moves down the transcript, bottom first when it moves up).
    std::vector<std::pair<int, MessageRow*>> rows;
    rows.reserve(size_t(m_live.size()));
    for (auto it = m_live.cbegin(); it != m_live.cend(); ++it)
        rows.emplace_back(m_indexOf.value(it.key()), it->widget);
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    if (top < m_placedTop)
        std::reverse(rows.begin(), rows.end());
    m_placedTop = top;
    // The window will not copy a part of itself that still waits to be painted (a row that
    // just grew, a strip of new text): it paints the moved row whole instead, which is most
    // of the transcript while a reply streams at its bottom. What waits there is painted
    // first, where it stands, so that every row on screen that only moves is copied. Only
    // while a reply streams at the bottom that the view follows: what waits then is a strip,
    // while a row that changed as a whole (a reply that just ended) would be painted twice.
    const QRect shown = viewport()->rect();
    const bool streaming = !m_rows.empty() && m_rows.back().kind == TranscriptRow::Kind::Streaming;
    const bool movesOnScreen = std::any_of(rows.begin(), rows.end(), [&](const auto& r) {
        const auto& [idx, widget] = r;
        return widget->y() != offsetY(idx) - top && widget->geometry().intersects(shown);
    });
    if (streaming && m_follow && movesOnScreen && !m_paintingAhead && window()->isVisible() &&
        window()->updatesEnabled()) {
        const QScopedValueRollback<bool> painting(m_paintingAhead, true);
        QEvent request(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(window(), &request);
    }
    for (const auto& [idx, widget] : rows)
        widget->setGeometry(0, offsetY(idx) - top, width, m_offsets.height(idx));
}

void ChatLists::buildAhead() {
    // The view is still: its parked rows leave the keyboard's reach.
    disableParked();
    // The rows of the page below the laid-out band (reading goes down), then of the page above,
    // nearest first; one row per turn of the event loop, so input is never held up long.
    if (m_aheadBudget <= 0 || m_rows.empty())
        return;
    const int width = viewport()->width();
    const int viewHeight = viewport()->height();
    const int viewTop = verticalScrollBar()->value();
    const int bandTop = viewTop - int(viewHeight * kOverscan);
    const int bandBottom = viewTop + viewHeight + int(viewHeight * kOverscan);
    m_bandTop = bandTop;
    m_bandBottom = bandBottom;
    m_jumped = false;
    auto built = [this](const QString& key) {
        return m_live.contains(key) ||
               std::any_of(m_pool.begin(), m_pool.end(), [&key](const Parked& p) { return p.key == key; });
    };
    int target = -1;
    const int n = m_offsets.size();
    for (int i = std::min(n, rowAtY(bandBottom) + 1); i < n && offsetY(i) <= bandBottom + viewHeight; ++i) {
        if (!built(m_rows[size_t(i)].key)) {
            target = i;
            break;
        }
    }
    if (target < 0) {
        for (int i = rowAtY(bandTop) - 1; i >= 0 && offsetY(i) + m_offsets.height(i) >= bandTop - viewHeight;
             --i) {
            if (!built(m_rows[size_t(i)].key)) {
                target = i;
                break;
            }
        }
    }
    if (target < 0)
        return;
    --m_aheadBudget;
    const Row& row = m_rows[size_t(target)];
    Built ahead{recycle(row), row.stamp};
    if (ahead.widget) {
        ahead.widget->setAvailableWidth(width);
        if (LLMResponseWidget* response = ahead.widget->responseView())
            response->flushPending();
    } else {
        ahead.widget = makeWidget(row);
        // Shown (a hidden row's layout would not count its parts) but parked out of sight.
        ahead.widget->move(0, kParkedY);
        prepare(ahead.widget, width, m_offsets.height(target));
    }
    const int h = ahead.widget->heightFor(width);
    m_rows[size_t(target)].measuredWidth = width;
    // The rows parked longest ago make room.
    park(row.key, ahead);
    trimPool();
    disableParked();
    if (const int was = m_offsets.height(target); h != was) {
        // A row wholly above the view's top moves what is on screen by its change.
        if (offsetY(target) + was <= verticalScrollBar()->value())
            m_shiftAbove += h - was;
        m_offsets.setHeight(target, h);
        // A row above the viewport that grew moves the rows below it: the view keeps its place.
        layoutRows();
    }
    m_idleTimer.start(0);
}

void ChatLists::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    m_estimatesDue = true;
    // Split replies take their height from the window: measure the built rows again.
    if (m_floating) {
        auto remeasure = [this](const QString& key) {
            if (auto at = m_indexOf.constFind(key); at != m_indexOf.constEnd())
                m_rows[size_t(*at)].measuredWidth = -1;
        };
        for (auto it = m_live.cbegin(); it != m_live.cend(); ++it)
            remeasure(it.key());
        for (const Parked& p : m_pool)
            remeasure(p.key);
    }
    layoutRows();
    settle();
}

void ChatLists::hideEvent(QHideEvent* event) {
    QAbstractScrollArea::hideEvent(event);
    // Hidden, the rows are laid out no more as they change (a reply lets the views of its pieces
    // go, another theme makes them anew): the place is taken while where they stand is right.
    holdReadingPlace();
}

void ChatLists::holdReadingPlace() {
    if (m_follow || m_held)
        return;
    if (ReadingPlace place = readingPlace(); !place.atEnd)
        m_held = std::move(place);
}

void ChatLists::scrollContentsBy(int, int) {
    if (m_inLayout)
        return;
    // The reader moved: the view goes on from where it is now.
    m_held.reset();
    // The scroll area hears of the move before the value listener does.
    m_follow = (verticalScrollBar()->maximum() - verticalScrollBar()->value()) < 50;
    // Rows that come near the viewport are laid out as the user scrolls.
    layoutRows();
    settle();
}

void ChatLists::settle() {
    m_aheadBudget = kAheadRows;
    m_idleTimer.start(kSettleMs);
}

bool ChatLists::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) {
        // A row asked for another size (a reasoning block folded, a font changed).
        for (auto it = m_live.cbegin(); it != m_live.cend(); ++it) {
            auto at = m_indexOf.constFind(it.key());
            if (at != m_indexOf.constEnd())
                m_rows[size_t(*at)].measuredWidth = -1;
        }
        layoutRows();
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

ChatLists::ReadingPlace ChatLists::readingPlace() const {
    if (m_held)
        return *m_held;
    ReadingPlace place;
    place.showsPrevious = m_showPrevious;
    if (m_follow || m_rows.empty())
        return place;
    const int top = verticalScrollBar()->value();
    const int at = rowAtY(top);
    if (at >= m_offsets.size())
        return place;
    place.atEnd = false;
    place.key = m_rows[size_t(at)].key;
    place.delta = top - offsetY(at);
    if (MessageRow* row = rowWidget(place.key))
        if (LLMResponseWidget* response = row->responseView())
            place.prose = response->prosePlaceAt(place.delta - response->mapTo(row, QPoint()).y());
    return place;
}

void ChatLists::setReadingPlace(const ReadingPlace& place) {
    if (place.showsPrevious != m_showPrevious) {
        m_showPrevious = place.showsPrevious;
        m_needsRebuild = true;
        m_pending = true;
        flush();
    }
    if (place.atEnd) {
        scrollToBottom();
        return;
    }
    m_held = place;
    m_follow = false;
    layoutRows();
}

int ChatLists::heldDelta() const {
    if (m_held->prose) {
        if (MessageRow* row = rowWidget(m_held->key))
            if (LLMResponseWidget* response = row->responseView())
                if (const std::optional<int> y = response->yOf(*m_held->prose))
                    return response->mapTo(row, QPoint()).y() + *y;
    }
    return m_held->delta;
}

void ChatLists::pin(const QString& key) {
    if (!m_source || !m_source->canPin() || m_pinning.contains(key))
        return;
    m_pinning.insert(key);
    m_dirty.insert(key);
    m_pending = true;
    flush();
    [](QPointer<ChatLists> self, QPointer<TranscriptSource> source, QString key) -> QCoro::Task<void> {
        try {
            const QString name = co_await source->pin(key);
            if (!self)
                co_return;
            self->m_pinning.remove(key);
            self->m_pinned.insert(key);
            Snack::show(self, QStringLiteral("📌 Saved as ") + name, 3000);
        } catch (const std::exception& e) {
            DebugLog::line(QStringLiteral("[ChatLists] pinMessage error: ") + errorText(e));
            if (!self)
                co_return;
            self->m_pinning.remove(key);
            Snack::show(self, QStringLiteral("Failed to save note: ") + shownErrorText(e), 3000, true);
        }
        self->m_dirty.insert(key);
        self->m_pending = true;
        self->flush();
    }(this, m_source, key);
}

} // namespace ks::inline transcript

#include "moc_chat_lists.cpp"
