// A link in a long reply resolves as in the whole text read at once, wherever its definition
// stands (after a fence, an indented block, HTML or a list, in a list item or a quote, across the
// end of a part a finished reply is read in, defined more than once) and whichever way the reply
// came: read in parts as a finished reply is, off screen and on screen, streamed until its stream
// ends and set again, and shown in place of another reply; so does it in long replies made at
// random from such blocks. Each is held to the parser's tree of the whole prepared text.
#include "support/markdown_reference.h"
#include "transcript/llm_response_widget.h"
#include "widgets/markdown_body.h"

#include <QTest>
#include <random>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {

// `count` paragraphs of about twenty words each.
QString wordyParagraphs(int count) {
    QString out;
    for (int i = 0; i < count; ++i)
        out += QStringLiteral("Paragraph %1 tells a little more about the build, its steps, and the tests "
                              "that guard them before each new release.\n\n")
                   .arg(i, 3, 10, QLatin1Char('0'));
    return out;
}

// `head`, a paragraph that pads it, then `tail`, whose line `line` (from 0) holds the character
// after the first 8 KB: a finished reply is read in parts that end at a line end past that.
QString withPartEndAt(const QString& head, const QString& tail, int line) {
    qsizetype lineStart = 0;
    for (int i = 0; i < line; ++i)
        lineStart = tail.indexOf(QLatin1Char('\n'), lineStart) + 1;
    const qsizetype padding = 8 * 1024 - head.size() - lineStart - 2;
    QString pad = QStringLiteral("Padding words. ").repeated(int(padding / 15) + 1).left(padding - 2);
    if (pad.endsWith(QLatin1Char(' ')))
        pad[pad.size() - 1] = QLatin1Char('.');
    return head + pad + QStringLiteral("\n\n") + tail;
}

// A long reply made at random from paragraphs that refer to a few labels, definitions of them
// (some more than once, some with a title on the next line), fences, indented code, lists,
// quotes, headings and HTML comments, each directly after the one before or after a blank line.
QString randomLongReply(quint32 seed) {
    std::mt19937 random(seed);
    const auto pick = [&](int n) { return int(random() % quint32(n)); };
    const QStringList labels = {QStringLiteral("man"), QStringLiteral("guide"), QStringLiteral("api"),
                                QStringLiteral("Notes"), QStringLiteral("faq")};
    const auto label = [&] { return labels[pick(int(labels.size()))]; };
    int defined = 0;
    const auto definition = [&] {
        ++defined;
        QString d =
            QLatin1Char('[') + label() + QStringLiteral("]: https://docs.test/") + QString::number(defined);
        if (pick(4) == 0)
            d += QStringLiteral("\n  \"Title %1\"").arg(defined);
        return d + QLatin1Char('\n');
    };
    const qsizetype size = 9 * 1024 + pick(2) * 8 * 1024;
    QString out;
    while (out.size() < size) {
        switch (pick(9)) {
        case 0:
        case 1:
            out +=
                QStringLiteral("Some words about the build and [the %1][%1] or [%2], with more words after "
                               "them for a line that wraps.\n")
                    .arg(label(), label());
            break;
        case 2:
            out += definition();
            break;
        case 3:
            out += (pick(2) ? QStringLiteral("```") : QStringLiteral("~~~python")) +
                   QStringLiteral("\nx = 1\n") +
                   (pick(2) ? QStringLiteral("```\n") : QStringLiteral("~~~\n"));
            break;
        case 4:
            out += QStringLiteral("\n    indented code\n    more code\n");
            break;
        case 5:
            out += QStringLiteral("- an item about [%1]\n- ").arg(label()) +
                   (pick(2) ? definition() : QStringLiteral("another item\n"));
            break;
        case 6:
            out += QStringLiteral("> a quote that names [%1][]\n> ").arg(label()) +
                   (pick(2) ? definition() : QStringLiteral("and goes on\n"));
            break;
        case 7:
            out += QStringLiteral("## About [%1]\n").arg(label());
            break;
        case 8:
            out += QStringLiteral("<!-- a note -->\n");
            break;
        }
        if (pick(2))
            out += QLatin1Char('\n');
    }
    return out + QStringLiteral("END.\n");
}

// What a reply shows for `text` on each way it can come: read in parts as a finished reply is (off
// screen, and on screen with its pieces built near it), streamed (in cuts of `streamCut`, or at
// random when 0) until the stream ends and then set again as the finished text, and shown in a
// view that showed another long reply before; the first that differs from what the parser makes
// of the whole text.
QString firstDifference(const QString& text, int streamCut) {
    QList<std::pair<QString, QStringList>> ways;
    const auto settle = [&](const QString& how, const FinishedReply& reply) {
        ways.append({how, QTest::qWaitFor([&] { return reply.settled(); }) ? shown(*reply.view)
                                                                           : QStringList{"(never settled)"}});
    };
    settle(QStringLiteral("read in parts"), FinishedReply(text, false));
    settle(QStringLiteral("read in parts on screen"), FinishedReply(text, true));
    LLMResponseWidget stream;
    streamInto(stream, text, streamCut);
    stream.setStreaming(false);
    stream.flushPending();
    ways.append({QStringLiteral("at the end of its stream"), shown(stream)});
    stream.setContent(text);
    stream.flushPending();
    ways.append({QStringLiteral("set again after its stream"), shown(stream)});
    FinishedReply replaced(wordyParagraphs(90) + QStringLiteral("[man]: https://other.test\n"), true);
    if (!QTest::qWaitFor([&] { return replaced.settled(); }))
        return QStringLiteral("the reply to replace never settled");
    replaced.view->setContent(text);
    settle(QStringLiteral("replacing another reply"), replaced);

    const QStringList expected = finishedReference(text);
    for (const auto& [how, lines] : ways)
        if (lines != expected)
            return how + QStringLiteral(" | parser:\n") + differences(lines, expected);
    return {};
}

} // namespace

class TstMarkdownDefinitions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void definitionsAnywhere_data();
    void definitionsAnywhere();
    void definitionsAnywhereAtRandom_data();
    void definitionsAnywhereAtRandom();
};

void TstMarkdownDefinitions::definitionsAnywhere_data() {
    QTest::addColumn<QString>("text");
    const QString see = QStringLiteral("See [the manual][man].\n\n");
    const QString head = see + wordyParagraphs(70);
    const QString man = QStringLiteral("[man]: https://example.org/manual\n");
    const QString end = QStringLiteral("\nEND.\n");
    QTest::newRow("after a fence") << head + QStringLiteral("```\ncode\n```\n") + man + end;
    QTest::newRow("after a fence, read at once")
        << see + wordyParagraphs(66) + QStringLiteral("```\ncode\n```\n") + man + end;
    QTest::newRow("after a paragraph") << head + QStringLiteral("A paragraph.\n\n") + man + end;
    QTest::newRow("after a fence in a quote") << head + QStringLiteral("> ```\n> code\n> ```\n") + man + end;
    QTest::newRow("after a fence that closes the reply's first part")
        << withPartEndAt(see + wordyParagraphs(40), QStringLiteral("```\ncode\n```\n") + man + end, 2);
    QTest::newRow("after a tilde fence, in the next part")
        << withPartEndAt(see + wordyParagraphs(40), QStringLiteral("~~~js\ncode\n~~~\n") + man + end, 1);
    QTest::newRow("after an indented block") << head + QStringLiteral("    code\n    more\n") + man + end;
    QTest::newRow("after an HTML comment") << head + QStringLiteral("<!-- a note -->\n") + man + end;
    QTest::newRow("after an HTML block and a blank line")
        << head + QStringLiteral("<div>\nraw\n</div>\n\n") + man + end;
    QTest::newRow("after a list") << head + QStringLiteral("- one\n- two\n\n") + man + end;
    QTest::newRow("in a list item, after its fence")
        << head + QStringLiteral("- one\n\n  ```\n  code\n  ```\n  ") + man + end;
    QTest::newRow("in a quote") << head + QStringLiteral("> a quote\n>\n> ") + man + end;
    QTest::newRow("its title in the next part") << withPartEndAt(
        see + wordyParagraphs(40),
        QStringLiteral("```\ncode\n```\n[man]: https://example.org/manual\n\"The manual\"\n") + end, 3);
    QTest::newRow("its destination in the next part")
        << withPartEndAt(see + wordyParagraphs(40),
                         QStringLiteral("```\ncode\n```\n[man]:\nhttps://example.org/manual\n") + end, 3);
    QTest::newRow("defined after a fence twice: the first wins")
        << head + QStringLiteral("```\ncode\n```\n[man]: https://first.test\n\n") + wordyParagraphs(70) +
               QStringLiteral("```\ncode\n```\n[man]: https://second.test\n") + end;
    QTest::newRow("defined, then again after a fence: the first wins")
        << QStringLiteral("[man]: https://first.test\n\n") + head + QStringLiteral("```\ncode\n```\n") + man +
               end;
    QTest::newRow("defined after a fence, then again: the first wins")
        << head + QStringLiteral("```\ncode\n```\n") + man + QLatin1Char('\n') + wordyParagraphs(70) +
               QStringLiteral("[MAN]: https://second.test\n") + end;
}

// A link anywhere in a long reply resolves as in the whole text read at once, wherever its
// definition stands and wherever the parts a finished reply is read in fall.
void TstMarkdownDefinitions::definitionsAnywhere() {
    QFETCH(QString, text);
    if (const QString difference = firstDifference(text, 0); !difference.isEmpty())
        QFAIL(qPrintable(difference));
}

void TstMarkdownDefinitions::definitionsAnywhereAtRandom_data() {
    QTest::addColumn<quint32>("seed");
    for (int seed = 1; seed <= 10; ++seed)
        QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << quint32(seed);
}

void TstMarkdownDefinitions::definitionsAnywhereAtRandom() {
    QFETCH(quint32, seed);
    const QString text = randomLongReply(seed);
    if (const QString difference = firstDifference(text, 61); !difference.isEmpty())
        QFAIL(qPrintable(difference + QStringLiteral("\n\nthe reply:\n") + text));
}

KS_TEST_MAIN(TstMarkdownDefinitions)
} // namespace KS_TEST_UNIT

#include "tst_markdown_definitions.moc"
