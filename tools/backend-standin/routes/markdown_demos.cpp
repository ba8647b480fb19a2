#include "routes/reply_demos.h"

#include <QRegularExpression>

namespace ks::inline standin {

namespace ReplyDemos {

namespace {

// A setup guide as models write them: a loose numbered list whose steps hold code blocks, a
// reference link whose definition comes last, and a rule.
const QString kSetupGuide =
    QStringLiteral("To set the project up on a new machine:\n\n"
                   "1. Install the tools.\n\n"
                   "   ```bash\n   sudo apt-get install cmake ninja-build\n   ```\n\n"
                   "1. Build it:\n\n"
                   "   ```bash\n   cmake -B build -G Ninja\n   cmake --build build\n   ```\n\n"
                   "1. Run the tests, as the [testing guide][guide] explains.\n\n"
                   "---\n\n"
                   "Everything else is in the [README][readme].\n\n"
                   "[guide]: https://example.com/testing \"Testing guide\"\n"
                   "[readme]: https://example.com/readme\n");

// A reply of many small blocks, as a model writes out a long walk-through: a sentence, then a
// code block, every fifth step a diagram instead; its source is a reference link defined at the
// end, as replies that name their sources have.
QString manyBlocks(int steps) {
    QString text =
        QStringLiteral("Here is every step of the build, one block each, as the [build guide][guide] "
                       "lays it out.\n\n");
    for (int i = 1; i <= steps; ++i) {
        text += QStringLiteral("Step %1 computes its part of the build and hands it on.\n\n").arg(i);
        if (i % 5 == 0)
            text += QStringLiteral("```mermaid\nflowchart LR\n  A%1[Step %1] --> B%1[Step %2]\n```\n\n")
                        .arg(i)
                        .arg(i + 1);
        else
            text += QStringLiteral(
                        "```python\ndef step_%1(value):\n    total = value * %1\n    return total + 1\n"
                        "```\n\n")
                        .arg(i);
    }
    return text + QStringLiteral("That is the whole build.\n\n"
                                 "[guide]: https://example.com/build \"Build guide\"\n");
}

} // namespace

std::optional<DemoReply> markdownDemo(const QString& message) {
    if (message.contains(QLatin1String("many blocks"), Qt::CaseInsensitive)) {
        // Only its first words stream; the stored copy the chat reloads holds all of it, as a
        // long reply read back from the backend.
        return DemoReply{{QStringLiteral("[STATUS] Thinking"), QStringLiteral("Here is every step"),
                          QStringLiteral(" of the build.")},
                         manyBlocks(400)};
    }
    if (!message.contains(QLatin1String("setup guide"), Qt::CaseInsensitive))
        return std::nullopt;
    // The stream's lines carry no line breaks: the words stream, the stored copy keeps its form.
    QStringList lines{QStringLiteral("[STATUS] Thinking")};
    const QStringList parts =
        kSetupGuide.split(QRegularExpression(QStringLiteral("[ \\n]+")), Qt::SkipEmptyParts);
    for (int i = 0; i < parts.size(); ++i)
        lines.append(i == 0 ? parts[i] : QLatin1Char(' ') + parts[i]);
    return DemoReply{lines, kSetupGuide};
}

} // namespace ReplyDemos

} // namespace ks::inline standin
