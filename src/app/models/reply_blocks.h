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

// Blocks of a whole message: an error message is one error block, anything else a reply.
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
