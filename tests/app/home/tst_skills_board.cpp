#include "api/backend_session.h"
#include "home/skill_card.h"
#include "home/skill_detail_view.h"
#include "home/skill_editor.h"
#include "home/skills_board.h"
#include "home_state/skills_cubit.h"
#include "shared/observable.h"
#include "skills_seed.h"
#include "support/test_env.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "ui/filter_chip.h"
#include "ui/filter_chip_row.h"
#include "ui/icon_button.h"
#include "ui/masonry_grid.h"
#include "ui/snack.h"
#include "ui/toast.h"
#include "ui/ws_ai_create_panel.h"
#include "ui/ws_tab_shell.h"
#include "widgets/line_numbered_code_view.h"
#include "widgets/markdown_body.h"
#include "widgets/shared_markdown_view.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QToolButton>
#include <QWindow>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {
// A loaded Skills tab of the personal workspace on the stand-in.
struct BoardFixture {
    TestEnv env;
    BackendStandin& standin = env.standin();
    SkillsCubit skills{env.backend()};
    Observable<int> trigger{0};
    std::unique_ptr<SkillsBoard> board;

    void open(QSize size = QSize(900, 700)) {
        env.backend().setToken(QStringLiteral("t"));
        board = std::make_unique<SkillsBoard>(&skills, &trigger);
        board->resize(size);
        board->show();
        skills.loadSkills();
        QTRY_VERIFY(std::holds_alternative<SkillsLoaded>(skills.state()));
    }
    MasonryGrid* grid() const { return board->shell()->grid(); }
    // Indexes follow the cards on show, so they shift when a category is selected. The result is
    // null when the widget at that index is not a SkillCard.
    SkillCard* card(int index) const { return qobject_cast<SkillCard*>(grid()->cardAt(index)); }
    QStringList cardNames() const {
        QStringList out;
        if (board->shell()->body() != WsTabShell::Body::Grid)
            return out;
        for (int i = 0; i < grid()->count(); ++i)
            out << card(i)->skill().name;
        return out;
    }
    QStringList chipLabels() const {
        QStringList out;
        FilterChipRow* row = board->shell()->chipRow();
        if (row->isHidden())
            return out;
        for (int i = 0; i < row->chipCount(); ++i)
            out << row->chip(i)->text() + (row->chip(i)->isSelected() ? "*" : "");
        return out;
    }
    // Clicks the first chip with exactly this label. With a category named "all" two chips share
    // that label, and the click goes to the one that clears the filter.
    void tapChip(const QString& label) {
        FilterChipRow* row = board->shell()->chipRow();
        for (int i = 0; i < row->chipCount(); ++i)
            if (row->chip(i)->text() == label)
                return QTest::mouseClick(row->chip(i), Qt::LeftButton);
        QFAIL("no such chip");
    }
    // The click goes to the lower left of the card, not to its centre. Then it waits up to 10 s
    // for the detail request; a view that is still loading after that is returned as it is, and
    // null means that no detail opened.
    SkillDetailView* openDetail(int index) {
        QTest::mouseClick(card(index), Qt::LeftButton, {}, QPoint(30, card(index)->height() - 8));
        SkillDetailView* detail = board->detailView();
        if (detail)
            (void)QTest::qWaitFor([detail] { return !detail->isDetailLoading(); }, 10000);
        return detail;
    }
};
} // namespace

class TstSkillsBoard : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before each test function, so a theme applied by one test does not carry
    // over to the next.
    void init() { AppliedTheme::instance().apply(AppTheme::build(false, 1000)); }
    void categoryRowFiltersTheCards();
    void noCategoryRowWhenNoSkillHasOne();
    void cardsShowWhatTheSkillHas();
    void cardDeleteIsImmediate();
    void emptyViews();
    void createPanelKeepsTextOnFailure();
    void detailListsFilesAndViewsThem();
    void detailWithoutBodyOrFiles();
    void editBeforeTheDetailCameOpensTheListRecord();
    void editorRoundTripsTheHeader();
    void editorSaveFailureAndBlankSave();
    void editorAiDryRunAndCopy();
    void editorDeleteReturnsToTheCards();
    void editorFieldHasNoBorder();
    void sharedMarkdownViewCopiesLinks();
    void frontMatterShowsAsYaml_data();
    void frontMatterShowsAsYaml();
};

void TstSkillsBoard::categoryRowFiltersTheCards() {
    BoardFixture f;
    seedSkill(f.standin, "z1", "Zeta");
    seedSkill(f.standin, "a1", "alpha");
    seedSkill(f.standin, "z2", "Zeta");
    seedSkill(f.standin, "all-of-it", "all");
    f.open();
    // A category named "all" has its own chip, shown without "#", beside the first chip that
    // clears the filter. The expected order fits a case-sensitive sort: "Zeta" before "all"
    // because capitals come first, then "alpha". "Zeta" is listed once for two skills.
    QCOMPARE(f.chipLabels(), (QStringList{"all*", "#Zeta", "all", "#alpha"}));
    QCOMPARE(f.cardNames(), (QStringList{"z1", "a1", "z2", "all-of-it"}));
    f.tapChip("#Zeta");
    QCOMPARE(f.chipLabels(), (QStringList{"all", "#Zeta*", "all", "#alpha"}));
    QCOMPARE(f.cardNames(), (QStringList{"z1", "z2"}));
    f.tapChip("#Zeta"); // the selected chip toggles off
    QCOMPARE(f.chipLabels().first(), QStringLiteral("all*"));
    QCOMPARE(f.cardNames().size(), 4);

    // The row stays above the detail view and still filters the cards behind it.
    SkillDetailView* detail = f.openDetail(1);
    QVERIFY(detail);
    QVERIFY(f.board->shell()->chipRow()->isVisible());
    f.tapChip("#alpha");
    QCOMPARE(f.board->detailView(), detail);
    QCOMPARE(f.skills.state().index(), size_t(2));
    QCOMPARE(std::get<SkillsLoaded>(f.skills.state()).filteredSkills.size(), size_t(1));
    QTest::mouseClick(static_cast<QWidget*>(detail->backButton()), Qt::LeftButton);
    // The filter chosen while the detail covered the cards is in force on return.
    QCOMPARE(f.cardNames(), QStringList{"a1"});
    QVERIFY(f.board->shell()->createPanel() == nullptr);
}

void TstSkillsBoard::noCategoryRowWhenNoSkillHasOne() {
    BoardFixture f;
    seedSkill(f.standin, "one", "");
    seedSkill(f.standin, "two", "");
    f.open();
    QVERIFY(f.chipLabels().isEmpty());
    QCOMPARE(f.cardNames(), (QStringList{"one", "two"}));
    // Seven skills in three columns: 0, 3, 6 | 1, 4 | 2, 5.
    for (int i = 0; i < 5; ++i)
        seedSkill(f.standin, QStringLiteral("s%1").arg(i), "");
    // 3 * 240 + 24 + 10 = 754 pixels, wide enough for three columns. The five new skills appear
    // only after the second load below.
    f.board->resize(3 * 240 + 24 + 10, 700);
    await(f.skills.loadSkills());
    QCOMPARE(f.grid()->columnCount(), 3);
    QList<int> columns;
    for (int i = 0; i < 7; ++i)
        columns << f.grid()->columnOf(i);
    QCOMPARE(columns, (QList<int>{0, 1, 2, 0, 1, 2, 0}));
}

void TstSkillsBoard::cardsShowWhatTheSkillHas() {
    BoardFixture f;
    seedSkill(f.standin, "described", "x", "Does a thing");
    // seedSkill() returns a reference to the stored record, so a field it was not given can still
    // be changed, as long as that happens before the board loads.
    seedSkill(f.standin, "bare", "x").persisted = false;
    f.open();
    SkillCard* described = f.card(0);
    QVERIFY(described->descriptionLabel());
    QCOMPARE(described->descriptionLabel()->text(), QStringLiteral("Does a thing"));
    QVERIFY(!described->inMemoryMark());
    SkillCard* bare = f.card(1);
    QVERIFY(!bare->descriptionLabel());
    QVERIFY(bare->inMemoryMark());
    QCOMPARE(bare->inMemoryMark()->toolTip(), QStringLiteral("In-memory only — will not survive restart"));
    QCOMPARE(bare->findChild<QLabel*>("skillCategoryBadge")->text(), QStringLiteral("x"));
    // The same name keeps its colour in every run: the colour comes from a fixed hash.
    QCOMPARE(AppTheme::noteCardColor("bare", false), AppTheme::noteCardColor("bare", false));
}

void TstSkillsBoard::cardDeleteIsImmediate() {
    BoardFixture f;
    seedSkill(f.standin, "keep", "x");
    seedSkill(f.standin, "drop", "x");
    f.open();
    QTest::mouseClick(f.card(1)->deleteButton(), Qt::LeftButton);
    QTRY_COMPARE(f.cardNames(), QStringList{"keep"});
    // The DELETE is still the last request when the card has gone, so the card was removed without
    // loading the list again.
    QCOMPARE(f.standin.lastRequest()->method, QByteArray("DELETE"));
    // The button sits on a card that opens the detail when clicked, so this checks that the click
    // did not also act on the card.
    QVERIFY(!f.board->detailView());

    // A refused delete keeps the card and says so.
    f.standin.script("DELETE", "/api/v1/skills/{name}", StandinReply::json(500, "{}"));
    QTest::mouseClick(f.card(0)->deleteButton(), Qt::LeftButton);
    QTRY_COMPARE(Snack::lastText(), QStringLiteral("Skill delete failed"));
    QCOMPARE(f.cardNames(), QStringList{"keep"});
}

void TstSkillsBoard::emptyViews() {
    BoardFixture f;
    f.open();
    // Two empty views exist: "first" when there are no skills at all, and "filter" below when
    // skills exist but the chosen category matches none.
    QCOMPARE(f.board->emptyKind(), QStringLiteral("first"));
    QVERIFY(f.board->emptyView()->findChild<QLabel*>() != nullptr);
    auto* create = f.board->emptyView()->findChild<QPushButton*>("skillsCreateFirst");
    QCOMPARE(create->text(), QStringLiteral("Create Skill with AI"));
    QTest::mouseClick(create, Qt::LeftButton);
    QVERIFY(f.board->shell()->isCreating());
    qobject_cast<WsAiCreatePanel*>(f.board->shell()->createPanel())->cancelButton()->click();
    QVERIFY(!f.board->shell()->isCreating());

    seedSkill(f.standin, "one", "x");
    await(f.skills.loadSkills());
    f.skills.selectCategory(QStringLiteral("nothing"));
    QCOMPARE(f.board->emptyKind(), QStringLiteral("filter"));
    QStringList texts;
    for (QLabel* l : f.board->emptyView()->findChildren<QLabel*>())
        texts << l->text();
    QVERIFY(texts.contains("No skills match your search."));
    QVERIFY(texts.contains("Try a different search or category."));

    // A failed load shows the error view; its Retry loads again.
    f.skills.emitState(SkillsError{QStringLiteral("Exception: down")});
    QCOMPARE(f.board->shell()->body(), WsTabShell::Body::Error);
    // The error was put into the cubit by hand, with no failed request behind it. Clearing the log
    // here leaves just Retry's single GET to count.
    f.standin.clearLog();
    f.board->shell()->retryButton()->click();
    QTRY_VERIFY(std::holds_alternative<SkillsLoaded>(f.skills.state()));
    QCOMPARE(f.standin.requestsTo("GET", "/api/v1/skills").size(), 1);
}

void TstSkillsBoard::createPanelKeepsTextOnFailure() {
    BoardFixture f;
    seedSkill(f.standin, "one", "x");
    f.open();
    // Setting a new value in the shared trigger makes the board open its create panel; no button
    // is clicked.
    f.trigger.set(1);
    auto* panel = qobject_cast<WsAiCreatePanel*>(f.board->shell()->createPanel());
    QVERIFY(panel);
    QCOMPARE(panel->submitButton()->text(), QStringLiteral("Create Skill"));
    f.standin.script("POST", "/api/v1/skills", StandinReply::json(400, R"({"error":"Could not understand"})"),
                     1);
    panel->setText(QStringLiteral("  A skill for triaging bugs  "));
    panel->submit();
    QTRY_VERIFY(panel->error().has_value());
    QCOMPARE(*panel->error(), QStringLiteral("Could not understand"));
    // The field keeps the text as typed, spaces included, so the user can try again; the trimmed
    // form shows up in the request body alone.
    QCOMPARE(panel->text(), QStringLiteral("  A skill for triaging bugs  "));
    QVERIFY(f.board->shell()->isCreating());

    panel->submit();
    QTRY_VERIFY(!f.board->shell()->isCreating());
    const Json body = json::parseObject(f.standin.requestsTo("POST", "/api/v1/skills").last().body);
    QCOMPARE(body["markdown"], "A skill for triaging bugs");
    QCOMPARE(body["dryRun"], false);
    QTRY_COMPARE(f.cardNames(), (QStringList{"one", "skill-for-triaging-bugs"}));
}

void TstSkillsBoard::detailListsFilesAndViewsThem() {
    BoardFixture f;
    seedSkill(f.standin, "tools", "x", {}, {},
              {{"scripts/run.sh", "#!/bin/sh\necho hi\n"},
               {"docs/guide.md", "# Guide\n\nRead me."},
               {"assets/logo.PNG", "binary"},
               {"release.notes/README", "plain words"}});
    f.open();
    SkillDetailView* detail = f.openDetail(0);
    QVERIFY(detail);
    QCOMPARE(f.standin.requestsTo("GET", "/api/v1/skills/{name}").size(), 1);
    QCOMPARE(detail->entryKeys(), (QStringList{"__SKILL.md__", "assets/logo.PNG", "docs/guide.md",
                                               "release.notes/README", "scripts/run.sh"}));
    QVERIFY(detail->fileList()->findChild<QLabel*>("skillFilesHeader"));
    QCOMPARE(detail->viewer(), SkillDetailView::Viewer::Markdown);

    struct Case {
        const char* path;
        SkillDetailView::Viewer viewer;
        int requests; // file fetches so far
    };
    // The counts add up over the loop. The PNG is judged by its name and costs no request, three
    // text files cost one each, and the return to run.sh stays at 3.
    const Case cases[] = {
        {"assets/logo.PNG", SkillDetailView::Viewer::Placeholder, 0},
        {"scripts/run.sh", SkillDetailView::Viewer::Code, 1},
        {"docs/guide.md", SkillDetailView::Viewer::Markdown, 2},
        {"release.notes/README", SkillDetailView::Viewer::Code, 3},
        {"scripts/run.sh", SkillDetailView::Viewer::Code, 3}, // cached
    };
    for (const Case& c : cases) {
        // Through the window, on the row's label, where a user clicks.
        QWidget* label = detail->entry(c.path)->findChild<QLabel*>(QStringLiteral("skillFileLabel"));
        QVERIFY(label && label->isVisible());
        QWidget* window = label->window();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // Sent to the native window, the click goes through Qt's own choice of the widget under
        // the point, so a label that kept the click from its row would fail here.
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                          label->mapTo(window, label->rect().center()));
        QCOMPARE(detail->selectedKey(), QString::fromLatin1(c.path));
        QTRY_VERIFY(!detail->isFileLoading());
        QCOMPARE(detail->viewer(), c.viewer);
        QCOMPARE(f.standin.requestsTo("GET", "/api/v1/skills/{name}/file-content").size(), c.requests);
    }
    // The last request is still the README one, which shows that opening run.sh again sent
    // nothing.
    QCOMPARE(f.standin.lastRequest()->queryValue("path"), QStringLiteral("release.notes/README"));
    QTest::mouseClick(detail->entry("assets/logo.PNG"), Qt::LeftButton);
    QCOMPARE(detail->placeholderText(),
             QStringLiteral("Binary file — preview not available\nassets/logo.PNG"));

    // A failed fetch is remembered: no second try while the view lives.
    f.standin.script("GET", "/api/v1/skills/{name}/file-content", StandinReply::json(500, "{}"));
    // Closing and opening again gives a new view with an empty cache, so guide.md is requested
    // again although the earlier view had loaded it.
    f.board->closeDetail();
    detail = f.openDetail(0);
    QTest::mouseClick(detail->entry("docs/guide.md"), Qt::LeftButton);
    QTRY_COMPARE(detail->viewer(), SkillDetailView::Viewer::Placeholder);
    QCOMPARE(detail->placeholderText(), QStringLiteral("Could not load\ndocs/guide.md"));
    const qsizetype fetches = f.standin.requestsTo("GET", "/api/v1/skills/{name}/file-content").size();
    QTest::mouseClick(detail->entry("__SKILL.md__"), Qt::LeftButton);
    QTest::mouseClick(detail->entry("docs/guide.md"), Qt::LeftButton);
    QCOMPARE(detail->viewer(), SkillDetailView::Viewer::Placeholder);
    QCOMPARE(f.standin.requestsTo("GET", "/api/v1/skills/{name}/file-content").size(), fetches);
}

void TstSkillsBoard::detailWithoutBodyOrFiles() {
    BoardFixture f;
    seedSkill(f.standin, "empty", "x").instruction.clear();
    f.open();
    SkillDetailView* detail = f.openDetail(0);
    QCOMPARE(detail->viewer(), SkillDetailView::Viewer::Placeholder);
    QCOMPARE(detail->placeholderText(), QStringLiteral("SKILL.md has no body"));
    QVERIFY(detail->fileList()->findChild<QLabel*>("skillNoFiles"));
    QCOMPARE(detail->fileList()->findChild<QLabel*>("skillNoFiles")->text(),
             QStringLiteral("No bundled files"));

    // The detail request failing leaves the list record shown.
    f.board->closeDetail();
    f.standin.script("GET", "/api/v1/skills/{name}", StandinReply::json(404, "{}"));
    detail = f.openDetail(0);
    QCOMPARE(detail->shownRecord().name, QStringLiteral("empty"));
}

void TstSkillsBoard::editBeforeTheDetailCameOpensTheListRecord() {
    BoardFixture f;
    seedSkill(f.standin, "slow", "x");
    f.open();
    // A silent reply leaves the detail request without an answer, so the view stays in its loading
    // state while the test goes on.
    f.standin.script("GET", "/api/v1/skills/{name}", StandinReply::silent(), 1);
    // openDetail() is not used here because it waits for loading to finish.
    QTest::mouseClick(f.card(0), Qt::LeftButton, {}, QPoint(30, f.card(0)->height() - 8));
    SkillDetailView* detail = f.board->detailView();
    QVERIFY(detail->isDetailLoading());
    QVERIFY(detail->editButton()->isEnabled());
    detail->editButton()->click();
    QVERIFY(f.board->editor());
    QCOMPARE(f.board->editor()->skill().category, QStringLiteral("x"));
    QVERIFY(!f.board->viewedSkill());
    QVERIFY(f.board->shell()->chipRow()->isVisible());
    QTest::mouseClick(f.board->editor()->closeButton(), Qt::LeftButton);
    // Either the editor widget is gone or it is still there with no skill being edited; both count
    // as closed.
    QVERIFY(!f.board->editor() || !f.board->editedSkill());
    QCOMPARE(f.cardNames(), QStringList{"slow"}); // back to the cards, not the detail
}

void TstSkillsBoard::editorRoundTripsTheHeader() {
    BoardFixture f;
    // An instruction without a header gets one written from the fields; the description
    // holds everything that could break a YAML header.
    const QString description = QStringLiteral("Say \"hi\" \\ then: go\nsecond line # not a comment");
    // The name holds ": " and so is written in quotes, while "release" needs none. The description
    // adds double quotes, a backslash, a line break and " #".
    StandinSkill& skill = seedSkill(f.standin, "ops: deploy", "release", description);
    skill.instruction = QStringLiteral("Deploy carefully.\n");
    skill.persisted = false;
    f.open();
    f.board->editSkill(std::get<SkillsLoaded>(f.skills.state()).skills[0]);
    SkillEditor* editor = f.board->editor();
    QVERIFY(editor);
    QCOMPARE(editor->storageLabel()->text(), QStringLiteral("In-memory only"));
    const QString shown = editor->text();
    QVERIFY2(shown.startsWith("---\nname: \"ops: deploy\"\ncategory: release\ndescription: \""),
             qPrintable(shown));
    QVERIFY(shown.endsWith("---\nDeploy carefully.\n"));
    // The generated header does not count as an edit, so a skill that was just opened has nothing
    // to save.
    QVERIFY(!editor->saveButton()->isEnabled());
    QCOMPARE(editor->saveButton()->toolTip(), QStringLiteral("No changes"));

    editor->field()->appendPlainText(QStringLiteral("Then check the logs."));
    QVERIFY(editor->isDirty());
    QCOMPARE(editor->saveButton()->toolTip(), QStringLiteral("Save changes"));
    f.standin.clearLog();
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    QTRY_VERIFY(!editor->isSaving());
    QStringList sent;
    for (const HttpRequest& r : f.standin.requests())
        sent << QString::fromLatin1(r.method + ' ' + r.rawPath);
    // A save is a PUT followed by a reload of the list and of this skill. The name goes into the
    // path percent-encoded: ":" as %3A and the space as %20.
    QCOMPARE(sent, (QStringList{"PUT /api/v1/skills/ops%3A%20deploy", "GET /api/v1/skills",
                                "GET /api/v1/skills/ops%3A%20deploy"}));
    // The stand-in read the header as YAML: every character came back as it was.
    const StandinSkill* stored = WorkspaceStore::of(f.standin).findSkill("ops: deploy", "");
    QCOMPARE(stored->description, description);
    QCOMPARE(stored->category, QStringLiteral("release"));
    QCOMPARE(editor->skill().description, description);
    QCOMPARE(f.board->editedSkill()->description, description);
    // After the save the editor shows the stored instruction, and later edits are measured against
    // that, so it is clean again.
    QCOMPARE(editor->text(), stored->instruction);
    QVERIFY(!editor->isDirty());
    QVERIFY(!editor->saveButton()->isEnabled());
    QCOMPARE(editor->saveButton()->toolTip(), QStringLiteral("No changes"));
}

void TstSkillsBoard::editorSaveFailureAndBlankSave() {
    BoardFixture f;
    seedSkill(f.standin, "s", "x");
    f.open();
    f.board->editSkill(std::get<SkillsLoaded>(f.skills.state()).skills[0]);
    SkillEditor* editor = f.board->editor();
    // Blank text differs from the stored text, so the editor is dirty and the button enabled, but
    // save() returns without sending a request.
    editor->field()->setPlainText(QStringLiteral("  \n "));
    f.standin.clearLog();
    await(editor->save());
    QVERIFY(f.standin.requests().isEmpty());
    QVERIFY(editor->isDirty());
    QVERIFY(editor->saveButton()->isEnabled());

    // Refused once. The message comes from the "error" field of the reply, and the typed text has
    // to stay for another try.
    f.standin.script("PUT", "/api/v1/skills/{name}",
                     StandinReply::json(400, R"({"error":"Header is broken"})"), 1);
    editor->field()->setPlainText(QStringLiteral("---\nname: s\n---\nNew"));
    await(editor->save());
    QCOMPARE(editor->error(), std::optional<QString>("Header is broken"));
    QVERIFY(editor->errorBanner()->isVisible());
    QCOMPARE(editor->errorText()->text(), QStringLiteral("Header is broken"));
    QVERIFY(editor->isDirty());
    QCOMPARE(editor->text(), QStringLiteral("---\nname: s\n---\nNew"));
    QTest::keyClick(editor->field(), Qt::Key_X);
    QVERIFY(!editor->error());
    QVERIFY(!editor->errorBanner()->isVisible());
}

void TstSkillsBoard::editorAiDryRunAndCopy() {
    BoardFixture f;
    seedSkill(f.standin, "s", "x");
    f.open();
    f.board->editSkill(std::get<SkillsLoaded>(f.skills.state()).skills[0]);
    SkillEditor* editor = f.board->editor();
    QCOMPARE(editor->storageLabel()->text(), QStringLiteral("Persisted (S3)"));
    QTest::mouseClick(editor->aiButton(), Qt::LeftButton);
    QVERIFY(editor->isAiBarShown());
    QCOMPARE(editor->aiButton()->toolTip(), QStringLiteral("Hide AI bar"));
    QVERIFY(!editor->sendButton()->isEnabled());
    editor->instructionField()->setText(QStringLiteral("   "));
    QVERIFY(!editor->sendButton()->isEnabled());
    editor->instructionField()->setText(QStringLiteral("add steps for rollback"));
    QVERIFY(editor->sendButton()->isEnabled());
    editor->field()->appendPlainText(QStringLiteral("Unsaved line."));
    // Captured with the unsaved line in it: the proposal must be built from what the editor shows,
    // not from the stored skill.
    const QString before = editor->text();
    f.standin.clearLog();

    // Kept as a task so that the busy state can be seen; the coroutine runs up to its first wait
    // during the call.
    auto sending = editor->sendToAi();
    QVERIFY(editor->isAiBusy());
    QVERIFY(editor->sendButton()->isHidden());
    await(std::move(sending));
    QCOMPARE(f.standin.requests().size(), 1);
    const Json body = json::parseObject(f.standin.lastRequest()->body);
    // dryRun is true here and false when a skill is created, and the check on the store below
    // confirms that a dry run leaves the stored skill alone.
    QCOMPARE(body["dryRun"], true);
    QCOMPARE(json::toQString(body["markdown"].get<std::string>()),
             before + "\n\n---\nUser instruction (apply changes to the skill above): add steps for rollback");
    QVERIFY(editor->text().contains("## Revision\n\n- add steps for rollback"));
    QVERIFY(editor->text().contains("Unsaved line."));
    QVERIFY(editor->isDirty());
    QVERIFY(!editor->isAiBarShown());
    QVERIFY(editor->instructionField()->text().isEmpty());
    // Nothing was stored.
    QVERIFY(!WorkspaceStore::of(f.standin).findSkill("s", "")->instruction.contains("Revision"));

    // A failed proposal is silent and keeps the instruction for another try.
    editor->setAiBarShown(true);
    // The successful proposal closed the bar and emptied the field, so both are set up again.
    editor->instructionField()->setText(QStringLiteral("again"));
    f.standin.script("POST", "/api/v1/skills", StandinReply::json(500, "{}"), 1);
    const QString proposed = editor->text();
    await(editor->sendToAi());
    QCOMPARE(editor->text(), proposed);
    QCOMPARE(editor->instructionField()->text(), QStringLiteral("again"));
    QVERIFY(!editor->isAiBusy());
    // Cancel differs from a failure: it drops the typed instruction and hides the bar.
    editor->findChild<IconButton*>("skillEditorCancelAi")->click();
    QVERIFY(!editor->isAiBarShown());
    QVERIFY(editor->instructionField()->text().isEmpty());

    QTest::mouseClick(editor->copyButton(), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), editor->text());
    QCOMPARE(Toast::lastText(), QStringLiteral("Copied to clipboard"));
    QCOMPARE(editor->copyButton()->toolTip(), QStringLiteral("Copy raw SKILL.md"));

    // Closing drops the unsaved proposal.
    QTest::mouseClick(editor->closeButton(), Qt::LeftButton);
    f.board->editSkill(std::get<SkillsLoaded>(f.skills.state()).skills[0]);
    QVERIFY(!f.board->editor()->text().contains("Revision"));
}

void TstSkillsBoard::editorDeleteReturnsToTheCards() {
    BoardFixture f;
    seedSkill(f.standin, "gone", "x");
    seedSkill(f.standin, "stays", "x");
    f.open();
    f.board->editSkill(std::get<SkillsLoaded>(f.skills.state()).skills[0]);
    QTest::mouseClick(f.board->editor()->deleteButton(), Qt::LeftButton);
    // Waits because the delete goes over HTTP; the board then lets go of the edited skill and the
    // grid shows the one that is left.
    QTRY_VERIFY(!f.board->editedSkill());
    QCOMPARE(f.cardNames(), QStringList{"stays"});
    QCOMPARE(f.standin.requestsTo("DELETE", "/api/v1/skills/gone").size(), 1);
}

// Under the window's style sheet, focused or not, the SKILL.md field draws no outline.
void TstSkillsBoard::editorFieldHasNoBorder() {
    AppliedTheme::instance().apply(AppTheme::light(900));
    BoardFixture f;
    seedSkill(f.standin, "s", "x");
    f.open();
    f.board->editSkill(std::get<SkillsLoaded>(f.skills.state()).skills[0]);
    QPlainTextEdit* field = f.board->editor()->field();
    QVERIFY(QTest::qWaitForWindowExposed(f.board.get()));
    // Both states matter because a style sheet can draw a frame for focus alone.
    for (const bool focused : {false, true}) {
        if (focused) {
            field->setFocus();
            QTRY_VERIFY(field->hasFocus());
        }
        const QImage shot = field->grab().toImage();
        // Half way down, the pixel at x = 0 must match one 8 pixels in, and the middle of the
        // bottom row must match it too; a one-pixel outline would differ at either edge.
        const int y = shot.height() / 2;
        QCOMPARE(shot.pixelColor(0, y).rgb(), shot.pixelColor(8, y).rgb());
        QCOMPARE(shot.pixelColor(shot.width() / 2, shot.height() - 1).rgb(), shot.pixelColor(8, y).rgb());
    }
}

void TstSkillsBoard::sharedMarkdownViewCopiesLinks() {
    // The clipboard is shared by the whole process and may still hold text from an earlier test,
    // which would break the empty check.
    QGuiApplication::clipboard()->clear();
    SharedMarkdownView view(QStringLiteral("# Title\n\n- one\n\n[site](https://example.com)"), true);
    QCOMPARE(view.body()->outline().mid(0, 2), (QStringList{"h1:Title", "ul"}));
    SharedMarkdownView::copyLinkTarget(QString());
    QVERIFY(QGuiApplication::clipboard()->text().isEmpty());
    SharedMarkdownView::copyLinkTarget(QStringLiteral("https://example.com"));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("https://example.com"));
    // The document style: the level-one heading in the primary's text colour, 22 px.
    const QList<QTextEdit*> texts = view.findChildren<QTextEdit*>();
    QVERIFY(!texts.isEmpty());
    const QTextCharFormat heading = texts.first()->document()->begin().charFormat();
    QCOMPARE(heading.foreground().color(), AppTheme::primaryText(true));
    // 22 px at 96 dpi are 22 * 0.75 = 16.5 points, the unit that fontPointSize() returns.
    QCOMPARE(heading.fontPointSize(), 22 * 0.75);
}

void TstSkillsBoard::frontMatterShowsAsYaml_data() {
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<QStringList>("outline"); // the first pieces
    QTest::newRow("header and body") << "---\nname: deploy\ncategory: ops\n---\n\n# Steps"
                                     << QStringList{"code:yaml", "h1:Steps"};
    // An empty first line is allowed before the header, and body text needs no blank line after
    // it.
    QTest::newRow("blank line first, body right after")
        << "\n---\nname: x\n---\nText" << QStringList{"code:yaml", "p"};
    // Three backticks are also the usual mark of a code block, so a value holding them tests that
    // the header still comes out as a YAML block.
    QTest::newRow("backticks in a value") << "---\ndescription: \"run ```make```\"\n---\n"
                                          << QStringList{"code:yaml"};
    // Without a closing "---" there is no header, and the first line is an ordinary rule. The next
    // row has the closing line but a blank line and plain text in between, so it is no header
    // either.
    QTest::newRow("no closing line") << "---\nname: x\n" << QStringList{"hr"};
    QTest::newRow("a rule, not a header") << "---\n\nSome text\n\n---\n" << QStringList{"hr", "p"};
}

// A stored SKILL.md keeps its header: shown as YAML, not as a rule and a large heading.
void TstSkillsBoard::frontMatterShowsAsYaml() {
    QFETCH(QString, markdown);
    QFETCH(QStringList, outline);
    SharedMarkdownView view(markdown, false);
    // Compares as many pieces as the row lists, so a row may leave out the rest of the document.
    QCOMPARE(view.body()->outline().mid(0, outline.size()), outline);
    if (outline.first() == QLatin1String("code:yaml")) {
        // The "---" lines stay visible as part of the YAML, while the fence of the code block must
        // not show up in the text.
        QVERIFY(view.body()->plainText().startsWith(QStringLiteral("---\n")));
        QVERIFY(!view.body()->plainText().contains(QStringLiteral("```yaml")));
    }
}

KS_TEST_MAIN(TstSkillsBoard)
} // namespace KS_TEST_UNIT

#include "tst_skills_board.moc"
