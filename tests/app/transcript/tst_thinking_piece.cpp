#include "transcript/thinking_piece.h"

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {
// The reasoning text's look: italic, padded on the left, as the reasoning block styles it.
const QString kSheet = QStringLiteral("QLabel { font-style: italic; padding-left: 8px; }");

// A piece beside a plain selectable word-wrapped label styled as the reasoning block styled its
// labels, shown: the piece must take the room such a label takes.
struct PieceBesideLabel {
    PieceBesideLabel() {
        host.setStyleSheet(kSheet);
        auto* column = new QVBoxLayout(&host);
        piece = new ThinkingPiece(Qt::darkGray, 0, &host);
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
    void streamedTextPaintsAsSetAtOnce_data();
    void streamedTextPaintsAsSetAtOnce();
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
    // An empty label has no height for a width at all.
    for (const int width : {40, 97, 200, 333, 480, 900})
        QCOMPARE(shown.piece->heightForWidth(width), qMax(0, shown.label->heightForWidth(width)));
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
    // A larger font: the text is set in it, and measured again.
    shown.host.setStyleSheet(kSheet + QStringLiteral(" QLabel, #thinkingPiece { font-size: 22pt; }"));
    QCOMPARE(piece->heightForWidth(300), label->heightForWidth(300));
}

void TstThinkingPiece::streamedTextPaintsAsSetAtOnce_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("one long paragraph")
        << QStringLiteral("Weigh the cache against the layout, then check each step once more. ")
               .repeated(14);
    QTest::newRow("lines and blank lines")
        << QStringLiteral("First the cache.\n\nThen the layout, which takes longer than it should, and the "
                          "paint after it.\nDone.\n")
               .repeated(4);
    QTest::newRow("mixed scripts")
        << QStringLiteral("Cache 缓存 then layout 布局, عربي text, done. ").repeated(10);
}

void TstThinkingPiece::streamedTextPaintsAsSetAtOnce() {
    // Streamed text is shown through a copy that grows at its end: at every step the piece
    // must look and measure exactly as a piece given all of that text at once.
    QFETCH(QString, text);
    QWidget host;
    auto* piece = new ThinkingPiece(Qt::darkGray, 320, &host);
    piece->setGeometry(0, 0, 320, 600);
    host.resize(340, 620);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QWidget freshHost;
    auto* fresh = new ThinkingPiece(Qt::darkGray, 320, &freshHost);
    // Neither shows a text cursor.
    piece->setFocusPolicy(Qt::NoFocus);
    fresh->setFocusPolicy(Qt::NoFocus);
    fresh->setGeometry(piece->geometry());
    freshHost.resize(host.size());
    freshHost.show();
    QVERIFY(QTest::qWaitForWindowExposed(&freshHost));
    qsizetype at = 0;
    for (int step = 0; at < text.size(); ++step) {
        at = qMin(text.size(), at + 3 + step % 9);
        piece->setPieceText(text.left(at));
        if (step % 5 != 0 && at < text.size())
            continue;
        fresh->setPieceText(text.left(at));
        QCOMPARE(piece->heightForWidth(320), fresh->heightForWidth(320));
        QCOMPARE(piece->heightForWidth(250), fresh->heightForWidth(250));
        QVERIFY2(piece->grab().toImage() == fresh->grab().toImage(), qPrintable(QString::number(at)));
    }
    QVERIFY(piece->isStreaming() || text.contains(QLatin1Char('\n')));
}

KS_TEST_MAIN(TstThinkingPiece)
} // namespace KS_TEST_UNIT

#include "tst_thinking_piece.moc"
