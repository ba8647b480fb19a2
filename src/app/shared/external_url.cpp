#include "shared/external_url.h"

#include "shared/debug_log.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QSet>

namespace ks::inline shared {

bool isOpenableExternally(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
                             scheme == QLatin1String("mailto"));
}

bool openExternalUrl(const QUrl& url) {
    if (!isOpenableExternally(url)) {
        DebugLog::line(QStringLiteral("[Links] refused a link with scheme \"%1\"").arg(url.scheme()));
        return false;
    }
    return QDesktopServices::openUrl(url);
}

bool openLocalFile(const QString& path) {
    // Kinds whose default handler is a viewer on every desktop. A launcher file, a script or a
    // program would be run by the same call, so those only get their folder opened.
    static const QSet<QString> viewable = {
        QStringLiteral("png"),  QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("gif"),
        QStringLiteral("webp"), QStringLiteral("bmp"),  QStringLiteral("svg"),  QStringLiteral("ico"),
        QStringLiteral("tif"),  QStringLiteral("tiff"), QStringLiteral("pdf"),  QStringLiteral("txt"),
        QStringLiteral("md"),   QStringLiteral("csv"),  QStringLiteral("tsv"),  QStringLiteral("log"),
        QStringLiteral("rst"),  QStringLiteral("json"), QStringLiteral("mp3"),  QStringLiteral("wav"),
        QStringLiteral("flac"), QStringLiteral("ogg"),  QStringLiteral("m4a"),  QStringLiteral("aac"),
        QStringLiteral("mp4"),  QStringLiteral("mov"),  QStringLiteral("mkv"),  QStringLiteral("webm"),
        QStringLiteral("avi"),  QStringLiteral("docx"), QStringLiteral("xlsx"), QStringLiteral("pptx"),
        QStringLiteral("doc"),  QStringLiteral("xls"),  QStringLiteral("ppt"),  QStringLiteral("zip")};
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists()) {
        DebugLog::line(QStringLiteral("[Links] no file to open at %1").arg(path));
        return false;
    }
    if (info.isFile() && !info.isExecutable() && viewable.contains(info.suffix().toLower()))
        return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
    return QDesktopServices::openUrl(
        QUrl::fromLocalFile(info.isDir() ? info.absoluteFilePath() : info.absolutePath()));
}

bool openFileUrl(const QUrl& url) {
    if (url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) != 0 || !url.host().isEmpty()) {
        DebugLog::line(QStringLiteral("[Links] refused a file link naming a host"));
        return false;
    }
    return openLocalFile(url.toLocalFile());
}

} // namespace ks::inline shared
