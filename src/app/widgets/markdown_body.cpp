#include "widgets/markdown_body.h"

#include "markdown/markdown_stream.h"
#include "ui/grow_in_place.h"
#include "widgets/column_item.h"
#include "widgets/current_sandbox_target.h"
#include "widgets/markdown_look.h"
#include "widgets/markdown_piece_view.h"
#include "widgets/piece_slot.h"

#include <QSet>
#include <QTimer>
#include <QVBoxLayout>
#include <limits>

namespace ks::inline widgets {

namespace {

// How much of a long finished text is read in one turn of the event loop, and where the part
// that starts `text` ends: at the end of a line after that many characters.
constexpr qsizetype kReadAtOnce = 8 * 1024;
qsizetype partEnd(const QString& text) {
    if (text.size() <= kReadAtOnce)
        return text.size();
    const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), kReadAtOnce);
    return lineEnd < 0 ? text.size() : lineEnd + 1;
}

// Where a finished text may be cut for its first frame: a few screens into the first fenced
// block that runs on past them, found by where its lines start (no markdown is read); -1 when
// no fence runs that long. What the cut leaves out is read after the frame, so the block only
// needs to be likely a fence: the final rendering is the same either way.
qsizetype longFenceCut(const QString& text) {
    constexpr int kShownLines = 60;
    const QLatin1String fence("\n```");
    // The next line that starts with a fence, from `at` on; -1 when none does.
    const auto nextFence = [&](qsizetype at) {
        const qsizetype found = text.indexOf(fence, at);
        return found < 0 ? found : found + 1;
    };
    qsizetype opener = text.startsWith(fence.sliced(1)) ? 0 : nextFence(0);
    while (opener >= 0) {
        const qsizetype content = text.indexOf(QLatin1Char('\n'), opener);
        if (content < 0)
            return -1;
        qsizetype cut = content;
        for (int i = 0; i < kShownLines && cut >= 0; ++i)
            cut = text.indexOf(QLatin1Char('\n'), cut + 1);
        if (cut < 0)
            return -1;
        const qsizetype close = text.indexOf(fence, content);
        if (close < 0 || close > cut)
            return cut + 1;
        // A short block: the next fence after its closing line.
        const qsizetype after = text.indexOf(QLatin1Char('\n'), close + 1);
        if (after < 0)
            return -1;
        opener = nextFence(after);
    }
    return -1;
}

// Adds the markdown of a piece that holds link reference definitions to those of the pieces
// before it. A blank line between them ends whatever the earlier one left open: a paragraph
// would otherwise go on with the next piece's definitions as its own text.
void addDefinitions(QString& to, QStringView markdown) {
    if (markdown.isEmpty())
        return;
    if (!to.isEmpty())
        to += QStringLiteral("\n\n");
    to += markdown;
}

} // namespace

MarkdownBody::MarkdownBody(bool dark, QWidget* parent)
    : QWidget(parent), m_dark(dark), m_stream(std::make_unique<MarkdownStream>(currentSandboxTarget())) {
    setObjectName(QStringLiteral("markdownBody"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    auto* pieces = new QWidget(this);
    m_pieces = new QVBoxLayout(pieces);
    m_pieces->setContentsMargins(0, 0, 0, 0);
    m_pieces->setSpacing(6);
    m_column->addWidget(pieces);
    // The prose grows at its end: every container down to the open piece keeps what it drew.
    GrowInPlace::keepContents(this);
    GrowInPlace::keepContents(pieces);
    m_nearTimer = new QTimer(this);
    m_nearTimer->setSingleShot(true);
    connect(m_nearTimer, &QTimer::timeout, this, &MarkdownBody::buildNear);
    // A timer, not a posted call: input and painting get their turns between two parts.
    m_readTimer = new QTimer(this);
    m_readTimer->setSingleShot(true);
    connect(m_readTimer, &QTimer::timeout, this, &MarkdownBody::readNextPart);
}

MarkdownBody::~MarkdownBody() {
    // The pieces' groups go first, while the pieces whose room their slots ask for are still here.
    delete m_pieces->parentWidget();
}

void MarkdownBody::setGlossary(std::optional<Glossary> glossary) {
    m_glossary = glossary ? std::make_unique<Glossary>(std::move(*glossary)) : nullptr;
}

const QString& MarkdownBody::markdown() const {
    return m_stream->markdown();
}

qsizetype MarkdownBody::pieceCount() const {
    return m_views.size();
}

QWidget* MarkdownBody::innerOf(QWidget* w) {
    if (w && w->objectName() == QLatin1String("mdIndent") && w->layout() && w->layout()->count() > 0)
        return w->layout()->itemAt(0)->widget();
    return w;
}

void MarkdownBody::setText(const QString& text) {
    finishWaiting();
    if (!m_stream->isOpen()) {
        // A finished text that holds a long fenced block is read and shown up to a few screens
        // into the block now, and the rest after the first frame, as a stored reply that grew:
        // reading and laying out the whole block first held the window for tens of milliseconds.
        // Any long finished text is read a part per turn of the event loop the same way: reading
        // a reply of thousands of pieces at once held it for as long. A part is read as finished
        // (a block it cuts runs to its end), so it is laid out as the whole will be.
        qsizetype cut = m_views.isEmpty() ? longFenceCut(text) : -1;
        if (text.size() > kReadAtOnce && (m_stream->text().isEmpty() || !text.startsWith(m_stream->text()))) {
            const qsizetype part = partEnd(text);
            cut = cut > 0 ? qMin(cut, part) : part;
        }
        if (cut > 0 && cut < text.size()) {
            m_waiting = text.mid(cut);
            m_stream->setText(text.left(cut));
            refresh();
            m_readTimer->start(0);
            return;
        }
    }
    m_stream->setText(text);
    refresh();
}

void MarkdownBody::readNextPart() {
    if (m_waiting.isEmpty())
        return;
    const qsizetype end = partEnd(m_waiting);
    m_stream->append(QStringView(m_waiting).left(end));
    m_waiting.remove(0, end);
    refresh();
    if (!m_waiting.isEmpty())
        m_readTimer->start(0);
}

void MarkdownBody::appendText(QStringView more) {
    finishWaiting();
    m_stream->append(more);
    refresh();
}

bool MarkdownBody::setStreaming(bool streaming) {
    // A finished text still being read a part at a time stays so.
    if (streaming == m_stream->isOpen())
        return false;
    const bool finished = finishWaiting();
    if (!m_stream->setOpen(streaming)) {
        buildOpenEnd();
        return finished;
    }
    refresh();
    return true;
}

bool MarkdownBody::finishWaiting() {
    if (m_waiting.isEmpty())
        return false;
    m_readTimer->stop();
    m_stream->append(std::exchange(m_waiting, QString()));
    refresh();
    return true;
}

MdRenderOptions MarkdownBody::options(bool open) const {
    MdRenderOptions o;
    o.look = markdownLook(m_dark);
    o.typography = &typography();
    o.glossary = m_glossary.get();
    o.lastFenceOpen = open;
    return o;
}

const MdTypography& MarkdownBody::typography() const {
    switch (m_typography) {
    case Typography::Reply:
        break;
    case Typography::Document:
        return MdTypography::document();
    case Typography::Brief:
        return MdTypography::brief();
    }
    return MdTypography::reply();
}

void MarkdownBody::refresh() {
    const QString& md = m_stream->markdown();
    const qsizetype changed = m_stream->changedFrom();
    QList<QWidget*> touched;

    // Prose that arrived at the end of the last paragraph as it is.
    if (m_stream->plainGrowth() > 0 && !m_views.isEmpty() && changed >= m_views.last().start) {
        PieceView& last = m_views.last();
        if (growPlainText(last, QStringView(md).mid(last.start))) {
            touch(m_views.size() - 1, &touched);
            ++m_built;
            showPieces(touched);
            return;
        }
    }

    // More of a paragraph that ends the prose: only its open end is rendered again.
    if (!m_views.isEmpty() && changed >= m_views.last().start && growOpenParagraph(m_views.last())) {
        touch(m_views.size() - 1, &touched);
        ++m_built;
        showPieces(touched);
        return;
    }

    // The pieces that stay: the final ones before a piece whose first line did not change.
    qsizetype keep = m_views.isEmpty() ? 0 : qMin(m_final, m_views.size() - 1);
    while (keep > 0) {
        const qsizetype start = m_views[keep].start;
        const qsizetype lineEnd = md.indexOf(QLatin1Char('\n'), start);
        if ((lineEnd >= 0 && lineEnd < changed) || (start < changed && startsFresh(keep)))
            break;
        --keep;
    }
    const qsizetype from = keep == 0 ? 0 : m_views[keep].start;
    QString definitions;
    for (qsizetype i = 0; i < keep; ++i)
        addDefinitions(definitions, m_views[i].ownDefinitions);

    ++m_renders;
    const bool open = m_stream->fenceOpen();
    const QString region = md.mid(from);
    QList<MdBlock> blocks = renderMarkdownBlocks(region, options(open), definitions);
    if (blocks.isEmpty() && !region.trimmed().isEmpty())
        blocks.append(MdBlock{0, QStringLiteral("paragraph"), region.contains(QLatin1String("]:")), 0, {}});
    // What precedes the first block's first line (definitions) is its own.
    qsizetype lead = 0;
    if (!blocks.isEmpty())
        lead = std::exchange(blocks.first().start, 0);

    // The definitions every piece reads: those kept and those just rendered. A piece holds them
    // anywhere a paragraph could stand, after the last line of a code or HTML block, and before
    // the first block's first line.
    QString all = definitions;
    QList<QString> defined(blocks.size());
    for (qsizetype j = 0; j < blocks.size(); ++j) {
        const qsizetype end = j + 1 < blocks.size() ? blocks[j + 1].start : region.size();
        const QStringView source = QStringView(region).mid(blocks[j].start, end - blocks[j].start);
        const qsizetype head = j == 0 ? lead : 0;
        if (head > 0 && source.left(head).contains(QLatin1String("]:")))
            defined[j] = source.left(head).toString();
        if (blocks[j].definitions)
            addDefinitions(defined[j], source.mid(head + blocks[j].definitionsFrom));
        addDefinitions(all, defined[j]);
    }
    if (all != m_definitions) {
        // Other definitions: the kept pieces that may refer to one are rendered again, also those
        // without their view (a long finished text read a part at a time), whose slots then take
        // the room of their new elements.
        m_definitions = all;
        for (qsizetype i = 0; i < keep; ++i) {
            PieceView& pv = m_views[i];
            if (!pv.markdown.contains(QLatin1Char(']')) || pv.definitions == all)
                continue;
            ++m_renders;
            QList<MdBlock> again = renderMarkdownBlocks(pv.markdown, options(false), all);
            QList<MdElement> elements;
            for (MdBlock& b : again)
                elements.append(std::move(b.elements));
            updatePiece(pv, std::move(elements), false);
            pv.definitions = all;
            touch(i, &touched);
        }
    }

    // A text of many pieces builds them as they come near the screen, finished or still streaming.
    // While it streams, the pieces that arrive are built at once, where the text arrives (the
    // last group's worth, when a whole text came at once); those left far behind are let go.
    setBuildsNearScreen(keep + blocks.size() > kBuiltNearFrom);
    m_buildFrom = m_stream->isOpen() ? qMax(m_views.size(), keep + blocks.size() - kPiecesPerGroup)
                                     : std::numeric_limits<qsizetype>::max();
    for (qsizetype j = 0; j < blocks.size(); ++j) {
        const qsizetype end = j + 1 < blocks.size() ? blocks[j + 1].start : region.size();
        const QString source = region.mid(blocks[j].start, end - blocks[j].start);
        const bool last = j == blocks.size() - 1;
        blocks[j].start += from;
        placePiece(keep + j, std::move(blocks[j]), source, std::move(defined[j]), last && open, last,
                   &touched);
    }
    const qsizetype count = keep + blocks.size();
    while (m_views.size() > count) {
        PieceView pv = m_views.takeLast();
        if (pv.view) {
            pv.view->hide();
            pv.view->deleteLater();
        } else if (pv.slot) {
            QLayout* column = m_groups[m_views.size() / kPiecesPerGroup]->layout();
            delete column->takeAt(column->indexOf(pv.slot));
        }
    }
    // A piece whose first line is complete closes every piece before it for good; so does one
    // that starts after a blank line with a character that continues nothing (after a list, no
    // marker of a further item).
    m_final = keep;
    for (qsizetype i = m_views.size() - 1; i > keep; --i) {
        if (m_views[i].start < m_stream->completeEnd() || startsFresh(i)) {
            m_final = i;
            break;
        }
    }
    showPieces(touched);
    buildOpenEnd();
    if (m_lazy)
        requestBandCheck();
}

bool MarkdownBody::startsFresh(qsizetype i) const {
    // After a blank line, a line that starts with anything but white space closes every block
    // before it, whatever follows on it; after a list, a marker could still add an item to it.
    const QString& md = m_stream->markdown();
    const qsizetype s = m_views[i].start;
    if (i == 0 || s < 2 || s >= md.size() || md[s - 1] != QLatin1Char('\n') || md[s].isSpace())
        return false;
    const qsizetype before = md.lastIndexOf(QLatin1Char('\n'), s - 2) + 1;
    if (!QStringView(md).mid(before, s - 1 - before).trimmed().isEmpty())
        return false;
    const bool item = QStringView(u"-*+").contains(md[s]) || md[s].isDigit();
    return !(item && m_views[i - 1].list);
}

void MarkdownBody::placePiece(qsizetype index, MdBlock block, const QString& markdown, QString ownDefinitions,
                              bool open, bool last, QList<QWidget*>* touched) {
    if (index < m_views.size()) {
        PieceView& pv = m_views[index];
        pv.start = block.start;
        pv.ownDefinitions = std::move(ownDefinitions);
        pv.list = block.type == QLatin1String("list");
        if (pv.markdown == markdown && pv.open == open && pv.definitions == m_definitions)
            return; // rendered again as it was
        pv.markdown = markdown;
        pv.open = open;
        pv.definitions = m_definitions;
        updatePiece(pv, std::move(block.elements), last);
        markOpenParagraph(pv, block.type, last);
        touch(index, touched);
        ++m_built;
        return;
    }
    if (index / kPiecesPerGroup >= m_groups.size())
        m_groups.append(newGroup());
    QWidget* group = m_groups[index / kPiecesPerGroup];
    PieceView pv;
    if (m_lazy && index < m_buildFrom) {
        // Built once it comes near the screen; until then it keeps the room it will take.
        pv.elements = std::move(block.elements);
        auto* slot = new PieceSlot([this, index](int w) { return slotHeight(index, w); });
        slot->setEmpty(!m_stream->showMarkdown() || pv.elements.isEmpty());
        pv.slot = slot;
        group->layout()->addItem(slot);
        if (touched->isEmpty() || touched->last() != group)
            touched->append(group);
    } else {
        pv = buildPiece(std::move(block.elements), group);
        // Shown, a piece lays its text out at its own width: the one it is about to get, not a
        // default one.
        pv.view->resize(width(), pv.view->height());
        ++m_built;
        group->layout()->addWidget(pv.view);
        touched->append(pv.view);
    }
    pv.start = block.start;
    pv.markdown = markdown;
    pv.open = open;
    pv.definitions = m_definitions;
    pv.ownDefinitions = std::move(ownDefinitions);
    pv.list = block.type == QLatin1String("list");
    markOpenParagraph(pv, block.type, last);
    m_views.append(std::move(pv));
}

void MarkdownBody::touch(qsizetype index, QList<QWidget*>* touched) const {
    const PieceView& pv = m_views[index];
    QWidget* changed = pv.view ? pv.view : m_groups[index / kPiecesPerGroup];
    if (touched->isEmpty() || touched->last() != changed)
        touched->append(changed);
}

QWidget* MarkdownBody::newGroup() {
    // A column of the pieces' spacing, which keeps what it drew while it grows.
    const auto column = [this](QWidget* parent, const QString& name) {
        auto* widget = new QWidget(parent);
        widget->setObjectName(name);
        GrowInPlace::keepContents(widget);
        auto* layout = new QVBoxLayout(widget);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(m_pieces->spacing());
        return widget;
    };
    if (m_groups.size() >= m_bands.size() * kGroupsPerBand) {
        QWidget* band = column(m_pieces->parentWidget(), QStringLiteral("mdBand"));
        // Only the last band grows while a reply streams: the others are not placed again.
        m_pieces->addItem(new ColumnItem(band));
        m_bands.append(band);
    }
    QWidget* band = m_bands.last();
    QWidget* group = column(band, QStringLiteral("mdGroup"));
    // Nor are the groups before the band's last.
    band->layout()->addItem(new ColumnItem(group));
    return group;
}

QPoint MarkdownBody::groupOrigin(const QWidget* group) const {
    return group->pos() + group->parentWidget()->pos() + m_pieces->parentWidget()->pos();
}

void MarkdownBody::showPieces(QList<QWidget*> touched) {
    const bool visible = m_stream->showMarkdown();
    // A piece that shows nothing (only link definitions) takes no room. Only the pieces built
    // or changed now can show otherwise than before, unless the markdown as a whole came or went:
    // a long reply has hundreds of pieces, and a token changes one.
    const bool all = m_shownVisible != int(visible);
    m_shownVisible = int(visible);
    // The layouts above a piece shown here are laid out by the refit below, once, at their
    // new sizes.
    QList<QWidget*> holders{m_pieces->parentWidget()};
    for (QWidget* piece : std::as_const(touched))
        if (QWidget* group = piece->parentWidget(); group && !holders.contains(group))
            holders.append(group);
    std::optional<GrowInPlace::LayoutsHeld> held(std::in_place, holders);
    if (all) {
        for (qsizetype i = 0; i < m_views.size(); ++i) {
            PieceView& pv = m_views[i];
            const bool shows = visible && !pv.elements.isEmpty();
            if (pv.view) {
                pv.view->setVisible(shows);
            } else if (pv.slot) {
                static_cast<PieceSlot*>(pv.slot)->setEmpty(!shows);
                if (QWidget* group = m_groups.value(i / kPiecesPerGroup); group && !touched.contains(group))
                    touched.append(group);
            }
        }
    } else {
        QSet<QWidget*> left(touched.begin(), touched.end());
        for (QWidget* group : std::as_const(m_groups))
            left.remove(group);
        for (qsizetype i = m_views.size() - 1; i >= 0 && !left.isEmpty(); --i)
            if (m_views[i].view && left.remove(m_views[i].view))
                m_views[i].view->setVisible(visible && !m_views[i].elements.isEmpty());
    }
    while (m_groups.size() > (m_views.size() + kPiecesPerGroup - 1) / kPiecesPerGroup) {
        QWidget* group = m_groups.takeLast();
        group->parentWidget()->layout()->removeWidget(group);
        group->hide();
        group->deleteLater();
    }
    while (m_bands.size() > (m_groups.size() + kGroupsPerBand - 1) / kGroupsPerBand) {
        QWidget* band = m_bands.takeLast();
        m_pieces->removeWidget(band);
        band->hide();
        band->deleteLater();
    }
    // A group (or band) of hidden pieces would still take the spacing around it.
    m_groupsShown = all ? 0 : qMin(m_groupsShown, m_groups.size());
    for (; m_groupsShown < m_groups.size(); ++m_groupsShown) {
        m_groups[m_groupsShown]->setVisible(visible);
        m_groups[m_groupsShown]->parentWidget()->setVisible(visible);
    }
    held.reset();
    rebuildExtras();
    GrowInPlace::refit(touched);
    // Only the end of the text grows; every widget that keeps what it drew costs each paint a
    // little, so finished pieces and groups let go.
    m_firstGrowingPiece = qMin(m_firstGrowingPiece, m_views.size());
    for (; m_firstGrowingPiece + 1 < m_views.size(); ++m_firstGrowingPiece)
        if (QWidget* view = m_views[m_firstGrowingPiece].view)
            GrowInPlace::release(view);
    m_firstGrowingGroup = qMin(m_firstGrowingGroup, m_groups.size());
    for (; m_firstGrowingGroup + 1 < m_groups.size(); ++m_firstGrowingGroup)
        m_groups[m_firstGrowingGroup]->setAttribute(Qt::WA_StaticContents, false);
    m_firstGrowingBand = qMin(m_firstGrowingBand, m_bands.size());
    for (; m_firstGrowingBand + 1 < m_bands.size(); ++m_firstGrowingBand)
        m_bands[m_firstGrowingBand]->setAttribute(Qt::WA_StaticContents, false);
}

} // namespace ks::inline widgets

#include "moc_markdown_body.cpp"
