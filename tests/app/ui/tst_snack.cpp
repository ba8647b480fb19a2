#include "support/test_env.h"
#include "ui/snack.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {
QWidget* actionSnack(QWidget* window) {
    return window->findChild<QWidget*>(QStringLiteral("actionSnack"));
}
} // namespace

class TstSnack : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A snack never covers a widget that must stay usable (the composer at the bottom): it sits
    // above it; without one it keeps its place near the bottom edge.
    void snacksKeepClearOfTheComposer_data() {
        QTest::addColumn<bool>("action");
        QTest::addColumn<bool>("composer");
        QTest::newRow("plain, composer") << false << true;
        QTest::newRow("action, composer") << true << true;
        QTest::newRow("action, nothing below") << true << false;
    }
    void snacksKeepClearOfTheComposer() {
        QFETCH(bool, action);
        QFETCH(bool, composer);
        TestEnv env;
        QWidget window;
        window.resize(900, 600);
        auto* field = new QWidget(&window);
        field->setGeometry(100, 480, 700, 100);
        field->setProperty(Snack::kKeepClearProperty, composer);
        window.show();
        if (action)
            Snack::showAction(&window, QStringLiteral("Saved to /tmp/a.txt"), QStringLiteral("Open"), [] {});
        else
            Snack::show(&window, QStringLiteral("Copied"), 5000);
        QWidget* snack = action ? actionSnack(&window)
                                : static_cast<QWidget*>(window.findChild<QLabel*>(QStringLiteral("snack")));
        QVERIFY(snack);
        QVERIFY(snack->geometry().bottom() < window.height());
        QCOMPARE(snack->geometry().intersects(field->geometry()), !composer);
        if (composer)
            QVERIFY(snack->geometry().bottom() < field->geometry().top());
    }

    // A short notice reads on one line, whole; one longer than the window wraps inside it and
    // keeps every line.
    void noticesKeepTheirTextWhole_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("oneLine");
        QTest::newRow("short") << QStringLiteral("Run things on this computer was not set up.") << true;
        QTest::newRow("longer than the window") << QStringLiteral("word ").repeated(60).trimmed() << false;
    }
    void noticesKeepTheirTextWhole() {
        QFETCH(QString, text);
        QFETCH(bool, oneLine);
        TestEnv env;
        QWidget window;
        window.resize(900, 600);
        window.show();
        Snack::show(&window, text, 5000);
        auto* snack = window.findChild<QLabel*>(QStringLiteral("snack"));
        QVERIFY(snack);
        const QRect inside = snack->contentsRect();
        const QFontMetrics metrics = snack->fontMetrics();
        const QRect needed =
            metrics.boundingRect(QRect(0, 0, inside.width(), 100000), Qt::TextWordWrap, text);
        QVERIFY(needed.height() <= inside.height());
        QCOMPARE(needed.height() <= metrics.lineSpacing() + 1, oneLine);
        QVERIFY(window.rect().contains(snack->geometry()));
    }

    // A snack with an action given a duration goes by itself; one without goes when dismissed.
    void actionSnacksTimeOutWhenAsked() {
        TestEnv env;
        QWidget window;
        window.resize(600, 400);
        window.show();
        Snack::showAction(
            &window, QStringLiteral("Saved"), QStringLiteral("Open"), [] {}, 100);
        QVERIFY(actionSnack(&window));
        QTRY_VERIFY(!actionSnack(&window));
        // Without a duration it is there until dismissed.
        Snack::showAction(&window, QStringLiteral("Bridge down"), QStringLiteral("Restart"), [] {});
        QVERIFY(actionSnack(&window));
        window.findChild<QPushButton*>(QStringLiteral("snackClose"))->click();
        QTRY_VERIFY(!actionSnack(&window));
    }
};

KS_TEST_MAIN(TstSnack)
} // namespace KS_TEST_UNIT

#include "tst_snack.moc"
