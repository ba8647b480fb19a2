/*
 * Checks how an MCP server entry is read from JSON, written back, copied and printed. The
 * table-driven cases pass JSON text through fromJson and toJson, where defaults are filled in and
 * contradictory fields settled, or expect a FormatException when a field has the wrong type. The
 * copy case chains two copyWith calls, so the second works on the result of the first.
 */
#include "settings_state/mcp_server_entry.h"
#include "shared/errors.h"

#include <QTest>

namespace KS_TEST_UNIT {

using namespace ks;

class TstMcpServerEntry : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsAndWrites_data();
    void readsAndWrites();
    void wrongTypesFail_data();
    void wrongTypesFail();
    void copyKeepsWhatIsNotGiven();
};

// Qt Test runs this before readsAndWrites, then calls that once per row. Column names and types
// must match its QFETCH lines.
void TstMcpServerEntry::readsAndWrites_data() {
    QTest::addColumn<QByteArray>("in");
    QTest::addColumn<QByteArray>("out");
    // The input says "ide" but isBuiltIn is true, so "builtIn" is written. The missing enabled
    // becomes true.
    QTest::newRow("built-in flag wins over the type")
        << QByteArray("{\"id\":\"b\",\"name\":\"File "
                      "System\",\"url\":\"\",\"isBuiltIn\":true,\"serverType\":\"ide\"}")
        << QByteArray(
               "{\"id\":\"b\",\"name\":\"File "
               "System\",\"url\":\"\",\"enabled\":true,\"isBuiltIn\":true,\"serverType\":\"builtIn\"}");
    QTest::newRow("defaults: id from name, custom, enabled")
        << QByteArray("{\"name\":\"Docs\",\"serverType\":\"Custom\"}")
        << QByteArray("{\"id\":\"Docs\",\"name\":\"Docs\",\"url\":\"\",\"enabled\":true,\"isBuiltIn\":false,"
                      "\"serverType\":\"custom\"}");
    // A desktop entry with no capability list gets "read", which is why it can stay enabled.
    QTest::newRow("desktop without capabilities gets read")
        << QByteArray("{\"id\":\"d\",\"name\":\"Desk\",\"serverType\":\"desktop\"}")
        << QByteArray("{\"id\":\"d\",\"name\":\"Desk\",\"url\":\"\",\"enabled\":true,\"isBuiltIn\":false,"
                      "\"serverType\":\"desktop\",\"enabledCapabilities\":[\"read\"]}");
    // A list that is present gets no default: "nope" and 3 are dropped, leaving [], and this turns
    // the requested enabled=true into false. The empty list is still written for a desktop entry,
    // while custom entries without capabilities omit the key.
    QTest::newRow("desktop enabled only with a capability")
        << QByteArray("{\"id\":\"d\",\"name\":\"Desk\",\"serverType\":\"desktop\",\"enabled\":true,"
                      "\"enabledCapabilities\":[\"nope\",3]}")
        << QByteArray("{\"id\":\"d\",\"name\":\"Desk\",\"url\":\"\",\"enabled\":false,\"isBuiltIn\":false,"
                      "\"serverType\":\"desktop\",\"enabledCapabilities\":[]}");
    // The second "exec" is dropped and the first keeps its place, so the order is that of first
    // appearance, not alphabetical.
    QTest::newRow("capabilities once, in order; voice kept")
        << QByteArray("{\"id\":\"x\",\"name\":\"X\",\"url\":\"u\",\"enabled\":false,\"enabledCapabilities\":["
                      "\"exec\",\"read\",\"exec\"],\"voice\":{\"v\":1}}")
        << QByteArray(
               "{\"id\":\"x\",\"name\":\"X\",\"url\":\"u\",\"enabled\":false,\"isBuiltIn\":false,"
               "\"serverType\":\"custom\",\"enabledCapabilities\":[\"exec\",\"read\"],\"voice\":{\"v\":1}}");
    // An unusable serverType falls back to custom instead of throwing, unlike a number for name or
    // id.
    QTest::newRow("a custom entry keeps its capabilities; a numeric type reads as custom")
        << QByteArray("{\"id\":\"x\",\"name\":\"X\",\"serverType\":7,\"enabledCapabilities\":[\"exec\"]}")
        << QByteArray("{\"id\":\"x\",\"name\":\"X\",\"url\":\"\",\"enabled\":true,\"isBuiltIn\":false,"
                      "\"serverType\":\"custom\",\"enabledCapabilities\":[\"exec\"]}");
    QTest::newRow("empty voice dropped")
        << QByteArray("{\"id\":\"x\",\"name\":\"X\",\"voice\":{}}")
        << QByteArray("{\"id\":\"x\",\"name\":\"X\",\"url\":\"\",\"enabled\":true,\"isBuiltIn\":false,"
                      "\"serverType\":\"custom\"}");
}

void TstMcpServerEntry::readsAndWrites() {
    QFETCH(QByteArray, in);
    QFETCH(QByteArray, out);
    const McpServerEntry e = McpServerEntry::fromJson(json::parse(in));
    // The comparison is on bytes, so key order and the absence of optional keys count as well as
    // the values.
    QCOMPARE(json::dump(e.toJson()), out);
    // Routing status has no key in the written JSON; an entry just read starts as unregistered.
    QCOMPARE(e.routingStatus, McpServerRoutingStatus::unregistered);
}

void TstMcpServerEntry::wrongTypesFail_data() {
    QTest::addColumn<QByteArray>("in");
    QTest::newRow("name missing") << QByteArray("{\"id\":\"a\"}");
    QTest::newRow("name a number") << QByteArray("{\"name\":1}");
    QTest::newRow("enabled a text") << QByteArray("{\"name\":\"a\",\"enabled\":\"yes\"}");
    QTest::newRow("built-in a number") << QByteArray("{\"name\":\"a\",\"isBuiltIn\":1}");
    QTest::newRow("url a list") << QByteArray("{\"name\":\"a\",\"url\":[]}");
    QTest::newRow("id a number") << QByteArray("{\"name\":\"a\",\"id\":2}");
}

void TstMcpServerEntry::wrongTypesFail() {
    QFETCH(QByteArray, in);
    // Parsing happens inside the checked expression, so rows should be well-formed JSON for the
    // exception to come from fromJson.
    QVERIFY_THROWS_EXCEPTION(FormatException, McpServerEntry::fromJson(json::parse(in)));
}

void TstMcpServerEntry::copyKeepsWhatIsNotGiven() {
    McpServerEntry e = McpServerEntry::fromJson(
        json::parse("{\"name\":\"D\",\"serverType\":\"desktop\",\"voice\":{\"a\":1}}"));
    McpServerEntry::Changes routed;
    routed.routingStatus = McpServerRoutingStatus::lowConfidence;
    routed.lowConfidenceReason = QStringLiteral("unsure");
    e = e.copyWith(routed);
    // Only the status and clearVoice are set here. An unset field means "keep", so removing the
    // voice needs its own flag.
    McpServerEntry::Changes failed;
    failed.routingStatus = McpServerRoutingStatus::failed;
    failed.clearVoice = true;
    e = e.copyWith(failed);
    QCOMPARE(e.routingStatus, McpServerRoutingStatus::failed);
    // The reason from the first copy survives the change to failed, because copyWith does not tie
    // it to the status.
    QCOMPARE(e.lowConfidenceReason, std::optional<QString>("unsure"));
    QVERIFY(!e.voice);
    QCOMPARE(e.toString(),
             QStringLiteral("McpServerEntry(id=D, name=D, url=, enabled=true, type=McpServerType.desktop, "
                            "caps={DesktopCapability.read}, routing=McpServerRoutingStatus.failed)"));
}

KS_TEST_MAIN(TstMcpServerEntry)
} // namespace KS_TEST_UNIT

#include "tst_mcp_server_entry.moc"
