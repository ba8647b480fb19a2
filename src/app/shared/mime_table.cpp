/*
 * Maps a path to a content type by its extension alone, without opening the file. The path is cut
 * to its last segment and then to what follows the last dot, and the result is looked up in lower
 * case in a table built on the first call.
 */
#include "shared/mime_table.h"

#include <QHash>
#include <QRegularExpression>

namespace ks::inline shared {

std::optional<QString> MimeTable::typeForPath(const QString& path) {
    // Keys are lower case and carry no dot; a key written otherwise would never match the lookup
    // below.
    static const QHash<QString, QString> table{
        {"txt", "text/plain"},
        {"log", "text/plain"},
        {"md", "text/markdown"},
        {"markdown", "text/markdown"},
        {"csv", "text/csv"},
        {"tsv", "text/tab-separated-values"},
        {"html", "text/html"},
        {"htm", "text/html"},
        {"css", "text/css"},
        {"js", "application/javascript"},
        {"mjs", "application/javascript"},
        {"json", "application/json"},
        {"xml", "application/xml"},
        {"yaml", "application/x-yaml"},
        {"yml", "application/x-yaml"},
        {"toml", "application/toml"},
        {"py", "text/x-python"},
        {"c", "text/x-c"},
        {"h", "text/x-c"},
        {"cpp", "text/x-c++"},
        {"hpp", "text/x-c++"},
        {"java", "text/x-java"},
        {"rs", "text/x-rust"},
        {"go", "text/x-go"},
        {"ts", "text/typescript"},
        {"sql", "application/sql"},
        {"sh", "application/x-sh"},
        {"bat", "application/x-bat"},
        {"ps1", "application/x-powershell"},
        {"exe", "application/x-msdownload"},
        {"dll", "application/x-msdownload"},
        {"bin", "application/octet-stream"},
        {"zip", "application/zip"},
        {"gz", "application/gzip"},
        {"tar", "application/x-tar"},
        {"doc", "application/msword"},
        {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"pdf", "application/pdf"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"bmp", "image/bmp"},
        {"tif", "image/tiff"},
        {"tiff", "image/tiff"},
        {"svg", "image/svg+xml"},
        {"ico", "image/x-icon"},
        {"mp3", "audio/mpeg"},
        {"wav", "audio/wav"},
        {"ogg", "audio/ogg"},
        {"m4a", "audio/mp4"},
        {"flac", "audio/flac"},
        {"mp4", "video/mp4"},
        {"webm", "video/webm"},
        {"mov", "video/quicktime"},
        {"mkv", "video/x-matroska"},
    };
    // Both slashes separate segments on every platform, so `C:\docs\a.PDF` gives `a.PDF`. Cutting
    // the directories off first keeps the dot in `dir.d/README` from being taken for an extension.
    const QString name = path.section(QRegularExpression(QStringLiteral("[/\\\\]")), -1);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return std::nullopt;
    // Only the last extension counts: `archive.tar.gz` is looked up as `gz`. A name like `.json`
    // counts as having the extension `json`, and a trailing dot leaves an empty key, which finds
    // nothing.
    const auto it = table.constFind(name.mid(dot + 1).toLower());
    if (it == table.constEnd())
        return std::nullopt;
    return *it;
}

} // namespace ks::inline shared
