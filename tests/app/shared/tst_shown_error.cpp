#include "api/agent_api.h"
#include "api/project_api.h"
#include "shared/errors.h"
#include "shared/http/http_call.h"
#include "shared/json.h"
#include "shared/shown_error.h"
#include "support/test_env.h"

#include <QScopeGuard>
#include <QTest>
#include <new>
#include <stdexcept>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {

const QString kMilestone = QStringLiteral("/api/v1/project/{id}/milestones/{milestoneId}");
const QString kAgents = QStringLiteral("/api/v1/agents");

// What the client threw, for the reply the stand-in was told to give.
enum class Reply { Answer, Dropped, Silent };

// The words that must never reach a user: class and operation names, status codes, parsers.
const QStringList kInternals = {QStringLiteral("Exception"), QStringLiteral("updateMilestone"),
                                QStringLiteral("HTTP"), QStringLiteral("Status:"), QStringLiteral("json.")};

} // namespace
} // namespace KS_TEST_UNIT
// A meta-type is declared at global scope.
Q_DECLARE_METATYPE(KS_TEST_UNIT::Reply)
namespace KS_TEST_UNIT {

class TstShownError : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A failed backend call, as the two client families throw it, reads as the server's own
    // message when its answer gave one and otherwise as a sentence about the kind of failure.
    void backendFailures_data() {
        QTest::addColumn<bool>("throwingFamily"); // the agents client, which wraps every failure
        // A column type must be known to the meta-type system, hence the declaration between the
        // two namespace blocks.
        QTest::addColumn<Reply>("reply");
        // Rows without an answer carry 0 here; the Dropped and Silent branches do not read it.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("shown");
        const QByteArray json("application/json");
        const QByteArray html("text/html");
        const QByteArray text("text/plain");
        const QString serverTrouble =
            QStringLiteral("The server ran into a problem. Please try again in a moment.");
        // The server's own words win over the general sentence for a 500.
        QTest::newRow("detail") << false << Reply::Answer << 500 << json
                                << QByteArray(R"({"detail":"Milestone is locked by the roadmap"})")
                                << "Milestone is locked by the roadmap";
        // White space is tidied: the leading blanks and the newline go, and the three blanks
        // between the words become one. The \n is a JSON escape here, since the literal is raw.
        QTest::newRow("message") << false << Reply::Answer << 409 << json
                                 << QByteArray(R"({"message":"  Already   completed.\n"})")
                                 << "Already completed.";
        // Goes through the wrapping client, so the server's message has to survive being wrapped
        // in another exception.
        QTest::newRow("error") << true << Reply::Answer << 400 << json
                               << QByteArray(R"({"error":"Agent name is taken"})") << "Agent name is taken";
        // When "error" is an object its "message" is what gets shown; the numeric code beside it
        // is left out.
        QTest::newRow("error object")
            << false << Reply::Answer << 403 << json
            << QByteArray(R"({"error":{"code":403,"message":"Quota used up"}})") << "Quota used up";
        // The text is taken from the entry's "msg"; the location in "loc" stays out of it.
        QTest::newRow("validation list")
            << false << Reply::Answer << 422 << json
            << QByteArray(R"({"detail":[{"loc":["body"],"msg":"title is empty"}]})") << "title is empty";
        QTest::newRow("no message") << false << Reply::Answer << 500 << json << QByteArray("{}")
                                    << serverTrouble;
        QTest::newRow("empty body") << true << Reply::Answer << 503 << json << QByteArray() << serverTrouble;
        // A bare code name is not a sentence for a user, so it counts as no message at all.
        QTest::newRow("code name only") << false << Reply::Answer << 500 << json
                                        << QByteArray(R"({"error":"INTERNAL_ERROR"})") << serverTrouble;
        QTest::newRow("html page") << false << Reply::Answer << 502 << html
                                   << QByteArray("<html><head><title>502 Bad Gateway</title></head>"
                                                 "<body><h1>Bad Gateway</h1></body></html>")
                                   << serverTrouble;
        // Plain text can serve as the message too, unlike the HTML page above and the trace below.
        QTest::newRow("a line of text")
            << false << Reply::Answer << 500 << text << QByteArray("Database is being restarted")
            << "Database is being restarted";
        QTest::newRow("a trace") << false << Reply::Answer << 500 << text
                                 << QByteArray("Traceback (most recent call last):\n  File \"app.py\"")
                                 << serverTrouble;
        // The body claims to be JSON but breaks off inside the string. The fragment "Mile" must
        // not show up as a message.
        QTest::newRow("cut json") << false << Reply::Answer << 500 << json << QByteArray("{\"detail\":\"Mile")
                                  << serverTrouble;
        // With an empty body the status picks the sentence: 404 and 401 have their own, while 500,
        // 502 and 503 share serverTrouble.
        QTest::newRow("not found") << false << Reply::Answer << 404 << json << QByteArray()
                                   << "The server could not find it. It may have been deleted.";
        QTest::newRow("signed out") << true << Reply::Answer << 401 << json << QByteArray()
                                    << "You are signed out. Please sign in again.";
        // The status is a success, so the failure comes from reading the body. The expected text
        // is taken from the function, which lets its wording change without touching this row.
        QTest::newRow("unreadable success")
            << true << Reply::Answer << 200 << json << QByteArray("[{") << unreadableAnswerText();
        QTest::newRow("network error")
            << false << Reply::Dropped << 0 << json << QByteArray() << "Connection closed";
        QTest::newRow("network error, wrapped")
            << true << Reply::Dropped << 0 << json << QByteArray() << "Connection closed";
        QTest::newRow("timeout") << false << Reply::Silent << 0 << json << QByteArray()
                                 << "No answer came in time. Please try again.";
        QTest::newRow("timeout, wrapped") << true << Reply::Silent << 0 << json << QByteArray()
                                          << "No answer came in time. Please try again.";
    }
    void backendFailures() {
        QFETCH(bool, throwingFamily);
        QFETCH(Reply, reply);
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, shown);
        TestEnv env;
        BackendStandin& standin = env.standin();
        env.backend().setToken(QStringLiteral("tok"));
        // Method and pattern must match the call made below for the same family, or the scripted
        // reply is not the one that call gets.
        const QByteArray method = throwingFamily ? "GET" : "PUT";
        const QString pattern = throwingFamily ? kAgents : kMilestone;
        // A failing QTest macro returns early, so the timeout is put back by a guard. Otherwise
        // the short one of a silent row would stay in force for later rows.
        const auto restore = qScopeGuard([] { HttpCall::setDefaultTimeoutForTests(0); });
        if (reply == Reply::Answer) {
            StandinReply answer = StandinReply::text(status, body);
            // Replaces the header list of the reply, so the row's content type is the one the
            // client sees.
            answer.headers = {{"Content-Type", contentType}};
            standin.script(method, pattern, answer);
        } else if (reply == Reply::Dropped) {
            standin.script(method, pattern, StandinReply::dropConnection());
        } else {
            // Set before the call starts, so a row with a silent server ends soon instead of
            // sitting out the default timeout.
            HttpCall::setDefaultTimeoutForTests(300);
            standin.script(method, pattern, StandinReply::silent());
        }
        QString text;
        QString logged;
        try {
            if (throwingFamily)
                await(env.backend().client<AgentApi>().getAvailableAgents(QString()));
            else
                await(env.backend().client<ProjectApi>().updateMilestone(
                    QStringLiteral("p1"), QStringLiteral("m1"), Json{{"status", "completed"}}));
            // Leaves the function, so the checks below run only with texts taken from a caught
            // exception.
            QFAIL("the call did not fail");
        } catch (const std::exception& e) {
            // Both texts come from the same exception, which shows that hiding the details from
            // the user does not lose them for the log.
            text = shownErrorText(e);
            logged = errorText(e);
        }
        if (shown.contains(QLatin1Char('*'))) {
            const QStringList around = shown.split(QLatin1Char('*'));
            QVERIFY2(text.startsWith(around[0]) && text.endsWith(around[1]), qPrintable(text));
        } else {
            QCOMPARE(text, shown);
        }
        // Also guards the table: an expected text that itself held one of these words would pass
        // the comparison above and fail here.
        for (const QString& internal : kInternals)
            QVERIFY2(!text.contains(internal), qPrintable(text));
        // The log keeps the technical form.
        QVERIFY2(logged.contains(QLatin1String("Exception")), qPrintable(logged));
    }

    // Failures of the app's own making read as their message, without the kind in front.
    void ownFailures_data() {
        // Selects the throw in ownFailures(), as the exceptions differ in type. A new row needs a
        // case with the same number there.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("shown");
        QTest::newRow("refused") << 0 << "Choose a folder first.";
        QTest::newRow("plain") << 1 << "The project is not open.";
        // The message was made from another exception's toString(), so whatever that adds about
        // the kind has to be taken off again.
        QTest::newRow("plain, of a failed connection") << 11 << "Connection refused";
        // Kept as it is, while "switch failed (HTTP 502)" in the next row is replaced: a status
        // alone does not mark a text as one of the client's own refusals.
        QTest::newRow("plain, another server's bare status") << 12 << "HTTP 404";
        QTest::newRow("plain, a refusal without words")
            << 10 << "The server ran into a problem. Please try again in a moment.";
        QTest::newRow("socket") << 2 << "Connection refused";
        // Same exception type and duration as the next row, but these words tell the user
        // something and stay. The type alone therefore does not decide the text.
        QTest::newRow("a step out of time") << 3 << "git did not finish";
        QTest::newRow("no reply in time") << 9 << "No answer came in time. Please try again.";
        QTest::newRow("format") << 4 << unreadableAnswerText();
        QTest::newRow("parser") << 5 << unreadableAnswerText();
        // A std::bad_alloc carries only the library's wording, so a general sentence stands in;
        // the runtime_error below was given its own words and keeps them.
        QTest::newRow("library") << 6 << "Something went wrong. Please try again.";
        QTest::newRow("runtime") << 7 << "audio recording is not available";
        // The server sends 100 times "word ", 500 characters. What is shown is 59 * 5 + 4 = 299
        // characters and the ellipsis, 300 in all, with no blank before the ellipsis.
        QTest::newRow("long server message")
            << 8 << QString(QStringLiteral("word ").repeated(59) + QStringLiteral("word") + QChar(0x2026));
    }
    void ownFailures() {
        QFETCH(int, kind);
        QFETCH(QString, shown);
        // Called on the spot. The exception is caught as std::exception, so shownErrorText() has
        // to find out the actual kind by itself.
        const auto text = [kind]() -> QString {
            try {
                switch (kind) {
                case 0:
                    throw RefusedException(QStringLiteral("Choose a folder first."));
                case 1:
                    throw PlainException(QStringLiteral("The project is not open."));
                case 2:
                    throw SocketException(QStringLiteral("Connection refused"));
                case 3:
                    throw TimeoutException(QStringLiteral("git did not finish"), 30000);
                case 4:
                    throw FormatException(QStringLiteral("expected a meeting object, got array"));
                case 5:
                    // Expected to throw on the cut object. If it did not, the empty string
                    // returned at the end would fail the row.
                    json::parse("{\"a\":");
                    break;
                case 6:
                    throw std::bad_alloc();
                case 7:
                    throw std::runtime_error("audio recording is not available");
                case 8:
                    // The operation name and status are in the message, the user's words in the
                    // body; the shown text must come from the body.
                    throw ApiException(
                        QStringLiteral("updateMilestone failed (HTTP 500)"), 500,
                        QStringLiteral(R"({"detail":"%1"})").arg(QStringLiteral("word ").repeated(100)));
                case 10:
                    throw PlainException(QStringLiteral("switch failed (HTTP 502)"));
                case 11:
                    throw PlainException(SocketException(QStringLiteral("Connection refused")).toString());
                case 12:
                    throw PlainException(QStringLiteral("HTTP 404"));
                case 9:
                    throw TimeoutException(QStringLiteral("No reply from 127.0.0.1"), 30000);
                default:
                    break;
                }
            } catch (const std::exception& e) {
                return shownErrorText(e);
            }
            return {};
        }();
        // Compared out here because the macro's plain return would not compile in a lambda that
        // returns a QString.
        QCOMPARE(text, shown);
    }
};

KS_TEST_MAIN(TstShownError)
} // namespace KS_TEST_UNIT

#include "tst_shown_error.moc"
