#include "shared/clock.h"
#include "shared/cubit.h"
#include "shared/json.h"
#include "shared/preferences.h"
#include "shared/uri.h"
#include "support/test_env.h"

#include <QSignalSpy>
#include <QTest>

namespace {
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
        QTest::newRow("text wrong type") << QByteArray(R"({"k":3})") << "error";
    }
    void strictReads() {
        QFETCH(QByteArray, doc);
        QFETCH(QString, expected);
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
        QVERIFY_THROWS_EXCEPTION(FormatException, json::integer(obj, "f"));
        QVERIFY_THROWS_EXCEPTION(FormatException, json::integer(obj, "h"));
        QCOMPARE(json::textForm(obj["f"]), QStringLiteral("3.0"));
        QCOMPARE(json::textForm(obj["h"]), QStringLiteral("1.5"));
        QCOMPARE(json::textForm(Json(0.1)), QStringLiteral("0.1"));
        QCOMPARE(json::textFormList(json::parseObject(R"({"l":[1,"two",true]})"), "l"),
                 (QStringList{QStringLiteral("1"), QStringLiteral("two"), QStringLiteral("true")}));
    }

    void keyOrderSurvivesRoundTrip() {
        const QByteArray text = R"({"zeta":1,"alpha":{"y":2,"b":3},"mid":[1,2]})";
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
        QVERIFY(prefs.readBool(QStringLiteral("mode")).status == Preferences::Read::WrongType);
        QVERIFY(prefs.readString(QStringLiteral("count")).status == Preferences::Read::WrongType);
        QVERIFY(prefs.readString(QStringLiteral("missing")).status == Preferences::Read::Absent);

        // A second store over the same file sees the same typed values (nothing is lost on restart).
        Preferences reopened(prefs.filePath());
        QCOMPARE(reopened.readInt(QStringLiteral("count")).value, 42);
        QCOMPARE(reopened.readString(QStringLiteral("mode")).value, QStringLiteral("dark"));
    }

    void pathSegmentsCannotChangeTheRoute_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("encoded");
        QTest::newRow("plain") << "abc-123_x" << "abc-123_x";
        QTest::newRow("slash") << "a/b" << "a%2Fb";
        QTest::newRow("query and fragment") << "a?b#c" << "a%3Fb%23c";
        QTest::newRow("space and percent") << "a b%" << "a%20b%25";
        QTest::newRow("dot dot") << ".." << "%252E%252E";
        QTest::newRow("single dot") << "." << "%252E";
        QTest::newRow("dots inside") << "v1.2" << "v1.2";
        QTest::newRow("three dots") << "..." << "...";
    }
    void pathSegmentsCannotChangeTheRoute() {
        QFETCH(QString, id);
        QFETCH(QString, encoded);
        QCOMPARE(Uri::pathSegment(id), encoded);
        // The URL keeps the encoding as built.
        const QUrl url = Uri::build(QStringLiteral("http://127.0.0.1:1"), QStringLiteral("/x/") + encoded);
        QCOMPARE(url.toString(QUrl::FullyEncoded), QStringLiteral("http://127.0.0.1:1/x/") + encoded);
    }

    void queryIsFormEncodedInOrder() {
        const QUrl url = Uri::build(QStringLiteral("http://h"), QStringLiteral("/p"),
                                    QueryParams{{QStringLiteral("q"), QStringLiteral("a b&c")},
                                                {QStringLiteral("projectId"), QStringLiteral("x/y")}});
        QCOMPARE(url.toString(QUrl::FullyEncoded), QStringLiteral("http://h/p?q=a+b%26c&projectId=x%2Fy"));
        QCOMPARE(Uri::build(QStringLiteral("http://h"), QStringLiteral("/p")).toString(QUrl::FullyEncoded),
                 QStringLiteral("http://h/p"));
    }

    void lookupFindsNearestProvider() {
        QWidget root;
        auto* middle = new QWidget(&root);
        auto* leaf = new QWidget(middle);
        int created = 0;
        ProviderSet::ensure(&root)->provideLazy<CounterCubit>([&](QObject* owner) {
            ++created;
            auto* c = new CounterCubit();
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
        QCOMPARE(lookup<CounterCubit>(leaf), nearer);
        QCOMPARE(lookup<CounterCubit>(&root), fromLeaf);
    }

    void everyEmissionIsAChange() {
        CounterCubit cubit;
        QSignalSpy spy(&cubit, &CubitBase::stateChanged);
        cubit.emitState(Counter{1});
        cubit.emitState(Counter{1});
        QCOMPARE(spy.count(), 2);
        cubit.close();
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
        connect(slow, &KsTimer::timeout, [&] { fired << QStringLiteral("slow@%1").arg(clock.nowMs() % 100000); });
        connect(fast, &KsTimer::timeout, [&] { fired << QStringLiteral("fast"); });
        connect(repeating, &KsTimer::timeout, [&] { fired << QStringLiteral("tick"); });
        const qint64 start = clock.nowMs();
        slow->start(300);
        fast->start(100);
        repeating->start(200);
        clock.advance(250);
        QCOMPARE(fired, (QStringList{QStringLiteral("fast"), QStringLiteral("tick")}));
        clock.advance(200);
        QCOMPARE(fired.size(), 4);
        QCOMPARE(fired[2], QStringLiteral("slow@%1").arg((start + 300) % 100000));
        QCOMPARE(fired[3], QStringLiteral("tick"));
        repeating->stop();
        clock.advance(1000);
        QCOMPARE(fired.size(), 4);
    }
};

QTEST_MAIN(TstSharedCore)
#include "tst_shared_core.moc"
