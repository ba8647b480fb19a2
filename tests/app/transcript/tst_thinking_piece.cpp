#include "transcript/thinking_piece.h"

#include <QAbstractTextDocumentLayout>
#include <QLabel>
#include <QTest>
#include <QTextDocument>
#include <QVBoxLayout>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {
// The reasoning text's look: italic, padded on the left, as the reasoning block styles it.
const QString kSheet = QStringLiteral("QLabel { font-style: italic; padding-left: 8px; }");

// A piece beside a plain selectable word-wrapped label under the same style sheet, shown: the
// label's answers are what the piece must match.
struct PieceBesideLabel {
    PieceBesideLabel() {
        host.setStyleSheet(kSheet);
        auto* column = new QVBoxLayout(&host);
        piece = new ThinkingPiece(&host);
        label = new QLabel(&host);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        column->addWidget(piece);
        column->addWidget(label);
    }
    bool show() {
        host.resize(500, 400);
        host.show();
        return QTest::qWaitForWindowExposed(&host);
    }
    QWidget host;
    ThinkingPiece* piece = nullptr;
    QLabel* label = nullptr;
};
} // namespace

class TstThinkingPiece : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void heightMatchesALabel_data();
    void heightMatchesALabel();
    void newTextAndNewFontAreMeasuredAgain();
    void onlyANewWidthLaysTheTextOutAgain();
};

void TstThinkingPiece::heightMatchesALabel_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("one word") << QStringLiteral("Weigh");
    QTest::newRow("one long paragraph")
        << QStringLiteral("Weigh the cache against the layout, then check each step. ").repeated(9);
    QTest::newRow("lines and a blank line")
        << QStringLiteral("First the cache.\n\nThen the layout, which takes longer than it should.\nDone.");
    QTest::newRow("ends with a line break") << QStringLiteral("A thought that ends its line.\n");
    QTest::newRow("a word wider than the piece") << QStringLiteral("see ") + QString(90, QLatin1Char('x'));
    QTest::newRow("wide glyphs") << QStringLiteral("推理需要时间，缓存帮助布局。").repeated(12);
}

void TstThinkingPiece::heightMatchesALabel() {
    QFETCH(QString, text);
    PieceBesideLabel shown;
    shown.piece->setPieceText(text);
    shown.label->setText(text);
    QVERIFY(shown.show());
    for (const int width : {40, 97, 200, 333, 480, 900})
        QCOMPARE(shown.piece->heightForWidth(width), shown.label->heightForWidth(width));
}

void TstThinkingPiece::newTextAndNewFontAreMeasuredAgain() {
    PieceBesideLabel shown;
    QVERIFY(shown.show());
    ThinkingPiece* piece = shown.piece;
    QLabel* label = shown.label;
    const QString shortText = QStringLiteral("Short.");
    const QString longText = QStringLiteral("A much longer thought about caches and layouts. ").repeated(6);
    piece->setPieceText(shortText);
    const int before = piece->heightForWidth(300);
    piece->setPieceText(longText);
    label->setText(longText);
    QVERIFY(piece->heightForWidth(300) > before);
    QCOMPARE(piece->heightForWidth(300), label->heightForWidth(300));
    // A larger font from the style sheet: the kept answers are dropped.
    shown.host.setStyleSheet(kSheet + QStringLiteral(" QLabel { font-size: 22pt; }"));
    QCOMPARE(piece->heightForWidth(300), label->heightForWidth(300));
}

void TstThinkingPiece::onlyANewWidthLaysTheTextOutAgain() {
    // The pieces above a streaming one get taller and shorter as it grows: each time, a
    // selectable label lays all its text out again to paint it, though its lines stay.
    const QString text =
        QStringLiteral("Weigh the cache against the layout, then check each step. ").repeated(6);
    QWidget host;
    host.setStyleSheet(kSheet);
    auto* piece = new ThinkingPiece(&host);
    piece->setPieceText(text);
    piece->setGeometry(0, 0, 320, 200);
    host.resize(400, 400);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    piece->grab();
    const QList<QTextDocument*> docs = piece->findChildren<QTextDocument*>();
    QCOMPARE(docs.size(), 1);
    int layouts = 0;
    connect(docs.first()->documentLayout(), &QAbstractTextDocumentLayout::update, this,
            [&layouts] { ++layouts; });

    // Each size is painted as a fresh piece of that size paints.
    auto paintsAsAFreshPiece = [&] {
        QWidget freshHost;
        freshHost.setStyleSheet(kSheet);
        auto* fresh = new ThinkingPiece(&freshHost);
        fresh->setPieceText(text);
        fresh->setGeometry(piece->geometry());
        freshHost.resize(host.size());
        freshHost.show();
        return QTest::qWaitForWindowExposed(&freshHost) && fresh->grab().toImage() == piece->grab().toImage();
    };
    for (const int height : {260, 150, 200}) {
        piece->resize(320, height);
        QVERIFY(paintsAsAFreshPiece());
    }
    QCOMPARE(layouts, 0);
    piece->resize(260, 200);
    QVERIFY(paintsAsAFreshPiece());
    QVERIFY(layouts > 0);
}

KS_TEST_MAIN(TstThinkingPiece)
} // namespace KS_TEST_UNIT

#include "tst_thinking_piece.moc"
