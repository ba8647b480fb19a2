#include "support/test_env.h"
#include "ui/dialog_sheet.h"
#include "ui/overlay_sheet.h"

#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {

// A dialog as the app builds its own: a field, then Cancel and a filled answer.
struct Asked {
    QPointer<QDialog> dialog;
    QLineEdit* field = nullptr;
    QPushButton* no = nullptr;
    QPushButton* yes = nullptr;
};

Asked build(QWidget* owner, bool yesIsDefault) {
    Asked a;
    a.dialog = new QDialog(owner);
    a.dialog->setObjectName(QStringLiteral("askedDialog"));
    auto* column = new QVBoxLayout(a.dialog);
    a.field = new QLineEdit(a.dialog);
    column->addWidget(a.field);
    auto* row = new QHBoxLayout();
    a.no = new QPushButton(QStringLiteral("Cancel"), a.dialog);
    a.yes = new QPushButton(QStringLiteral("Delete"), a.dialog);
    row->addWidget(a.no);
    row->addWidget(a.yes);
    column->addLayout(row);
    QObject::connect(a.no, &QPushButton::clicked, a.dialog, &QDialog::reject);
    QObject::connect(a.yes, &QPushButton::clicked, a.dialog, &QDialog::accept);
    if (yesIsDefault)
        a.yes->setDefault(true);
    return a;
}

} // namespace

class TstDialogSheet : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The dialog lies inside the window (no window of its own for the window manager to give
    // buttons to), keeps its keys, and every way out gives its answer and takes the sheet away.
    void answersFromInsideTheWindow_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("yesIsDefault");
        QTest::addColumn<int>("result");
        QTest::newRow("Escape") << "escape" << true << int(QDialog::Rejected);
        QTest::newRow("Enter, filled default") << "enter" << true << int(QDialog::Accepted);
        // With no default chosen, the first button is, as in a dialog window: the safe one.
        QTest::newRow("Enter, no default chosen") << "enter" << false << int(QDialog::Rejected);
        QTest::newRow("click on the scrim") << "scrim" << true << int(QDialog::Rejected);
        QTest::newRow("its own button") << "yes" << false << int(QDialog::Accepted);
    }
    void answersFromInsideTheWindow() {
        QFETCH(QString, how);
        QFETCH(bool, yesIsDefault);
        QFETCH(int, result);
        TestEnv env;
        QWidget window;
        window.resize(900, 600);
        auto* owner = new QWidget(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        Asked a = build(owner, yesIsDefault);
        QSignalSpy finished(a.dialog.data(), &QDialog::finished);
        openAsSheet(a.dialog, owner);

        QVERIFY(a.dialog->isVisible());
        QVERIFY(!a.dialog->isWindow());
        QCOMPARE(a.dialog->window(), &window);
        QVERIFY(!QApplication::topLevelWidgets().contains(a.dialog.data()));
        QPointer<OverlaySheet> sheet = window.findChild<OverlaySheet*>();
        QVERIFY(sheet && sheet->isAncestorOf(a.dialog));
        // Centred, and as large as it asks.
        QTRY_COMPARE(a.dialog->size(), a.dialog->sizeHint());
        QCOMPARE(a.dialog->geometry().center(), sheet->rect().center());
        // The keyboard starts inside it.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(a.field));

        if (how == QLatin1String("escape"))
            QTest::keyClick(a.field, Qt::Key_Escape);
        else if (how == QLatin1String("enter"))
            QTest::keyClick(a.field, Qt::Key_Return);
        else if (how == QLatin1String("scrim"))
            QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(5, 5));
        else
            QTest::mouseClick(a.yes, Qt::LeftButton);

        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), result);
        QTRY_VERIFY(!sheet);
        // Back with its owner, hidden, for its opener to read and delete.
        QVERIFY(a.dialog);
        QCOMPARE(a.dialog->parentWidget(), owner);
        QVERIFY(!a.dialog->isVisible());
    }

    // A waiting opener reads the answer after the sheet has gone.
    void anOpenerAwaitingTheAnswerReadsIt() {
        TestEnv env;
        QWidget window;
        window.resize(700, 500);
        window.show();
        Asked a = build(&window, true);
        int answer = -1;
        int kept = -1;
        auto flow = [](QPointer<QDialog> dialog, int* out, int* read) -> QCoro::Task<void> {
            *out = co_await qCoro(dialog.data(), &QDialog::finished);
            *read = dialog ? dialog->result() : -2;
            if (dialog)
                dialog->deleteLater();
        }(a.dialog, &answer, &kept);
        openAsSheet(a.dialog, &window);
        QTest::keyClick(a.field, Qt::Key_Return);
        QTRY_COMPARE(answer, int(QDialog::Accepted));
        QCOMPARE(kept, int(QDialog::Accepted));
        QTRY_VERIFY(!a.dialog);
        QVERIFY(!window.findChild<OverlaySheet*>());
    }
};

KS_TEST_MAIN(TstDialogSheet)
} // namespace KS_TEST_UNIT

#include "tst_dialog_sheet.moc"
