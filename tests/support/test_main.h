#pragma once

// Most test files are compiled together into one program and picked by name when it runs
// ("ks_tests tst_tags -v2"): each file registers its test class under its file name here instead
// of defining main() as QTEST_MAIN would. What runs is what QTEST_MAIN runs.
//
// A test file keeps everything of its own inside namespace KS_TEST_UNIT, from its last include
// to its moc include: the files of one batch share a translation unit, and the build names that
// namespace differently for each of them. Names the meta-object compiler makes from a class name
// are not inside it, so a QObject class name must not repeat across test files.
#include <QTest>

namespace ks::inline testing {

using TestRunner = int (*)(int argc, char* argv[]);

// Registers the runner under the stem of the file's path ("…/tst_tags.cpp" → "tst_tags").
bool registerTest(const char* sourceFile, TestRunner run);

} // namespace ks::inline testing

#define KS_TEST_MAIN_WRAPPER(TestObject, ...)                                                                \
    static int ksRunTest_##TestObject(int argc, char* argv[]) {                                              \
        QTest::Internal::callInitMain<TestObject>();                                                         \
        __VA_ARGS__                                                                                          \
        TestObject tc;                                                                                       \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return QTest::qExec(&tc, argc, argv);                                                                \
    }                                                                                                        \
    [[maybe_unused]] static const bool ksTestRegistered_##TestObject =                                       \
        ::ks::testing::registerTest(__FILE__, &ksRunTest_##TestObject);

// The QTEST_MAIN and QTEST_GUILESS_MAIN of a test file that joins the shared program.
#define KS_TEST_MAIN(TestObject) KS_TEST_MAIN_WRAPPER(TestObject, QTEST_MAIN_SETUP())
#define KS_TEST_GUILESS_MAIN(TestObject) KS_TEST_MAIN_WRAPPER(TestObject, QTEST_QAPP_SETUP(QCoreApplication))
