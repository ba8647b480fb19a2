#pragma once

#include "models/reply_blocks.h"
#include "models/web_search_result.h"
#include "shared/json.h"

#include <QString>
#include <QStringView>
#include <optional>

namespace ks::inline transcript {

// Composes an agent reply while it streams, from the reply text and the typed records received
// so far (web searches, a UI block, a plan proposal): its text as the backend stores such a
// reply, and beside it the layout that shows the records as they came, so that nothing is
// read back from the text while the reply streams.
class AgentReplyContent {
public:
    static inline const QString kSeparator = QStringLiteral("\n<<<CONTENT_SEPARATOR>>>\n");

    // A text chunk: replaces the search placeholder, otherwise extends the reply text.
    void addText(QStringView chunk);
    // A web search: its record is kept; the placeholder stands in until text arrives.
    void addWebSearch(const WebSearchResult& result);
    // The reply text starts again with the next chunk; the search records stay.
    void restartText() { m_content.clear(); }

    // The reply text alone, or the search records, the separator and the reply text.
    QString streamedText() const;
    // The search records, the separator and the reply text (or the placeholder).
    QString searchLayout() const;
    // The block's JSON text, after the reply text and a line break when there is text.
    QString uiBlockLayout(const Json& block) const;
    QString canvasLayout(const Json& payload) const { return uiBlockLayout(payload); }
    // A plan proposal stands alone.
    static QString planLayout(const Json& proposal);

    // The layouts of the texts above, in the same order. Streamed text has one only while a
    // search record leads it; a canvas payload has none (it is read from the text).
    std::optional<ReplyLayout> streamedShape() const;
    ReplyLayout searchShape() const;
    ReplyLayout uiBlockShape(const Json& block) const;
    static ReplyLayout planShape(const Json& proposal);

    // {"__type":"web_search","summary":…,"sources":[{"title","url","snippet"}…]} as compact JSON.
    static QString webSearchRecord(const WebSearchResult& result);
    static Json webSearchJson(const WebSearchResult& result);
    // The markdown list of sources shown until the reply text arrives.
    static QString searchPlaceholder(const WebSearchResult& result);

    const QString& contentBuffer() const { return m_content; }
    const QString& searchRecordBuffer() const { return m_searchRecords; }
    bool searchPlaceholderShown() const { return m_placeholderShown; }

private:
    QString m_content;
    QString m_searchRecords;
    // The first search record: a reply shows the first of its searches.
    std::optional<Json> m_firstSearch;
    bool m_placeholderShown = false;
};

} // namespace ks::inline transcript
