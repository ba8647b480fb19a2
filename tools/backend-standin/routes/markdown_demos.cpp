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

} // namespace

std::optional<DemoReply> markdownDemo(const QString& message) {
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
