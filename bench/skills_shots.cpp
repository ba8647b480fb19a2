// Shows the Skills tab and the tag views against the in-process stand-in and saves
// screenshots of each screen in light and dark: skills_shots <folder>. Run it under Xvfb.

#include "api/backend_session.h"
#include "backend_standin.h"
#include "config/env.h"
#include "home/skill_detail_view.h"
#include "home/skill_editor.h"
#include "home/skills_board.h"
#include "home/skills_cubit.h"
#include "project/tag_chip.h"
#include "project/tag_cloud_panel.h"
#include "project/tag_explorer_overlay.h"
#include "project_state/tags_cubit.h"
#include "routes/tag_store.h"
#include "routes/workspace_store.h"
#include "shared/observable.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "ui/ws_ai_create_panel.h"
#include "ui/ws_tab_shell.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QThread>
#include <QVBoxLayout>
#include <cstdio>
#include <functional>

using namespace ks;

namespace {
// Runs the event loop for the full time given, with no early return, so timers, animations and
// repaints get their turns before a grab. processEvents returns as soon as nothing is pending, so
// the short sleep keeps the loop from spinning a core.
void settle(int ms = 300) {
    QDeadlineTimer until(ms);
    while (!until.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

// Pumps events until the condition holds or the time runs out, then settles for another 300 ms so
// the screen can catch up with the new state. The condition is tested again at the end, so the
// result tells how things stand after settling, not at the moment the wait ended.
bool waitFor(const std::function<bool()>& ready, int ms = 5000) {
    QDeadlineTimer until(ms);
    while (!ready() && !until.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    settle();
    return ready();
}

// The .png ending picks the image format. The folder must already exist, which main sees to.
void save(QWidget* w, const QString& dir, const QString& name) {
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    w->grab().save(path);
    std::printf("%s\n", qPrintable(path));
}

// Takes one window through nine screens in a fixed order, each step starting from what the one
// before left open. The theme ends each file name, so the light and dark passes give 18 files and
// neither overwrites the other, as with board_light.png and board_dark.png.
void shoot(BackendSession& backend, const QString& dir, bool dark) {
    // Applied before any widget is built; 1100 is also the window's width.
    AppliedTheme::instance().apply(AppTheme::build(dark, 1100));
    const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");

    QWidget window;
    window.resize(1100, 720);
    window.setStyleSheet(QStringLiteral("QWidget#shotWindow { background: %1; }")
                             .arg(AppTheme::css(QColor::fromRgb(AppTheme::palette(dark).bg))));
    // Must match the id in the style sheet, which keeps the background on the window itself and
    // off its children.
    window.setObjectName(QStringLiteral("shotWindow"));
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    SkillsCubit skills(backend);
    Observable<int> trigger{0};
    auto* board = new SkillsBoard(&skills, &trigger, &window);
    column->addWidget(board, 1);
    TagsCubit tags(backend);
    auto* cloud = new TagCloudPanel(&tags, &window);
    column->addWidget(cloud);
    auto* chips = new QWidget(&window);
    auto* chipRow = new QHBoxLayout(chips);
    chipRow->setContentsMargins(12, 0, 12, 10);
    for (const char* tag : {"ops", "planning", "api", "servers"})
        chipRow->addWidget(new TagChip(
            QString::fromLatin1(tag), [] {}, &tags, chips));
    // Takes up the spare width, so the chips stay together at the left.
    chipRow->addStretch(1);
    column->addWidget(chips);
    window.show();
    skills.loadSkills();
    tags.load();
    waitFor([&] { return std::holds_alternative<SkillsLoaded>(skills.state()); });
    waitFor([&] { return std::holds_alternative<TagsLoaded>(tags.state()); });
    save(&window, dir, QStringLiteral("board_") + theme);

    skills.selectCategory(QStringLiteral("engineering"));
    settle();
    save(&window, dir, QStringLiteral("board_filtered_") + theme);
    // Drops the filter so it does not carry over into the later board screens.
    skills.selectCategory(std::nullopt);

    // std::get throws unless the skills have loaded, and front() needs at least one; the seeding
    // in main comes first for this.
    const auto& loaded = std::get<SkillsLoaded>(skills.state());
    board->openSkill(loaded.skills.front());
    // The null test comes first because the view may not exist yet while this is polled.
    waitFor([&] { return board->detailView() && !board->detailView()->isDetailLoading(); });
    save(&window, dir, QStringLiteral("detail_skillmd_") + theme);
    board->detailView()->select(QStringLiteral("scripts/check.sh"));
    waitFor([&] { return !board->detailView()->isFileLoading(); });
    save(&window, dir, QStringLiteral("detail_code_") + theme);
    board->detailView()->select(QStringLiteral("assets/flow.png"));
    settle();
    save(&window, dir, QStringLiteral("detail_binary_") + theme);

    board->editSkill(board->detailView()->shownRecord());
    settle();
    SkillEditor* editor = board->editor();
    editor->field()->appendPlainText(QStringLiteral("\n## Rollback\n\n1. Revert the change."));
    editor->setAiBarShown(true);
    editor->instructionField()->setText(QStringLiteral("add steps for rollback"));
    settle(500);
    save(&window, dir, QStringLiteral("editor_") + theme);
    board->closeEditor();

    // The trigger starts at 0, so 1 is a change of value.
    trigger.set(1);
    settle();
    // The cast gives null when there is no panel or it is of another type, and the text is then
    // skipped.
    if (auto* panel = qobject_cast<WsAiCreatePanel*>(board->shell()->createPanel()))
        panel->setText(QStringLiteral("A skill for writing release notes from merged pull requests"));
    settle();
    save(&window, dir, QStringLiteral("create_panel_") + theme);
    if (auto* panel = qobject_cast<WsAiCreatePanel*>(board->shell()->createPanel())) {
        panel->submit();
        waitFor([&] { return !board->shell()->isCreating(); });
    }
    save(&window, dir, QStringLiteral("board_after_create_") + theme);

    TagExplorerOverlay* explorer = TagExplorerOverlay::open(board, QStringLiteral("ops"), &tags);
    waitFor([&] { return !explorer->isLoading(); });
    save(&window, dir, QStringLiteral("tag_explorer_") + theme);
    // Closed and settled while the window and the tags it was given still exist, since both go at
    // the end of this function.
    explorer->closeSheet();
    settle();
}
} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/shots_skills");
    QDir().mkpath(dir);
    BackendStandin standin;
    if (!standin.start())
        return 1;
    Env::setOverride("KS_BASE_URL", standin.baseUrl());
    WorkspaceStore::of(standin).seedDemoNotes();
    WorkspaceStore::of(standin).seedDemoSkills();
    TagStore::of(standin).seedDemo();
    BackendSession backend;
    backend.setToken(QStringLiteral("shots"));
    shoot(backend, dir, false);
    shoot(backend, dir, true);
    return 0;
}
