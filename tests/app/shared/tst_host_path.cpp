/*
 * Pins down how host paths are taken apart, joined, compared and mapped from the sandbox, for
 * Windows and Posix rules alike. The style is passed in as an argument, so both sets of rules are
 * checked on one machine. The join and mapping tests run once for each row of their _data tables,
 * where the style travels as an int and is cast back. The home folder test is the one that depends
 * on the process environment, which it changes and then puts back.
 */
#include "shared/host_path.h"

#include <QTest>

namespace KS_TEST_UNIT {

using namespace ks;

using HostPath::Style;

class TstHostPath : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void split() {
        // Both kinds of slash separate, and the doubled and the trailing one leave no empty parts.
        // The root alone, below, has no parts at all.
        QCOMPARE(HostPath::split("C:\\Users\\me/projects//kite\\"),
                 (QStringList{"C:", "Users", "me", "projects", "kite"}));
        QCOMPARE(HostPath::split("/"), QStringList());
    }

    void join_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("child");
        QTest::addColumn<int>("style");
        QTest::addColumn<QString>("joined");
        QTest::newRow("windows") << "C:\\src"
                                 << "kite" << int(Style::Windows) << "C:\\src\\kite";
        // The base's trailing separator and the child's leading one become a single one.
        QTest::newRow("windows trailing") << "C:\\src\\"
                                          << "\\kite" << int(Style::Windows) << "C:\\src\\kite";
        QTest::newRow("posix") << "/home/me"
                               << "kite" << int(Style::Posix) << "/home/me/kite";
        QTest::newRow("posix root") << "/"
                                    << "kite" << int(Style::Posix) << "/kite";
        // An empty base adds no separator, so a relative child does not turn into the absolute
        // "/kite".
        QTest::newRow("empty base") << ""
                                    << "kite" << int(Style::Posix) << "kite";
        // With nothing to add, the base still loses its trailing separator.
        QTest::newRow("empty child") << "/a/"
                                     << "" << int(Style::Posix) << "/a";
    }
    void join() {
        QFETCH(QString, base);
        QFETCH(QString, child);
        QFETCH(int, style);
        // QTEST fetches the "joined" column itself, which is why it has no QFETCH above.
        QTEST(HostPath::join(base, child, Style(style)), "joined");
    }

    void compare() {
        // Windows paths match whatever their case, slashes or trailing separator; Posix paths
        // differ by case alone.
        QVERIFY(HostPath::same("C:\\Users\\Me\\", "c:/users/me", Style::Windows));
        QVERIFY(!HostPath::same("/home/Me", "/home/me", Style::Posix));
        QVERIFY(HostPath::isBelow("C:\\Users\\me\\kestrova-files\\p", "c:\\users\\ME", Style::Windows));
        // Below is strict: a folder is not below itself.
        QVERIFY(!HostPath::isBelow("C:\\Users\\me", "C:\\Users\\me", Style::Windows));
        // The text begins with the base, but the ".." leads out to /home/other.
        QVERIFY(!HostPath::isBelow("/home/me/../other", "/home/me", Style::Posix));
        // Whole parts are compared, not characters: "meadow" merely starts with "me".
        QVERIFY(!HostPath::isBelow("/home/meadow", "/home/me", Style::Posix));
    }

    // The sandbox's files as the host sees them; nothing outside the sandbox root maps.
    void sandboxToHost_data() {
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("sandbox");
        QTest::addColumn<int>("style");
        QTest::addColumn<QString>("host"); // "-" for none
        QTest::newRow("windows example") << "C:\\Users\\me"
                                         << "/kestrova-files/projects/p1" << int(Style::Windows)
                                         << "C:\\Users\\me\\kestrova-files\\projects\\p1";
        QTest::newRow("root itself") << "C:\\Users\\me"
                                     << "/kestrova-files" << int(Style::Windows)
                                     << "C:\\Users\\me\\kestrova-files";
        QTest::newRow("posix home") << "/home/me"
                                    << "/kestrova-files/a/b" << int(Style::Posix)
                                    << "/home/me/kestrova-files/a/b";
        QTest::newRow("prefix only") << "/home/me"
                                     << "/kestrova-filesX/a" << int(Style::Posix) << "-";
        QTest::newRow("climbing") << "/home/me"
                                  << "/kestrova-files/../etc" << int(Style::Posix) << "-";
        QTest::newRow("elsewhere") << "/home/me"
                                   << "/workspace/p1" << int(Style::Posix) << "-";
        // Without a home there is no result, rather than a path that starts at nothing.
        QTest::newRow("no home") << ""
                                 << "/kestrova-files/p" << int(Style::Posix) << "-";
    }
    void sandboxToHost() {
        QFETCH(QString, home);
        QFETCH(QString, sandbox);
        QFETCH(int, style);
        QFETCH(QString, host);
        const auto result = HostPath::sandboxToHost(home, sandbox, Style(style));
        // A missing result is turned into the table's "-", so one string column covers both
        // outcomes.
        QCOMPARE(result.value_or(QStringLiteral("-")), host);
    }

    void homeFolder() {
        // The environment belongs to the whole process, so the old values are kept for the end of
        // the test.
        const QByteArray profile = qgetenv("USERPROFILE");
        const QByteArray home = qgetenv("HOME");
        qputenv("USERPROFILE", "C:\\Users\\me");
        qputenv("HOME", "/home/me");
        QCOMPARE(HostPath::homeFolder(), std::optional<QString>("C:\\Users\\me"));
        // An empty USERPROFILE counts as not set, and HOME is used next.
        qputenv("USERPROFILE", "");
        QCOMPARE(HostPath::homeFolder(), std::optional<QString>("/home/me"));
        // USERPROFILE is still empty here, so neither variable offers a folder.
        qunsetenv("HOME");
        QVERIFY(!HostPath::homeFolder());
        qputenv("HOME", home);
        // A null array means the variable did not exist, so it is removed again instead of being
        // left behind empty.
        if (profile.isNull())
            qunsetenv("USERPROFILE");
        else
            qputenv("USERPROFILE", profile);
    }
};

KS_TEST_GUILESS_MAIN(TstHostPath)
} // namespace KS_TEST_UNIT

#include "tst_host_path.moc"
