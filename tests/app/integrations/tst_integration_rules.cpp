/*
 * Checks, without a server, how a pasted MCP server configuration becomes a save request and how a
 * provider gets its badge colours. The configuration tests go through prepared(), which reads the
 * declared inputs from the text and hands them to McpToolsConfig::prepare with the typed values;
 * the result carries an error text or a request whose mcpServers credential holds the final
 * configuration as text. The brand tests look up a provider's glyph and colour, then build
 * ProviderBrandIcon to see which of glyph or letters, and which ink, follows from them.
 */
#include "integrations/provider_brand.h"
#include "integrations_state/mcp_tools_config.h"

#include <QTest>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {

// The inputs are parsed from the same text that is prepared, so a row cannot pair a config with
// foreign inputs. The defaults give the slug "my-tools" and no existing integrations.
McpToolsConfig::Prepared prepared(const QString& config, const QMap<QString, QString>& values,
                                  const QSet<QString>& existing = {},
                                  const QString& name = QStringLiteral("My Tools")) {
    return McpToolsConfig::prepare(name, config, McpToolsConfig::parseInputs(config), values, existing,
                                   QStringLiteral("p1"));
}

// The credential is a JSON string holding a whole configuration, not a nested object. The get
// throws if the entry is missing or no string, so call this only after checking that there is no
// error.
QString storedText(const McpToolsConfig::Prepared& p) {
    return json::toQString(p.request.credentials["mcpServers"].get<std::string>());
}

// Names the same input in both accepted spellings, ${input:pat} and ${input.pat}: once after other
// text and once as the whole value.
const char* kWithPat =
    "{\"inputs\":[{\"id\":\"pat\",\"description\":\"GitHub token\",\"password\":true}],"
    "\"servers\":{\"github\":{\"type\":\"http\",\"url\":\"https://tools.example/mcp\","
    "\"headers\":{\"Authorization\":\"Bearer ${input:pat}\",\"X-Alt\":\"${input.pat}\"}}}}";

} // namespace

class TstIntegrationRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void slug_data();
    void slug();
    void inputsDeclared_data();
    void inputsDeclared();
    void placeholderFill_data();
    void placeholderFill();
    void pastedConfigChecks_data();
    void pastedConfigChecks();
    void withoutInputsTheTextTravelsAsPasted();
    void brandLookup_data();
    void brandLookup();
    void badgeColours_data();
    void badgeColours();
    void hashedColourIsFixedPerKey();
};

void TstIntegrationRules::slug_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("slug");
    QTest::newRow("spaces and bang") << "My Server!"
                                     << "my-server";
    // Blanks at the ends leave no dash at either end.
    QTest::newRow("padded") << "  GitHub Tools  "
                            << "github-tools";
    // Without a letter or digit the slug is empty; pastedConfigChecks shows that prepare refuses
    // such a name.
    QTest::newRow("punctuation only") << "!!!"
                                      << "";
    QTest::newRow("runs collapse") << "a -- b__c"
                                   << "a-b-c";
    // Accented letters act as separators and are not reduced to their base letter. After "Caf",
    // the run "é Ü" becomes one dash, then "n", a dash for "ï", "code", a dash and "2".
    QTest::newRow("non-latin letters") << "Café Ünïcode 2"
                                       << "caf-n-code-2";
    QTest::newRow("digits") << "42"
                            << "42";
}

void TstIntegrationRules::slug() {
    QFETCH(QString, name);
    QTEST(McpToolsConfig::slugify(name), "slug");
}

void TstIntegrationRules::inputsDeclared_data() {
    QTest::addColumn<QString>("config");
    QTest::addColumn<QString>("inputs");
    // Unreadable text gives an empty list and no error, as do missing inputs and inputs that are
    // no list. Reporting broken JSON is left to prepare.
    QTest::newRow("not json") << "{oops"
                              << "";
    QTest::newRow("no inputs") << "{\"servers\":{}}"
                               << "";
    QTest::newRow("inputs object") << "{\"inputs\":{}}"
                                   << "";
    // The number, the object without an id and the null id are dropped. "a" uses its id as
    // description, the id 7 becomes text, and a password given as the text "true" does not count
    // as true.
    QTest::newRow("mixed elements")
        << "{\"inputs\":[1,{\"description\":\"x\"},{\"id\":null},{\"id\":\"a\"},"
           "{\"id\":7,\"description\":\"Seven\",\"password\":true},{\"id\":\"b\",\"password\":\"true\"}]}"
        << "a:a:0,7:Seven:1,b:b:0";
}

void TstIntegrationRules::inputsDeclared() {
    QFETCH(QString, config);
    QStringList got;
    for (const McpInput& i : McpToolsConfig::parseInputs(config))
        got << QStringLiteral("%1:%2:%3").arg(i.id, i.description).arg(int(i.password));
    QTEST(got.join(QLatin1Char(',')), "inputs");
}

// Values land inside their strings whatever they hold: the stored configuration parses, keeps
// its keys and gives back exactly the value typed.
void TstIntegrationRules::placeholderFill_data() {
    QTest::addColumn<QString>("value");
    QTest::newRow("plain") << "ghp_abc123";
    // Pasted in raw, this value would close the string and add a second url key. The url and the
    // key counts checked below would then differ.
    QTest::newRow("quote adds no key") << "x\",\"url\":\"https://evil.example";
    QTest::newRow("backslashes") << "C:\\path\\to\\\"file\\\"";
    QTest::newRow("unicode") << "tök€n😀";
    // A typed value that looks like a placeholder must be neither filled again nor reported as
    // unresolved.
    QTest::newRow("looks like a placeholder") << "${input:other}";
    QTest::newRow("braces and newline") << "}\n{";
}

void TstIntegrationRules::placeholderFill() {
    QFETCH(QString, value);
    const auto p = prepared(QString::fromUtf8(kWithPat), {{QStringLiteral("pat"), value}});
    QVERIFY2(!p.error, qPrintable(p.error.value_or(QString())));
    QCOMPARE(p.request.provider, QStringLiteral("my-tools"));
    QCOMPARE(p.request.kind, std::optional<QString>(QStringLiteral("mcp")));
    const Json stored = json::parseObject(storedText(p).toUtf8());
    // The inputs section only describes what to ask for, so it is removed before the text is
    // stored.
    QVERIFY(!stored.contains("inputs"));
    const Json& github = stored["servers"]["github"];
    // Exactly type, url and headers: a value that broke out of its string would change this
    // number.
    QCOMPARE(github.size(), size_t(3));
    QCOMPARE(github["url"], "https://tools.example/mcp");
    QCOMPARE(json::toQString(github["headers"]["Authorization"].get<std::string>()),
             QStringLiteral("Bearer ") + value);
    QCOMPARE(json::toQString(github["headers"]["X-Alt"].get<std::string>()), value);
    QCOMPARE(github["headers"].size(), size_t(2));
}

void TstIntegrationRules::pastedConfigChecks_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("config");
    QTest::addColumn<QString>("pat");
    QTest::addColumn<QString>("error");
    QTest::newRow("no name") << "   " << kWithPat << "x"
                             << "Enter a name for this MCP server.";
    QTest::newRow("no letters") << "!!!" << kWithPat << "x"
                                << "Name must contain at least one letter or digit.";
    // The slug is compared and not the name: "GitHub" becomes "github", which the test passes as
    // existing.
    QTest::newRow("taken slug") << "GitHub" << kWithPat << "x"
                                << "An integration named \"GitHub\" (github) already exists on this project.";
    QTest::newRow("no config") << "Tools"
                               << "  "
                               << "x"
                               << "Paste the MCP server config JSON.";
    // Ends where the JSON parser's own wording starts; the test compares only the beginning of the
    // message, so that wording may vary.
    QTest::newRow("not json") << "Tools"
                              << "{"
                              << "x"
                              << "Invalid JSON: parse error at line 1, column 2: ";
    QTest::newRow("no servers")
        << "Tools"
        << "{\"servers\":[]}"
        << "x"
        << "JSON must have an \"mcpServers\" or \"servers\" object, e.g. {\"servers\":{…}}.";
    // Valid JSON that is no object gets the same message as an object without usable servers.
    QTest::newRow("array")
        << "Tools"
        << "[]"
        << "x"
        << "JSON must have an \"mcpServers\" or \"servers\" object, e.g. {\"servers\":{…}}.";
    // A value of blanks counts as not entered. The message names the input by its description, not
    // by its id "pat".
    QTest::newRow("blank input") << "Tools" << kWithPat << "  "
                                 << "Enter a value for \"GitHub token\".";
    // No input is declared, so the empty pat value is not asked for; what fails is the placeholder
    // left in the header.
    QTest::newRow("undeclared placeholder")
        << "Tools"
        << "{\"mcpServers\":{\"a\":{\"url\":\"https://x\",\"headers\":{\"k\":\"${input:nope}\"}}}}"
        << ""
        << "The config still has an unresolved ${input:…} placeholder — declare it in \"inputs\" so it can "
           "be "
           "filled.";
    // An empty error marks the row that must pass: "Tools" gives a slug that does not collide with
    // "github".
    QTest::newRow("ok") << "Tools" << kWithPat << "v"
                        << "";
}

void TstIntegrationRules::pastedConfigChecks() {
    QFETCH(QString, name);
    QFETCH(QString, config);
    QFETCH(QString, pat);
    QFETCH(QString, error);
    const auto p = prepared(config, {{QStringLiteral("pat"), pat}}, {QStringLiteral("github")}, name);
    if (error.isEmpty()) {
        QVERIFY(!p.error);
        return;
    }
    QVERIFY(p.error);
    QVERIFY2(p.error->startsWith(error), qPrintable(*p.error));
}

void TstIntegrationRules::withoutInputsTheTextTravelsAsPasted() {
    const QString pasted = QStringLiteral("{ \"mcpServers\" : {\n  \"x\": {\"url\": \"https://a/b\"} } }");
    // Whitespace around the text is trimmed, while the spacing and line break inside it survive.
    // With no inputs to fill, the text must not be rebuilt from parsed JSON.
    const auto p = prepared(QStringLiteral("  \n") + pasted + QStringLiteral("\n"), {});
    QVERIFY(!p.error);
    QCOMPARE(storedText(p), pasted);
    // The expected credential is the pasted text dumped as a JSON string. mid(1) drops its opening
    // quote, which the literal before it already supplies; the closing quote comes from the dump.
    QCOMPARE(json::dump(p.request.toJson()),
             QByteArray("{\"provider\":\"my-tools\",\"displayName\":\"My "
                        "Tools\",\"scope\":\"project\",\"projectId\":\"p1\","
                        "\"kind\":\"mcp\",\"credentials\":{\"mcpServers\":\"") +
                 json::dump(Json(json::toStd(pasted))).mid(1) + QByteArray("}}"));
}

void TstIntegrationRules::brandLookup_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("glyph");
    QTest::addColumn<QString>("colour");
    QTest::newRow("github") << "github" << true << "#181717";
    QTest::newRow("GitHub") << "GitHub" << true << "#181717";
    // The lookup ignores case but does not trim, so a leading blank makes the key unknown.
    QTest::newRow("leading blank") << " github" << false << "";
    // A brand can have a colour without a glyph; its badge then shows letters, as the slack row of
    // badgeColours expects.
    QTest::newRow("slack") << "slack" << false << "#611f69";
    QTest::newRow("k8s") << "K8S" << true << "#326ce5";
    QTest::newRow("teams") << "microsoftteams" << false << "#6264a7";
    QTest::newRow("unknown") << "postgres" << false << "";
}

void TstIntegrationRules::brandLookup() {
    QFETCH(QString, key);
    const ProviderBrand brand = providerBrand(key);
    QTEST(brand.glyph.has_value(), "glyph");
    QTEST(brand.color ? brand.color->name() : QString(), "colour");
}

// What a badge shows and in which colours, in both themes.
void TstIntegrationRules::badgeColours_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("lettered");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("ink");
    QTest::newRow("notion dark: white") << "notion"
                                        << "Notion" << true << false << ""
                                        << "#ffffff";
    QTest::newRow("github dark: white") << "github"
                                        << "GitHub" << true << false << ""
                                        << "#ffffff";
    QTest::newRow("confluence dark: white") << "confluence"
                                            << "Confluence" << true << false << ""
                                            << "#ffffff";
    // Keeps its own blue on dark where the three rows above turn white. The luminance check at the
    // end of the test uses the same blue.
    QTest::newRow("jira dark: own colour") << "jira"
                                           << "Jira" << true << false << ""
                                           << "#0052cc";
    QTest::newRow("github light: own colour") << "github"
                                              << "GitHub" << false << false << ""
                                              << "#181717";
    QTest::newRow("slack: letters on brand") << "slack"
                                             << "Slack" << false << true << "SL"
                                             << "#ffffff";
    QTest::newRow("one letter") << "x"
                                << "x" << true << true << "X"
                                << "#ffffff";
    // The letters come from the label, or from the key when the label is empty: "pg" gives "PG".
    // With both empty the badge has no text but is still a lettered one.
    QTest::newRow("empty label uses key") << "pg"
                                          << "" << true << true << "PG"
                                          << "#ffffff";
    QTest::newRow("all empty") << ""
                               << "" << false << true << ""
                               << "#ffffff";
}

void TstIntegrationRules::badgeColours() {
    QFETCH(QString, key);
    QFETCH(QString, label);
    QFETCH(bool, dark);
    QFETCH(bool, lettered);
    QFETCH(QString, text);
    QFETCH(QString, ink);
    ProviderBrandIcon icon(key, label, 32, dark);
    QCOMPARE(icon.isLettered(), lettered);
    if (lettered) {
        QCOMPARE(icon.shownText(), text);
        if (key == QLatin1String("slack"))
            QCOMPARE(icon.fillColor().name(), QStringLiteral("#611f69"));
    } else {
        // Behind a glyph the fill is only a tint, a little stronger on dark. The tolerance absorbs
        // the rounding of alpha inside QColor.
        QVERIFY(qAbs(icon.fillColor().alphaF() - (dark ? 0.18f : 0.12f)) < 0.001f);
    }
    QCOMPARE(icon.textColor().name(), ink);
    // A very light brand colour in the light theme turns near-black; no colour follows the theme.
    QVERIFY(qAbs(providerBrandColors::legibleGlyphColor(QColor(0xFAFAFA), false).alphaF() - 0.87f) < 0.001f);
    // Without a brand colour the dark theme falls back to plain white.
    QCOMPARE(providerBrandColors::legibleGlyphColor(std::nullopt, true), QColor(Qt::white));
    QVERIFY(providerBrandColors::relativeLuminance(QColor(0x0052CC)) > 0.08);
}

void TstIntegrationRules::hashedColourIsFixedPerKey() {
    using providerBrandColors::hashedColor;
    const QColor light = hashedColor(QStringLiteral("postgres"), false);
    const QColor dark = hashedColor(QStringLiteral("postgres"), true);
    // Fixed values: the hash (FNV-1a over UTF-8) is the same in every run.
    QCOMPARE(light, QColor::fromHslF(70.0f / 360.0f, 0.5f, 0.55f).toRgb());
    // The key is hashed as written, so a capital P moves the hue from 70 to 342 degrees. This
    // differs from providerBrand, which ignores case.
    QCOMPARE(hashedColor(QStringLiteral("Postgres"), false),
             QColor::fromHslF(342.0f / 360.0f, 0.5f, 0.55f).toRgb());
    // The theme changes only the lightness, 0.55 against 0.35, so a provider keeps its hue in
    // both. The tolerances allow for rounding in the conversion to RGB.
    QCOMPARE(light.hslHue(), dark.hslHue());
    QVERIFY(qAbs(light.lightnessF() - 0.55f) < 0.01f);
    QVERIFY(qAbs(dark.lightnessF() - 0.35f) < 0.01f);
    QVERIFY(hashedColor(QStringLiteral("Postgres"), false) != light);
    QCOMPARE(light.alpha(), 255);
}

KS_TEST_MAIN(TstIntegrationRules)
} // namespace KS_TEST_UNIT

#include "tst_integration_rules.moc"
