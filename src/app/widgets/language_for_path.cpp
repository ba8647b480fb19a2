/*
 * Maps a file path to a highlighting language by its extension alone, without opening the file.
 * Both public functions take the extension from extensionOf(), so they agree on letter case and on
 * which dot counts.
 */
#include "widgets/language_for_path.h"

#include <QHash>

namespace ks::inline widgets {

namespace {
// "a/Main.KT" gives "kt" and "x.tar.gz" gives "gz". A dot in a folder name counts too:
// "src.d/Makefile" gives "d/makefile", which matches no table entry.
QString extensionOf(const QString& path) {
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : path.mid(dot + 1).toLower();
}
} // namespace

std::optional<QString> languageForPath(const QString& path) {
    // Built once, on the first call. Keys must be lower case, because the extension is lowered
    // before the lookup.
    static const QHash<QString, QString> table = {
        {"dart", "dart"},     {"java", "java"},     {"kt", "kotlin"},         {"py", "python"},
        {"js", "javascript"}, {"ts", "typescript"}, {"tsx", "typescript"},    {"jsx", "javascript"},
        {"rs", "rust"},       {"go", "go"},         {"rb", "ruby"},           {"php", "php"},
        {"swift", "swift"},   {"c", "c"},           {"cpp", "cpp"},           {"cs", "csharp"},
        {"h", "cpp"},         {"hpp", "cpp"},       {"json", "json"},         {"yaml", "yaml"},
        {"yml", "yaml"},      {"xml", "xml"},       {"html", "html"},         {"css", "css"},
        {"scss", "scss"},     {"sh", "bash"},       {"bash", "bash"},         {"zsh", "bash"},
        {"sql", "sql"},       {"md", "markdown"},   {"markdown", "markdown"}, {"gradle", "groovy"},
        {"toml", "ini"},      {"scala", "scala"},
    };
    if (!path.contains(QLatin1Char('.')))
        return std::nullopt;
    auto it = table.constFind(extensionOf(path));
    if (it == table.constEnd())
        return std::nullopt;
    return *it;
}

bool isMarkdownPath(const QString& path) {
    const QString ext = extensionOf(path);
    return path.contains(QLatin1Char('.')) &&
           (ext == QLatin1String("md") || ext == QLatin1String("markdown"));
}

} // namespace ks::inline widgets
