/*
 * Checks the shared building blocks under the app: typed JSON reads, stored settings, the session
 * store, URL building, provider lookup, state emission and the virtual clock. The tests are
 * independent, but several touch state of the whole process, such as environment variables, the
 * notice handler, the log capture or a shared instance. Those set it up before the object under
 * test is made or used, and the order of these steps matters. The clock tests move time by hand,
 * so no real waiting is involved.
 */
#include "shared/clock.h"
#include "shared/cubit.h"
#include "shared/debug_log.h"
#include "shared/json.h"
#include "shared/preferences.h"
#include "shared/secure_store.h"
#include "shared/uri.h"
#include "shared/user_notice.h"
#include "support/test_env.h"
#include "ui/provider_set.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {
// Makes a folder unwritable for as long as it lives: by its mode, or (a root user passes
// modes by) by the immutable attribute. `active` is false when neither works here.
struct UnwritableFolder {
    QString path;
    // Set when chattr reported success, so the destructor knows whether there is an attribute to
    // take off.
    bool immutable = false;
    bool active = false;

    // Tries the mode first and checks the outcome with a real write, since for root the mode bits
    // alone prove nothing. chattr runs only if that write still succeeded, and a second probe, not
    // the exit code, decides `active`.
    explicit UnwritableFolder(QString folder) : path(std::move(folder)) {
        // Read and execute stay on, so files already in the folder can still be opened for
        // reading.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup);
        if (!writable()) {
            active = true;
            return;
        }
        // execute() gives a negative value when the program cannot be started, so a system without
        // chattr ends up with `immutable` false.
        immutable = QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), path}) == 0;
        active = !writable();
    }
    ~UnwritableFolder() {
        // The attribute has to go first: while a folder is immutable, its mode cannot be changed
        // either.
        if (immutable)
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), path});
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Creates a file and removes it again, so a successful probe leaves nothing behind in the
    // folder.
    bool writable() const {
        QFile probe(path + QStringLiteral("/probe"));
        const bool ok = probe.open(QIODevice::WriteOnly);
        if (ok)
            probe.remove();
        return ok;
    }
};

struct Counter {
    int value = 0;
};

class CounterCubit : public Cubit<Counter> {
public:
    CounterCubit() : Cubit<Counter>(Counter{}) {}
};
} // namespace

class TstSharedCore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void strictReads_data() {
        QTest::addColumn<QByteArray>("doc");
        QTest::addColumn<QString>("expected"); // text form of the read, or "error"
        QTest::newRow("text present") << QByteArray(R"({"k":"v"})") << "v";
        QTest::newRow("text absent") << QByteArray(R"({})") << "fallback";
        QTest::newRow("text null") << QByteArray(R"({"k":null})") << "fallback";
        // A number is not turned into "3", nor does it quietly become the fallback; the fallback
        // is for absent and null alone.
        QTest::newRow("text wrong type") << QByteArray(R"({"k":3})") << "error";
    }
    void strictReads() {
        QFETCH(QByteArray, doc);
        QFETCH(QString, expected);
        // Parsed outside the try, so a document that fails to parse fails the test instead of
        // passing for the expected "error".
        const Json obj = json::parseObject(doc);
        QString got;
        try {
            got = json::text(obj, "k", QStringLiteral("fallback"));
        } catch (const FormatException&) {
            got = QStringLiteral("error");
        }
        QCOMPARE(got, expected);
    }

    void integersAreNotFractions() {
        const Json obj = json::parseObject(R"({"i":3,"f":3.0,"h":1.5})");
        QCOMPARE(json::integer(obj, "i"), 3);
        // 3.0 is refused although its value is whole: what counts is that it was written as a
        // fraction.
        QVERIFY_THROWS_EXCEPTION(FormatException, json::integer(obj, "f"));
        QVERIFY_THROWS_EXCEPTION(FormatException, json::integer(obj, "h"));
        // The text form keeps the ".0", so 3 and 3.0 stay distinguishable as text too.
        QCOMPARE(json::textForm(obj["f"]), QStringLiteral("3.0"));
        QCOMPARE(json::textForm(obj["h"]), QStringLiteral("1.5"));
        QCOMPARE(json::textForm(Json(0.1)), QStringLiteral("0.1"));
        QCOMPARE(json::textFormList(json::parseObject(R"({"l":[1,"two",true]})"), "l"),
                 (QStringList{QStringLiteral("1"), QStringLiteral("two"), QStringLiteral("true")}));
    }

    // Epoch times read in the machine's zone; a change of TZ shows at once, though the zone is
    // named only now and then.
    void epochTimesFollowTheZone() {
        const QByteArray was = qgetenv("TZ");
        // Read once before TZ changes, so a zone remembered from this call would show up as a
        // wrong offset below.
        QVERIFY(json::fromEpochMs(0).isValid());
        qputenv("TZ", "Asia/Kolkata");
        // India is 5 h 30 min ahead: 5 * 3600 + 1800 = 19800 seconds.
        QCOMPARE(json::fromEpochMs(0).offsetFromUtc(), 19800);
        qputenv("TZ", "America/New_York");
        // The epoch falls in January, so New York is on standard time: -5 * 3600 = -18000.
        QCOMPARE(json::fromEpochMs(0).offsetFromUtc(), -18000);
        QCOMPARE(json::fromEpochMs(0).toMSecsSinceEpoch(), 0);
        // A null value means TZ was not set at all, which differs from set but empty, so it is
        // removed rather than set to "".
        if (was.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", was);
    }

    void keyOrderSurvivesRoundTrip() {
        const QByteArray text = R"({"zeta":1,"alpha":{"y":2,"b":3},"mid":[1,2]})";
        // Sorting the keys would put "alpha" before "zeta" and "b" before "y"; comparing the bytes
        // catches both.
        QCOMPARE(json::dump(json::parse(text)), text);
    }

    void preferencesTellWrongTypes() {
        TestEnv env;
        auto& prefs = Preferences::instance();
        prefs.setString(QStringLiteral("mode"), QStringLiteral("dark"));
        prefs.setBool(QStringLiteral("flag"), true);
        prefs.setInt(QStringLiteral("count"), 42);
        prefs.setStringList(QStringLiteral("list"), {QStringLiteral("a"), QStringLiteral("b c")});

        QCOMPARE(prefs.readString(QStringLiteral("mode")).value, QStringLiteral("dark"));
        QVERIFY(prefs.readBool(QStringLiteral("flag")).value);
        QCOMPARE(prefs.readInt(QStringLiteral("count")).value, 42);
        QCOMPARE(prefs.readStringList(QStringLiteral("list")).value.size(), 2);
        // A value of another type is told apart from a missing one, so a caller can distinguish a
        // damaged setting from one never set.
        QVERIFY(prefs.readBool(QStringLiteral("mode")).status == Preferences::Read::WrongType);
        QVERIFY(prefs.readString(QStringLiteral("count")).status == Preferences::Read::WrongType);
        QVERIFY(prefs.readString(QStringLiteral("missing")).status == Preferences::Read::Absent);

        // A second store over the same file sees the same typed values (nothing is lost on restart).
        Preferences reopened(prefs.filePath());
        QCOMPARE(reopened.readInt(QStringLiteral("count")).value, 42);
        QCOMPARE(reopened.readString(QStringLiteral("mode")).value, QStringLiteral("dark"));
    }

    // A folder that cannot be written: the user is told once, the log says it, the earlier
    // file is kept, and the values live on for this run.
    void unwritableFolderIsToldOnceAndKeepsTheFile() {
        TestEnv env;
        const QString folder = env.supportDir() + QStringLiteral("/locked");
        QDir().mkpath(folder);
        Preferences prefs(folder + QStringLiteral("/preferences.ini"));
        // Written while the folder is still writable; this is the content that has to survive the
        // failed writes.
        prefs.setString(QStringLiteral("mode"), QStringLiteral("light"));
        QStringList told;
        UserNotice::setHandler([&told](const QString& text) { told << text; });
        DebugLog::startCapture();
        {
            // The inner scope ends the lock, so the folder is writable again before the results
            // are looked at.
            UnwritableFolder locked(folder);
            if (!locked.active) {
                // QSKIP returns from the function, so the capture is ended by hand first.
                DebugLog::stopCapture();
                QSKIP("no way to make a folder unwritable here");
            }
            // Three changes in a row meet the locked folder, yet one notice and one log line are
            // expected for all of them.
            prefs.setString(QStringLiteral("mode"), QStringLiteral("dark"));
            prefs.setBool(QStringLiteral("flag"), true);
            prefs.remove(QStringLiteral("other"));
        }
        const QStringList log = DebugLog::captured();
        DebugLog::stopCapture();
        QCOMPARE(told.size(), 1);
        QVERIFY(told.first().startsWith(QStringLiteral("Settings could not be saved")));
        QVERIFY(Preferences::hasWriteFailed());
        QCOMPARE(log.filter(QStringLiteral("[Preferences] Could not write")).size(), 1);
        // Memory and disk now differ on purpose: the store answers "dark" while the file still
        // says "light".
        QCOMPARE(prefs.getString(QStringLiteral("mode")), QStringLiteral("dark"));
        // Read as bytes: a QSettings in this process would share the unsaved values.
        QFile onDisk(prefs.filePath());
        QVERIFY(onDisk.open(QIODevice::ReadOnly));
        const QByteArray saved = onDisk.readAll();
        QVERIFY2(saved.contains("light") && !saved.contains("dark") && !saved.contains("flag"),
                 saved.constData());
    }

    // Started without a desktop session bus, the store never asks the keychain (which would
    // wait forever): the session lives in memory for this run and the user is told.
    void noSessionBusKeepsTheSessionForThisRun() {
        TestEnv env;
        const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        // With no address set, a session bus can still be found as a socket in the runtime folder,
        // so that variable is pointed at the test's own folder as well.
        qputenv("XDG_RUNTIME_DIR", env.supportDir().toUtf8());
        QStringList told;
        UserNotice::setHandler([&told](const QString& text) { told << text; });
        // Cleared so that instance() has to set up a store while the changed environment is in
        // force. The variables are put back before the first write, so the store must have settled
        // on memory by then.
        SecureStore::setInstance(nullptr);
        SecureStore& store = SecureStore::instance();
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
        qputenv("XDG_RUNTIME_DIR", runtime);
        // qgetenv gives an empty array for an unset variable, so the qputenv above would leave it
        // set to "". Removing it here brings back the unset state.
        if (bus.isEmpty())
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        if (runtime.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        await(store.write(QStringLiteral("session"), QStringLiteral("v")));
        QCOMPARE(await(store.read(QStringLiteral("session"))), std::optional<QString>(QStringLiteral("v")));
        // Both the write and the read went through, but the user hears of the missing service
        // once.
        QCOMPARE(told.size(), 1);
        QVERIFY(told.first().startsWith(QStringLiteral("No secret service")));
    }

    void pathSegmentsCannotChangeTheRoute_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("encoded");
        QTest::newRow("plain") << "abc-123_x"
                               << "abc-123_x";
        QTest::newRow("slash") << "a/b"
                               << "a%2Fb";
        QTest::newRow("query and fragment") << "a?b#c"
                                            << "a%3Fb%23c";
        QTest::newRow("space and percent") << "a b%"
                                           << "a%20b%25";
        // "%2E%2E" would still count as ".." when a path is normalised, so the percent signs are
        // encoded too. Decoding "%252E%252E" once gives "%2E%2E", not a step up to the parent.
        QTest::newRow("dot dot") << ".."
                                 << "%252E%252E";
        QTest::newRow("single dot") << "."
                                    << "%252E";
        // Dots have a path meaning only when a segment is exactly "." or "..", so these and three
        // dots pass unchanged.
        QTest::newRow("dots inside") << "v1.2"
                                     << "v1.2";
        QTest::newRow("three dots") << "..."
                                    << "...";
    }
    void pathSegmentsCannotChangeTheRoute() {
        QFETCH(QString, id);
        QFETCH(QString, encoded);
        QCOMPARE(Uri::pathSegment(id), encoded);
        // The URL keeps the encoding as built.
        const QUrl url = Uri::build(QStringLiteral("http://127.0.0.1:1"), QStringLiteral("/x/") + encoded);
        // build() must not encode a second time: "a%2Fb" has to stay as it is and not turn into
        // "a%252Fb".
        QCOMPARE(url.toString(QUrl::FullyEncoded), QStringLiteral("http://127.0.0.1:1/x/") + encoded);
    }

    void queryIsFormEncodedInOrder() {
        const QUrl url = Uri::build(QStringLiteral("http://h"), QStringLiteral("/p"),
                                    QueryParams{{QStringLiteral("q"), QStringLiteral("a b&c")},
                                                {QStringLiteral("projectId"), QStringLiteral("x/y")}});
        // Form encoding writes the space as "+", and "&" and "/" inside values are escaped so they
        // cannot split the query. Parameters keep the order given; sorted by name, projectId would
        // come first.
        QCOMPARE(url.toString(QUrl::FullyEncoded), QStringLiteral("http://h/p?q=a+b%26c&projectId=x%2Fy"));
        // Without parameters there is no trailing "?".
        QCOMPARE(Uri::build(QStringLiteral("http://h"), QStringLiteral("/p")).toString(QUrl::FullyEncoded),
                 QStringLiteral("http://h/p"));
    }

    void lookupFindsNearestProvider() {
        QWidget root;
        auto* middle = new QWidget(&root);
        auto* leaf = new QWidget(middle);
        int created = 0;
        // The factory is stored, not run: `created` stays 0 until the first lookup asks for the
        // type, and later lookups get the same object.
        ProviderSet::ensure(&root)->provideLazy<CounterCubit>([&](QObject* owner) {
            ++created;
            auto* c = new CounterCubit();
            // The owner passed in becomes the parent, so Qt deletes the cubit together with it.
            c->setParent(owner);
            return c;
        });
        QCOMPARE(created, 0);
        CounterCubit* fromLeaf = lookup<CounterCubit>(leaf);
        QVERIFY(fromLeaf);
        QCOMPARE(created, 1);
        QCOMPARE(lookup<CounterCubit>(middle), fromLeaf);
        QCOMPARE(created, 1);

        auto* nearer = new CounterCubit();
        ProviderSet::ensure(middle)->provide(nearer);
        // The leaf found the root's cubit earlier, yet now gets the one from the nearer widget, so
        // a lookup must not remember its previous answer. The root itself still finds its own.
        QCOMPARE(lookup<CounterCubit>(leaf), nearer);
        QCOMPARE(lookup<CounterCubit>(&root), fromLeaf);
    }

    void everyEmissionIsAChange() {
        CounterCubit cubit;
        QSignalSpy spy(&cubit, &CubitBase::stateChanged);
        cubit.emitState(Counter{1});
        // The same value again still counts as an emission; listeners are not spared equal states.
        cubit.emitState(Counter{1});
        QCOMPARE(spy.count(), 2);
        cubit.close();
        // After close() a new state is dropped without an error, so late results from running work
        // leave the last state, 1, in place.
        cubit.emitState(Counter{5});
        QCOMPARE(cubit.state().value, 1);
    }

    void virtualClockFiresInDeadlineOrder() {
        VirtualClock clock;
        QObject owner;
        QStringList fired;
        KsTimer* slow = clock.createTimer(&owner);
        KsTimer* fast = clock.createTimer(&owner);
        KsTimer* repeating = clock.createTimer(&owner);
        slow->setSingleShot(true);
        fast->setSingleShot(true);
        connect(slow, &KsTimer::timeout,
                [&] { fired << QStringLiteral("slow@%1").arg(clock.nowMs() % 100000); });
        connect(fast, &KsTimer::timeout, [&] { fired << QStringLiteral("fast"); });
        connect(repeating, &KsTimer::timeout, [&] { fired << QStringLiteral("tick"); });
        const qint64 start = clock.nowMs();
        slow->start(300);
        fast->start(100);
        repeating->start(200);
        clock.advance(250);
        QCOMPARE(fired, (QStringList{QStringLiteral("fast"), QStringLiteral("tick")}));
        // Moves from 250 to 450 after the start: slow fires at 300 and the second tick at 400.
        // Slow must see 300, its own deadline, although the step runs on to 450.
        clock.advance(200);
        QCOMPARE(fired.size(), 4);
        QCOMPARE(fired[2], QStringLiteral("slow@%1").arg((start + 300) % 100000));
        QCOMPARE(fired[3], QStringLiteral("tick"));
        repeating->stop();
        // A stopped repeating timer stays silent: at 200 ms a tick, this step would otherwise add
        // several more.
        clock.advance(1000);
        QCOMPARE(fired.size(), 4);
    }

    // A wait moves the clock to the end of the next pause, firing what falls due by then, and
    // never to a limit: a limit due first (real work runs under it) holds time where it is.
    void virtualClockMovesToPausesOnly() {
        VirtualClock clock;
        QObject owner;
        QStringList fired;
        KsTimer* limit = clock.createTimer(&owner);
        KsTimer* pause = clock.createPause(&owner);
        KsTimer* debounce = clock.createPause(&owner);
        for (KsTimer* t : {limit, pause, debounce}) {
            t->setSingleShot(true);
            // The timer pointers are captured by value because `t` changes with each round of the
            // loop, while `fired` is shared by reference.
            connect(t, &KsTimer::timeout, [&fired, t, limit, pause] {
                fired << (t == limit   ? QStringLiteral("limit")
                          : t == pause ? QStringLiteral("pause")
                                       : QStringLiteral("debounce"));
            });
        }
        QVERIFY(!clock.advanceToNextPause()); // nothing waits on the clock
        const qint64 start = clock.nowMs();
        limit->start(1000);
        pause->start(300);
        debounce->start(300);
        QVERIFY(clock.advanceToNextPause());
        QCOMPARE(clock.nowMs(), start + 300);
        // Both pauses end at 300 and fire in the same move, the one started first coming first.
        QCOMPARE(fired, (QStringList{QStringLiteral("pause"), QStringLiteral("debounce")}));
        // The next pause ends after the limit: the limit holds time still.
        pause->start(900);
        // Restarted at 300, the pause ends at 300 + 900 = 1200, past the limit at 1000. The
        // refused move changes nothing: the clock stays at 300 and no timer fires.
        QVERIFY(!clock.advanceToNextPause());
        QCOMPARE(clock.nowMs(), start + 300);
        QCOMPARE(fired.size(), 2);
        // A limit due at the same moment as the pause holds it too.
        pause->start(700);
        // Now 300 + 700 = 1000, the same moment as the limit; a tie goes to the limit.
        QVERIFY(!clock.advanceToNextPause());
        // Once the work under the limit is over, its limit no longer holds time.
        limit->stop();
        // The pause is still running from its last start, so with the limit gone the clock goes
        // straight to 1000 and fires it.
        QVERIFY(clock.advanceToNextPause());
        QCOMPARE(clock.nowMs(), start + 1000);
        QCOMPARE(fired.last(), QStringLiteral("pause"));
    }
};

KS_TEST_MAIN(TstSharedCore)
} // namespace KS_TEST_UNIT

#include "tst_shared_core.moc"
