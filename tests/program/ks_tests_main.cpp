#include "main/chat_screens.h"
#include "support/test_main.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMap>
#include <cstdio>
#include <vector>

namespace {

// Filled by the test files' static registrations, which run before main in no set order: a
// function-local map is made on first use.
QMap<QByteArray, ks::testing::TestRunner>& tests() {
    static QMap<QByteArray, ks::testing::TestRunner> registered;
    return registered;
}

} // namespace

bool ks::testing::registerTest(const char* sourceFile, TestRunner run) {
    const QByteArray stem = QFileInfo(QString::fromUtf8(sourceFile)).completeBaseName().toUtf8();
    if (tests().contains(stem)) {
        std::fprintf(stderr, "ks_tests: two test files are named %s\n", stem.constData());
        std::abort();
    }
    tests().insert(stem, run);
    return true;
}

int main(int argc, char* argv[]) {
    const QByteArray name = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    const auto found = tests().constFind(name);
    if (found == tests().cend()) {
        if (!name.isEmpty())
            std::fprintf(stderr, "ks_tests: no test named %s\n", name.constData());
        std::fprintf(stderr, "usage: ks_tests <test> [QtTest options]\ntests:\n");
        for (auto it = tests().cbegin(); it != tests().cend(); ++it)
            std::fprintf(stderr, "  %s\n", it.key().constData());
        return 2;
    }
    // The test sees the command line it had as a program of its own, and its name as the
    // application's, which settings and data paths are derived from.
    std::vector<char*> args{argv[0]};
    args.insert(args.end(), argv + 2, argv + argc);
    args.push_back(nullptr);
    int count = argc - 1;
    // As the application does at start: the chat's screens find the other areas' screens.
    ks::main::registerChatScreens();
    QCoreApplication::setApplicationName(QString::fromUtf8(name));
    return (*found)(count, args.data());
}
