#pragma once

#include "shared/json.h"

#include <QList>
#include <QString>
#include <optional>

namespace ks::inline models {

struct Message;

// One piece of an agent reply as the reply view shows it. A stored reply is parsed once into
// a list of these; each kind is drawn by its own view.
struct ReplyBlock {
    enum class Kind { Markdown, UiBlock, PlanProposal, WebSearch, Error };
    // Replies that failed: the missing-provider notice offers a way to add one.
    enum class ErrorKind { Failure, NoProvider };

    Kind kind = Kind::Markdown;
    QString text;          // markdown prose, or the error text
    Json record;           // the decoded UI block, plan proposal or web-search record
    int gapBefore = 0;     // space above the block, in pixels
    bool glossary = false; // only prose that stands alone gets glossary links
    ErrorKind errorKind = ErrorKind::Failure;

    bool operator==(const ReplyBlock& other) const {
        return kind == other.kind && text == other.text && record == other.record &&
               gapBefore == other.gapBefore && glossary == other.glossary && errorKind == other.errorKind;
    }
};

// How the client laid out a reply it composed from the stream's typed events (a web search, a
// UI block, a plan proposal): those records as blocks, and where the reply text stands among
// them in the message's content. The reply view shows the records as they came and reads only
// the text; a reply without a layout (text alone, or the stored copy from the backend) is read
// from its content.
struct ReplyLayout {
    QList<ReplyBlock> before; // above the text: a web-search card
    QList<ReplyBlock> after;  // below it: a UI block
    // The text: `textLength` characters of the content from `textStart` (-1: to the end, so it
    // grows with the content). None for a plan proposal, which stands alone.
    bool hasText = true;
    qsizetype textStart = 0;
    qsizetype textLength = -1;
    int textGap = 0; // space above the text when a block stands above it

    // The reply text within the content (untrimmed).
    QStringView textIn(const QString& content) const;
    // The blocks the view shows, with `text` (trimmed) between the records; sets `textAt` to
    // the index of the text's block, or -1 when the text is empty.
    QList<ReplyBlock> blocksWith(QStringView text, int* textAt = nullptr) const;

    bool operator==(const ReplyLayout&) const = default;
};

// A record found inside reply text, with the prose around it (both trimmed).
struct ReplyRecordMatch {
    std::optional<Json> record;
    QString before;
    QString after;
};

// Reads the stored layouts of an agent reply (and the looser forms that reloaded replies,
// other agents and leaked tool calls produce). Every function is pure; no input fails: a
// detector that cannot decode what it found passes on to the next one, and plain markdown
// takes whatever is left.
namespace ReplyBlocks {

inline const QString kSeparatorMarker = QStringLiteral("<<<CONTENT_SEPARATOR>>>");

// Blocks of a whole message: an error message is one error block, a reply with a layout its
// records and text, anything else a reply read from its text.
QList<ReplyBlock> fromMessage(const Message& message);
// Blocks of a reply's stored text.
QList<ReplyBlock> parse(const QString& content);
ReplyBlock error(const QString& text);

ReplyRecordMatch extractKsUi(const QString& text);
ReplyRecordMatch extractPlanProposal(const QString& text);
// The web-search record and the answer text after it (empty when there is none).
std::optional<std::pair<Json, QString>> extractWebSearch(const QString& content);
// Length of the first balanced JSON object at the start of `text`, or -1.
int findJsonEnd(QStringView text);
// A YAML document as plain JSON maps, lists and scalars; throws when it does not parse.
Json yamlToPlain(const QString& yamlText);

} // namespace ReplyBlocks

} // namespace ks::inline models
