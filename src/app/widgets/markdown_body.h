#pragma once

#include <QEvent>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLayoutItem;
class QTimer;
class QVBoxLayout;

// The engine's records are named here, not included: the screens that show a body see only it.
namespace ks::inline markdown {
class MarkdownStream;
struct Glossary;
struct MdBlock;
struct MdElement;
struct MdRenderOptions;
struct MdTypography;
struct TextRun;
} // namespace ks::inline markdown

namespace ks::inline widgets {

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
    explicit MarkdownBody(bool dark, QWidget* parent = nullptr);
    ~MarkdownBody() override;
    // The sizes its pieces are rendered in: a reply's, a document's shown on its own (a skill's
    // SKILL.md, a markdown file), or a compact brief's (a plan).
    enum class Typography { Reply, Document, Brief };
    // The sizes, and the glossary whose terms the prose links to their explanations, apply to the
    // pieces built after the call: set them before the first text.
    void setTypography(Typography typography) { m_typography = typography; }
    void setGlossary(std::optional<Glossary> glossary);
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
    const QString& markdown() const;
    // The end of a long finished text is still to be read (after the first frame).
    bool readsLater() const { return !m_waiting.isEmpty(); }
    // Whether the pieces' views are built as they come near the screen (a text of many pieces),
    // and whether the piece at `index` has its view now.
    bool buildsNearScreen() const { return m_lazy; }
    // Pieces near the screen are still to be built, or far ones to be let go, once it is still.
    bool buildsAhead() const;
    bool isPieceBuilt(qsizetype index) const;
    qsizetype pieceCount() const;
    // Where the piece at `index` stands in the body.
    QRect pieceRect(qsizetype index) const;
    // The piece that holds the body's line `y`: the last one that starts at or above it (-1
    // without pieces).
    qsizetype pieceAt(int y) const;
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
    // A piece of the prose: a block of the markdown's top level, what it renders to and its view.
    struct PieceView;
    // Pieces sit in groups of this many, and groups in bands of as many: a change at the end of a
    // long reply lays out the last group, the last band and the list of bands, not every piece nor
    // every group (a reply of 2,000 pieces has 125 groups, in 8 bands).
    static constexpr qsizetype kPiecesPerGroup = 16;
    static constexpr qsizetype kGroupsPerBand = 16;
    // A text of more pieces than this builds their views as they come near the screen.
    static constexpr qsizetype kBuiltNearFrom = 3 * kPiecesPerGroup;
    // The view inside the frame that indents an element.
    static QWidget* innerOf(QWidget* element);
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
    void closeParagraphHead(PieceView& piece, const QString& openText, const QList<TextRun>& openRuns);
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
    const MdTypography& typography() const;
    void rebuildExtras();

    bool m_dark;
    std::unique_ptr<Glossary> m_glossary;
    Typography m_typography = Typography::Reply;
    std::function<void(const QString&)> m_linkHandler;
    bool m_offline = false;
    std::unique_ptr<MarkdownStream> m_stream;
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
