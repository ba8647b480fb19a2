#pragma once

#include "widgets/code_highlighter.h"
#include "widgets/markdown_elements.h"
#include "widgets/markdown_stream.h"
#include "widgets/markdown_stream_document.h"

#include <QEvent>
#include <QFrame>
#include <QPointer>
#include <QTextEdit>
#include <functional>
#include <memory>

namespace ks::inline ui {
class IconButton;
}
class QLabel;
class QLayoutItem;
class QTimer;
class QVBoxLayout;

namespace ks::inline widgets {

class CodeColours;
class CodeTextFiller;
class CopyIconButton;

// The seam for diagram fences: when set, a fence tagged "mermaid" is drawn by the view this
// makes (source, dark flag, parent); until then it shows as a code block.
namespace ReplyDiagrams {
using Factory = std::function<QWidget*(const QString& source, bool dark, QWidget* parent)>;
// How high the views the factory makes stand in a reply.
constexpr int kHeight = 360;
void setFactory(Factory factory);
const Factory& factory();
} // namespace ReplyDiagrams

// What a tap on a link in a reply does: glossary terms open their definition, sandbox paths
// their sandbox URL, web and mail links the system's handler; other schemes are refused
// with a short notice.
namespace ReplyLinks {
// The URL a link target opens, or an invalid URL when the tap does nothing.
QUrl resolve(const QString& target, const SandboxTarget& sandbox);
void activate(QWidget* from, const QString& target, const Glossary* glossary);
} // namespace ReplyLinks

// Prose of a reply as selectable text; sized to its content.
// text-format: read-only, filled through a cursor by the code view or the markdown renderer.
class MarkdownTextView : public QTextEdit {
    Q_OBJECT
public:
    // `width` is the width the view will most likely get: the text is laid out at it once,
    // not first at a default width.
    MarkdownTextView(std::shared_ptr<QTextDocument> doc, int width, QWidget* parent = nullptr);
    ~MarkdownTextView() override;
    // When the row around the view is fitted to its new height: at once, or by whoever changes
    // several views of the row together (their views then only say their size changed).
    enum class Refit { Now, Later };
    // Shows another text in the same view.
    void replaceDocument(std::shared_ptr<QTextDocument> doc, Refit refit = Refit::Now);
    // Shows the next rendering of prose that is still streaming (or just stopped): the shown
    // copy is edited at its end, so only what arrived is laid out. The copy looks exactly like
    // the rendering; it gives way to the rendering itself when the view gets another width, is
    // pressed on (to select) or takes the focus.
    // `unchanged`: how many characters of its last block are as they were at the last call.
    void growDocument(std::shared_ptr<QTextDocument> doc, int unchanged = 0, Refit refit = Refit::Now);
    // Shows the rendering itself from now on.
    void settle();
    bool isStreaming() const { return m_stream != nullptr; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void linkActivated(const QString& target);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void fitDocumentWidth();
    // The end of a document: where its last line starts and how high it and its block stand
    // in the view.
    struct TextEnd {
        int lineStart = -1;
        qreal lineTop = 0;
        qreal blockTop = 0;
    };
    static TextEnd textEnd(const QTextDocument& doc);
    // What to paint again after the shown copy grew from `at` on, its end having been `before`.
    QRect changedArea(const TextEnd& before, int at) const;
    void showText(std::shared_ptr<QTextDocument> doc, Refit refit);
    void present(std::shared_ptr<QTextDocument> doc, Refit refit = Refit::Now);

    // What is shown: the rendering, or while streaming the copy that follows it.
    std::shared_ptr<QTextDocument> m_doc;
    std::shared_ptr<QTextDocument> m_source;
    std::unique_ptr<MarkdownStreamDocument> m_stream;
    // The text grew since it was last replaced: the next growth is shown through a copy.
    bool m_grown = false;
    QPoint m_pressPos;
    // Heights measured since the last edit, by width (the last few widths asked for).
    mutable QList<std::pair<int, int>> m_measured;
};

// A framed, highlighted code block with its language and a copy button.
class CodeBlockView : public QFrame {
    Q_OBJECT
public:
    CodeBlockView(const QString& code, const QString& language, bool open, bool dark,
                  CodeHighlighter* highlighter, QWidget* parent = nullptr);
    const QString& code() const { return m_code; }
    QString language() const { return m_language; }
    bool isHighlighted() const { return m_highlighted; }
    QString shownText() const;
    // A block still streaming takes its longer code (and highlighting once `open` is false);
    // false when the block was complete already.
    bool growTo(const QString& code, bool open);
    // A finished block shows other finished code of its language, as a block built for it
    // would; false while the block still streams.
    bool showOther(const QString& code);
    // About how high the block of `code` stands at `width`, before it is built: its lines at the
    // code's line height, its header and insets, and a scroll bar when a line is wider.
    static int estimatedHeight(const QString& code, int width);

private:
    static constexpr int kBorder = 1;
    static constexpr int kInset = 1; // between the border and the parts
    static constexpr int kHeaderHeight = 28;

    // The height of the block's column (its header and code) at a width.
    int columnHeightFor(int width) const;
    // `rest`: the code adds lines to those shown, whose colours are still to come.
    void showCode(bool open, bool rest = false);
    // Shows the code coloured from the cache, or asks for its colours.
    void highlight();
    void fill(const std::optional<HighlightResult>& result);
    // Lays the colours waiting for the text once all of it is in.
    void colourWhenFilled();
    void fitHeight();

    QString m_code;
    QString m_language;
    bool m_dark;
    bool m_open = true;
    bool m_highlighted = false;
    // Counts the codes shown: a look-up put off for one is dropped when another came since.
    int m_shownCode = 0;
    QTextEdit* m_text;
    // The text the document holds, tabs expanded.
    QString m_shown;
    CodeColours* m_colours = nullptr;
    CodeTextFiller* m_filler = nullptr;
    std::optional<HighlightResult> m_waitingColours;
    CodeHighlighter* m_highlighter = nullptr;
    CopyIconButton* m_copy = nullptr;
    // The code's height (with its insets) and the width of its longest line, as laid out.
    int m_codeHeight = 0;
    qreal m_codeWidth = 0;
};

// The copy icon of a code block: turns into a check mark for 2 seconds after a copy.
class CopyIconButton : public QWidget {
    Q_OBJECT
public:
    CopyIconButton(QString text, bool dark, QWidget* parent = nullptr);
    bool copied() const { return m_copied; }
    void setText(const QString& text);
    // Copies another text from now on, showing the copy icon again.
    void reset(const QString& text);
    void copy();

private:
    void showState();
    QString m_text;
    bool m_dark;
    bool m_copied = false;
    IconButton* m_button;
};

// A thematic break: a thin line in the divider colour.
class RuleView : public QWidget {
    Q_OBJECT
public:
    RuleView(bool dark, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_dark;
};

// The prose of one reply text: the prepared markdown rendered block by block (a block of the
// markdown's top level: a paragraph, a list with all it holds, a quote, a fence …), then the
// gallery and the file cards. While the text grows, only the blocks from the last one the
// parser may still change are rendered again; the others keep their views.
//
// A text of many pieces builds the views of its pieces as they come near the part of it on
// screen, as the transcript does with its rows: the others take the room they are estimated to
// need and cost their rendered elements alone, and views that went far from the screen are let
// go again. So does a text that still streams, but for the piece where its text arrives, which
// always has its view. What a piece built above the screen's top changes in height is kept for
// the list the reply sits in (`takeShiftAbove`), which moves by as much so that nothing on screen
// moves.
class MarkdownBody : public QWidget {
    Q_OBJECT
public:
    MarkdownBody(bool dark, std::optional<Glossary> glossary, QWidget* parent = nullptr);
    ~MarkdownBody() override;
    // Both apply to the pieces built after the call: set them before the first text.
    void setTypography(const MdTypography* typography) { m_typography = typography; }
    // What a tap on a link does instead of opening it as a reply link would.
    void setLinkHandler(std::function<void(const QString& target)> handler) {
        m_linkHandler = std::move(handler);
    }
    // Offline: a picture shows as its address and nothing is fetched or read for the text (no
    // gallery, no file cards), for documents written by someone other than the user's agent.
    void setOffline(bool offline) { m_offline = offline; }
    void setText(const QString& text);
    // The text grew by `more` (a streaming reply): only the open end is read again.
    void appendText(QStringView more);
    // Whether the text is still streaming: only then does what it leaves open (a fence, a code
    // span, bold) show closed. A finished text is rendered as it came. Gives whether that
    // changed what is shown.
    bool setStreaming(bool streaming);
    QString plainText() const;
    // What each block rendered to, in order (tests and the benchmark compare these).
    QStringList outline() const;
    // What is shown, line by line: blocks with their nesting and markers, code with its
    // language, images, rules, and the text with its links, emphasis and code spans marked.
    QStringList structure() const;
    int piecesBuilt() const { return m_built; }
    // How many times markdown was rendered (tests: what arrived as plain prose is not).
    int renders() const { return m_renders; }
    // The markdown shown (tests).
    const QString& markdown() const { return m_stream.markdown(); }
    // The end of a long finished text is still to be read (after the first frame).
    bool readsLater() const { return !m_waiting.isEmpty(); }
    // Whether the pieces' views are built as they come near the screen (a text of many pieces),
    // and whether the piece at `index` has its view now.
    bool buildsNearScreen() const { return m_lazy; }
    // Pieces near the screen are still to be built, or far ones to be let go, once it is still.
    bool buildsAhead() const;
    bool isPieceBuilt(qsizetype index) const;
    qsizetype pieceCount() const { return m_views.size(); }
    // Where the piece at `index` stands in the body.
    QRect pieceRect(qsizetype index) const;
    // How much the pieces wholly above the part on screen grew (or shrank, when negative) as
    // their views were built or let go since the last call: the list around the reply moves by
    // as much to keep what is on screen where it was.
    int takeShiftAbove() { return std::exchange(m_shiftAbove, 0); }

Q_SIGNALS:
    // There is a shift above to take: pieces built above the part on screen changed in height,
    // and the layouts up to the row around the body (GrowInPlace) have their new sizes.
    void shiftedAbove();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The body or a widget it sits in moved, changed size, came or went, or was moved to another
    // parent: what of the body is on screen may have changed.
    void followGeometry(QEvent::Type type);
    struct PieceView {
        qsizetype start = 0;
        QString markdown; // the block's source, from its start to the next block's
        QString definitions;
        // What of the markdown may hold link reference definitions; empty when nothing does.
        QString ownDefinitions;
        bool list = false;
        bool open = false;
        // The piece's view; none while it is far from the screen, where `slot` keeps its room.
        QWidget* view = nullptr;
        QLayoutItem* slot = nullptr;
        // The height its view had at a width, kept once the view was let go.
        int measuredWidth = -1;
        int measuredHeight = 0;
        // The height estimated for its elements at a width, until they change.
        mutable int estimatedWidth = -1;
        mutable int estimatedHeight = 0;
        QList<MdElement> elements;
        QList<QWidget*> widgets; // one per element
        // A paragraph at the end of the prose, rendered from here on alone as text arrives: where
        // that starts in its markdown (-1: it is rendered whole), in its text and in its outline.
        qsizetype openAt = -1;
        int openText = 0;
        qsizetype openOutline = 0;
        // The markdown is not searched for a later start before it is this long.
        qsizetype nextCut = 0;
    };
    void refresh();
    // Reads the end of a finished text that was left for after its first frame; false when none
    // waited.
    bool finishWaiting();
    // Reads the next part of a long finished text.
    void readNextPart();
    // Whether the piece at `i` starts where nothing before it can go on.
    bool startsFresh(qsizetype i) const;
    void placePiece(qsizetype index, MdBlock block, const QString& markdown, QString ownDefinitions,
                    bool open, bool last, QList<QWidget*>* touched);
    // Adds to `touched` where a change of the piece at `index` shows: its view, or while it has
    // none, the group whose layout holds its slot (a slot is no widget of its own).
    void touch(qsizetype index, QList<QWidget*>* touched) const;
    PieceView buildPiece(QList<MdElement> elements, QWidget* parent);
    // Brings a piece's view to new elements, keeping the views of the elements that can stay.
    // `last`: the piece is the reply's end, where text arrives.
    void updatePiece(PieceView& piece, QList<MdElement> elements, bool last);
    // Adds the plain prose that arrived at the end of the last piece to its last paragraph,
    // without rendering the piece again; false when that would not give what a rendering gives.
    bool growPlainText(PieceView& piece, QStringView markdown);
    // Renders the open end of a paragraph that ends the prose (what follows the last point no
    // later text can reach back across) in place of the whole paragraph; false when the text
    // that arrived makes more of it than one paragraph.
    bool growOpenParagraph(PieceView& piece);
    // Moves where the open end of the paragraph starts towards its end, when the text before
    // the new start is closed: nothing in it waits for a later marker.
    // `openText`, `openRuns`: the open end as just rendered.
    void closeParagraphHead(PieceView& piece, const QString& openText,
                            const QList<MarkdownStreamDocument::Run>& openRuns);
    // After a full rendering of the last piece: whether its open end can be rendered alone.
    void markOpenParagraph(PieceView& piece, const QString& type, bool last);
    QWidget* buildElement(const MdElement& element, QWidget* parent);
    QWidget* newGroup();
    // Where the top left corner of a group stands in the body.
    QPoint groupOrigin(const QWidget* group) const;
    // ---- Pieces built as they come near the screen ----
    // The room the piece at `index` takes at `width` while it has no view.
    int slotHeight(qsizetype index, int width) const;
    // Builds the view of an unbuilt piece in its slot; gives the piece's change in height.
    int buildAt(qsizetype index);
    // Lets a built piece's view go; its slot keeps the height the view had.
    void foldAt(qsizetype index);
    // Whether the piece's view holds what the user is working with (the focus, a selection).
    bool inUse(qsizetype index) const;
    void setBuildsNearScreen(bool near);
    // While the text streams, the piece where it arrives has its view: it grows there, instead
    // of being rendered whole on every frame.
    void buildOpenEnd();
    // The part of the body on screen, in its coordinates; empty when none is.
    QRect shownRect() const;
    // Follows the widgets the body sits in: their moves and sizes change what is on screen.
    void watchAncestors();
    void requestBandCheck();
    // Builds the pieces on screen now, and asks for the rest of the work in later turns.
    void checkBand();
    // One turn's share of the work: building the pieces near the screen, letting far ones go.
    void buildNear();
    // Builds the pieces in `indexes` in that order until `budgetNs` is spent (0: all of them),
    // adding to the shift above the screen what those before `anchor` grew; gives how many.
    qsizetype buildPieces(const QList<qsizetype>& indexes, qsizetype anchor, qint64 budgetNs);
    // Lays out what waits to be laid out from the window down to `groups`, as the frame about to
    // be painted will have it.
    void layOutNow(const QList<QWidget*>& groups);
    // Calls `visit(index, rect)` for every piece shown between `top` and `bottom`.
    template <typename Visit> void forPiecesIn(int top, int bottom, Visit visit) const;
    // The first piece on screen that has its view, else the first piece on screen (-1: none):
    // what the pieces built above it change in height moves it.
    qsizetype anchorPiece(const QRect& shown) const;
    void showPieces(QList<QWidget*> touched);
    MdRenderOptions options(bool open) const;
    void rebuildExtras();

    bool m_dark;
    std::optional<Glossary> m_glossary;
    const MdTypography* m_typography = nullptr;
    std::function<void(const QString&)> m_linkHandler;
    bool m_offline = false;
    MarkdownStream m_stream;
    // The end of a finished text, read after its first frame, a part per turn.
    QString m_waiting;
    QTimer* m_readTimer = nullptr;
    QVBoxLayout* m_column;
    // The pieces sit in groups of a fixed size, and the groups in bands: a change at the end of a
    // long reply lays out the last group, the last band and the list of bands, not every piece.
    QVBoxLayout* m_pieces;
    QList<QWidget*> m_bands;
    QList<QWidget*> m_groups;
    QWidget* m_extras = nullptr;
    QList<PieceView> m_views;
    // The pieces before this one no longer change (the line that starts the next one is there).
    qsizetype m_final = 0;
    // The link reference definitions the pieces were rendered with.
    QString m_definitions;
    // The pieces, groups and bands before these no longer grow: they dropped what they kept drawn.
    qsizetype m_firstGrowingPiece = 0;
    qsizetype m_firstGrowingGroup = 0;
    qsizetype m_firstGrowingBand = 0;
    // Whether the pieces were last shown with the markdown visible (-1: not yet), and how many
    // groups were given that since.
    int m_shownVisible = -1;
    qsizetype m_groupsShown = 0;
    QString m_extrasKey;
    bool m_lazy = false;
    // New pieces from this one on are built as they are placed (the end of a streaming text).
    qsizetype m_buildFrom = 0;
    QList<QPointer<QWidget>> m_watched;
    bool m_bandCheckPosted = false;
    bool m_rewatch = false;
    QTimer* m_nearTimer = nullptr;
    int m_shiftAbove = 0;
    int m_built = 0;
    mutable int m_renders = 0;
};

} // namespace ks::inline widgets
