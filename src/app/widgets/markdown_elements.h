#pragma once

#include <QList>
#include <QMap>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QTextDocument;

namespace ks::inline widgets {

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
// code as a framed block or a small chip, images and quotes as their own views.
struct MdElement {
    enum class Kind { Text, CodeBlock, Chip, Image, Quote };
    Kind kind = Kind::Text;
    std::shared_ptr<QTextDocument> doc; // Text: headings, paragraphs, lists, tables
    QString code;                       // CodeBlock, Chip: the element's whole text
    QString language;                   // CodeBlock: empty when the fence has none
    bool open = false;                  // CodeBlock: its fence is not closed yet
    QString url;                        // Image
    QList<MdElement> children;          // Quote
    // What went where, for tests and streaming comparisons: "h2:Title", "p", "task:x",
    // "table:3", "code:python", "chip", "image:url" …
    QStringList outline;
};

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
    int tableHeaderWeight = 63; // QFont::DemiBold
    int tableCellPadX = 12;
    int tableCellPadY = 9;

    static const MdTypography& reply();
    static const MdTypography& document();
};

struct MdRenderOptions {
    bool dark = false;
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
QString replaceEmojiShortCodes(const QString& text);

} // namespace ks::inline widgets
