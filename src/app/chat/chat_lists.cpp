#include "chat/chat_lists.h"

#include "chat/chat_cubit.h"
#include "chat/message_row.h"
#include "chat/transcript_text.h"
#include "services/mcp_server_service.h"
#include "shared/debug_log.h"
#include "shared/errors.h"
#include "shared/snack.h"
#include "theme/applied_theme.h"

#include <QEvent>
#include <QFontMetrics>
#include <QScrollBar>

namespace {
const QString kToggleKey = QStringLiteral("__previous");
// Rows within this many viewport heights above and below the viewport are laid out.
constexpr double kOverscan = 1.0;
constexpr int kFrameMs = 16;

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
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { m_follow = (verticalScrollBar()->maximum() - value) < 50; });

    m_frame.setSingleShot(true);
    m_frame.setInterval(kFrameMs);
    connect(&m_frame, &QTimer::timeout, this, [this] { flush(); });

    m_followTimer.setInterval(200);
    connect(&m_followTimer, &QTimer::timeout, this, [this] {
        if (m_follow)
            verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    });
    m_followTimer.start();

    if (m_chat) {
        connect(m_chat, &CubitBase::stateChanged, this, [this] {
            if (m_chat)
                setRepository(m_chat->getStateRepo());
        });
        connect(m_chat, &ChatCubit::showPreviousMessagesChanged, this, [this] {
            m_pending = true;
            if (!m_frame.isActive())
                m_frame.start();
        });
        m_repo = m_chat->getStateRepo();
    }
    m_knownCount = m_repo ? m_repo->messages.size() : 0;
    m_pending = true;
    flush();
    QTimer::singleShot(0, this, [this] { scrollToBottom(); });
}

ChatLists::~ChatLists() = default;

void ChatLists::setRepository(std::shared_ptr<ChatRepository> repo) {
    m_repo = std::move(repo);
    m_pending = true;
    if (!m_frame.isActive())
        m_frame.start();
}

void ChatLists::flush() {
    m_frame.stop();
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

MessageRow* ChatLists::rowWidget(const QString& key) const {
    auto it = m_widgets.find(key);
    return it == m_widgets.end() ? nullptr : it->second;
}

void ChatLists::sync() {
    ++m_stateStamp;
    const size_t count = m_repo ? m_repo->messages.size() : 0;
    const bool grew = count > m_knownCount;
    if (grew) {
        m_showPrevious = false;
        QTimer::singleShot(0, this, [this] { scrollToBottom(); });
    }
    m_knownCount = count;
    buildRows();
    layoutRows();
}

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
        const bool hasPrevious = last > 0;
        const bool showPreviousShared = m_chat && m_chat->showPreviousMessages();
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
            if (m.senderId == m_currentUserId)
                row.kind = TranscriptRow::Kind::User;
            else if (m.messageType == QLatin1String("error"))
                row.kind = TranscriptRow::Kind::Error;
            else if (!isLast || !m_repo->isSending)
                row.kind = TranscriptRow::Kind::Finished;
            else
                row.kind =
                    m.content.isEmpty() ? TranscriptRow::Kind::Waiting : TranscriptRow::Kind::Streaming;
            row.contentData = m.content.constData();
            row.contentSize = m.content.size();
            quint64 stamp = mix(quint64(quintptr(row.contentData)), quint64(row.contentSize));
            stamp = mix(stamp, quint64(row.kind));
            if (isLast)
                stamp = mix(stamp, m_stateStamp);
            stamp = mix(stamp, m_pinning.contains(key) ? 3 : m_pinned.contains(key) ? 5 : 7);
            row.stamp = stamp;
            next.push_back(row);
        }
    }
    // Keep what is known of rows that stay.
    for (size_t r = 0; r < next.size(); ++r) {
        Row& row = next[r];
        auto old = m_indexOf.constFind(row.key);
        if (old != m_indexOf.constEnd()) {
            const Row& prev = m_rows[size_t(*old)];
            if (prev.stamp == row.stamp && prev.kind == row.kind) {
                row.height = prev.height;
                row.measuredWidth = prev.measuredWidth;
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
    m_rows = std::move(next);
    m_indexOf = std::move(index);
}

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
        out.previousCount = last;
        out.showPrevious = m_showPrevious;
        return out;
    }
    out.message = m_repo->messages.find(row.key);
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

int ChatLists::estimateHeight(const TranscriptRow& row, int width) const {
    if (row.kind == TranscriptRow::Kind::Toggle)
        return 44;
    if (!row.message)
        return 0;
    const QFontMetrics fm(AppliedTheme::instance().theme().font(KsTextRole::BodyMedium));
    const double share = row.kind == TranscriptRow::Kind::User ? 0.7 : 0.9;
    const int textWidth = qMax(40, int((width - 24) * share) - 28);
    const QString& text = row.message->content;
    const qsizetype breaks = text.count(QLatin1Char('\n'));
    const qsizetype wrapped = qsizetype(text.size()) * fm.averageCharWidth() / textWidth;
    const int lines = int(1 + breaks + wrapped);
    const int chrome = row.kind == TranscriptRow::Kind::User ? 52 : 84;
    return chrome + lines * fm.lineSpacing();
}

void ChatLists::recomputeOffsets() {
    int y = 8;
    for (Row& row : m_rows) {
        row.offset = y;
        y += row.height;
    }
    m_total = y + 8;
}

void ChatLists::layoutRows() {
    const int width = viewport()->width();
    const int viewHeight = viewport()->height();
    QScrollBar* bar = verticalScrollBar();

    // Estimates for rows never measured at this width.
    for (Row& row : m_rows) {
        if (row.measuredWidth < 0 && (row.height == 0 || !m_widgets.count(row.key)))
            row.height = estimateHeight(describe(row), width);
    }
    recomputeOffsets();

    // Keep the first visible row where it is while rows above it change height.
    int anchor = -1;
    int anchorDelta = 0;
    const int top = bar->value();
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].offset + m_rows[i].height > top) {
            anchor = int(i);
            anchorDelta = top - m_rows[i].offset;
            break;
        }
    }

    for (int pass = 0; pass < 3; ++pass) {
        const int viewTop = (m_follow ? qMax(0, m_total - viewHeight) : bar->value());
        const int from = viewTop - int(viewHeight * kOverscan);
        const int to = viewTop + viewHeight + int(viewHeight * kOverscan);
        bool changed = false;
        for (Row& row : m_rows) {
            const bool near = row.offset + row.height >= from && row.offset <= to;
            auto it = m_widgets.find(row.key);
            if (!near) {
                if (it != m_widgets.end()) {
                    it->second->hide();
                    it->second->deleteLater();
                    m_widgets.erase(it);
                }
                continue;
            }
            MessageRow* w = it == m_widgets.end() ? nullptr : it->second;
            const bool stale = !w || w->property("stamp").toULongLong() != row.stamp;
            if (!w) {
                w = new MessageRow(describe(row), viewport());
                connect(w, &MessageRow::toggleClicked, this, [this] {
                    m_showPrevious = !m_showPrevious;
                    m_pending = true;
                    flush();
                });
                connect(w, &MessageRow::pinClicked, this, &ChatLists::pin);
                m_widgets[row.key] = w;
                w->show();
            } else if (stale) {
                w->update(describe(row));
            }
            w->setProperty("stamp", row.stamp);
            if (stale || row.measuredWidth != width) {
                w->setAvailableWidth(width);
                const int h = w->heightFor(width);
                row.measuredWidth = width;
                if (h != row.height) {
                    row.height = h;
                    changed = true;
                }
            }
        }
        if (!changed)
            break;
        recomputeOffsets();
    }

    bar->setPageStep(viewHeight);
    bar->setRange(0, qMax(0, m_total - viewHeight));
    if (m_follow) {
        bar->setValue(bar->maximum());
    } else if (anchor >= 0 && anchor < int(m_rows.size())) {
        bar->setValue(m_rows[size_t(anchor)].offset + anchorDelta);
    }
    placeWidgets();
}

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
        for (Row& row : m_rows)
            row.measuredWidth = m_widgets.count(row.key) ? -1 : row.measuredWidth;
        layoutRows();
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void ChatLists::pin(const QString& key, const QString& content) {
    if (!m_chat || m_pinning.contains(key))
        return;
    m_pinning.insert(key);
    m_pending = true;
    flush();
    [](QPointer<ChatLists> self, QPointer<ChatCubit> chat, QString key,
       QString content) -> QCoro::Task<void> {
        try {
            const QString name = co_await chat->pinMessage(content);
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
            Snack::show(self, QStringLiteral("Failed to save note: ") + errorText(e), 3000, true);
        }
        self->m_pending = true;
        self->flush();
    }(this, m_chat, key, content);
}
