/*
 * Turns host paths into what the browser and preview show: folder listings, file text, icons,
 * sizes and the container's form of a path. No state is kept between calls except lookup tables
 * filled on first use. Listing and reading work on the disk and block until done; they report
 * failure as text in their result. Most path functions work on text alone, and those built on
 * restBelow, like samePath, accept either slash and ignore letter case.
 */
#include "project/host_files.h"

#include "shared/icon_glyphs.h"
#include "theme/app_theme.h"
#include "theme/fixed_colours.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>
#include <algorithm>

namespace ks::inline project {

namespace HostFiles {

namespace {

constexpr char16_t kFolderGlyph = IconGlyph::folder;
constexpr char16_t kBirdGlyph = IconGlyph::flutterDash;
constexpr char16_t kCoffeeGlyph = IconGlyph::coffee;
constexpr char16_t kTerminalGlyph = IconGlyph::terminal;
constexpr char16_t kJsGlyph = IconGlyph::javascript;
constexpr char16_t kDataGlyph = IconGlyph::dataObject;
constexpr char16_t kDocGlyph = IconGlyph::description;
constexpr char16_t kSchemaGlyph = IconGlyph::schema;
constexpr char16_t kArticleGlyph = IconGlyph::article;
constexpr char16_t kWebGlyph = IconGlyph::web;
constexpr char16_t kHostFilesCodeGlyph = IconGlyph::code;
constexpr char16_t kStorageGlyph = IconGlyph::storage;
constexpr char16_t kImageGlyph = IconGlyph::image;
constexpr char16_t kArchiveGlyph = IconGlyph::inventory2;
constexpr char16_t kPdfGlyph = IconGlyph::pictureAsPdf;
constexpr char16_t kChipGlyph = IconGlyph::memory;
constexpr char16_t kBlankGlyph = IconGlyph::insertDriveFile;

// Colours of icons that follow the theme instead of a fixed swatch.
enum class IconTone { Fixed, Primary, Muted };
// The table is built once for both brightnesses, so a rule stores a tone and fileIcon turns it
// into a colour at each call. For Primary and Muted the swatch is not read.
struct IconRule {
    char16_t glyph;
    IconTone tone;
    // The colour of a fixed tone.
    Swatch colour;
};

// Filled on the first call and shared afterwards. Keys must be lower case and without the dot, as
// extensionKey returns them; a key added twice would keep the later rule.
const QHash<QString, IconRule>& iconTable() {
    static const QHash<QString, IconRule> table = [] {
        QHash<QString, IconRule> t;
        auto add = [&t](std::initializer_list<const char*> keys, IconRule rule) {
            for (const char* key : keys)
                t.insert(QString::fromLatin1(key), rule);
        };
        add({"dart"}, {kBirdGlyph, IconTone::Primary, Swatch::grey500});
        add({"java", "kt", "gradle"}, {kCoffeeGlyph, IconTone::Fixed, Swatch::orange700});
        add({"py"}, {kTerminalGlyph, IconTone::Fixed, Swatch::blue600});
        add({"js", "ts", "jsx", "tsx"}, {kJsGlyph, IconTone::Fixed, Swatch::amber700});
        add({"json", "yaml", "yml", "toml"}, {kDataGlyph, IconTone::Fixed, Swatch::green600});
        add({"md", "markdown"}, {kDocGlyph, IconTone::Fixed, Swatch::blueGrey400});
        add({"mmd"}, {kSchemaGlyph, IconTone::Fixed, Swatch::purple400});
        add({"txt", "log"}, {kArticleGlyph, IconTone::Muted, Swatch::grey500});
        add({"sh", "bash", "zsh", "bat", "ps1"}, {kTerminalGlyph, IconTone::Fixed, Swatch::grey600});
        add({"html", "css", "scss"}, {kWebGlyph, IconTone::Fixed, Swatch::deepOrange400});
        add({"xml"}, {kHostFilesCodeGlyph, IconTone::Fixed, Swatch::orange400});
        add({"sql"}, {kStorageGlyph, IconTone::Fixed, Swatch::indigo400});
        add({"png", "jpg", "jpeg", "gif", "svg", "webp"}, {kImageGlyph, IconTone::Fixed, Swatch::teal500});
        add({"zip", "tar", "gz", "tgz", "rar", "7z"}, {kArchiveGlyph, IconTone::Muted, Swatch::grey500});
        add({"pdf"}, {kPdfGlyph, IconTone::Fixed, Swatch::red600});
        add({"rs"}, {kChipGlyph, IconTone::Fixed, Swatch::deepOrange700});
        add({"go"}, {kHostFilesCodeGlyph, IconTone::Fixed, Swatch::cyan600});
        add({"swift", "c", "cpp", "h", "hpp", "cs"},
            {kHostFilesCodeGlyph, IconTone::Fixed, Swatch::purple400});
        return t;
    }();
    return table;
}

QString slashed(const QString& path) {
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return p;
}

// A path of slashes alone, such as "/", becomes empty, a case restBelow has to allow for.
QString withoutTrailingSlashes(QString p) {
    while (p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p;
}

// The rest of `path` after `prefix` when the prefix names a whole folder of it (letter
// case ignored): "C:/work/shop" is a prefix of "C:/work/shop/x" but not of "C:/work/shopping".
std::optional<QString> restBelow(const QString& path, const QString& prefix) {
    const QString head = withoutTrailingSlashes(prefix);
    if (!path.startsWith(head, Qt::CaseInsensitive))
        return std::nullopt;
    const QString rest = path.mid(head.size());
    // The rest must be empty or begin at a slash, or the prefix ended inside a folder name. An
    // empty head, left over from the root "/", matches any path and gives it back whole.
    if (!rest.isEmpty() && !rest.startsWith(QLatin1Char('/')) && !head.isEmpty())
        return std::nullopt;
    return rest;
}

QString tooLargeText(qint64 size, qint64 limit) {
    return QStringLiteral("File too large to preview: %1 (the limit is %2)")
        .arg(formatSize(size), formatSize(limit));
}

} // namespace

QString nameOf(const QString& path) {
    const QStringList pieces = HostPath::split(path);
    // A path that splits into no pieces is returned as it is, so it still has something to show.
    return pieces.isEmpty() ? path : pieces.last();
}

// "archive.tar.gz" gives "gz", ".bashrc" gives "bashrc", and "Makefile" or "notes." gives an empty
// key, which is in none of the tables and so leads to their defaults.
QString extensionKey(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

// A separator goes before each segment: "/srv" with a and b gives "/srv/a/b" in a style that uses
// "/", and no segments give the root unchanged.
QString currentPath(const QString& root, const QStringList& segments, HostPath::Style style) {
    QString path = root;
    for (const QString& segment : segments)
        path += HostPath::separator(style) + segment;
    return path;
}

QString currentPath(const QString& root, const QStringList& segments) {
    return currentPath(root, segments, HostPath::nativeStyle());
}

QString displayRoot(const QString& root) {
    const QStringList pieces = HostPath::split(root);
    return pieces.isEmpty() ? root : pieces.last();
}

Listing listFolder(const QString& path) {
    const QFileInfo folder(path);
    // QDir answers a missing or unreadable folder with an empty list, which would look like an
    // empty folder, so both cases are checked first.
    if (!folder.exists() || !folder.isDir())
        return {{}, QStringLiteral("Directory not found: ") + path};
    // On Unix a folder needs the execute right as well: with the read right alone the names can be
    // listed but the entries' details cannot be looked up.
    if (!folder.isReadable() || !folder.isExecutable())
        return {{}, QStringLiteral("Cannot list directory (permission denied): ") + path};
    const QDir dir(path);
    // QDir::System adds broken links and, on Unix, pipes, sockets and device files. Sorting is
    // left out here because the entries are sorted by their own comparison below.
    const QFileInfoList children = dir.entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    Listing listing;
    listing.entries.reserve(size_t(children.size()));
    for (const QFileInfo& child : children) {
        const bool link = child.isSymLink();
        // exists follows links, so a link whose target is missing would fail it; checking for
        // links first keeps such entries in the list.
        if (!link && !child.exists())
            continue; // gone since the folder was read
        const QString childPath = child.filePath();
        // A link is listed as a file of size 0, even one that points to a folder, so the folder
        // flag is set for real folders only.
        listing.entries.push_back(
            {nameOf(childPath), childPath, !link && child.isDir(), link ? 0 : child.size()});
    }
    std::sort(listing.entries.begin(), listing.entries.end());
    return listing;
}

// Checks go from cheap to costly: existence, type, size, then the bytes. Each failure returns no
// text and an error; its size is 0 except for a file that is too large.
TextRead readText(const QString& path, qint64 limit) {
    const QFileInfo info(path);
    if (!info.exists())
        return {std::nullopt, QStringLiteral("File not found: ") + path, 0};
    // Pipes and devices could block a read forever or never end.
    if (!info.isFile())
        return {std::nullopt, QStringLiteral("Not a regular file: ") + path, 0};
    const qint64 size = info.size();
    if (size > limit)
        return {std::nullopt, tooLargeText(size, limit), size};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {std::nullopt,
                QStringLiteral("Cannot read file: ") + path + QStringLiteral(" (") + file.errorString() +
                    QLatin1Char(')'),
                0};
    // One byte more than the limit tells a file that grew since its size was read.
    const QByteArray bytes = file.read(limit + 1);
    // With a limit of 100, a file that has grown to 500 bytes yields 101 here and is refused, and
    // no more than those 101 bytes are held in memory.
    if (bytes.size() > limit)
        return {std::nullopt, tooLargeText(bytes.size(), limit), bytes.size()};
    const QString binary = QStringLiteral("Binary file, not shown as text: ") + path;
    // Valid UTF-8 may still hold NUL bytes, which no text file has.
    if (bytes.contains('\0'))
        return {std::nullopt, binary, 0};
    // Stateless makes a multi-byte character cut off at the end count as an error, instead of
    // being kept back for a further decode call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return {std::nullopt, binary, 0};
    // The size is that of the bytes read, which may differ from the one looked up before opening.
    return {std::move(text), std::nullopt, bytes.size()};
}

// Both paths are resolved through links and ".." before they are compared, so the real place of
// the file decides. An empty root means no restriction.
TextRead readTextUnder(const QString& root, const QString& path, qint64 limit) {
    if (root.isEmpty())
        return readText(path, limit);
    const QString realRoot = QFileInfo(root).canonicalFilePath();
    const QString real = QFileInfo(path).canonicalFilePath();
    if (real.isEmpty())
        return readText(path, limit); // missing or a dangling link: says so
    // The slash after the root keeps siblings out: "/p/shop" admits "/p/shop/a.txt" but not
    // "/p/shopping/a.txt". The root "/" already ends in one. If the root itself cannot be
    // resolved, an existing file counts as outside.
    const bool inside =
        !realRoot.isEmpty() &&
        (real == realRoot ||
         real.startsWith(realRoot.endsWith(QLatin1Char('/')) ? realRoot : realRoot + QLatin1Char('/')));
    if (!inside)
        return {std::nullopt, QStringLiteral("Not shown: this file links outside the project, to ") + real,
                0};
    // The real path is read, so a link changed in the meantime cannot lead elsewhere.
    return readText(real, limit);
}

// 1023 gives "1023B", 1536 gives "1.5K" and 1048576 gives "1.0M". Rounding makes 1048575
// "1024.0K", and M is the largest unit, however big the file.
QString formatSize(qint64 bytes) {
    if (bytes < 1024)
        return QString::number(bytes) + QLatin1Char('B');
    if (bytes < 1048576)
        return QString::number(double(bytes) / 1024.0, 'f', 1) + QLatin1Char('K');
    return QString::number(double(bytes) / 1048576.0, 'f', 1) + QLatin1Char('M');
}

// Decided by the extension, not the content, and in any letter case: "README.MD" is markdown.
PreviewKind previewKind(const QString& name) {
    const QString key = extensionKey(name);
    if (key == QLatin1String("md") || key == QLatin1String("markdown"))
        return PreviewKind::Markdown;
    if (key == QLatin1String("mmd"))
        return PreviewKind::Diagram;
    return PreviewKind::Source;
}

// Maps an extension to the language name given to the highlighter; several share one, as "h" and
// "hpp" do with "cpp". No value means plain text: "txt" and "mmd" are absent, so a diagram's raw
// source is not coloured.
std::optional<QString> previewLanguage(const QString& name) {
    static const QHash<QString, QString> table = {
        {"dart", "dart"},         {"java", "java"},
        {"kt", "kotlin"},         {"gradle", "groovy"},
        {"scala", "scala"},       {"py", "python"},
        {"rb", "ruby"},           {"php", "php"},
        {"js", "javascript"},     {"jsx", "javascript"},
        {"ts", "typescript"},     {"tsx", "typescript"},
        {"json", "json"},         {"yaml", "yaml"},
        {"yml", "yaml"},          {"toml", "ini"},
        {"ini", "ini"},           {"cfg", "ini"},
        {"xml", "xml"},           {"html", "html"},
        {"css", "css"},           {"scss", "scss"},
        {"sh", "bash"},           {"bash", "bash"},
        {"zsh", "bash"},          {"bat", "dos"},
        {"cmd", "dos"},           {"ps1", "powershell"},
        {"sql", "sql"},           {"md", "markdown"},
        {"markdown", "markdown"}, {"go", "go"},
        {"rs", "rust"},           {"c", "c"},
        {"cpp", "cpp"},           {"h", "cpp"},
        {"hpp", "cpp"},           {"cs", "csharp"},
        {"swift", "swift"},
    };
    const auto it = table.constFind(extensionKey(name));
    if (it == table.constEnd())
        return std::nullopt;
    return *it;
}

FileIcon fileIcon(const QString& name, bool isFolder, bool dark) {
    // Checked before the name, so a folder called "lib.dart" still gets the folder icon.
    if (isFolder)
        return {kFolderGlyph, AppTheme::primary(dark)};
    const auto it = iconTable().constFind(extensionKey(name));
    if (it == iconTable().constEnd())
        return {kBlankGlyph, AppTheme::mutedMark(dark)};
    switch (it->tone) {
    case IconTone::Primary:
        return {it->glyph, AppTheme::primary(dark)};
    case IconTone::Muted:
        return {it->glyph, AppTheme::mutedMark(dark)};
    case IconTone::Fixed:
        break;
    }
    return {it->glyph, swatch(it->colour)};
}

// Empty when there is no home folder or the sandbox root has no host counterpart; sandboxForm then
// skips the files folder.
QString hostFilesFolder() {
    const std::optional<QString> home = HostPath::homeFolder();
    if (!home)
        return QString();
    return HostPath::sandboxToHost(*home, QString::fromLatin1(HostPath::kSandboxRoot),
                                   HostPath::nativeStyle())
        .value_or(QString());
}

// The files folder is tried before the browse root, and a path below neither keeps only its name.
// With files in "/h/files", "/h/files/a/b.txt" becomes the sandbox root plus "/a/b.txt", and
// "/tmp/x.log", outside both, the sandbox root plus "/x.log".
QString sandboxForm(const QString& path, const QString& root, const QString& filesFolder) {
    const QString p = slashed(path);
    std::optional<QString> rest;
    if (!filesFolder.isEmpty())
        rest = restBelow(p, slashed(filesFolder));
    if (!rest && !root.isEmpty())
        rest = restBelow(p, slashed(root));
    QString tail = rest ? *rest : nameOf(path);
    if (!tail.startsWith(QLatin1Char('/')))
        tail.prepend(QLatin1Char('/'));
    // The matched folder itself leaves only a slash; clearing it gives the sandbox root with no
    // slash added.
    if (tail == QLatin1String("/"))
        tail.clear();
    return QString::fromLatin1(HostPath::kSandboxRoot) + tail;
}

// Gives the folders between the root and the path's last piece: "/p/a/b/c.txt" under "/p" gives a
// and b. A file directly in the root and the root itself both give an empty list, while a path
// outside gives no value.
std::optional<QStringList> folderSegmentsFor(const QString& path, const QString& root) {
    const std::optional<QString> rest = restBelow(slashed(path), slashed(root));
    if (!rest)
        return std::nullopt;
    QStringList parts = rest->split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // The prefix test compares text only, so "/p/../etc/x" passes as below "/p"; refusing dot
    // pieces keeps the segments from climbing out of the root.
    if (parts.contains(QStringLiteral("..")) || parts.contains(QStringLiteral(".")))
        return std::nullopt;
    if (!parts.isEmpty())
        parts.removeLast();
    return parts;
}

// Compares spelling only, without letter case, slash direction or trailing slashes; links and ".."
// are not resolved.
bool samePath(const QString& a, const QString& b) {
    return withoutTrailingSlashes(slashed(a)).toLower() == withoutTrailingSlashes(slashed(b)).toLower();
}

// The host path wins when it is not empty. One that lies in the sandbox is moved below the files
// folder, any other is returned unchanged, and with neither path set the files folder itself is
// the root.
std::optional<QString> projectBrowseRoot(const std::optional<QString>& hostProjectPath,
                                         const std::optional<QString>& sandboxWorkspacePath,
                                         const QString& filesFolder, HostPath::Style style) {
    const QString sandboxRoot = QString::fromLatin1(HostPath::kSandboxRoot);
    const QString host = hostProjectPath.value_or(QString());
    QString relative;
    if (!host.isEmpty()) {
        // The slash in the test matters: a folder whose name merely begins like the sandbox root
        // counts as a linked one.
        if (host != sandboxRoot && !host.startsWith(sandboxRoot + QLatin1Char('/')))
            return host; // a folder the user linked
        relative = host.mid(sandboxRoot.size());
    } else {
        relative = sandboxWorkspacePath.value_or(QString());
        // The workspace path may be given from the sandbox root or already relative: the sandbox
        // root plus "/web/app" is cut to "web/app", the same as if it had come that way.
        if (relative.startsWith(sandboxRoot + QLatin1Char('/')))
            relative = relative.mid(sandboxRoot.size() + 1);
    }
    QString root = filesFolder;
    for (const QString& piece : HostPath::split(relative)) {
        // A dot piece rejects the whole path instead of being skipped, because ".." would lead
        // above the files folder.
        if (piece == QLatin1String("..") || piece == QLatin1String("."))
            return std::nullopt;
        root += HostPath::separator(style) + piece;
    }
    return root;
}

std::optional<QString> projectBrowseRoot(const std::optional<QString>& hostProjectPath,
                                         const std::optional<QString>& sandboxWorkspacePath,
                                         const QString& filesFolder) {
    return projectBrowseRoot(hostProjectPath, sandboxWorkspacePath, filesFolder, HostPath::nativeStyle());
}

} // namespace HostFiles

} // namespace ks::inline project
