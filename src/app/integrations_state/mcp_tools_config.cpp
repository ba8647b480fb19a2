/*
 * Turns a pasted MCP server configuration into a request that saves it as an integration.
 * parseInputs() lists the inputs the text declares, so that values can be collected for them;
 * prepare() then checks name, text and values and returns either a request or the first error it
 * meets. Where there are inputs, it calls fill() to put the values in place of their placeholders.
 * The inputs given to prepare() must come from the same text, because placeholders are judged
 * declared or not by that list.
 */
#include "integrations_state/mcp_tools_config.h"

#include "shared/errors.h"

#include <QRegularExpression>

namespace ks::inline integrations {

namespace McpToolsConfig {

namespace {

// Matches ${input:id} and ${input.id} and captures what stands before the closing brace, so
// ${input:api_key} gives api_key. The static keeps one compiled pattern for later calls.
const QRegularExpression& placeholderPattern() {
    static const QRegularExpression pattern(QStringLiteral("\\$\\{input[:.]([^}]*)\\}"));
    return pattern;
}

// One pass over a string: every placeholder of a declared input becomes its value; values are
// not scanned again, so a value that looks like a placeholder stays as typed.
QString fillString(const QString& text, const QMap<QString, QString>& values) {
    // With t set to abc, "Bearer ${input:t}!" is built in steps: the 7 characters before the
    // match, then abc, then the rest from position 17, giving "Bearer abc!".
    QString out;
    qsizetype last = 0;
    auto it = placeholderPattern().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const auto found = values.constFind(m.captured(1));
        // The position last does not move here, so an undeclared placeholder is copied unchanged
        // with the text around it.
        if (found == values.cend())
            continue;
        out += text.mid(last, m.capturedStart() - last);
        out += *found;
        last = m.capturedEnd();
    }
    out += text.mid(last);
    return out;
}

// Changes strings in place at every depth. Object keys, numbers, booleans and nulls stay as they
// are.
void fillValues(Json& value, const QMap<QString, QString>& values) {
    if (value.is_string()) {
        value = json::toStd(fillString(json::toQString(value.get_ref<const std::string&>()), values));
    } else if (value.is_object() || value.is_array()) {
        for (Json& child : value)
            fillValues(child, values);
    }
}

// The text with every placeholder of a declared input taken out: whatever "${input" is left
// names an input nobody declared.
bool hasUnresolved(const QString& text, const QSet<QString>& declared) {
    QString rest;
    qsizetype last = 0;
    auto it = placeholderPattern().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (!declared.contains(m.captured(1)))
            continue;
        rest += text.mid(last, m.capturedStart() - last);
        last = m.capturedEnd();
    }
    rest += text.mid(last);
    // Looking for the bare opening also catches a placeholder without a closing brace, which the
    // pattern cannot match. With only a declared, "${input:a} ${input:b}" leaves " ${input:b}" and
    // counts as unresolved.
    return rest.contains(QLatin1String("${input"));
}

// A key of another type counts as missing, so "servers":[] does not satisfy prepare().
bool isObjectAt(const Json& obj, const char* key) {
    auto it = obj.find(key);
    return it != obj.end() && it->is_object();
}

} // namespace

// Each run of characters outside a-z and 0-9 becomes one hyphen: " My Server #2! " turns into
// "-my-server-2-" and, trimmed, "my-server-2". A name with no such letter or digit gives an empty
// slug, which prepare() refuses.
QString slugify(const QString& name) {
    static const QRegularExpression others(QStringLiteral("[^a-z0-9]+"));
    QString slug = name.toLower();
    slug.replace(others, QStringLiteral("-"));
    while (slug.startsWith(QLatin1Char('-')))
        slug.remove(0, 1);
    while (slug.endsWith(QLatin1Char('-')))
        slug.chop(1);
    return slug;
}

// Text that does not parse or has no "inputs" array gives an empty list instead of an error, so
// unfinished text can be passed in; prepare() reports the errors.
std::vector<McpInput> parseInputs(const QString& text) {
    std::vector<McpInput> out;
    Json doc;
    try {
        doc = json::parse(text.toUtf8());
    } catch (const std::exception&) {
        return out;
    }
    if (!doc.is_object())
        return out;
    auto inputs = doc.find("inputs");
    if (inputs == doc.end() || !inputs->is_array())
        return out;
    for (const Json& element : *inputs) {
        if (!element.is_object())
            continue;
        auto id = element.find("id");
        // Without an id no placeholder could refer to the input, so the entry is skipped. An id
        // that is not a string is taken in its text form.
        if (id == element.end() || id->is_null())
            continue;
        McpInput input;
        input.id = json::textForm(*id);
        auto description = element.find("description");
        input.description =
            description == element.end() || description->is_null() ? input.id : json::textForm(*description);
        auto password = element.find("password");
        // The type is tested first because get<bool>() throws on other types; "password":"true",
        // being text, therefore reads as false.
        input.password = password != element.end() && password->is_boolean() && password->get<bool>();
        out.push_back(std::move(input));
    }
    return out;
}

// An input without a value is filled with an empty string, which prepare() prevents by checking
// the values beforehand. The configuration must be an object, since erasing by key throws on other
// types.
Json fill(const Json& config, const std::vector<McpInput>& inputs, const QMap<QString, QString>& values) {
    QMap<QString, QString> declared;
    for (const McpInput& input : inputs)
        declared.insert(input.id, values.value(input.id));
    Json out = config;
    // Erased before the filling, so the declarations are neither filled nor sent along.
    out.erase("inputs");
    fillValues(out, declared);
    return out;
}

Prepared prepare(const QString& nameField, const QString& configField, const std::vector<McpInput>& inputs,
                 const QMap<QString, QString>& values, const QSet<QString>& existingProviderKeys,
                 const QString& projectId) {
    Prepared result;
    auto failWith = [&result](const QString& message) {
        result.error = message;
        return result;
    };
    const QString name = nameField.trimmed();
    const QString text = configField.trimmed();
    if (name.isEmpty())
        return failWith(QStringLiteral("Enter a name for this MCP server."));
    const QString slug = slugify(name);
    if (slug.isEmpty())
        return failWith(QStringLiteral("Name must contain at least one letter or digit."));
    // Compared by slug, not by the typed name: "My Server" is refused when my-server is already
    // there.
    if (existingProviderKeys.contains(slug))
        return failWith(QStringLiteral("An integration named \"%1\" (%2) already exists on this project.")
                            .arg(name, slug));
    if (text.isEmpty())
        return failWith(QStringLiteral("Paste the MCP server config JSON."));
    Json doc;
    try {
        doc = json::parse(text.toUtf8());
    } catch (const FormatException& e) {
        // Where the parser stopped helps the user mend what they pasted; its own tag does not.
        static const QRegularExpression tag(QStringLiteral("^\\[json\\.exception\\.[a-z_]+\\.\\d+\\]\\s*"));
        // A message starting with "[json.exception.parse_error.101] " loses that part. remove()
        // edits in place, hence the temporary copy of the message.
        return failWith(QStringLiteral("Invalid JSON: ") + QString(e.message).remove(tag));
    }
    if (!doc.is_object() || (!isObjectAt(doc, "mcpServers") && !isObjectAt(doc, "servers")))
        return failWith(QStringLiteral(
            "JSON must have an \"mcpServers\" or \"servers\" object, e.g. {\"servers\":{…}}."));
    for (const McpInput& input : inputs) {
        // Trimming serves only this test for blanks; fill() later uses the value with its spaces
        // as typed.
        if (values.value(input.id).trimmed().isEmpty())
            return failWith(QStringLiteral("Enter a value for \"%1\".").arg(input.description));
    }
    QSet<QString> declared;
    for (const McpInput& input : inputs)
        declared.insert(input.id);
    // The pasted text is searched, not the parsed document, so an undeclared placeholder in an
    // object key or inside "inputs" is refused too.
    if (hasUnresolved(text, declared))
        return failWith(
            QStringLiteral("The config still has an unresolved ${input:…} placeholder — declare it "
                           "in \"inputs\" so it can be filled."));
    // Without inputs the configuration travels exactly as pasted.
    const QString stored = inputs.empty() ? text : QString::fromUtf8(json::dump(fill(doc, inputs, values)));
    SaveIntegrationRequest request;
    request.provider = slug;
    request.displayName = name;
    request.projectId = projectId;
    request.kind = QStringLiteral("mcp");
    request.credentials = Json::object();
    // The whole configuration is stored as one JSON string, not as a nested object, and under this
    // key even when the pasted text used "servers". The request's config stays empty, so toJson()
    // leaves it out.
    request.credentials["mcpServers"] = json::toStd(stored);
    result.request = std::move(request);
    return result;
}

} // namespace McpToolsConfig

} // namespace ks::inline integrations
