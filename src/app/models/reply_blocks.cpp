#include "models/reply_blocks.h"

#include "models/message.h"

#include <QRegularExpression>
#include <stdexcept>
#include <yaml-cpp/yaml.h>

namespace ks::inline models {

namespace {

const QString kUiType = QStringLiteral("ks_ui");
const QString kPlanType = QStringLiteral("plan_execution_proposal");
const QString kNoProviderPrefix = QStringLiteral("🔑 No AI provider is set up yet.");

// Records are copied, compared and freed recursively: a remote model's object nested
// thousands deep would exhaust the stack there, so such text is no record.
constexpr int kMaxJsonNesting = 256;

bool nestedTooDeep(QStringView text) {
    bool escape = false;
    bool inString = false;
    int depth = 0;
    for (const QChar c : text) {
        if (escape) {
            escape = false;
        } else if (c == QLatin1Char('\\')) {
            escape = inString;
        } else if (c == QLatin1Char('"')) {
            inString = !inString;
        } else if (!inString && (c == QLatin1Char('{') || c == QLatin1Char('['))) {
            if (++depth > kMaxJsonNesting)
                return true;
        } else if (!inString && (c == QLatin1Char('}') || c == QLatin1Char(']'))) {
            --depth;
        }
    }
    return false;
}

// The UI kit reads at most 50 widgets of at most 10,000 characters each: a larger block is
// padding, and decoding and copying megabytes of it took the UI thread for seconds. Such a
// block shows that it was left out.
constexpr qsizetype kMaxRecordChars = 512 * 1024;

Json tooLargeUiBlock() {
    return {
        {"__type", "ks_ui"}, {"widget", "text"}, {"content", "This interactive block is too large to show."}};
}

// A decoded object of the given "__type", or none (bad JSON, another value or type).
std::optional<Json> decodeTyped(QStringView text, const QString& type) {
    if (text.size() > kMaxRecordChars) {
        if (type == kUiType && (text.contains(QLatin1String("\"__type\":\"ks_ui\"")) ||
                                text.contains(QLatin1String("\"__type\": \"ks_ui\""))))
            return tooLargeUiBlock();
        return std::nullopt;
    }
    if (nestedTooDeep(text))
        return std::nullopt;
    try {
        Json value = json::parse(text.toUtf8());
        if (!value.is_object())
            return std::nullopt;
        auto it = value.find("__type");
        if (it == value.end() || !it->is_string() || json::toQString(it->get<std::string>()) != type)
            return std::nullopt;
        return value;
    } catch (...) {
        return std::nullopt;
    }
}

// Everything before the first separator, trimmed: records never sit after it.
QString searchPart(const QString& text) {
    const qsizetype sep = text.indexOf(ReplyBlocks::kSeparatorMarker);
    return (sep >= 0 ? text.left(sep) : text).trimmed();
}

ReplyRecordMatch found(Json record, const QString& s, qsizetype start, qsizetype end) {
    return {std::move(record), s.left(start).trimmed(), s.mid(end).trimmed()};
}

std::optional<ReplyRecordMatch> wholeText(const QString& s, const QString& type) {
    if (!s.startsWith(QLatin1Char('{')))
        return std::nullopt;
    if (auto record = decodeTyped(s, type))
        return ReplyRecordMatch{std::move(record), {}, {}};
    return std::nullopt;
}

// A fenced object: a fence, "json" or nothing, blanks, then everything from a brace to the first
// brace that a fence follows (blanks between). Only the first fence followed by a brace can
// start one, as a later one's object would end where the first one's does; so both are found
// in one pass each. A pattern search that tried every fence against every later brace took the
// UI thread for a minute on a 100 KB reply of "```{".
std::optional<ReplyRecordMatch> fenced(const QString& s, const QString& type) {
    const QLatin1String fence("```");
    const qsizetype n = s.size();
    auto blanks = [&](qsizetype i) {
        while (i < n && s[i].isSpace())
            ++i;
        return i;
    };
    qsizetype open = -1;
    qsizetype brace = -1;
    for (qsizetype at = s.indexOf(fence); at >= 0 && open < 0; at = s.indexOf(fence, at + 1)) {
        qsizetype i = at + fence.size();
        if (QStringView(s).mid(i).startsWith(QLatin1String("json")))
            i += 4;
        i = blanks(i);
        if (i < n && s[i] == QLatin1Char('{')) {
            open = at;
            brace = i;
        } else if (i > at + fence.size() + 4) {
            at = i - 1; // the blanks were looked at once
        }
    }
    if (open < 0)
        return std::nullopt;
    for (qsizetype close = s.indexOf(QLatin1Char('}'), brace + 1); close >= 0;) {
        const qsizetype after = blanks(close + 1);
        if (QStringView(s).mid(after).startsWith(fence)) {
            if (auto record = decodeTyped(QStringView(s).mid(brace, close + 1 - brace), type))
                return found(std::move(*record), s, open, after + fence.size());
            return std::nullopt;
        }
        // Blanks after a brace end at the next character that is not one; a brace there is
        // the next to try.
        close = s.indexOf(QLatin1Char('}'), after > close + 1 ? after : close + 1);
    }
    return std::nullopt;
}

std::optional<ReplyRecordMatch> objectAt(const QString& s, qsizetype pos, const QString& type) {
    if (pos < 0)
        return std::nullopt;
    const int end = ReplyBlocks::findJsonEnd(QStringView(s).mid(pos));
    if (end <= 0)
        return std::nullopt;
    if (auto record = decodeTyped(QStringView(s).mid(pos, end), type))
        return found(std::move(*record), s, pos, pos + end);
    return std::nullopt;
}

// Every brace before the marker starts a scan to the end of its object: text with thousands of
// unclosed braces would make that quadratic. The scans share one budget; past it the step fails.
constexpr qsizetype kScanBudget = 4'000'000;

std::optional<ReplyRecordMatch> markerInside(const QString& s) {
    qsizetype marker = s.indexOf(QStringLiteral("\"__type\":\"ks_ui\""));
    if (marker < 0)
        marker = s.indexOf(QStringLiteral("\"__type\": \"ks_ui\""));
    if (marker < 0)
        return std::nullopt;
    qsizetype budget = kScanBudget;
    for (qsizetype j = 0; j <= marker && j < s.size(); ++j) {
        if (s[j] != QLatin1Char('{'))
            continue;
        if (budget <= 0)
            return std::nullopt;
        const int end = ReplyBlocks::findJsonEnd(QStringView(s).mid(j));
        budget -= end > 0 ? end : s.size() - j;
        if (end <= 0 || j + end <= marker)
            continue;
        if (auto record = decodeTyped(QStringView(s).mid(j, end), kUiType))
            return found(std::move(*record), s, j, j + end);
    }
    return std::nullopt;
}

std::optional<ReplyRecordMatch> fencedYaml(const QString& s) {
    // A fence's lazy match runs through all of a long code block; the words every widget body
    // holds are found far faster, and without them nothing can match.
    if (!s.contains(QLatin1String("widget")) || !s.contains(QLatin1String("children")))
        return std::nullopt;
    static const QRegularExpression re(
        QStringLiteral("```[ \\t]*(?:yaml|yml)?[ \\t]*\\r?\\n([\\s\\S]*?)```"));
    for (auto it = re.globalMatch(s); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString body = m.captured(1).trimmed();
        if (!body.startsWith(QStringLiteral("widget")) || !body.contains(QStringLiteral("children")))
            continue;
        try {
            Json value = ReplyBlocks::yamlToPlain(body);
            if (value.is_object() && value.contains("widget") && !value["widget"].is_null())
                return found(std::move(value), s, m.capturedStart(0), m.capturedEnd(0));
        } catch (...) {
        }
    }
    return std::nullopt;
}

std::optional<ReplyRecordMatch> leakedToolCall(const QString& s) {
    static const QRegularExpression mention(
        QStringLiteral("(?:thought\\s+)?(?:call\\s*:\\s*)?propose[-_]ui\\b"));
    static const QRegularExpression textChild(QStringLiteral("widget:\\s*text\\s+content:\\s*\"([^\"]*)\""));
    static const QRegularExpression button(
        QStringLiteral("label:\\s*\"([^\"]+)\"[\\s\\S]*?action:\\s*\"?send:([\\s\\S]*?)\"?\\s*"
                       "(?=(?:[•\\-*]\\s*)?widget:|,\\s*inline|\\}|\\z)"));
    const QRegularExpressionMatch m = mention.match(s);
    if (!m.hasMatch())
        return std::nullopt;
    Json children = Json::array();
    const QRegularExpressionMatch t = textChild.match(s);
    if (t.hasMatch())
        children.push_back({{"widget", "text"}, {"content", json::toStd(t.captured(1))}});
    bool anyButton = false;
    for (auto it = button.globalMatch(s); it.hasNext();) {
        const QRegularExpressionMatch b = it.next();
        QString message = b.captured(2).trimmed();
        if (message.endsWith(QLatin1Char('"'))) {
            message.chop(1);
            message = message.trimmed();
        }
        children.push_back({{"widget", "button"},
                            {"label", json::toStd(b.captured(1).trimmed())},
                            {"variant", "primary"},
                            {"action", json::toStd(QStringLiteral("send:") + message)}});
        anyButton = true;
    }
    if (!anyButton)
        return std::nullopt;
    Json block = {{"widget", "column"}, {"gap", 8}, {"children", children}};
    return ReplyRecordMatch{std::move(block), s.left(m.capturedStart(0)).trimmed(), {}};
}

// Two searches in one reply store two records back to back before the one separator: the
// card shows the first, rather than the second one leaking into the answer as raw JSON.
std::optional<Json> firstOfRecords(const QString& part, const QString& type) {
    if (auto record = decodeTyped(part, type))
        return record;
    std::optional<Json> first;
    QStringView rest(part);
    while (!rest.isEmpty()) {
        const int end = ReplyBlocks::findJsonEnd(rest);
        if (end <= 0 || !rest.startsWith(QLatin1Char('{')))
            return std::nullopt;
        auto record = decodeTyped(rest.left(end), type);
        if (!record)
            return std::nullopt;
        if (!first)
            first = std::move(record);
        rest = rest.mid(end).trimmed();
    }
    return first;
}

// YAML aliases repeat a node wherever they are used: a few lines can expand into billions
// of nodes. The plain form of a block is bounded in size and depth; beyond it the text is no
// block.
constexpr int kMaxYamlNodes = 20'000;
constexpr int kMaxYamlDepth = 64;

struct YamlBudget {
    int nodes = 0;
};

Json yamlNode(const YAML::Node& node, int depth, YamlBudget& budget) {
    if (++budget.nodes > kMaxYamlNodes || depth > kMaxYamlDepth)
        throw std::runtime_error("YAML block too large");
    switch (node.Type()) {
    case YAML::NodeType::Map: {
        Json out = Json::object();
        for (const auto& entry : node)
            out[entry.first.as<std::string>()] = yamlNode(entry.second, depth + 1, budget);
        return out;
    }
    case YAML::NodeType::Sequence: {
        Json out = Json::array();
        for (const auto& item : node)
            out.push_back(yamlNode(item, depth + 1, budget));
        return out;
    }
    case YAML::NodeType::Scalar: {
        const std::string value = node.Scalar();
        if (node.Tag() != "?")
            return value; // quoted: stays text
        // Plain scalars resolve with the core schema, so `gap: 8` is a number.
        static const QRegularExpression integer(QStringLiteral("^[-+]?[0-9]+$"));
        static const QRegularExpression fraction(
            QStringLiteral("^[-+]?(\\.[0-9]+|[0-9]+(\\.[0-9]*)?)([eE][-+]?[0-9]+)?$"));
        const QString text = QString::fromStdString(value);
        if (text.isEmpty() || text == QLatin1String("~") ||
            text.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0)
            return nullptr;
        if (text == QLatin1String("true") || text == QLatin1String("True") || text == QLatin1String("TRUE"))
            return true;
        if (text == QLatin1String("false") || text == QLatin1String("False") ||
            text == QLatin1String("FALSE"))
            return false;
        bool ok = false;
        if (integer.match(text).hasMatch()) {
            const qlonglong n = text.toLongLong(&ok);
            if (ok)
                return n;
        }
        if (fraction.match(text).hasMatch()) {
            const double d = text.toDouble(&ok);
            if (ok)
                return d;
        }
        return value;
    }
    default:
        return nullptr;
    }
}

} // namespace

QStringView ReplyLayout::textIn(const QString& content) const {
    if (!hasText || textStart >= content.size())
        return {};
    return QStringView(content).mid(textStart, textLength);
}

QList<ReplyBlock> ReplyLayout::blocksWith(QStringView text, int* textAt) const {
    // The gaps of the stored layouts as the reader gives them: none above the first block.
    QList<ReplyBlock> out = before;
    if (textAt)
        *textAt = -1;
    if (hasText && !text.isEmpty()) {
        ReplyBlock prose;
        prose.text = text.toString();
        prose.gapBefore = out.isEmpty() ? 0 : textGap;
        if (textAt)
            *textAt = int(out.size());
        out.append(std::move(prose));
    }
    for (ReplyBlock block : after) {
        if (out.isEmpty())
            block.gapBefore = 0;
        out.append(std::move(block));
    }
    return out;
}

namespace ReplyBlocks {

int findJsonEnd(QStringView text) {
    bool escape = false;
    bool inString = false;
    int depth = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (escape) {
            escape = false;
            continue;
        }
        if (c == QLatin1Char('\\')) {
            escape = true;
        } else if (c == QLatin1Char('"')) {
            inString = !inString;
        } else if (!inString && c == QLatin1Char('{')) {
            ++depth;
        } else if (!inString && c == QLatin1Char('}')) {
            if (--depth == 0)
                return int(i + 1);
        }
    }
    return -1;
}

Json yamlToPlain(const QString& yamlText) {
    YamlBudget budget;
    return yamlNode(YAML::Load(yamlText.toStdString()), 0, budget);
}

ReplyRecordMatch extractKsUi(const QString& text) {
    const QString s = searchPart(text);
    if (auto m = wholeText(s, kUiType))
        return *m;
    if (auto m = fenced(s, kUiType))
        return *m;
    const qsizetype tight = s.indexOf(QStringLiteral("{\"__type\":\"ks_ui\""));
    const qsizetype loose = s.indexOf(QStringLiteral("{\"__type\": \"ks_ui\""));
    const qsizetype marker = tight < 0 ? loose : (loose < 0 ? tight : qMin(tight, loose));
    if (auto m = objectAt(s, marker, kUiType))
        return *m;
    if (auto m = markerInside(s))
        return *m;
    if (auto m = fencedYaml(s))
        return *m;
    if (auto m = leakedToolCall(s))
        return *m;
    return {};
}

ReplyRecordMatch extractPlanProposal(const QString& text) {
    const QString s = searchPart(text);
    if (auto m = wholeText(s, kPlanType))
        return *m;
    if (auto m = fenced(s, kPlanType))
        return *m;
    if (auto m = objectAt(s, s.indexOf(QStringLiteral("{\"__type\":\"plan_execution_proposal\"")), kPlanType))
        return *m;
    return {};
}

std::optional<std::pair<Json, QString>> extractWebSearch(const QString& content) {
    const QString type = QStringLiteral("web_search");
    if (content.contains(kSeparatorMarker)) {
        const QStringList parts = content.split(kSeparatorMarker);
        if (parts.size() == 2) {
            if (auto record = firstOfRecords(parts[0].trimmed(), type))
                return std::make_pair(std::move(*record), parts[1].trimmed());
        }
    }
    qsizetype start = 0;
    while (start < content.size() && content[start].isSpace())
        ++start;
    if (start < content.size() && content[start] == QLatin1Char('{')) {
        const int end = findJsonEnd(content);
        if (end > 0) {
            if (auto record = decodeTyped(QStringView(content).left(end), type))
                return std::make_pair(std::move(*record), content.mid(end).trimmed());
        }
    }
    return std::nullopt;
}

ReplyBlock error(const QString& text) {
    ReplyBlock block;
    block.kind = ReplyBlock::Kind::Error;
    block.text = text;
    block.errorKind = text.startsWith(kNoProviderPrefix) ? ReplyBlock::ErrorKind::NoProvider
                                                         : ReplyBlock::ErrorKind::Failure;
    return block;
}

QList<ReplyBlock> fromMessage(const Message& message) {
    if (message.messageType == QLatin1String("error"))
        return {error(message.content)};
    if (message.layout)
        return message.layout->blocksWith(message.layout->textIn(message.content).trimmed());
    return parse(message.content);
}

QList<ReplyBlock> parse(const QString& content) {
    auto markdown = [](const QString& text, int gap, bool glossary) {
        ReplyBlock block;
        block.text = text;
        block.gapBefore = gap;
        block.glossary = glossary;
        return block;
    };
    auto around = [&](ReplyRecordMatch match, ReplyBlock::Kind kind) {
        QList<ReplyBlock> blocks;
        if (!match.before.isEmpty())
            blocks.append(markdown(match.before, 0, false));
        ReplyBlock record;
        record.kind = kind;
        record.record = std::move(*match.record);
        record.gapBefore = blocks.isEmpty() ? 0 : 10;
        blocks.append(std::move(record));
        if (!match.after.isEmpty())
            blocks.append(markdown(match.after, 10, false));
        return blocks;
    };
    if (ReplyRecordMatch ui = extractKsUi(content); ui.record)
        return around(std::move(ui), ReplyBlock::Kind::UiBlock);
    if (ReplyRecordMatch plan = extractPlanProposal(content); plan.record)
        return around(std::move(plan), ReplyBlock::Kind::PlanProposal);
    if (auto search = extractWebSearch(content)) {
        ReplyBlock card;
        card.kind = ReplyBlock::Kind::WebSearch;
        card.record = std::move(search->first);
        QList<ReplyBlock> blocks{card};
        if (!search->second.isEmpty())
            blocks.append(markdown(search->second, 12, false));
        return blocks;
    }
    return {markdown(content, 0, true)};
}

} // namespace ReplyBlocks

} // namespace ks::inline models
