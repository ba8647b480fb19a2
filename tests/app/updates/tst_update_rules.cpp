/*
 * Checks the updater's decision rules as plain functions of their input, with no installer run or
 * download made. Most checks are pairs: a slot ending in _data fills a table, and Qt Test then
 * runs the slot of the same name once per row, so QFETCH must use the column names and types that
 * the table declares. Rows hold literal inputs beside the exact answer, down to the wording of
 * refusals. The rows share no state, except in the environment check, which changes variables of
 * the whole process and puts them back before it compares.
 */
#include "config/env.h"
#include "routes/update_server.h"
#include "shared/json.h"
#include "shared/powershell_literal.h"
#include "updates_state/archive_extractor.h"
#include "updates_state/install_layout.h"
#include "updates_state/signer_inspector.h"
#include "updates_state/update_info.h"
#include "updates_state/update_signature.h"
#include "updates_state/version_compare.h"

#include <QtTest>

namespace KS_TEST_UNIT {

using namespace ks;

// The rules the updater judges outside input by: the manifest, versions, signatures, archive
// entry names, signer subjects and the literals handed to PowerShell.
class TstUpdateRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Rejected rows still fill the last two columns, because each row must supply a value for
    // every column. For accepted rows "-" means that the manifest is used without a file name.
    void manifest_data() {
        QTest::addColumn<QByteArray>("manifest");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("fileName"); // "-" when none
        const QByteArray digest = QByteArray(64, 'a');
        // Builds a manifest that already has a good url and digest, so a row shows the effect of
        // its own members alone. The text is spliced in just before the closing brace, so it must
        // begin with a comma or be empty.
        const auto with = [&](const QByteArray& members) {
            return QByteArray("{\"url\":\"https://u.test/a.zip\",\"sha256\":\"") + digest + "\"" + members +
                   "}";
        };
        // The version is given with spaces around it and expected without them. A fractional size
        // does not make the manifest invalid; the parsed size itself is compared in
        // manifestDigestAndTypes.
        QTest::newRow("complete")
            << with(",\"version\":\" 0.7.29 \",\"fileName\":\"K.zip\",\"sizeBytes\":12.9") << true << "0.7.29"
            << "K.zip";
        QTest::newRow("missing version") << with("") << false << ""
                                         << "-";
        // Two spaces are left empty by trimming, so this counts the same as no version at all.
        QTest::newRow("empty version") << with(",\"version\":\"  \"") << false << ""
                                       << "-";
        // The version must work as a single folder name: a slash or a leading dot, as in this row
        // and the next, rejects the whole manifest.
        QTest::newRow("version that names another folder") << with(",\"version\":\"../0.8\"") << false << ""
                                                           << "-";
        QTest::newRow("hidden version folder") << with(",\"version\":\".staging\"") << false << ""
                                               << "-";
        QTest::newRow("version with a quote") << with(",\"version\":\"0.8'x\"") << false << ""
                                              << "-";
        // Written out in full because the helper above always supplies a url.
        QTest::newRow("missing url") << QByteArray("{\"version\":\"0.8\",\"sha256\":\"" + digest + "\"}")
                                     << false << ""
                                     << "-";
        QTest::newRow("empty url") << QByteArray("{\"version\":\"0.8\",\"url\":\" \",\"sha256\":\"" + digest +
                                                 "\"}")
                                   << false << ""
                                   << "-";
        // 63 characters, one fewer than the 64 of the digest that the accepted rows use.
        QTest::newRow("short digest")
            << QByteArray("{\"version\":\"0.8\",\"url\":\"https://u.test/a\",\"sha256\":\"" +
                          digest.left(63) + "\"}")
            << false << ""
            << "-";
        // Four backslashes in the source are two in the JSON and one in the parsed name,
        // ..\evil.zip. Unlike a bad version, a bad file name is only dropped: the manifest stays
        // valid and the name reads as absent.
        QTest::newRow("folder in the file name")
            << with(",\"version\":\"0.8\",\"fileName\":\"..\\\\evil.zip\"") << true << "0.8"
            << "-";
        // There is no slash or backslash here, so the colon alone has to be enough to drop the
        // name.
        QTest::newRow("drive in the file name")
            << with(",\"version\":\"0.8\",\"fileName\":\"C:evil.zip\"") << true << "0.8"
            << "-";
    }
    void manifest() {
        QFETCH(QByteArray, manifest);
        QFETCH(bool, valid);
        QFETCH(QString, version);
        QFETCH(QString, fileName);
        const std::optional<UpdateInfo> info = UpdateInfo::tryParse(json::parse(manifest));
        QCOMPARE(info.has_value(), valid);
        // Rejected rows end here; their version and file name columns are never compared.
        if (!info)
            return;
        QCOMPARE(info->version, version);
        QCOMPARE(info->fileName.value_or(QStringLiteral("-")), fileName);
    }

    // A digest in capitals with a leading space must come out trimmed and in lower case, so later
    // comparisons can be exact. The two wrongly typed manifests also lack required members, yet
    // they must throw and not merely return no value as an incomplete manifest does.
    void manifestDigestAndTypes() {
        const QByteArray upper = "{\"version\":\"1\",\"url\":\"https://u\",\"sha256\":\" " +
                                 QByteArray(64, 'A') + "\",\"sizeBytes\":2048}";
        const std::optional<UpdateInfo> info = UpdateInfo::tryParse(json::parse(upper));
        QVERIFY(info);
        QCOMPARE(info->sha256, QString(64, QLatin1Char('a')));
        QCOMPARE(info->sizeBytes, qint64(2048));
        // A member of another type fails the whole check with an error.
        for (const QByteArray& wrong : {QByteArray("{\"version\":7}"), QByteArray("{\"sizeBytes\":\"big\"}")})
            QVERIFY_THROWS_EXCEPTION(std::exception, UpdateInfo::tryParse(json::parse(wrong)));
    }

    // The expected number tells how the first version stands to the second: 1 newer, 0 equal, -1
    // older.
    void versions_data() {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("builtIn");
        QTest::addColumn<int>("expected");
        QTest::newRow("leading v, newer") << "v0.7.29"
                                          << "0.7.28" << 1;
        QTest::newRow("same") << "0.7.28"
                              << "0.7.28" << 0;
        QTest::newRow("pre-release of the same numbers") << "0.7.28-beta"
                                                         << "0.7.28" << -1;
        // 8 against 7 settles it, so the missing third position is never weighed against 28.
        QTest::newRow("second position decides") << "0.8"
                                                 << "0.7.28" << 1;
        QTest::newRow("missing fourth position is 0") << "0.7.28.1"
                                                      << "0.7.28" << 1;
        // The x counts as 0, so 0.7.0 is compared with 0.7.28 and is older.
        QTest::newRow("not a number is 0") << "0.7.x"
                                           << "0.7.28" << -1;
        QTest::newRow("suffixes compare as texts") << "1.0-rc1"
                                                   << "1.0-rc2" << -1;
        QTest::newRow("release beats its pre-release") << "1.0"
                                                       << "1.0-rc2" << 1;
        // A suffix after a plus sign lowers a version just as one after a hyphen does, so 1.0+2
        // would not be offered as newer than 1.0.
        QTest::newRow("build suffix") << "1.0+2"
                                      << "1.0" << -1;
    }
    // The comparison is exact: a result of 2 or -5 would fail even with the right sign.
    void versions() {
        QFETCH(QString, given);
        QFETCH(QString, builtIn);
        QFETCH(int, expected);
        QCOMPARE(compareVersions(given, builtIn), expected);
    }

    // The good signature comes from the test server's own signing key, and each bad row changes
    // either the message or the signature, not both.
    void signature_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("signature");
        QTest::addColumn<bool>("valid");
        const QByteArray manifest = "{\"version\":\"0.7.29\"}";
        const QByteArray good = UpdateServer::sign(manifest);
        QTest::newRow("signed") << manifest << good << true;
        // A line end after the signature text is tolerated, while one extra space in the message,
        // in the next row, breaks the match: the message is verified byte for byte.
        QTest::newRow("with a line end") << manifest << good + "\n" << true;
        QTest::newRow("other bytes") << manifest + " " << good << false;
        QTest::newRow("signature of other bytes") << manifest << UpdateServer::sign(manifest + "x") << false;
        QTest::newRow("not base64") << manifest << QByteArray("!!!") << false;
        // Forty base64 characters carry just 30 bytes, so this is a readable but cut signature,
        // unlike the row before it.
        QTest::newRow("too short") << manifest << good.left(40) << false;
        QTest::newRow("empty") << manifest << QByteArray() << false;
    }
    void signature() {
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, signature);
        QFETCH(bool, valid);
        const QByteArray key = QByteArray::fromBase64(UpdateServer::publicKeyBase64().toLatin1());
        QCOMPARE(UpdateSignature::verify(message, signature, key), valid);
        // Under any other key nothing is valid.
        QByteArray otherKey = key;
        // Flips the lowest bit of the first byte. Writing through the index detaches the copy, so
        // the real key keeps its bytes. The check after it runs for the good rows too, which
        // proves that their success depends on the key.
        otherKey[0] = char(otherKey[0] ^ 1);
        QVERIFY(!UpdateSignature::verify(message, signature, otherKey));
    }

    void archiveEntries_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("safe");
        QTest::newRow("program") << "app/ks_chat.exe" << true;
        QTest::newRow("folder") << "app/data/" << true;
        // Two dots are refused only as a whole path part; as the start of a longer name they are
        // ordinary characters.
        QTest::newRow("dots in a name") << "app/..hidden" << true;
        QTest::newRow("parent") << "../escaped.txt" << false;
        // The first pair of dots cancels app and the second climbs above the target folder, so
        // looking at the start of the name is not enough.
        QTest::newRow("parent inside") << "app/../../x" << false;
        QTest::newRow("absolute") << "/etc/cron.d/x" << false;
        QTest::newRow("drive") << "C:/Windows/x.dll" << false;
        // Refused because Windows treats a backslash as a separator, which would turn this one
        // name into a climbing path.
        QTest::newRow("backslash") << "app\\..\\..\\x" << false;
        QTest::newRow("control character") << "app/a\nb" << false;
        QTest::newRow("empty") << "" << false;
    }
    // The function answers with a reason for refusal, so an empty text means that the entry may be
    // extracted.
    void archiveEntries() {
        QFETCH(QString, name);
        QFETCH(bool, safe);
        QCOMPARE(LibArchiveExtractor::unsafeEntryReason(name).isEmpty(), safe);
    }

    void signers_data() {
        QTest::addColumn<QString>("running"); // subject; "" unsigned
        QTest::addColumn<QString>("fresh");
        QTest::addColumn<bool>("freshValid");
        QTest::addColumn<QString>("pinned");
        QTest::addColumn<QString>("refusal"); // "" when accepted
        const QString us = QStringLiteral("CN=Us");
        QTest::newRow("same signer") << us << us << true << ""
                                     << "";
        // The pinned publisher stands in for the missing signer of the running build, so a
        // matching download is accepted.
        QTest::newRow("pinned publisher, unsigned running build") << "" << us << true << us << "";
        QTest::newRow("new one unsigned")
            << us << "" << false << ""
            << "the downloaded app is signed by \"nobody\" but this install is signed by \"CN=Us\"";
        QTest::newRow("another signer")
            << us << "CN=Them" << true << ""
            << "the downloaded app is signed by \"CN=Them\" but this install is signed by \"CN=Us\"";
        QTest::newRow("broken signature")
            << us << us << false << ""
            << "the downloaded app's signature by \"CN=Us\" is not valid (HashMismatch)";
        // An unsigned running build does not waive the check of what it installs.
        QTest::newRow("nothing to trust") << "" << us << true << ""
                                          << "the downloaded app is signed by \"CN=Us\" but this install is "
                                             "not signed and trusts no publisher";
        // The refusal names the pinned publisher as the install's signer, although the running
        // build in this row is unsigned.
        QTest::newRow("pinned publisher differs")
            << ""
            << "CN=Them" << true << us
            << "the downloaded app is signed by \"CN=Them\" but this install is signed by \"CN=Us\"";
    }
    void signers() {
        QFETCH(QString, running);
        QFETCH(QString, fresh);
        QFETCH(bool, freshValid);
        QFETCH(QString, pinned);
        QFETCH(QString, refusal);
        // A running build with a subject is always given as valid here. For the fresh one, a
        // subject without validity becomes HashMismatch, the status that the broken signature row
        // expects in its message, and no subject becomes NotSigned.
        const SignerInfo runningInfo{running, running.isEmpty() ? "NotSigned" : "Valid", !running.isEmpty()};
        const SignerInfo freshInfo{
            fresh, freshValid ? "Valid" : (fresh.isEmpty() ? "NotSigned" : "HashMismatch"), freshValid};
        QCOMPARE(signerMismatch(runningInfo, freshInfo, pinned), refusal);
    }

    void powerShellLiterals_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("literal");
        QTest::newRow("plain") << "C:\\K\\app\\ks_chat.exe"
                               << "'C:\\K\\app\\ks_chat.exe'";
        QTest::newRow("ascii quote") << "O'Brien"
                                     << "'O''Brien'";
        // PowerShell also accepts typographic single quotes as string delimiters, so each form
        // must be doubled, and by itself: replacing it with the ASCII quote would change the
        // value.
        QTest::newRow("all four quote forms")
            << QString::fromUtf16(u"a'b\u2018c\u2019d\u201Be")
            << QString::fromUtf16(u"'a''b\u2018\u2018c\u2019\u2019d\u201B\u201Be'");
        // The three quotes at the end are the value's last quote doubled, then the one that closes
        // the literal. Everything between stays text.
        QTest::newRow("closing attempt") << "x'; Remove-Item C:\\ -Recurse; '"
                                         << "'x''; Remove-Item C:\\ -Recurse; '''";
    }
    void powerShellLiterals() {
        QFETCH(QString, value);
        QFETCH(QString, literal);
        QCOMPARE(powerShellLiteral(value), literal);
    }

    // The root is the folder above app, or above versions when the program sits in a version
    // folder.
    void installRoot_data() {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("root");
        QTest::newRow("flat install") << "/opt/K/app/ks_chat.exe"
                                      << "/opt/K";
        QTest::newRow("versioned install") << "/opt/K/versions/0.7.29/app/ks_chat.exe"
                                           << "/opt/K";
        // The folder name matches in any case, and the result comes back with forward slashes even
        // for a path given with backslashes.
        QTest::newRow("Versions in capitals") << "C:\\K\\Versions\\0.7.29\\app\\ks_chat.exe"
                                              << "C:/K";
    }
    void installRoot() {
        QFETCH(QString, executable);
        QFETCH(QString, root);
        QCOMPARE(InstallLayout::installRootFor(executable), root);
    }

    // The update settings follow the environment only in a build with development overrides;
    // a release build (scripts/build-bench, as CI runs it) keeps its built-in values.
    void updateSettingsFromTheEnvironment_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("value");
        QTest::newRow("server") << QByteArray("KS_UPDATE_BASE_URL") << "https://updates.attacker.test";
        QTest::newRow("key") << QByteArray("KS_UPDATE_PUBLIC_KEY")
                             << "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
        QTest::newRow("publisher") << QByteArray("KS_UPDATE_PUBLISHER") << "CN=Attacker";
        QTest::newRow("install root") << QByteArray("KS_UPDATE_INSTALL_ROOT") << "/tmp/elsewhere";
        QTest::newRow("signer fixtures") << QByteArray("KS_SIGNER_FIXTURES") << "/tmp/signers.json";
    }
    void updateSettingsFromTheEnvironment() {
        QFETCH(QByteArray, name);
        QFETCH(QString, value);
        // Names not matched above fall through to the signer fixtures, so a new row needs its own
        // branch here or it would read the wrong setting.
        const auto read = [&name] {
            if (name == "KS_UPDATE_BASE_URL")
                return Env::updateBaseUrl();
            if (name == "KS_UPDATE_PUBLIC_KEY")
                return Env::updatePublicKey();
            if (name == "KS_UPDATE_PUBLISHER")
                return Env::updatePublisher();
            if (name == "KS_UPDATE_INSTALL_ROOT")
                return Env::updateInstallRoot();
            return Env::signerFixtures();
        };
        // Kept so the caller's environment can be restored. A null value means the variable was
        // unset, which differs from set but empty, and the two are restored differently.
        const QByteArray outside = qgetenv(name.constData());
        qunsetenv(name.constData());
        const QString builtIn = read();
        qputenv(name.constData(), value.toUtf8());
        const QString fromEnvironment = read();
        if (outside.isNull())
            qunsetenv(name.constData());
        else
            qputenv(name.constData(), outside);
        // Compared only after the variable is back in place, because a failing QCOMPARE returns
        // from the function at once and would leave the changed value to later rows.
        QCOMPARE(fromEnvironment, Env::developmentOverrides() ? value : builtIn);
        // A test's own override works in any build.
        Env::setOverride(name.constData(), value);
        // Read into a variable first so that the override is reset before the comparison can
        // return early.
        const QString overridden = read();
        Env::setOverride(name.constData(), {});
        QCOMPARE(overridden, value);
    }

    // The size pins the whole text, so any edit to the launcher, even of one character, needs the
    // number here changed with it. Line ends are bare line feeds throughout.
    void launcherIsExact() {
        const QByteArray text = InstallLayout::launcherText();
        QCOMPARE(text.size(), 647);
        QVERIFY(text.startsWith("@echo off\nREM Kestrova launcher."));
        QVERIFY(text.endsWith("start \"\" \"%TARGET%\"\nendlocal\n"));
        QVERIFY(!text.contains('\r'));
    }
};

KS_TEST_GUILESS_MAIN(TstUpdateRules)
} // namespace KS_TEST_UNIT

#include "tst_update_rules.moc"
