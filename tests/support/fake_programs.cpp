/*
 * Writes small bash scripts into a temporary folder that stands first on PATH, so programs started
 * by name reach them instead of the real ones. Each run leaves a file with its arguments beside
 * the script, and calls() reads these files back in the order of the runs.
 */
#include "fake_programs.h"

#include <QDir>
#include <QFile>

namespace ks::inline testing {

FakePrograms::FakePrograms() : m_oldPath(qgetenv("PATH")) {
    qputenv("PATH", m_dir.path().toUtf8() + ':' + m_oldPath);
}

FakePrograms::~FakePrograms() {
    qputenv("PATH", m_oldPath);
}

void FakePrograms::isolate() {
    qputenv("PATH", m_dir.path().toUtf8());
}

// The script counts the call files already there and takes that count as its number: the third run
// of a fake named tool writes tool.calls.0002. Runs are expected one after another, since two at
// once could count the same.
void FakePrograms::add(const QString& name, const QByteArray& body) {
    const QString path = QDir(m_dir.path()).filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    // One file per call: the arguments, each ended by a NUL byte.
    const QByteArray log = QDir(m_dir.path()).filePath(name + QStringLiteral(".calls")).toUtf8();
    // The fake's own lines still find the basic tools (ls, wc, sleep…) when PATH holds only
    // the fakes.
    file.write("#!/bin/bash\n"
               "PATH=\"$PATH:/usr/bin:/bin\"\n"
               "n=$(ls '" +
               log +
               "'.* 2>/dev/null | wc -l)\n"
               "printf '%s\\0' \"$@\" > '" +
               log + ".'$(printf '%04d' \"$n\")\n" + body + "\n");
    file.close();
    // Without the execute bit the script could not be started by name.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QList<QStringList> FakePrograms::calls(const QString& name) const {
    QList<QStringList> out;
    const QDir dir(m_dir.path());
    // The numbers are padded to four digits, so sorting by name gives the order of the runs.
    const QStringList files = dir.entryList({name + QStringLiteral(".calls.*")}, QDir::Files, QDir::Name);
    for (const QString& f : files) {
        QFile file(dir.filePath(f));
        file.open(QIODevice::ReadOnly);
        QStringList args;
        QByteArray all = file.readAll();
        // The last NUL ends an argument rather than separating two; left in, it would add an empty
        // argument at the end.
        if (all.endsWith('\0'))
            all.chop(1);
        if (!file.size())
            args = {};
        else
            for (const QByteArray& a : all.split('\0'))
                args << QString::fromUtf8(a);
        out << args;
    }
    return out;
}

} // namespace ks::inline testing
