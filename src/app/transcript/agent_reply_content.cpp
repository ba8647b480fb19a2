/*
 * Collects an agent's reply while it streams and lays it out as one string. Text chunks gather in
 * m_content and searches, as compact JSON, in m_searchRecords, which streamedText puts ahead of
 * the text. A search that comes before any text also puts a readable list into m_content until the
 * first chunk arrives.
 */
#include "transcript/agent_reply_content.h"

namespace ks::inline transcript {

namespace {
QString compact(const Json& value) {
    return QString::fromUtf8(json::dump(value));
}
} // namespace

// The first chunk after a placeholder replaces it, even when that chunk is empty; later ones are
// appended.
void AgentReplyContent::addText(const QString& chunk) {
    if (m_placeholderShown) {
        m_content.clear();
        m_placeholderShown = false;
    }
    m_content += chunk;
}

void AgentReplyContent::addWebSearch(const WebSearchResult& result) {
    m_searchRecords += webSearchRecord(result);
    // Only empty content is filled, so a second search before any text adds its record but leaves
    // the first one's list in place.
    if (m_content.isEmpty()) {
        m_content = searchPlaceholder(result);
        m_placeholderShown = true;
    }
}

QString AgentReplyContent::streamedText() const {
    if (m_searchRecords.isEmpty())
        return m_content;
    return searchLayout();
}

// streamedText calls this only when there is a record; with none the result would begin with the
// separator.
QString AgentReplyContent::searchLayout() const {
    return m_searchRecords + kSeparator + m_content;
}

// Search records are not part of this layout, but a placeholder still in m_content is.
QString AgentReplyContent::uiBlockLayout(const Json& block) const {
    if (m_content.isEmpty())
        return compact(block);
    return m_content + QLatin1Char('\n') + compact(block);
}

QString AgentReplyContent::planLayout(const Json& proposal) {
    return compact(proposal);
}

QString AgentReplyContent::webSearchRecord(const WebSearchResult& result) {
    Json record = Json::object();
    record["__type"] = "web_search";
    record["summary"] = json::toStd(result.summary);
    Json sources = Json::array();
    // Empty fields are written too, so each source has the same three keys.
    for (const SearchSource& s : result.sources) {
        Json source = Json::object();
        source["title"] = json::toStd(s.title);
        source["url"] = json::toStd(s.url);
        source["snippet"] = json::toStd(s.snippet);
        sources.push_back(source);
    }
    record["sources"] = sources;
    return compact(record);
}

// A source "A" without an address and with snippet "b" gives "**1. A**" and then "b" below the
// heading.
QString AgentReplyContent::searchPlaceholder(const WebSearchResult& result) {
    QString text = QStringLiteral("### Search Results\n\n");
    int number = 0;
    for (const SearchSource& s : result.sources) {
        const QString n = QString::number(++number);
        if (!s.url.isEmpty())
            text += QStringLiteral("**") + n + QStringLiteral(". [") + s.title + QStringLiteral("](") +
                    s.url + QStringLiteral(")**");
        else
            text += QStringLiteral("**") + n + QStringLiteral(". ") + s.title + QStringLiteral("**");
        text += QLatin1Char('\n');
        if (!s.snippet.isEmpty())
            text += s.snippet + QLatin1Char('\n');
        text += QLatin1Char('\n');
    }
    // Drops the blank line after the last source; with no sources only the heading remains.
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    return text;
}

} // namespace ks::inline transcript
