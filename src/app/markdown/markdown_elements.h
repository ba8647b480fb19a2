#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QMap>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTextFormat>
#include <memory>
#include <optional>

class QTextDocument;
struct cmark_parser;

namespace ks::inline markdown {

// Glossary links of a reply: terms longest first, explanations by lower-cased term.
struct Glossary {
    QStringList terms;
    QHash<QString, QString> explanations;
    QRegularExpression pattern;

    static std::optional<Glossary> from(const std::optional<QMap<QString, QString>>& map);
    // The explanation of a "ksgloss:" link target, or none.
    std::optional<std::pair<QString, QString>> lookup(const QString& target) const;
};

// One element of rendered markdown and the view that shows it: prose as selectable text,
// code as a framed block or a small chip, images, quotes and rules as their own views.
struct MdElement {
    enum class Kind { Text, CodeBlock, Chip, Image, Quote, Rule };
    Kind kind = Kind::Text;
    std::shared_ptr<QTextDocument> doc; // Text: headings, paragraphs, list items, tables
    QString code;                       // CodeBlock, Chip: the element's whole text
    QString language;                   // CodeBlock: empty when the fence has none
    bool open = false;                  // CodeBlock: its fence is not closed yet
    QString url;                        // Image
    QList<MdElement> children;          // Quote
    int indent = 0;                     // how far it stands in, inside list items (pixels)
    int depth = 0;                      // in how many list items it stands
    // What went where, for tests and streaming comparisons: "h2:Title", "p", "task:x",
    // "table:3", "code:python", "chip", "image:url" …
    QStringList outline;
};

// One block of the markdown's top level (a paragraph, a list, a quote, a fence …) and what it
// renders to. Blocks render alone: a list with everything nested in it is one block.
struct MdBlock {
    qsizetype start = 0; // where its first line starts in the markdown
    QString type;        // the parser's name of the block: "paragraph", "list" …
    // It may hold link reference definitions, which every other block reads: in its source from
    // `definitionsFrom` on (after a code or HTML block's last line; from its start otherwise).
    bool definitions = false;
    qsizetype definitionsFrom = 0;
    QList<MdElement> elements;
};

// Properties of the text blocks of rendered prose, for reading the structure back (tests).
namespace MdProperty {
constexpr int kKind = QTextFormat::UserProperty + 1;   // "p", "h", "item", "html", "table"
constexpr int kMarker = QTextFormat::UserProperty + 2; // on the characters of a list marker
constexpr int kDepth = QTextFormat::UserProperty + 3;  // in how many list items a block stands
} // namespace MdProperty

// Sizes (pixels at 96 dpi), line heights (percent) and accents of rendered markdown. Replies
// use the reply set; documents shown on their own (a skill's SKILL.md, a markdown file) use
// the document set: smaller body, taller lines, headings and bullets in the primary colour.
struct MdTypography {
    struct Heading {
        double size;
        int weight;
        bool muted;
        bool primary;
        int lineHeight;
        int above;
    };
    double bodySize = 13.5;
    int lineHeight = 158;
    Heading headings[6] = {};
    bool primaryBullets = false;
    double tableCellSize = 13;
    int tableHeaderWeight = QFont::DemiBold;
    int tableCellPadX = 12;
    int tableCellPadY = 9;

    static const MdTypography& reply();
    static const MdTypography& document();
    // A compact brief (a plan): the document set with a smaller body and taller lines, the title
    // heading in the text colour, section headings smaller and in the primary colour, bullets and
    // numbers in the text colour.
    static const MdTypography& brief();
};

// What rendered markdown takes from the application's theme, which the engine does not know: the
// colours of the variant it is drawn in and the families of its fonts (the views give the active
// theme's). A family is asked for as text is drawn in it, since a font is loaded on first use.
// Left empty, text keeps the document's defaults.
struct MdLook {
    QColor text;
    QColor muted;   // quoted and struck text, muted headings
    QColor primary; // links, headings and list markers in the accent
    QColor divider; // table rules
    QColor inlineCodeText;
    QColor inlineCodeBackground;
    QStringList (*textFamilies)() = nullptr;
    QString (*interfaceFamily)() = nullptr; // the family of the document's default font
    QString (*codeFamily)() = nullptr;
    QString (*iconFamily)() = nullptr; // of task list boxes
};

struct MdRenderOptions {
    MdLook look;
    // None: the reply set.
    const MdTypography* typography = nullptr;
    const Glossary* glossary = nullptr;
    bool quote = false; // text inside a block quote: italic and muted
    // Whether the last fenced block of this markdown was closed by balancing: it is still
    // streaming, so it is not highlighted yet.
    bool lastFenceOpen = false;
};

// Renders GitHub-flavoured markdown (tables, strikethrough, autolinks, task lists) with the
// reply style sheet. Emoji short codes become their emoji; glossary terms become links.
QList<MdElement> renderMarkdown(const QString& markdown, const MdRenderOptions& options);
// The same, block by block. `definitions` is markdown whose link reference definitions apply
// too (the blocks of other parts of the same text that may hold some); it renders nothing.
QList<MdBlock> renderMarkdownBlocks(const QString& markdown, const MdRenderOptions& options,
                                    const QString& definitions = {});
QString replaceEmojiShortCodes(const QString& text);
// The parser replies are rendered with (GitHub-flavoured, with source positions): whatever
// decides how a reply's markdown reads uses it too. The caller frees it.
cmark_parser* newMarkdownParser();

} // namespace ks::inline markdown
