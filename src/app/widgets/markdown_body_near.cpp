#include "markdown/markdown_stream.h"
#include "ui/grow_in_place.h"
#include "widgets/code_block_view.h"
#include "widgets/code_font.h"
#include "widgets/markdown_body.h"
#include "widgets/markdown_piece_view.h"
#include "widgets/markdown_text_view.h"
#include "widgets/piece_slot.h"
#include "widgets/prose_metrics.h"
#include "widgets/reply_diagrams.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QScopeGuard>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

// The pieces of a long text built as they come near the part of it on screen and let go far from
// it, what of the body is on screen as the widgets it sits in move, and the pieces the user works
// in (the focus, a selection), which are kept.
namespace ks::inline widgets {

namespace {

// How much work on pieces near the screen one turn of the event loop takes at most, and how long
// the screen stays still before that work starts: while it moves, only what comes on screen is
// built.
constexpr qint64 kNearTurnNs = 5'000'000;
constexpr int kStillMs = 50;

// About how high rendered prose stands at a width: each paragraph's characters at the average
// width of its font, over the lines they fill, at its line height, with its margins.
int estimatedTextHeight(const QTextDocument& doc, int width) {
    qreal height = 0;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        const QTextBlockFormat format = b.blockFormat();
        const ProseMetrics& metrics =
            ProseMetrics::of(b.charFormat().font().resolve(doc.defaultFont()), format);
        const qreal room =
            qMax<qreal>(40, width - format.leftMargin() - format.rightMargin() - format.indent());
        const int lines = qMax(1, int(std::ceil(qreal(b.length() - 1) * metrics.advance / room)));
        // The last paragraph's bottom margin is not part of the text's height.
        height += metrics.first + (lines - 1) * metrics.lineHeight + format.topMargin() +
                  (b.next().isValid() ? format.bottomMargin() : 0);
    }
    return int(std::ceil(height));
}

// About how high the view of an element stands at a width.
int estimatedElementHeight(const MdElement& e, int width) {
    const int room = qMax(40, width - qMax(0, e.indent));
    switch (e.kind) {
    case MdElement::Kind::Text:
        return e.doc ? estimatedTextHeight(*e.doc, room) : 0;
    case MdElement::Kind::CodeBlock:
        if (e.language.compare(QLatin1String("mermaid"), Qt::CaseInsensitive) == 0 &&
            ReplyDiagrams::factory())
            return ReplyDiagrams::kHeight;
        return CodeBlockView::estimatedHeight(e.code, room);
    case MdElement::Kind::Chip:
        // The code's line, padded 3 above and below, a border and 2 outside.
        return int(std::ceil(QFontMetricsF(CodeFont::font(12.5)).height())) + 12;
    case MdElement::Kind::Image:
        return 120;
    case MdElement::Kind::Quote: {
        int height = 20;
        for (const MdElement& child : e.children)
            height += estimatedElementHeight(child, room - 31) + 6;
        return height - (e.children.isEmpty() ? 0 : 6);
    }
    case MdElement::Kind::Rule:
        return 9;
    }
    return 0;
}

} // namespace

namespace {

// How high a piece's view stands at a width, as the group's layout places it.
int heightOf(const QWidget* view, int width) {
    return view->hasHeightForWidth() ? view->heightForWidth(width) : view->sizeHint().height();
}

QEvent::Type bandCheckEvent() {
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

} // namespace

void MarkdownBody::setBuildsNearScreen(bool near) {
    if (near == m_lazy)
        return;
    m_lazy = near;
    watchAncestors();
    if (near) {
        requestBandCheck();
        return;
    }
    // Every piece has its view again (a text that streams, or one of few pieces).
    m_nearTimer->stop();
    QList<qsizetype> unbuilt;
    for (qsizetype i = 0; i < m_views.size(); ++i)
        if (!m_views[i].view)
            unbuilt.append(i);
    buildPieces(unbuilt, -1, 0);
}

void MarkdownBody::buildOpenEnd() {
    if (m_lazy && m_stream->isOpen() && !m_views.isEmpty() && !m_views.last().view)
        buildPieces({m_views.size() - 1}, -1, 0);
}

bool MarkdownBody::buildsAhead() const {
    return m_bandCheckPosted || m_nearTimer->isActive();
}

bool MarkdownBody::isPieceBuilt(qsizetype index) const {
    return index >= 0 && index < m_views.size() && m_views[index].view;
}

QRect MarkdownBody::pieceRect(qsizetype index) const {
    const QWidget* group = m_groups.value(index / kPiecesPerGroup);
    if (!group || index < 0 || index >= m_views.size())
        return {};
    const PieceView& pv = m_views[index];
    const QRect inGroup = pv.view ? pv.view->geometry() : pv.slot ? pv.slot->geometry() : QRect();
    return inGroup.translated(groupOrigin(group));
}

qsizetype MarkdownBody::pieceAt(int y) const {
    // Pieces stand one below the other: the first that starts below `y` ends the search.
    qsizetype low = 0;
    qsizetype high = m_views.size();
    while (low < high) {
        const qsizetype mid = low + (high - low) / 2;
        if (pieceRect(mid).top() <= y)
            low = mid + 1;
        else
            high = mid;
    }
    return low - 1;
}

int MarkdownBody::slotHeight(qsizetype index, int width) const {
    if (index < 0 || index >= m_views.size())
        return 0;
    if (width <= 0)
        width = this->width() > 0 ? this->width() : 400;
    const PieceView& pv = m_views[index];
    if (pv.measuredWidth == width)
        return pv.measuredHeight;
    if (pv.estimatedWidth != width) {
        int height = 0;
        for (const MdElement& e : pv.elements)
            height += estimatedElementHeight(e, width);
        // The piece's column puts 6 between its elements.
        pv.estimatedHeight = height + 6 * int(qMax(qsizetype(0), pv.elements.size() - 1));
        pv.estimatedWidth = width;
    }
    return pv.estimatedHeight;
}

int MarkdownBody::buildAt(qsizetype index) {
    PieceView& pv = m_views[index];
    if (pv.view || !pv.slot)
        return 0;
    QWidget* group = m_groups[index / kPiecesPerGroup];
    auto* column = static_cast<QVBoxLayout*>(group->layout());
    const int width = group->width() > 0 ? group->width() : this->width();
    const bool shows = m_stream->showMarkdown() && !pv.elements.isEmpty();
    const int before = pv.slot->heightForWidth(width);
    PieceView built = buildPiece(pv.elements, group);
    pv.view = built.view;
    pv.widgets = std::move(built.widgets);
    const int at = column->indexOf(pv.slot);
    delete column->takeAt(at);
    pv.slot = nullptr;
    pv.view->resize(width, pv.view->height());
    column->insertWidget(at, pv.view);
    // A piece that no longer grows keeps nothing drawn for growing.
    if (!(m_stream->isOpen() && index == m_views.size() - 1))
        GrowInPlace::release(pv.view);
    pv.view->setVisible(shows);
    ++m_built;
    return shows ? heightOf(pv.view, width) - before : 0;
}

void MarkdownBody::foldAt(qsizetype index) {
    PieceView& pv = m_views[index];
    if (!pv.view)
        return;
    QWidget* group = m_groups[index / kPiecesPerGroup];
    auto* column = static_cast<QVBoxLayout*>(group->layout());
    const int width = group->width() > 0 ? group->width() : this->width();
    const bool shows = m_stream->showMarkdown() && !pv.elements.isEmpty();
    // The room it keeps is the height its view had.
    if (shows && width > 0) {
        pv.measuredWidth = width;
        pv.measuredHeight = heightOf(pv.view, width);
    }
    auto* slot = new PieceSlot([this, index](int w) { return slotHeight(index, w); });
    slot->setEmpty(!shows);
    const int at = column->indexOf(pv.view);
    delete column->takeAt(at);
    column->insertItem(at, slot);
    pv.slot = slot;
    // Gone now, within the turn's share of work: let go later, the views of a whole turn's
    // pieces would all be destroyed in one turn.
    delete std::exchange(pv.view, nullptr);
    pv.widgets.clear();
}

bool MarkdownBody::inUse(qsizetype index) const {
    const QWidget* view = m_views[index].view;
    if (!view)
        return false;
    if (const QWidget* focus = QApplication::focusWidget(); focus && view->isAncestorOf(focus))
        return true;
    const QList<MarkdownTextView*> texts = view->findChildren<MarkdownTextView*>();
    return std::any_of(texts.begin(), texts.end(),
                       [](const MarkdownTextView* text) { return text->textCursor().hasSelection(); });
}

QRect MarkdownBody::shownRect() const {
    if (!isVisible())
        return {};
    // The body's rectangle, cut by every widget it sits in up to the window.
    QRect shown = rect();
    QPoint at(0, 0);
    for (const QWidget* w = this; !w->isWindow() && w->parentWidget(); w = w->parentWidget()) {
        at += w->pos();
        shown &= w->parentWidget()->rect().translated(-at);
        if (shown.isEmpty())
            return {};
    }
    return shown;
}

void MarkdownBody::watchAncestors() {
    for (const QPointer<QWidget>& w : std::as_const(m_watched))
        if (w)
            w->removeEventFilter(this);
    m_watched.clear();
    m_rewatch = false;
    if (!m_lazy)
        return;
    for (QWidget* w = parentWidget(); w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        w->installEventFilter(this);
        m_watched.append(w);
    }
}

bool MarkdownBody::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::UpdateRequest:
        // The window is about to paint: a check still waiting runs first, so what came on screen
        // has its views when it is painted (paint requests are not always behind what was
        // posted before them).
        if (m_bandCheckPosted && !m_rewatch && watched == window()) {
            m_bandCheckPosted = false;
            checkBand();
        }
        break;
    default:
        followGeometry(event->type());
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void MarkdownBody::followGeometry(QEvent::Type type) {
    switch (type) {
    case QEvent::ParentChange:
        // Followed anew once this event is through: filters are not changed while they run.
        m_rewatch = true;
        requestBandCheck();
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        requestBandCheck();
        break;
    default:
        break;
    }
}

bool MarkdownBody::event(QEvent* event) {
    if (event->type() == bandCheckEvent()) {
        // Unless the window's paint request ran it already.
        if (std::exchange(m_bandCheckPosted, false))
            checkBand();
        return true;
    }
    // Hidden itself, it waits to be shown again: the check then builds what comes on screen.
    if (event->type() != QEvent::Hide)
        followGeometry(event->type());
    return QWidget::event(event);
}

void MarkdownBody::requestBandCheck() {
    if (!m_lazy || m_bandCheckPosted)
        return;
    m_bandCheckPosted = true;
    // Before the frame that shows the move is painted (paint requests wait behind everything of a
    // higher priority), after the move that asked for it is complete and after the layouts it
    // asked for (the list places its rows anew once they are measured).
    QCoreApplication::postEvent(this, new QEvent(bandCheckEvent()), Qt::NormalEventPriority);
}

template <typename Visit> void MarkdownBody::forPiecesIn(int top, int bottom, Visit visit) const {
    const QPoint origin = m_pieces->parentWidget()->pos();
    for (qsizetype b = 0; b < m_bands.size(); ++b) {
        const QRect band = m_bands[b]->geometry().translated(origin);
        if (!m_bands[b]->isVisibleTo(this) || band.bottom() < top)
            continue;
        if (band.top() > bottom)
            break;
        const qsizetype groupsEnd = qMin(m_groups.size(), (b + 1) * kGroupsPerBand);
        for (qsizetype g = b * kGroupsPerBand; g < groupsEnd; ++g) {
            const QRect group = m_groups[g]->geometry().translated(band.topLeft());
            if (!m_groups[g]->isVisibleTo(this) || group.bottom() < top)
                continue;
            if (group.top() > bottom)
                break;
            const qsizetype end = qMin(m_views.size(), (g + 1) * kPiecesPerGroup);
            for (qsizetype i = g * kPiecesPerGroup; i < end; ++i) {
                const QRect r = pieceRect(i);
                if (r.height() > 0 && r.bottom() >= top && r.top() <= bottom)
                    visit(i, r);
            }
        }
    }
}

qsizetype MarkdownBody::anchorPiece(const QRect& shown) const {
    if (shown.isEmpty())
        return -1;
    qsizetype first = -1;
    qsizetype built = -1;
    forPiecesIn(shown.top(), shown.bottom(), [&](qsizetype i, const QRect&) {
        if (first < 0)
            first = i;
        if (built < 0 && m_views[i].view)
            built = i;
    });
    return built >= 0 ? built : first;
}

qsizetype MarkdownBody::buildPieces(const QList<qsizetype>& indexes, qsizetype anchor, qint64 budgetNs) {
    if (indexes.isEmpty())
        return 0;
    QElapsedTimer spent;
    spent.start();
    QList<QWidget*> groups;
    for (const qsizetype i : indexes)
        if (QWidget* group = m_groups.value(i / kPiecesPerGroup); group && !groups.contains(group))
            groups.append(group);
    qsizetype done = 0;
    {
        // Shown inside the row, the new views would lay out every layout above them, each at its
        // old size: the refit below lays them out once.
        const GrowInPlace::LayoutsHeld held(groups + QList<QWidget*>{m_pieces->parentWidget()});
        for (const qsizetype i : indexes) {
            const int grew = buildAt(i);
            if (anchor >= 0 && i < anchor)
                m_shiftAbove += grew;
            ++done;
            if (budgetNs > 0 && spent.nsecsElapsed() > budgetNs)
                break;
        }
    }
    GrowInPlace::refit(groups);
    // The new views stand where they belong before anything is painted: a refit that left the
    // row's height as it was lays out only the row's own layout, and the views are only placed
    // once their groups' layouts run.
    if (isVisible())
        layOutNow(groups);
    if (m_shiftAbove != 0)
        Q_EMIT shiftedAbove();
    return done;
}

void MarkdownBody::layOutNow(const QList<QWidget*>& groups) {
    // Grown past the height it was given (a streaming text, whose row the list places anew once
    // it measured it), the body would squeeze its pieces into its old height, every group after
    // the piece that grew placed again, and stretch them back a moment later: it waits for its
    // height, whose arrival asks for another check.
    const int needed = m_column->hasHeightForWidth() ? m_column->totalHeightForWidth(width())
                                                     : m_column->totalSizeHint().height();
    if (needed > height())
        return;
    // A layout that waits runs only once it is activated: the window's resizing its widget does
    // not run it. From the window down, each layout places the widgets of the next.
    QList<QWidget*> chain;
    for (QWidget* w = this; w; w = w->isWindow() ? nullptr : w->parentWidget())
        chain.prepend(w);
    chain.append(m_pieces->parentWidget());
    // Each band before its groups.
    for (QWidget* group : groups) {
        if (!chain.contains(group->parentWidget()))
            chain.append(group->parentWidget());
        chain.append(group);
    }
    for (QWidget* w : std::as_const(chain))
        if (QLayout* layout = w->layout())
            layout->activate();
}

void MarkdownBody::checkBand() {
    if (!m_lazy)
        return;
    if (m_rewatch)
        watchAncestors();
    // Where the pieces stand is read from the layouts.
    layOutNow(m_groups);
    const qsizetype anchor = anchorPiece(shownRect());
    // What is on screen has its views before it is painted (once the text is all read: a part
    // read next may move what is on screen). Built pieces take their own heights, which brings
    // others on screen: those are built too, a few rounds at most. What is on screen is looked
    // at again each round: a list that took the shift above at once moved the body.
    for (int round = 0; round < 4 && m_waiting.isEmpty(); ++round) {
        const QRect shown = shownRect();
        if (shown.isEmpty())
            break;
        QList<qsizetype> onScreen;
        forPiecesIn(shown.top(), shown.bottom(), [&](qsizetype i, const QRect&) {
            if (!m_views[i].view)
                onScreen.append(i);
        });
        if (onScreen.isEmpty())
            break;
        buildPieces(onScreen, anchor, 0);
    }
    // The rest (the pieces near the screen, those far from it) once the screen is still; while
    // the text streams, whose growth moves the screen on every frame, as often all the same.
    if (!m_stream->isOpen() || !m_nearTimer->isActive())
        m_nearTimer->start(kStillMs);
}

void MarkdownBody::buildNear() {
    if (!m_lazy)
        return;
    QElapsedTimer spent;
    spent.start();
    const QRect shown = shownRect();
    // Built ahead: a screen above and below what is shown; kept: three.
    const int screen = qMax(200, window()->height());
    QList<std::pair<int, qsizetype>> near;
    if (!shown.isEmpty()) {
        forPiecesIn(shown.top() - screen, shown.bottom() + screen, [&](qsizetype i, const QRect& r) {
            if (!m_views[i].view && !m_views[i].elements.isEmpty())
                near.append(
                    {r.bottom() < shown.top() ? shown.top() - r.bottom() : qMax(0, r.top() - shown.bottom()),
                     i});
        });
    }
    std::stable_sort(near.begin(), near.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<qsizetype> build;
    for (const auto& [distance, i] : std::as_const(near))
        build.append(i);
    const qsizetype built = buildPieces(build, anchorPiece(shown), kNearTurnNs);
    bool more = built < build.size();
    if (!more) {
        // Views far from the screen (all of them, when none of the body is on it) go.
        const QRect keep = shown.isEmpty() ? QRect() : shown.adjusted(0, -3 * screen, 0, 3 * screen);
        for (qsizetype i = 0; i < m_views.size(); ++i) {
            if (!m_views[i].view || inUse(i) || (m_stream->isOpen() && i == m_views.size() - 1))
                continue;
            const QRect r = pieceRect(i);
            if (!keep.isEmpty() && r.bottom() >= keep.top() && r.top() <= keep.bottom())
                continue;
            if (spent.nsecsElapsed() > kNearTurnNs) {
                more = true;
                break;
            }
            foldAt(i);
        }
    }
    if (more)
        m_nearTimer->start(0);
}

} // namespace ks::inline widgets
