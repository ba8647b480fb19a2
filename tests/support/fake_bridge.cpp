#include "support/fake_bridge.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ks::inline testing {

namespace FakeBridge {

QString sourceRoot() {
    return QFileInfo(QStringLiteral(KS_FAKE_BRIDGE_ROOT)).canonicalFilePath();
}

void installInto(const QString& dir) {
    const QString script = sourceRoot() + QStringLiteral("/mcp_server/bin/server.js");
    const QString target = dir + QStringLiteral("/ks_mcp_server");
    // QFile::link() fails on a name that exists, so an earlier link goes first and a second
    // install into the same folder works.
    QFile::remove(target);
    if (!QFileInfo(script).isFile() || !QFile::link(script, target))
        qFatal("could not place the fake bridge in %s", qPrintable(dir));
}

std::vector<Json> records(const QString& recordFile) {
    std::vector<Json> out;
    QFile file(recordFile);
    if (!file.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray& line : file.readAll().split('\n')) {
        // A file that ends in a line feed splits into one empty piece more than it has lines.
        if (line.trimmed().isEmpty())
            continue;
        try {
            out.push_back(json::parse(line));
        } catch (...) {
            // A line being written right now: read it next time.
        }
    }
    return out;
}

void setMode(const QString& mode) {
    qputenv("KS_FAKE_BRIDGE_MODE", mode.toUtf8());
}

} // namespace FakeBridge

} // namespace ks::inline testing
