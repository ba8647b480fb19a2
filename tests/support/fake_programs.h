#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace ks::inline testing {

// Fake command-line programs first on PATH for as long as this lives: each records the
// arguments of every call and then runs the bash lines the test gave it (its answer: output
// and exit code). PATH is restored at the end.
class FakePrograms {
public:
    FakePrograms();
    ~FakePrograms();

    // `body`: bash lines run after the call is recorded ("$@" holds the arguments).
    void add(const QString& name, const QByteArray& body);
    // The arguments of each call, in order.
    QList<QStringList> calls(const QString& name) const;
    QString dir() const { return m_dir.path(); }
    // PATH holds only the fakes' folder: no program of the machine is found, whatever it has
    // installed (the fakes themselves still reach the basic tools).
    void isolate();

private:
    QTemporaryDir m_dir;
    QByteArray m_oldPath;
};

} // namespace ks::inline testing
