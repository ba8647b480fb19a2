/*
 * Feeds JSON-RPC messages to McpReply::read and checks what each one says to the call with id kId:
 * a result object, an error text or nothing. The table test turns a reply into one line of text,
 * so that its kind and content are compared together. Two further tests cover an object with
 * 20,000 keys and a reading cancelled beforehand.
 */
#include "services/mcp_reply.h"
#include "shared/json.h"

#include <QtTest>
#include <atomic>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {
// Too large for 32 bits, so a shortened id would not match, yet small enough for a double to hold
// exactly.
constexpr qint64 kId = 1'700'000'000'123;

// Puts depth lists around the inner text: nested(3, "1") is [[[1]]]. With empty text the innermost
// list is empty.
QByteArray nested(int depth, const QByteArray& inside) {
    return QByteArray(depth, '[') + inside + QByteArray(depth, ']');
}
} // namespace

class TstMcpReply : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // What a message's data says to a call, as its decoded value would say it: the last of a
    // member named twice counts, and nothing outside the answering member matters.
    void read_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("expected"); // "none", "result <JSON>" or "error <text>"

        const QByteArray id = QByteArray::number(kId);
        // Differs from kId by one, so a comparison that loses the last digit would take a foreign
        // answer for ours.
        const QByteArray other = QByteArray::number(kId + 1);
        QTest::newRow("result") << "{\"jsonrpc\":\"2.0\",\"id\":" + id + ",\"result\":{\"ok\":1}}"
                                << "result {\"ok\":1}";
        // Members may come in any order, so a result read before the id has to be held until the
        // id is known.
        QTest::newRow("id after the result") << "{\"result\":{\"ok\":1},\"id\":" + id + "}"
                                             << "result {\"ok\":1}";
        // The id is compared as a number, so a fraction of zero still matches, while the same
        // digits as text do not.
        QTest::newRow("id as a fraction") << "{\"id\":" + id + ".0,\"result\":{}}"
                                          << "result {}";
        QTest::newRow("id as text") << "{\"id\":\"" + id + "\",\"result\":{}}"
                                    << "none";
        QTest::newRow("another id") << "{\"id\":" + other + ",\"result\":{}}"
                                    << "none";
        // Wrapped because a bare literal would enter the row as a QString, which is what the
        // expected column uses.
        QTest::newRow("no id") << QByteArray("{\"result\":{}}") << "none";
        QTest::newRow("id inside the result only") << "{\"result\":{\"id\":" + id + "}}"
                                                   << "none";
        QTest::newRow("id named twice, ours last")
            << "{\"id\":" + other + ",\"result\":{\"ok\":2},\"id\":" + id + "}"
            << "result {\"ok\":2}";
        QTest::newRow("id named twice, ours first")
            << "{\"id\":" + id + ",\"result\":{\"ok\":2},\"id\":" + other + "}"
            << "none";
        // A null result is not taken as an answer and gives none, while a message without the
        // member gives an error (see "neither result nor error").
        QTest::newRow("result null") << "{\"id\":" + id + ",\"result\":null}"
                                     << "none";
        QTest::newRow("result a list") << "{\"id\":" + id + ",\"result\":[{\"ok\":1}]}"
                                       << "none";
        QTest::newRow("result a text") << "{\"id\":" + id + ",\"result\":\"ok\"}"
                                       << "none";
        QTest::newRow("result named twice, the object last")
            << "{\"id\":" + id + ",\"result\":[1,2],\"result\":{\"ok\":3}}"
            << "result {\"ok\":3}";
        QTest::newRow("result named twice, null last")
            << "{\"id\":" + id + ",\"result\":{\"ok\":3},\"result\":null}"
            << "none";
        // An object as result wins, even when the error comes first in the message.
        QTest::newRow("a result beside an error")
            << "{\"id\":" + id + ",\"error\":{\"message\":\"no\"},\"result\":{\"ok\":4}}"
            << "result {\"ok\":4}";
        // Inside the result, a key named twice stays where it first came, with its last value.
        QTest::newRow("keys named twice inside the result")
            << "{\"id\":" + id + ",\"result\":{\"a\":1,\"b\":{\"c\":1,\"c\":[2]},\"a\":{\"x\":3}}}"
            << "result {\"a\":{\"x\":3},\"b\":{\"c\":[2]}}";
        // The number u is 2^64 - 1, the largest unsigned 64-bit value, and must come out digit for
        // digit; as a double it would be rounded. The result inside pad belongs to another object
        // and is passed over.
        QTest::newRow("members around the result are not kept")
            << "{\"pad\":[1,{\"result\":{}}],\"id\":" + id + ",\"result\":{\"list\":[1,[2,{\"k\":null}]]," +
                   "\"t\":\"\\u00e9\\n\",\"f\":1.5,\"u\":18446744073709551615,\"b\":false}}"
            << "result {\"list\":[1,[2,{\"k\":null}]],\"t\":\"é\\n\",\"f\":1.5,\"u\":18446744073709551615,"
               "\"b\":false}";
        QTest::newRow("error with a message")
            << "{\"id\":" + id + ",\"error\":{\"code\":-1,\"message\":\"no such tool\",\"data\":[1,2]}}"
            << "error no such tool";
        // A message that is not text is given as its JSON, here the digits 42.
        QTest::newRow("error message a number") << "{\"id\":" + id + ",\"error\":{\"message\":42}}"
                                                << "error 42";
        QTest::newRow("error message an object")
            << "{\"id\":" + id + ",\"error\":{\"message\":{\"why\":\"x\"}}}"
            << "error {\"why\":\"x\"}";
        QTest::newRow("error message named twice")
            << "{\"id\":" + id + ",\"error\":{\"message\":\"a\",\"code\":1,\"message\":\"b\"}}"
            << "error b";
        QTest::newRow("error without a message") << "{\"id\":" + id + ",\"error\":{\"code\":-1}}"
                                                 << "error RPC error";
        QTest::newRow("error message null") << "{\"id\":" + id + ",\"error\":{\"message\":null}}"
                                            << "error RPC error";
        // A null error still answers the call, with the general text, whereas an error that is a
        // text gives none.
        QTest::newRow("error null") << "{\"id\":" + id + ",\"error\":null}"
                                    << "error RPC error";
        QTest::newRow("neither result nor error") << "{\"id\":" + id + "}"
                                                  << "error RPC error";
        QTest::newRow("error a text") << "{\"id\":" + id + ",\"error\":\"no\"}"
                                      << "none";
        QTest::newRow("error named twice, the text last")
            << "{\"id\":" + id + ",\"error\":{\"message\":\"a\"},\"error\":\"no\"}"
            << "none";
        QTest::newRow("error named twice, the object last")
            << "{\"id\":" + id + ",\"error\":\"no\",\"error\":{\"message\":\"b\"}}"
            << "error b";
        QTest::newRow("a list of messages") << "[{\"id\":" + id + ",\"result\":{}}]"
                                            << "none";
        QTest::newRow("a number") << id << "none";
        // The last brace is missing. The id and a whole result have been read by then, but a
        // message that does not end properly counts for nothing.
        QTest::newRow("broken") << "{\"id\":" + id + ",\"result\":{}"
                                << "none";
        QTest::newRow("text after the message") << "{\"id\":" + id + ",\"result\":{}} x"
                                                << "none";
        QTest::newRow("empty") << QByteArray() << "none";
        QTest::newRow("a byte-order mark first") << "\xEF\xBB\xBF{\"id\":" + id + ",\"result\":{}}"
                                                 << "result {}";
        // The message and the result are two levels, so kMaxDepth - 2 lists reach the limit
        // exactly.
        QTest::newRow("nested as deep as a value may be")
            << "{\"id\":" + id + ",\"result\":{\"n\":" + nested(json::kMaxDepth - 2, "1") + "}}"
            << QStringLiteral("result {\"n\":") + QString::fromLatin1(nested(json::kMaxDepth - 2, "1")) +
                   QStringLiteral("}");
        // The message's own level plus kMaxDepth lists is one too many. The limit holds for the
        // whole message, even for members that are not kept.
        QTest::newRow("nested deeper, outside the result")
            << "{\"id\":" + id + ",\"pad\":" + nested(json::kMaxDepth, "") + ",\"result\":{}}"
            << "none";
    }
    void read() {
        QFETCH(QByteArray, data);
        QFETCH(QString, expected);
        const McpReply reply = McpReply::read(data, kId);
        switch (reply.kind) {
        case McpReply::Kind::none:
            QCOMPARE(QStringLiteral("none"), expected);
            break;
        case McpReply::Kind::result:
            // Writing the result out again also checks the order of its keys, which a comparison
            // of values might not show.
            QCOMPARE(QStringLiteral("result ") + QString::fromUtf8(json::dump(reply.result)), expected);
            break;
        case McpReply::Kind::error:
            QCOMPARE(QStringLiteral("error ") + reply.message, expected);
            break;
        }
    }

    // A large object keeps its keys' order, and a key named twice its first place and last value.
    void manyKeys() {
        QByteArray data = "{\"id\":" + QByteArray::number(kId) + ",\"result\":{";
        const int count = 20'000;
        // The keys run down from k20000 with value 0 to k1 with value 19999, so an object that
        // sorts its keys would show a different first key.
        for (int i = 0; i < count; ++i)
            data += "\"k" + QByteArray::number(count - i) + "\":" + QByteArray::number(i) + ",";
        // Names the first key a second time, so the object must hold 20,000 keys and not 20,001.
        data += "\"k20000\":\"last\"}}";
        const McpReply reply = McpReply::read(data, kId);
        QCOMPARE(reply.kind, McpReply::Kind::result);
        QCOMPARE(int(reply.result.size()), count);
        QCOMPARE(reply.result.begin().key(), std::string("k20000"));
        QCOMPARE(reply.result.front(), Json("last"));
        QCOMPARE(reply.result.back(), Json(count - 1));
        // k2 was written at i = 19998, which is count - 2, so the lookup by name finds the right
        // value among many.
        QCOMPARE(reply.result["k2"], Json(count - 2));
    }

    // A reading that is no longer wanted stops with nothing.
    void cancelled() {
        // Set before the reading starts. The message itself would give a result, so none can only
        // come from the flag.
        const std::atomic<bool> cancelled = true;
        const QByteArray data = "{\"id\":" + QByteArray::number(kId) + ",\"result\":{}}";
        QCOMPARE(McpReply::read(data, kId, &cancelled).kind, McpReply::Kind::none);
    }
};

KS_TEST_MAIN(TstMcpReply)
} // namespace KS_TEST_UNIT

#include "tst_mcp_reply.moc"
