#include "api/backend_session.h"
#include "home/note_card.h"
#include "home/note_editor.h"
#include "home/notes_board.h"
#include "home/project_search_overlay.h"
#include "home_state/note_change_notifier.h"
#include "home_state/notes_cubit.h"
#include "notes_seed.h"
#include "shared/observable.h"
#include "support/shoot.h"
#include "support/test_env.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "ui/filter_chip.h"
#include "ui/filter_chip_row.h"
#include "ui/icon_button.h"
#include "ui/masonry_grid.h"
#include "ui/overlay_sheet.h"
#include "ui/toast.h"
#include "ui/ws_ai_create_panel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QTest>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {
// A loaded board of the user's notes on the stand-in.
struct BoardFixture {
    // The order of the members matters. They are destroyed from last to first, so the board goes
    // before the trigger and the cubit it points to, and those go before the environment that
    // holds the backend.
    TestEnv env;
    BackendStandin& standin = env.standin();
    NotesCubit notes{env.backend()};
    Observable<int> trigger{0};
    std::unique_ptr<NotesBoard> board;

    // The theme is applied to a shared instance, and before open() creates the board, so the board
    // is built under the theme the test asked for.
    explicit BoardFixture(bool dark = false) { AppliedTheme::instance().apply(AppTheme::build(dark, 1000)); }

    // Seeds must be in the store by now to be part of this load. The token is set first because
    // the cubit sends no load without one.
    void open(QSize size = QSize(900, 700)) {
        env.backend().setToken(QStringLiteral("t"));
        board = std::make_unique<NotesBoard>(&notes, &trigger);
        board->resize(size);
        board->show();
        notes.loadNotes();
        QTRY_VERIFY(std::holds_alternative<NotesLoaded>(notes.state()));
    }
    // Call only while the cubit is in its loaded state, for instance after open(); in another
    // state std::get throws.
    const NotesLoaded& loaded() const { return std::get<NotesLoaded>(notes.state()); }
    // Gives null when there is no NoteCard at the index, which is why tests wait for a card after
    // the board has rebuilt them.
    NoteCard* card(int index) const { return qobject_cast<NoteCard*>(board->grid()->cardAt(index)); }
};

// The id and title are fixed, so the preview rows differ in their items alone.
NoteRecord noteWith(std::vector<NoteItem> items) {
    NoteRecord n;
    n.noteId = QStringLiteral("n");
    n.title = QStringLiteral("T");
    n.items = std::move(items);
    return n;
}
} // namespace

class TstNotesBoard : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void columnsPerWidth_data();
    void columnsPerWidth();
    void notesDealtToColumnsInFilteredOrder();
    void previewText_data();
    void previewText();
    void dragCarriesANoteReference();
    void multiSelectCountsHiddenNotesAndDeletesThem();
    void tagRowFiltersAndEmptyStateSaysSo();
    void emptyHintIsShownWhole_data();
    void emptyHintIsShownWhole();
    void createPanelStaysOpenWhenNoNoteIsMade();
    void createPanelErrorLeavesTheInputWhole();
    void editorSavesEditsAndRevealsSecrets();
    void editorKeepsDirtyEditsWhenARewriteArrives();
    void reloadDropsTheEditorAndBringsItBack();
    void aPinnedNoteReloadsTheOpenBoard();
    void updateBarSendsAndCancels();
    void screenshots_data();
    void screenshots();
};

void TstNotesBoard::columnsPerWidth_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("columns");
    // The rows agree with one column for each full 260 pixels and at least one: 259 still gives 1,
    // 519 gives 1, 520 gives 2, and 4000 gives 15 with 100 pixels over.
    QTest::newRow("259") << 259 << 1;
    QTest::newRow("519") << 519 << 1;
    QTest::newRow("520") << 520 << 2;
    QTest::newRow("1040") << 1040 << 4;
    QTest::newRow("4000") << 4000 << 15; // no upper bound on this board
}

void TstNotesBoard::columnsPerWidth() {
    QFETCH(int, width);
    QFETCH(int, columns);
    QCOMPARE(NotesBoard::columnCountFor(width), columns);
}

void TstNotesBoard::notesDealtToColumnsInFilteredOrder() {
    BoardFixture f;
    for (int i = 1; i <= 7; ++i)
        seedNote(f.standin, QStringLiteral("n%1").arg(i), QStringLiteral("Note %1").arg(i), {});
    // That is 814 pixels: 34 more than three times 260, and well short of the 1040 at which a
    // fourth column starts.
    f.open(QSize(3 * 260 + 24 + 10, 800));
    QCOMPARE(f.board->body(), NotesBoard::Body::Grid);
    MasonryGrid* grid = f.board->grid();
    QCOMPARE(grid->columnCount(), 3);
    // Cards are dealt in turn, so with three columns index 0, 3 and 6 land in column 0 and index 4
    // in column 1.
    QCOMPARE(grid->columnOf(0), 0);
    QCOMPARE(grid->columnOf(3), 0);
    QCOMPARE(grid->columnOf(6), 0);
    QCOMPARE(grid->columnOf(4), 1);
    // Notes 0 and 3 are neighbours in the first column, so their tops lie 178 pixels apart.
    QCOMPARE(grid->itemRect(3).top() - grid->itemRect(0).top(), 168 + 10);
    // The seventh card holds the seventh note seeded: dealing to columns leaves the order of the
    // list alone.
    QCOMPARE(f.card(6)->note().noteId, QStringLiteral("n7"));
    // One column: everything top to bottom in order.
    f.board->resize(300, 800);
    QTRY_COMPARE(grid->columnCount(), 1);
    // Index 1 was beside index 0 with three columns; in one column it has to be below it.
    QVERIFY(grid->itemRect(1).top() > grid->itemRect(0).top());
}

void TstNotesBoard::previewText_data() {
    QTest::addColumn<NoteRecord>("note");
    QTest::addColumn<QString>("preview");
    const QString longWord = QString(130, QLatin1Char('x'));
    const QString words = QStringLiteral("alpha ").repeated(30);
    QTest::newRow("no items") << noteWith({}) << "";
    // A hidden value shows as eight dots although "pw" has two letters, so the preview does not
    // give away its length. An item without a label shows its value alone.
    QTest::newRow("labels and secrets") << noteWith({NoteItem{QStringLiteral("User"), "root", false, true},
                                                     NoteItem{QStringLiteral("Pass"), "pw", true, true},
                                                     NoteItem{std::nullopt, "plain", false, false}})
                                        << "User: root\nPass: ••••••••\nplain";
    QTest::newRow("no space: cut at 120") << noteWith({NoteItem{std::nullopt, longWord, false, false}})
                                          << QString(120, QLatin1Char('x')) + QStringLiteral("…");
    // The text is 180 characters, six for each "alpha ". The first 120 hold exactly twenty words
    // and end in a space, so the cut falls there and leaves 119 characters before the ellipsis.
    QTest::newRow("cut at the last space")
        << noteWith({NoteItem{std::nullopt, words, false, false}})
        << QStringLiteral("alpha ").repeated(20).trimmed() + QStringLiteral("…");
}

void TstNotesBoard::previewText() {
    QFETCH(NoteRecord, note);
    QFETCH(QString, preview);
    QCOMPARE(NoteCard::previewText(note), preview);
}

void TstNotesBoard::dragCarriesANoteReference() {
    NoteRecord note = noteWith({});
    note.noteId = QStringLiteral("note-7");
    note.title = QStringLiteral("A title longer than forty characters, kept whole in the payload");
    // No drag takes over the data here, so the test has to delete it.
    std::unique_ptr<QMimeData> data(NoteCard::dragData(note));
    QVERIFY(data->hasFormat(QStringLiteral("application/x-ks-context-ref")));
    // The payload is a JSON object under the app's own format, holding the kind of thing dragged,
    // its id and its title.
    const Json ref = json::parseObject(data->data(QStringLiteral("application/x-ks-context-ref")));
    QCOMPARE(ref["type"], "NOTE");
    QCOMPARE(ref["id"], "note-7");
    QCOMPARE(QString::fromStdString(ref["title"].get<std::string>()), note.title);
}

void TstNotesBoard::multiSelectCountsHiddenNotesAndDeletesThem() {
    BoardFixture f;
    seedNote(f.standin, "a", "Alpha", {"work"});
    seedNote(f.standin, "b", "Beta", {"home"});
    seedNote(f.standin, "c", "Gamma", {"work"});
    f.open();
    // The signal is sent by hand instead of holding the mouse down. It starts select mode with the
    // pressed card already checked, hence the count of one.
    Q_EMIT f.card(0)->longPressed();
    QVERIFY(f.board->isSelectMode());
    QTRY_VERIFY(f.board->selectBar()->isVisible());
    QCOMPARE(f.board->selectCount()->text(), QStringLiteral("1 note selected"));
    // Cards are rebuilt for select mode: a check circle, no trash button.
    QTRY_VERIFY(f.card(1) && f.card(1)->flags().selectMode);
    QVERIFY(!f.card(1)->hasTrash());
    QVERIFY(f.card(1)->trashRect().isNull());
    // In select mode a click checks the card instead of opening the editor.
    QTest::mouseClick(f.card(1), Qt::LeftButton);
    QCOMPARE(f.board->selectCount()->text(), QStringLiteral("2 notes selected"));
    QCOMPARE(f.board->selectDelete()->text(), QStringLiteral("Delete (2)"));
    // Hidden by the filter, still checked and counted.
    f.notes.selectTag(QStringLiteral("work"));
    QCOMPARE(f.loaded().filteredNotes.size(), size_t(2));
    // Alpha and Beta are checked, but the "work" filter shows Alpha and Gamma. The checked ids are
    // therefore kept apart from the cards on screen.
    QCOMPARE(f.board->checkedIds().size(), 2);
    QCOMPARE(f.board->selectDelete()->text(), QStringLiteral("Delete (2)"));
    f.board->selectDelete()->click();
    // Select mode ends with the click itself, before the deletes have been answered; only the list
    // below has to be waited for.
    QVERIFY(!f.board->isSelectMode());
    QVERIFY(!f.board->selectBar()->isVisible());
    QTRY_COMPARE(f.loaded().notes.size(), size_t(1));
    // Beta went although the filter hid it, and Gamma stayed although it was on screen.
    QCOMPARE(f.loaded().notes.front().noteId, QStringLiteral("c"));
    // Unchecking the last checked note ends select mode.
    f.board->enterSelectMode("c");
    f.board->toggleMultiSelect("c");
    QVERIFY(!f.board->isSelectMode());
}

void TstNotesBoard::tagRowFiltersAndEmptyStateSaysSo() {
    BoardFixture f;
    f.open();
    QCOMPARE(f.board->body(), NotesBoard::Body::Empty);
    QCOMPARE(f.board->emptyTitle()->text(), QStringLiteral("No notes yet."));
    // With no notes there are no tags to offer, so the row stays away.
    QVERIFY(!f.board->tagRow()->isVisible());
    // These go into the store behind the board's back, so it takes a second load to show them.
    seedNote(f.standin, "a", "Alpha", {"work"});
    seedNote(f.standin, "b", "Beta", {"Home"});
    await(f.notes.loadNotes());
    QVERIFY(f.board->tagRow()->isVisible());
    FilterChipRow* row = f.board->tagRow();
    // One chip for "#all" and one for each tag, with "Home" sorted before "work". Chip 2 is
    // therefore "work".
    QCOMPARE(row->chipCount(), 3);
    QCOMPARE(row->chip(0)->text(), QStringLiteral("#all"));
    QCOMPARE(row->chip(1)->text(), QStringLiteral("#Home"));
    QVERIFY(row->chip(0)->isSelected());
    QTest::mouseClick(row->chip(2), Qt::LeftButton);
    QCOMPARE(f.loaded().selectedTag, std::optional<QString>("work"));
    QVERIFY(row->chip(2)->isSelected());
    // A second tap on the chosen tag clears the filter.
    QTest::mouseClick(row->chip(2), Qt::LeftButton);
    QCOMPARE(f.loaded().selectedTag, std::nullopt);
    // A filter that matches nothing (the tag's only note deleted) shows the filtered empty state.
    f.notes.selectTag(QStringLiteral("work"));
    await(f.notes.deleteNote("a"));
    QCOMPARE(f.board->body(), NotesBoard::Body::Empty);
    // Beta still exists but the "work" filter stays on after the delete. That is what separates
    // this text from "No notes yet.", which is for a board without notes.
    QCOMPARE(f.board->emptyTitle()->text(), QStringLiteral("No notes match your search."));
}

void TstNotesBoard::emptyHintIsShownWhole_data() {
    QTest::addColumn<int>("width");
    QTest::newRow("project tab") << 570;
    QTest::newRow("narrow") << 300;
    QTest::newRow("wide") << 900;
}

// The empty board's hint gets the height of all its lines, however narrow the board.
void TstNotesBoard::emptyHintIsShownWhole() {
    QFETCH(int, width);
    BoardFixture f;
    f.open(QSize(width, 500));
    // Until the window is on screen the label may not have its final width, and the height it
    // needs depends on that width.
    QVERIFY(QTest::qWaitForWindowExposed(f.board.get()));
    QLabel* hint = nullptr;
    // The hint is found by its exact text, so a change of wording makes the check below fail on a
    // null label.
    for (QLabel* l : f.board->findChildren<QLabel*>())
        if (l->text() == QStringLiteral("Use the + button or ask the chat agent to pin a note."))
            hint = l;
    QVERIFY(hint && hint->isVisible());
    // A wrapped label needs more lines the narrower it is. Comparing with the height for its
    // present width catches a hint that was given room for too few lines.
    QTRY_VERIFY(hint->height() >= hint->heightForWidth(hint->width()));
}

void TstNotesBoard::createPanelStaysOpenWhenNoNoteIsMade() {
    BoardFixture f;
    seedNote(f.standin, "a", "Alpha", {});
    f.open();
    // The trigger starts at 0, so setting 1 is a change, and the change opens the panel.
    f.trigger.set(1);
    QVERIFY(f.board->isCreating());
    WsAiCreatePanel* panel = f.board->createPanel();
    QVERIFY(panel);
    QVERIFY(!f.board->tagRow()->isVisible());
    f.standin.script("POST", "/api/v1/note", StandinReply::json(500, "{\"error\":\"model busy\"}"), 1);
    panel->setText(QStringLiteral("  Wifi: guest / hunter2  "));
    panel->submit();
    QTRY_VERIFY(panel->error().has_value());
    QVERIFY(f.board->isCreating());
    // The text is kept as typed, spaces at both ends included, so the user can simply send it
    // again.
    QCOMPARE(panel->text(), QStringLiteral("  Wifi: guest / hunter2  "));
    // The user sees the board's own sentence and not the "model busy" from the reply.
    QCOMPARE(*panel->error(), QStringLiteral("The note could not be saved. Please try again."));
    // Tried again, it goes through: the panel closes and the note is first.
    panel->submit();
    QTRY_VERIFY(!f.board->isCreating());
    QCOMPARE(f.loaded().notes.front().title, QStringLiteral("Wifi: guest / hunter2"));
    // Trimming is done for the request only; the field itself kept its spaces above.
    QCOMPARE(json::parseObject(f.standin.lastRequest()->body)["content"], "Wifi: guest / hunter2");
    QCOMPARE(f.board->body(), NotesBoard::Body::Grid);
}

// The error above the new note's form pushes the form down: the box that takes the text still
// shows its whole frame, the lower edge too.
void TstNotesBoard::createPanelErrorLeavesTheInputWhole() {
    BoardFixture f;
    f.open();
    f.trigger.set(1);
    WsAiCreatePanel* panel = f.board->createPanel();
    QVERIFY(panel);
    auto* input = panel->findChild<QPlainTextEdit*>();
    QVERIFY(input);
    // The walk up from the input relies on how the panel is nested: input, form, viewport, scroll
    // area. Another widget in between would shift each of these by one.
    QWidget* form = input->parentWidget();
    QWidget* view = form->parentWidget(); // the scroll area's viewport
    // The form laid out in the view.
    QTRY_VERIFY(input->isVisible() && view->height() > 0 && form->size() == view->size());
    // Nothing has been typed, so submit() sets the error before it returns and no failing reply
    // needs to be scripted.
    panel->submit();
    QVERIFY(panel->error().has_value());
    // The form laid out again, whole, with the error above the input, and the scroll area
    // around it as high as it asks (the panel has the room).
    auto* banner = panel->findChild<QWidget*>(QStringLiteral("wsCreateBanner"));
    QWidget* scroll = view->parentWidget();
    // Layout settles in steps, and each condition here stands for one of them: the banner has its
    // width, the input sits below it, the form is as high as its content needs, and the scroll
    // area has followed. Measured earlier, the input could still be at its old place.
    QTRY_VERIFY(banner->isVisible() && banner->width() == input->width() &&
                input->y() > banner->geometry().bottom() &&
                form->height() >= form->heightForWidth(form->width()) &&
                scroll->height() == scroll->sizeHint().height());
    // The input's rectangle is moved into the view's coordinates, since its own position is
    // relative to the form. It must lie inside on all four sides, which covers the lower edge of
    // the frame.
    QVERIFY2(view->rect().contains(QRect(input->mapTo(view, QPoint()), input->size())),
             qPrintable(QStringLiteral("input bottom %1 in a view %2 high")
                            .arg(input->mapTo(view, QPoint(0, input->height())).y())
                            .arg(view->height())));
}

void TstNotesBoard::editorSavesEditsAndRevealsSecrets() {
    BoardFixture f;
    // The three items are used by index below: 0 is plain and copyable, 1 is hidden and copyable,
    // and 2 has no label and is neither.
    seedNote(f.standin, "a", "Server", {"ops"},
             {{"Host", "db.local", false, true}, {"Password", "s3cret", true, true}, {"", "free text"}});
    f.open();
    QTest::mouseClick(f.card(0), Qt::LeftButton);
    QCOMPARE(f.board->body(), NotesBoard::Body::Editor);
    NoteEditor* editor = f.board->editor();
    auto parts = editor->parts();
    QCOMPARE(parts.title()->text(), QStringLiteral("Server"));
    // The expected text comes from the same formatter and the time the seed stores, so the test
    // does not depend on how a date is written.
    QCOMPARE(parts.date()->text(), NoteCard::dateText(QDateTime::fromMSecsSinceEpoch(1741183389000)));
    QVERIFY(!parts.saveButton()->isEnabled());
    QCOMPARE(parts.saveButton()->toolTip(), QStringLiteral("No changes"));
    // The secret is hidden until revealed; typing keeps it revealed.
    QVERIFY(parts.hiddenValue(1)->isVisible());
    // A hidden item has two fields, one masked and one for editing, and only one of them shows at
    // a time.
    QVERIFY(!parts.value(1)->isVisible());
    QCOMPARE(parts.hiddenValue(1)->echoMode(), QLineEdit::Password);
    parts.eye(1)->click();
    QVERIFY(parts.value(1)->isVisible());
    // Typed text goes in at the cursor, so the cursor must be at the end for the value to become
    // "s3cret!".
    parts.value(1)->moveCursor(QTextCursor::End);
    QTest::keyClicks(parts.value(1), "!");
    QVERIFY(parts.isValueShown(1));
    QVERIFY(parts.value(1)->isVisible());
    QVERIFY(editor->isDirty());
    QCOMPARE(parts.saveButton()->toolTip(), QStringLiteral("Save changes directly"));
    // Copy takes the text as edited.
    parts.copy(1)->click();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("s3cret!"));
    QCOMPARE(Toast::lastText(), QStringLiteral("Copied!"));
    QVERIFY(!parts.copy(2));  // the free text is not copyable
    QVERIFY(!parts.label(2)); // and has no label field
    // Labels trimmed (empty: none), tags split, trimmed and lower-cased.
    parts.label(0)->setText(QStringLiteral("   "));
    parts.tags()->setText(QStringLiteral(" Work, ops,, work "));
    parts.saveButton()->click();
    QTRY_VERIFY(!editor->isSaving());
    QVERIFY(!editor->isDirty());
    const Json body = json::parseObject(f.standin.lastRequest()->body);
    // The empty piece between the two commas is dropped, but the repeated "work" stays: tags are
    // cleaned, not made unique.
    QCOMPARE(body["tags"], Json::array({"work", "ops", "work"}));
    QVERIFY(!body["items"][0].contains("label"));
    QCOMPARE(body["items"][1]["value"], "s3cret!");
    // Revealing the value changes only what the editor shows; the item is still stored as hidden.
    QCOMPARE(body["items"][1]["obscured"], true);
    QCOMPARE(f.loaded().notes.front().tags, (QStringList{"work", "ops", "work"}));
    // The value stays revealed while the same note shows.
    QVERIFY(editor->parts().isValueShown(1));
    // An empty title saves nothing.
    const int sent = f.standin.requests().size();
    // Two spaces count as empty, because the title is judged after trimming.
    editor->parts().title()->setText(QStringLiteral("  "));
    editor->save();
    QCOMPARE(f.standin.requests().size(), sent);
}

void TstNotesBoard::editorKeepsDirtyEditsWhenARewriteArrives() {
    BoardFixture f;
    // One item to begin with, so the item count tells the versions apart: 2 after the rewrite, 1
    // again after the user's save.
    seedNote(f.standin, "a", "Server", {}, {{"", "one"}});
    f.open();
    f.board->focusNote(f.loaded().notes.front());
    NoteEditor* editor = f.board->editor();
    editor->parts().aiButton()->click();
    QVERIFY(editor->isAiBarShown());
    QCOMPARE(editor->parts().aiButton()->toolTip(), QStringLiteral("Hide AI bar"));
    // There is nothing to send until an instruction has been typed.
    QVERIFY(!editor->parts().aiSend()->isEnabled());
    editor->parts().title()->setText(QStringLiteral("My title"));
    QTest::keyClicks(editor->parts().aiText(), "add the port");
    QVERIFY(editor->parts().aiSend()->isEnabled());
    editor->sendAiInstruction();
    // The busy state is set at once, before the backend has answered.
    QVERIFY(editor->isAiBusy());
    QTRY_VERIFY(!editor->isAiBusy());
    // The rewrite closed the bar but the user's edits stay, ready to be saved over it.
    QVERIFY(!editor->isAiBarShown());
    QCOMPARE(editor->parts().aiText()->text(), QString());
    QCOMPARE(editor->parts().title()->text(), QStringLiteral("My title"));
    QCOMPARE(f.loaded().selectedNote->noteId, QStringLiteral("a"));
    // isHidden() looks at the bar's own setting only, while isVisible() would also require its
    // parents to be shown.
    QVERIFY(f.board->updateBar()->isHidden() == false);
    QCOMPARE(int(f.loaded().notes.front().items.size()), 2); // the stand-in's rewrite added an item
    // Save stores the user's version over the rewrite.
    editor->save();
    QTRY_VERIFY(!editor->isSaving());
    QCOMPARE(f.loaded().notes.front().title, QStringLiteral("My title"));
    // Saving sends the editor's own items, so the one the rewrite added is gone again.
    QCOMPARE(int(f.loaded().notes.front().items.size()), 1);
    QCOMPARE(int(editor->note().items.size()), 1);
    // A refused rewrite keeps the bar open with the instruction.
    f.standin.script("PUT", "/api/v1/note/{id}", StandinReply::json(500, "{}"));
    editor->parts().aiButton()->click();
    QTest::keyClicks(editor->parts().aiText(), "again");
    QTest::keyClick(editor->parts().aiText(), Qt::Key_Return);
    QTRY_VERIFY(!editor->isAiBusy());
    QVERIFY(editor->isAiBarShown());
    // The instruction is kept on failure and cleared on success, so a refused one can be sent
    // again without typing it anew.
    QCOMPARE(editor->parts().aiText()->text(), QStringLiteral("again"));
}

void TstNotesBoard::reloadDropsTheEditorAndBringsItBack() {
    BoardFixture f;
    seedNote(f.standin, "a", "Server", {"ops"}, {{"", "one"}});
    f.open();
    f.notes.selectTag(QStringLiteral("ops"));
    f.board->focusNote(f.loaded().notes.front());
    // An edit that is never saved, to show below that a reload discards it.
    f.board->editor()->parts().title()->setText(QStringLiteral("unsaved"));
    f.notes.loadNotes();
    // The loading state is already in place when loadNotes() returns, and it replaces the editor
    // with the spinner.
    QCOMPARE(f.board->body(), NotesBoard::Body::Spinner);
    QTRY_COMPARE(f.board->body(), NotesBoard::Body::Editor);
    // The editor returns for the same note but with the stored title.
    QCOMPARE(f.board->editor()->parts().title()->text(), QStringLiteral("Server"));
    // The tag filter, unlike the open note, does not survive the reload.
    QCOMPARE(f.loaded().selectedTag, std::nullopt);
    // Deleting from the editor closes it without asking.
    auto* trash = f.board->editor()->findChildren<IconButton*>().last();
    // The button was picked as the last one in the editor, so its tooltip is checked before it is
    // clicked.
    QCOMPARE(trash->toolTip(), QStringLiteral("Delete note"));
    trash->click();
    QTRY_COMPARE(f.board->body(), NotesBoard::Body::Empty);
    QVERIFY(f.loaded().notes.empty());
}

// Pinning a reply tells every note list; the board on screen reloads and shows the new note.
void TstNotesBoard::aPinnedNoteReloadsTheOpenBoard() {
    BoardFixture f;
    seedNote(f.standin, "a", "Server", {}, {{"", "one"}});
    f.open();
    QCOMPARE(f.loaded().notes.size(), size_t(1));
    // Stands for a note pinned elsewhere: it is in the store, but the board has not heard of it.
    seedNote(f.standin, "b", "Pinned reply", {}, {{"", "two"}});
    // The first load is already in this count, so the check below can ask for exactly one more
    // request.
    const auto fetchesBefore = f.standin.requestsTo("GET", "/api/v1/note").size();
    NoteChangeNotifier::instance().notify();
    // The board reloads: through a loading state to the list with the pinned note.
    QTRY_VERIFY(std::holds_alternative<NotesLoaded>(f.notes.state()) && f.loaded().notes.size() == 2);
    QCOMPARE(f.standin.requestsTo("GET", "/api/v1/note").size(), fetchesBefore + 1);
    QTRY_COMPARE(f.board->body(), NotesBoard::Body::Grid);
}

void TstNotesBoard::updateBarSendsAndCancels() {
    BoardFixture f;
    seedNote(f.standin, "a", "Server", {}, {{"", "one"}});
    f.open();
    QVERIFY(!f.board->updateBar()->isVisible());
    // A finished rewrite selects its note, and on the grid a selected note brings up the update
    // bar.
    await(f.notes.updateNote("a", "first"));
    QTRY_VERIFY(f.board->updateBar()->isVisible());
    QTRY_VERIFY(f.card(0) && f.card(0)->flags().selected);
    // Select mode hides the bar; it comes back after.
    f.board->enterSelectMode("a");
    QVERIFY(!f.board->updateBar()->isVisible());
    // The selection in the cubit outlives select mode, so leaving the mode is enough to bring the
    // bar back.
    f.board->cancelSelectMode();
    QVERIFY(f.board->updateBar()->isVisible());
    QTest::keyClicks(f.board->updateText(), "  second  ");
    QTest::keyClick(f.board->updateText(), Qt::Key_Return);
    // The field is emptied as soon as the instruction is sent, without waiting for the reply.
    QCOMPARE(f.board->updateText()->text(), QString());
    // One PUT came from the direct call above and one from the bar.
    QTRY_COMPARE(f.standin.requestsTo("PUT", "/api/v1/note/{id}").size(), 2);
    QCOMPARE(json::parseObject(f.standin.lastRequest()->body)["instruction"], "second");
    // The rewrite must be finished before Cancel is tried, or its result could select the note
    // again.
    QTRY_VERIFY(!f.loaded().isProcessing);
    auto* cancel = f.board->updateBar()->findChildren<IconButton*>().last();
    QCOMPARE(cancel->toolTip(), QStringLiteral("Cancel update"));
    cancel->click();
    QVERIFY(!f.board->updateBar()->isVisible());
    // Cancel clears the selection in the cubit too, not only the bar.
    QCOMPARE(f.loaded().selectedNote, std::nullopt);
    // The card's trash deletes at once.
    QTRY_VERIFY(f.card(0));
    // The click is aimed at the middle of the trash area inside the card; elsewhere on the card it
    // would open the note.
    QTest::mouseClick(f.card(0), Qt::LeftButton, {}, f.card(0)->trashRect().center());
    QTRY_VERIFY(f.loaded().notes.empty());
    QCOMPARE(f.board->body(), NotesBoard::Body::Empty);
}

void TstNotesBoard::screenshots_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// Pictures of the board for a person to look at: only when KS_SCREENSHOT_DIR names a folder.
void TstNotesBoard::screenshots() {
    const QString dir = qEnvironmentVariable("KS_SCREENSHOT_DIR");
    if (dir.isEmpty())
        QSKIP("KS_SCREENSHOT_DIR not set");
    QFETCH(bool, dark);
    BoardFixture f(dark);
    // The demo notes must be stored before open(), which does the only load in this test.
    WorkspaceStore::of(f.standin).seedDemoNotes();
    QWidget window;
    window.setAutoFillBackground(true);
    // The host window gets the theme's colours as well, so that the area behind the board matches
    // in the dark pictures.
    window.setPalette(AppliedTheme::instance().theme().toQPalette());
    f.open(QSize(1000, 640));
    f.board->setParent(&window);
    window.resize(1000, 640);
    f.board->resize(1000, 640);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Goes into each file name, so the light and dark rows do not overwrite each other's pictures.
    const QString tag = dark ? QStringLiteral("dark") : QStringLiteral("light");
    await(f.notes.updateNote(f.loaded().notes.at(1).noteId, "mark the first item done"));
    QTRY_VERIFY(f.board->updateBar()->isVisible());
    QTest::qWait(300); // let chip and bar animations settle for the picture
    shoot(&window, dir + QStringLiteral("/notes-board-%1.png").arg(tag));
    // Drops the selection left by the rewrite, so the next picture shows select mode alone.
    f.notes.selectNote(std::nullopt);
    f.board->enterSelectMode(f.loaded().notes.at(0).noteId);
    f.board->toggleMultiSelect(f.loaded().notes.at(2).noteId);
    QTest::qWait(200);
    shoot(&window, dir + QStringLiteral("/notes-select-%1.png").arg(tag));
    f.board->cancelSelectMode();
    f.board->focusNote(f.loaded().notes.at(0));
    f.board->editor()->parts().aiButton()->click();
    QVERIFY(f.board->editor()->parts().aiText()->isVisible());
    QTest::qWait(300);
    shoot(&window, dir + QStringLiteral("/note-editor-%1.png").arg(tag));
    f.board->editor()->parts().aiButton()->click();
    f.board->editor()->parts().title()->setText(f.board->editor()->note().title); // stays clean
    f.trigger.set(1);
    QTest::qWait(200);
    shoot(&window, dir + QStringLiteral("/notes-create-%1.png").arg(tag));
    f.board.release(); // the window owns it now
    OverlaySheet* sheet = showProjectSearchOverlay(&window, QStringLiteral("demo-project"), {},
                                                   ProjectSearchSources::backend(f.env.backend()));
    auto* panel = qobject_cast<ProjectSearchPanel*>(sheet->content());
    panel->queryField()->setText(QStringLiteral("deploy"));
    // Runs the search and waits for its answer, so the results are there when the picture is
    // taken.
    await(panel->holder()->search(QStringLiteral("demo-project"), QStringLiteral("deploy")));
    QTest::qWait(200);
    shoot(&window, dir + QStringLiteral("/search-%1.png").arg(tag));
}

KS_TEST_MAIN(TstNotesBoard)
} // namespace KS_TEST_UNIT

#include "tst_notes_board.moc"
