/*
 * Collects reply text and web search records in two separate buffers and joins them on request.
 * Each composed text has a matching shape whose offsets are computed from the same buffers, so
 * text and shape must be taken without a change in between. Until reply text arrives, a list of
 * sources occupies the text buffer, marked by a flag so that the first chunk replaces it.
 */
#include "chat_state/agent_reply_content.h"

namespace ks::inline transcript {

namespace {
QString compact(const Json& value) {
    return QString::fromUtf8(json::dump(value));
}
} // namespace

void AgentReplyContent::addText(QStringView chunk) {
    if (m_placeholderShown) {
        m_content.clear();
        m_placeholderShown = false;
    }
    m_content += chunk;
}

void AgentReplyContent::addWebSearch(const WebSearchResult& result) {
    // Every search adds its record to the text, but only the first is kept as JSON for the card.
    m_searchRecords += webSearchRecord(result);
    if (!m_firstSearch)
        m_firstSearch = webSearchJson(result);
    // A second search finds the first one's placeholder here and leaves it standing.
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

QString AgentReplyContent::searchLayout() const {
    return m_searchRecords + kSeparator + m_content;
}

QString AgentReplyContent::uiBlockLayout(const Json& block) const {
    if (m_content.isEmpty())
        return compact(block);
    return m_content + QLatin1Char('\n') + compact(block);
}

QString AgentReplyContent::planLayout(const Json& proposal) {
    return compact(proposal);
}

QString AgentReplyContent::webSearchRecord(const WebSearchResult& result) {
    return compact(webSearchJson(result));
}

std::optional<ReplyLayout> AgentReplyContent::streamedShape() const {
    if (m_searchRecords.isEmpty())
        return std::nullopt;
    return searchShape();
}

ReplyLayout AgentReplyContent::searchShape() const {
    ReplyLayout layout;
    ReplyBlock card;
    card.kind = ReplyBlock::Kind::WebSearch;
    card.record = m_firstSearch.value_or(Json::object());
    layout.before.append(std::move(card));
    // Index of the first reply character in searchLayout(): records of 120 characters plus the 25
    // of the separator give 145.
    layout.textStart = m_searchRecords.size() + kSeparator.size();
    layout.textGap = 12;
    return layout;
}

ReplyLayout AgentReplyContent::uiBlockShape(const Json& block) const {
    ReplyLayout layout;
    // Counts the reply text alone, so the line break and the JSON that uiBlockLayout() adds after
    // it stay outside the text range.
    layout.textLength = m_content.size();
    ReplyBlock ui;
    ui.kind = ReplyBlock::Kind::UiBlock;
    ui.record = block;
    ui.gapBefore = 10;
    layout.after.append(std::move(ui));
    return layout;
}

ReplyLayout AgentReplyContent::planShape(const Json& proposal) {
    ReplyLayout layout;
    // The proposal's JSON is the whole text, so none of it may be shown as prose.
    layout.hasText = false;
    ReplyBlock plan;
    plan.kind = ReplyBlock::Kind::PlanProposal;
    plan.record = proposal;
    layout.before.append(std::move(plan));
    return layout;
}

Json AgentReplyContent::webSearchJson(const WebSearchResult& result) {
    Json record = Json::object();
    record["__type"] = "web_search";
    record["summary"] = json::toStd(result.summary);
    Json sources = Json::array();
    for (const SearchSource& s : result.sources) {
        Json source = Json::object();
        source["title"] = json::toStd(s.title);
        source["url"] = json::toStd(s.url);
        source["snippet"] = json::toStd(s.snippet);
        sources.push_back(source);
    }
    record["sources"] = sources;
    return record;
}

QString AgentReplyContent::searchPlaceholder(const WebSearchResult& result) {
    QString text = QStringLiteral("### Search Results\n\n");
    int number = 0;
    for (const SearchSource& s : result.sources) {
        const QString n = QString::number(++number);
        // A first source titled Docs becomes "**1. [Docs](url)**" with an address and "**1.
        // Docs**" without one.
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
    // Removes the blank lines left by the last source; with no sources only the heading remains.
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    return text;
}

} // namespace ks::inline transcript
