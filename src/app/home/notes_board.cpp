/*
 * Draws a notes board from two sources: the state of a notes holder and a few fields of the board
 * itself (creating, focused note, select mode, checked ids). The constructor builds the permanent
 * widgets once; after that, user actions change a field or call the holder, and render() brings
 * pages, chips, body and bars in line. The holder's state signal leads to the same render(), so a
 * change made by a load, an update or a delete takes the same path as a click. Cards and the
 * editor report back through callbacks that hold the board weakly, because they can outlive a
 * redraw or wait on a coroutine.
 */
#include "home/notes_board.h"

#include "home/note_card.h"
#include "home/note_editor.h"
#include "home_state/note_change_notifier.h"
#include "home_state/notes_base_cubit.h"
#include "shared/errors.h"
#include "shared/icon_glyphs.h"
#include "shared/observable.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "ui/centred_column.h"
#include "ui/elided_label.h"
#include "ui/filter_chip_row.h"
#include "ui/glyph_label.h"
#include "ui/icon_button.h"
#include "ui/masonry_grid.h"
#include "ui/progress_ring.h"
#include "ui/text_label.h"
#include "ui/toast.h"
#include "ui/ws_ai_create_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <memory>

namespace ks::inline home {

namespace {
constexpr char16_t kPinOutline = IconGlyph::pushPin;
constexpr char16_t kCheckCircle = IconGlyph::checkCircleOutline;
constexpr char16_t kEditNote = IconGlyph::editNote;

// Shared by columnCountFor() and the grid itself, so the column count asked for from outside
// follows the same numbers as the layout on screen.
MasonryGrid::Metrics notesMetrics() {
    MasonryGrid::Metrics m;
    m.columnUnit = 260;
    m.maxColumns = 0;
    m.columnPadding = 5;
    m.gapBelow = 10;
    m.padding = QMargins(12, 12, 12, 80);
    return m;
}

// The close button of the bars: the close glyph, 17 px, muted.
IconButton* closeButton(const QString& tooltip, QWidget* parent) {
    // The button does nothing by itself; the caller connects its click. The muted colour is taken
    // from the theme at the time of the call.
    auto* b = new IconButton(glyph::close, tooltip, parent);
    b->setColors(AppTheme::iconMuted(AppliedTheme::instance().isDark()), QColor(), 17);
    return b;
}
} // namespace

// Needs no board instance, so a caller can work out the columns for a width before a board exists.
int NotesBoard::columnCountFor(int width) {
    return MasonryGrid::columnCountFor(width, notesMetrics());
}

// Builds each permanent widget once and then calls render() to pick what shows. The colours are
// written into style sheets here and render() does not rewrite them. Both holder and addTrigger
// may be null: their connections are then skipped and the body stays on the spinner.
NotesBoard::NotesBoard(NotesBaseCubit* holder, ObservableBase* addTrigger, QWidget* parent)
    : QWidget(parent), m_holder(holder), m_trigger(addTrigger) {
    const KsToolkitTheme& theme = AppliedTheme::instance().theme();
    const bool dark = theme.isDark();
    const KsColorScheme& scheme = theme.scheme;
    setObjectName(QStringLiteral("notesBoard"));
    // A QWidget subclass does not paint a style sheet background without this attribute. The
    // "#notesBoard" selector below keeps that background from cascading to the child widgets.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#notesBoard { background: %1; }")
                      .arg(AppTheme::css(QColor::fromRgb(AppTheme::palette(dark).bg))));

    // The outer stack has two levels of choice: either the whole board (m_main) or the create
    // panel, which render() adds when needed. The inner stack, m_bodies, then switches the part
    // between the tag row and the bars.
    m_pages = new QStackedLayout(this);
    m_main = new QWidget(this);
    m_pages->addWidget(m_main);
    auto* column = new QVBoxLayout(m_main);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_tags = new FilterChipRow(m_main);
    column->addWidget(m_tags);

    m_bodies = new QStackedWidget(m_main);
    // Stretch 1 gives the body the spare height, so the bars added below it stay at the bottom at
    // their own height.
    column->addWidget(m_bodies, 1);
    m_spinnerPage = centredColumn(m_bodies, {new ProgressRing(24, 2)}, {});
    m_errorText = new TextLabel;
    m_errorText->setWordWrap(true);
    m_errorText->setAlignment(Qt::AlignCenter);
    m_errorText->setMaximumWidth(420);
    m_errorText->setFont(theme.font(KsTextRole::BodySmall));
    auto* retry = new QPushButton(QStringLiteral("Retry"));
    retry->setFlat(true);
    retry->setCursor(Qt::PointingHandCursor);
    retry->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: transparent; border: none; padding: 6px 12px; }")
            .arg(AppTheme::css(theme.ink.primary)));
    connect(retry, &QPushButton::clicked, this, [this] {
        // The holder is not owned here and may be destroyed before the board; the QPointer then
        // reads as null and the click does nothing.
        if (m_holder)
            m_holder->loadNotes();
    });
    // A reply pinned as a note elsewhere in the window shows here without a manual reload.
    connect(&NoteChangeNotifier::instance(), &Broadcast::changed, this, [this] {
        if (m_holder)
            m_holder->loadNotes();
    });
    m_errorPage = centredColumn(
        m_bodies, {glyphLabel(glyph::error, scheme.error, 36, nullptr), m_errorText, retry}, {10, 12});
    m_grid = new MasonryGrid(m_bodies);
    m_grid->setMetrics(notesMetrics());
    m_emptyTitle = new TextLabel;
    m_emptyTitle->setFont(theme.font(KsTextRole::BodyMedium));
    m_emptyTitle->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::onBg(dark))));
    m_emptyHint = new TextLabel;
    m_emptyHint->setAlignment(Qt::AlignCenter);
    m_emptyHint->setWordWrap(true);
    m_emptyHint->setFont(theme.font(KsTextRole::BodySmall));
    m_emptyHint->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::muted(dark))));
    m_emptyPage = centredColumn(
        m_bodies,
        {glyphLabel(kPinOutline, AppTheme::iconMuted(dark), 48, nullptr), m_emptyTitle, m_emptyHint},
        {12, 6});
    m_editorHolder = new QWidget(m_bodies);
    auto* editorLayout = new QVBoxLayout(m_editorHolder);
    editorLayout->setContentsMargins(0, 0, 0, 0);
    // render() selects these pages by pointer, so their order here does not matter to it. A page
    // has to be added before setCurrentWidget() can show it.
    for (QWidget* page :
         {m_spinnerPage, m_errorPage, static_cast<QWidget*>(m_grid), m_emptyPage, m_editorHolder})
        m_bodies->addWidget(page);

    // Multi-select bar.
    m_selectBar = new QFrame(m_main);
    m_selectBar->setObjectName(QStringLiteral("notesSelectBar"));
    const QColor errorContainer = scheme.error;
    m_selectBar->setStyleSheet(
        QStringLiteral("#notesSelectBar { background: %1; border-top: 1px solid %2; }")
            .arg(AppTheme::css(AppTheme::withAlpha(errorContainer, dark ? 0.30 : 0.18)),
                 AppTheme::css(AppTheme::withAlpha(scheme.error, 0.30))));
    auto* selectRow = new QHBoxLayout(m_selectBar);
    selectRow->setContentsMargins(12, 6, 8, 6);
    selectRow->setSpacing(8);
    selectRow->addWidget(glyphLabel(kCheckCircle, scheme.error, 15, m_selectBar));
    m_selectCount = new TextLabel(m_selectBar);
    m_selectCount->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::onBg(dark))));
    selectRow->addWidget(m_selectCount);
    selectRow->addStretch(1);
    m_selectDelete = new QPushButton(m_selectBar);
    m_selectDelete->setIcon(iconFromGlyph(glyph::del, scheme.error, 16));
    m_selectDelete->setFlat(true);
    m_selectDelete->setCursor(Qt::PointingHandCursor);
    // The text colour is worked out against the bar's tint laid over a surface. The alpha, 0.30
    // dark or 0.18 light, repeats the one in the bar's own background above; change both together,
    // or the contrast is computed for a colour that is not on screen.
    m_selectDelete->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: transparent; border: "
                       "none; padding: 4px 10px; font-weight: 600; }")
            .arg(AppTheme::css(AppTheme::readableOn(
                theme.ink.error, AppTheme::over(AppTheme::withAlpha(errorContainer, dark ? 0.30 : 0.18),
                                                AppTheme::hardestSurface(dark))))));
    connect(m_selectDelete, &QPushButton::clicked, this, &NotesBoard::deleteSelected);
    selectRow->addWidget(m_selectDelete);
    auto* cancelSelect = closeButton(QStringLiteral("Cancel selection"), m_selectBar);
    connect(cancelSelect, &QToolButton::clicked, this, &NotesBoard::cancelSelectMode);
    selectRow->addWidget(cancelSelect);
    column->addWidget(m_selectBar);

    // Update bar.
    m_updateBar = new QFrame(m_main);
    m_updateBar->setObjectName(QStringLiteral("notesUpdateBar"));
    // A scheme may leave primaryContainer unset; an invalid QColor would give no usable tint, so
    // primary takes its place.
    const QColor container = scheme.primaryContainer.isValid() ? scheme.primaryContainer : scheme.primary;
    m_updateBar->setStyleSheet(
        QStringLiteral(
            "#notesUpdateBar { background: %1; border-top: 1px solid %2; border-bottom: 1px solid %2; }")
            .arg(AppTheme::css(AppTheme::withAlpha(container, dark ? 0.25 : 0.18)),
                 AppTheme::css(AppTheme::withAlpha(scheme.primary, 0.30))));
    auto* updateRow = new QHBoxLayout(m_updateBar);
    updateRow->setContentsMargins(12, 6, 8, 6);
    updateRow->setSpacing(8);
    updateRow->addWidget(glyphLabel(kEditNote, scheme.primary, 15, m_updateBar));
    m_updateTitle = new ElidedLabel({}, m_updateBar);
    // As with the delete button, the alpha here has to match the background of its bar.
    m_updateTitle->setStyleSheet(
        QStringLiteral("color: %1; font-weight: 600;")
            .arg(AppTheme::css(AppTheme::readableOn(
                theme.ink.primary, AppTheme::over(AppTheme::withAlpha(container, dark ? 0.25 : 0.18),
                                                  AppTheme::hardestSurface(dark))))));
    updateRow->addWidget(m_updateTitle, 1);
    m_updateText = new QLineEdit(m_updateBar);
    m_updateText->setPlaceholderText(QStringLiteral("Describe changes e.g. \"add backup server…\""));
    // The 28 px right padding keeps the typed text clear of the send button and spinner that are
    // laid out inside the field.
    m_updateText->setStyleSheet(
        QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 6px; padding: 4px 28px 4px 8px;"
                       " background: transparent; color: %2; }")
            .arg(AppTheme::css(AppTheme::withAlpha(scheme.outline, 0.5)),
                 AppTheme::css(AppTheme::onBg(dark))));
    // A layout set on the line edit itself places the controls over its right end. Button and
    // spinner are both in it, and render() shows one of the two depending on whether the holder is
    // processing.
    auto* inField = new QHBoxLayout(m_updateText);
    inField->setContentsMargins(0, 0, 4, 0);
    inField->addStretch(1);
    m_updateSend = new IconButton(glyph::send, QStringLiteral("Send update"), m_updateText);
    m_updateSend->setColors(scheme.primary, QColor(), 16);
    m_updateSpinner = new ProgressRing(14, 2, m_updateText);
    inField->addWidget(m_updateSend);
    inField->addWidget(m_updateSpinner);
    // Enter reaches sendUpdate() even while the send button is disabled, which is why that method
    // checks for empty text again.
    connect(m_updateText, &QLineEdit::returnPressed, this, &NotesBoard::sendUpdate);
    connect(m_updateSend, &QToolButton::clicked, this, &NotesBoard::sendUpdate);
    // Text of spaces alone counts as empty and keeps the button disabled.
    connect(m_updateText, &QLineEdit::textChanged, this,
            [this] { m_updateSend->setEnabled(!m_updateText->text().trimmed().isEmpty()); });
    updateRow->addWidget(m_updateText, 3);
    auto* cancelUpdate = closeButton(QStringLiteral("Cancel update"), m_updateBar);
    // Clearing the selection is what makes render() hide the bar. The text is cleared too, so that
    // a half-typed instruction does not turn up under the next selected note.
    connect(cancelUpdate, &QToolButton::clicked, this, [this] {
        if (m_holder)
            m_holder->selectNote(std::nullopt);
        m_updateText->clear();
    });
    updateRow->addWidget(cancelUpdate);
    column->addWidget(m_updateBar);

    if (m_holder) {
        connect(m_holder, &CubitBase::stateChanged, this, &NotesBoard::render);
        connect(m_holder, &NotesBaseCubit::failed, this,
                [this](const QString& message) { Toast::show(this, message, 3000, 0, true); });
    }
    if (m_trigger)
        connect(m_trigger, &ObservableBase::changed, this, &NotesBoard::onAddTriggered);
    // The signals report later changes only, so the state the holder already has must be drawn
    // once here.
    render();
}

// Defined here because getting a NoteEditor pointer out of the QPointer is a cast from QObject
// that needs the full class, while the header only declares it. The same holds for createPanel().
NoteEditor* NotesBoard::editor() const {
    return m_editor;
}

WsAiCreatePanel* NotesBoard::createPanel() const {
    return m_create;
}

std::optional<QString> NotesBoard::focusedNoteId() const {
    if (!m_focused)
        return std::nullopt;
    return m_focused->noteId;
}

// Leaves m_focused as it is: an open editor stays alive behind the create panel, and comes back
// when the panel closes if the notes are still loaded.
void NotesBoard::onAddTriggered() {
    m_creating = true;
    render();
}

void NotesBoard::enterSelectMode(const QString& noteId) {
    m_selectMode = true;
    m_checked.insert(noteId);
    render();
}

// Unchecking the last note also leaves select mode. With {a} checked, toggling b gives {a, b};
// toggling both again empties the set and the mode ends, so the next tap on a card opens it.
void NotesBoard::toggleMultiSelect(const QString& noteId) {
    if (m_checked.contains(noteId)) {
        m_checked.remove(noteId);
        if (m_checked.isEmpty())
            m_selectMode = false;
    } else {
        m_checked.insert(noteId);
    }
    render();
}

void NotesBoard::cancelSelectMode() {
    m_selectMode = false;
    m_checked.clear();
    render();
}

void NotesBoard::deleteSelected() {
    // Copied before cancelSelectMode(), which clears the set. The selection is thus gone before
    // the holder starts deleting.
    const QStringList ids(m_checked.begin(), m_checked.end());
    cancelSelectMode();
    if (m_holder)
        m_holder->deleteNotes(ids);
}

// Keeps a copy of the note rather than its id alone: render() falls back to it when the loaded
// list has no note with that id.
void NotesBoard::focusNote(const NoteRecord& note) {
    m_focused = note;
    render();
}

// Sends the trimmed instruction for the note the holder has selected. With empty text, no holder,
// no loaded state or no selected note it returns early and leaves the field as typed.
void NotesBoard::sendUpdate() {
    const QString text = m_updateText->text().trimmed();
    if (text.isEmpty() || !m_holder)
        return;
    const auto* loaded = std::get_if<NotesLoaded>(&m_holder->state());
    if (!loaded || !loaded->selectedNote)
        return;
    m_updateText->clear();
    m_holder->updateNote(loaded->selectedNote->noteId, text);
}

// The id is taken by value because the caller's string lives in a callback owned by the editor,
// and render() may delete that editor during the wait. The board may be gone as well, so after the
// co_await its members are reached only through self.
QCoro::Task<void> NotesBoard::runDelete(QString noteId, bool fromEditor) {
    QPointer<NotesBoard> self(this);
    QPointer<NotesBaseCubit> holder = m_holder;
    if (!holder)
        co_return;
    // Done before the wait, so the update bar does not go on offering to rewrite a note that is
    // being deleted.
    if (fromEditor)
        holder->selectNote(std::nullopt);
    co_await holder->deleteNote(noteId);
    if (self && fromEditor) {
        // Without this reset render() would keep the editor open on the focused copy, even with
        // the note gone from the list.
        self->m_focused.reset();
        self->render();
    }
}

// Redraws from the fields and the holder's state, and can be called at any time and repeatedly.
// The create panel comes first and hides the rest; otherwise the tag row, the body and the bars
// are set in turn. Widgets holding typed text are reused while they still apply, so a state change
// does not wipe them.
void NotesBoard::render() {
    const KsToolkitTheme& theme = AppliedTheme::instance().theme();
    Q_UNUSED(theme);
    if (m_creating) {
        // Built on the first render after creating starts and kept for the following ones, so a
        // holder state arriving meanwhile does not lose the user's text.
        if (!m_create) {
            QPointer<NotesBoard> self(this);
            QPointer<NotesBaseCubit> holder = m_holder;
            WsAiCreatePanel::Config config;
            config.hint = QStringLiteral("e.g. Server credentials, tasks, meeting notes, commands…");
            config.submitLabel = QStringLiteral("Save with AI");
            config.subtitle = QStringLiteral("Describe what you want to save and AI will structure it.");
            // A lambda coroutine keeps its captures in the closure, not in its own frame. The
            // holder is therefore used only before the wait, and the code after it reads just the
            // local result; keep it so when adding steps.
            config.onSubmit = [holder](QString text) -> QCoro::Task<void> {
                if (!holder)
                    throw PlainException(QStringLiteral("The notes are not available."));
                const std::optional<NoteRecord> created = co_await holder->addNote(text);
                // The panel stays open with the user's text when nothing was saved.
                if (!created)
                    throw PlainException(QStringLiteral("The note could not be saved. Please try again."));
            };
            config.onClose = [self] {
                if (!self)
                    return;
                self->m_creating = false;
                self->render();
            };
            m_create = new WsAiCreatePanel(std::move(config), this);
            m_pages->addWidget(m_create);
        }
        m_pages->setCurrentWidget(m_create);
        // Tags, body and bars are not refreshed while the panel is open; the render() in onClose
        // catches them up.
        return;
    }
    if (m_create) {
        // This can run inside the panel's own onClose callback, so the panel is deleted later, not
        // at once. Taking it out of the layout does not hide it, hence hide(). The pointer is
        // cleared now so that a new opening builds a new panel and does not reuse the one due for
        // deletion.
        m_pages->removeWidget(m_create);
        m_create->hide();
        m_create->deleteLater();
        m_create = nullptr;
    }
    m_pages->setCurrentWidget(m_main);

    // Copied, so that the loaded pointer stays valid to the end of the method even if the holder
    // changes its state meanwhile. Without a holder the initial state stands in, which ends at the
    // spinner.
    const NotesState state = m_holder ? m_holder->state() : NotesState{NotesInitial{}};
    const auto* loaded = std::get_if<NotesLoaded>(&state);

    // Tag row.
    const QStringList tags = loaded ? loaded->allTags() : QStringList();
    m_tags->setVisible(!tags.isEmpty());
    if (!tags.isEmpty()) {
        QList<WsFilterChipConfig> chips;
        QPointer<NotesBaseCubit> holder = m_holder;
        const std::optional<QString> chosen = loaded->selectedTag;
        // "#all" is marked when no tag is chosen, and choosing it removes the filter.
        chips << WsFilterChipConfig{QStringLiteral("#all"), !chosen, [holder] {
                                        if (holder)
                                            holder->selectTag(std::nullopt);
                                    }};
        for (const QString& tag : tags) {
            const bool selected = chosen && *chosen == tag;
            // A chip works as a switch: with "work" chosen, tapping "#work" passes nullopt and
            // shows all notes again, while tapping "#home" passes "home". The selected flag is
            // frozen in the callback, which holds because the chips are rebuilt on each render
            // with tags.
            chips << WsFilterChipConfig{QStringLiteral("#") + tag, selected, [holder, tag, selected] {
                                            if (!holder)
                                                return;
                                            holder->selectTag(selected ? std::nullopt
                                                                       : std::optional<QString>(tag));
                                        }};
        }
        m_tags->setChips(chips);
    }

    // Body.
    if (m_focused && loaded) {
        // Starts from the focused copy and prefers the loaded note with the same id. The search
        // runs over notes, not filteredNotes, so a tag filter does not affect the note being
        // edited.
        NoteRecord current = *m_focused;
        for (const NoteRecord& n : loaded->notes)
            if (n.noteId == m_focused->noteId)
                current = n;
        // The same note keeps its editor, and setNote() decides whether to refill it. A different
        // id needs a new editor, since the delete callback is bound to one id.
        if (m_editor && m_editor->note().noteId == current.noteId) {
            m_editor->setNote(current);
        } else {
            if (m_editor) {
                // deleteLater() waits for the event loop; hidden first, the old editor does not
                // share the layout with the new one until then.
                m_editor->hide();
                m_editor->deleteLater();
            }
            QPointer<NotesBoard> self(this);
            const QString id = current.noteId;
            m_editor = new NoteEditor(
                current, m_holder,
                [self] {
                    if (!self)
                        return;
                    if (self->m_holder)
                        self->m_holder->selectNote(std::nullopt);
                    // The focus has to be dropped before render(), which would otherwise choose
                    // the editor again.
                    self->m_focused.reset();
                    self->render();
                },
                [self, id] {
                    if (self)
                        self->runDelete(id, true);
                },
                m_editorHolder);
            m_editorHolder->layout()->addWidget(m_editor);
        }
        m_body = Body::Editor;
        m_bodies->setCurrentWidget(m_editorHolder);
    } else {
        if (m_editor) {
            // A reload drops the editor with its unsaved edits; it comes back when the load ends.
            m_editor->hide();
            // Deferred because this may run inside the editor's own close callback. Clearing the
            // pointer at once matters too: a quick return to the same note would otherwise match
            // the id test above and refill an editor about to be deleted.
            m_editor->deleteLater();
            m_editor = nullptr;
        }
        if (std::holds_alternative<NotesError>(state)) {
            m_errorText->setText(std::get<NotesError>(state).message);
            m_body = Body::Error;
            m_bodies->setCurrentWidget(m_errorPage);
        } else if (loaded && !loaded->filteredNotes.empty()) {
            m_body = Body::Grid;
            renderGrid();
            m_bodies->setCurrentWidget(m_grid);
        } else if (loaded) {
            // An empty list has two causes: a chosen tag that matches nothing, or no notes at all.
            // The tag decides which pair of texts shows.
            const bool filtered = loaded->selectedTag.has_value();
            m_emptyTitle->setText(filtered ? QStringLiteral("No notes match your search.")
                                           : QStringLiteral("No notes yet."));
            m_emptyHint->setText(
                filtered ? QStringLiteral("Try a different search or tag.")
                         : QStringLiteral("Use the + button or ask the chat agent to pin a note."));
            m_body = Body::Empty;
            m_bodies->setCurrentWidget(m_emptyPage);
        } else {
            // What is left is a state that is neither loaded nor an error, including the initial
            // one.
            m_body = Body::Spinner;
            m_bodies->setCurrentWidget(m_spinnerPage);
        }
    }

    // Bars.
    const int n = int(m_checked.size());
    // One checked note reads "1 note selected" and "Delete (1)", three read "3 notes selected" and
    // "Delete (3)".
    m_selectBar->setVisible(m_selectMode && n > 0);
    m_selectCount->setText(QStringLiteral("%1 %2 selected")
                               .arg(n)
                               .arg(n == 1 ? QStringLiteral("note") : QStringLiteral("notes")));
    m_selectDelete->setText(QStringLiteral("Delete (%1)").arg(n));
    m_selectDelete->setEnabled(n != 0);
    // The two bars exclude each other: select mode hides the update bar, though the holder's
    // selected note is kept and the bar returns afterwards.
    const bool showUpdate = !m_selectMode && loaded && loaded->selectedNote;
    // Read before setVisible(), so the field takes the focus when the bar appears and not on each
    // later render, which would pull the cursor out of the editor.
    const bool wasShown = m_updateBar->isVisible();
    m_updateBar->setVisible(showUpdate);
    if (showUpdate) {
        m_updateTitle->setFullText(QStringLiteral("Updating: ") + loaded->selectedNote->title);
        m_updateSend->setVisible(!loaded->isProcessing);
        m_updateSpinner->setVisible(loaded->isProcessing);
        // Repeated here because textChanged does not fire for a field that has not been edited
        // yet, and the button would start out enabled.
        m_updateSend->setEnabled(!m_updateText->text().trimmed().isEmpty());
        if (!wasShown)
            m_updateText->setFocus(Qt::OtherFocusReason);
    }
}

// Hands the grid a new set of cards for the filtered notes. It reads m_holder without a null
// check, so it may be called only when there is a holder; render() does so from its loaded branch.
void NotesBoard::renderGrid() {
    const auto* loaded = std::get_if<NotesLoaded>(&m_holder->state());
    if (!loaded)
        return;
    // The factory keeps this list alive through the shared pointer, so it can run after this
    // method has returned, and copies of it share one vector. Count, keys and indexes all refer to
    // this same list.
    auto notes = std::make_shared<const std::vector<NoteRecord>>(loaded->filteredNotes);
    const std::optional<QString> selectedId =
        loaded->selectedNote ? std::optional<QString>(loaded->selectedNote->noteId) : std::nullopt;
    const QSet<QString> checked = m_checked;
    const bool selectMode = m_selectMode;
    QPointer<NotesBoard> self(this);
    // Selection and checks are captured as they are now. A card does not follow later changes;
    // these reach the grid through the next render().
    auto factory = [self, notes, selectedId, checked, selectMode](int index) -> QWidget* {
        const NoteRecord& note = notes->at(index);
        NoteCard::Flags flags;
        flags.selected = selectedId && *selectedId == note.noteId;
        flags.checked = checked.contains(note.noteId);
        flags.selectMode = selectMode;
        auto* card = new NoteCard(note, flags);
        const QString id = note.noteId;
        // Captures the record by value, since the list may be freed before the tap. The mode is
        // read from the board at the time of the tap and not from the frozen copy.
        QObject::connect(card, &NoteCard::tapped, card, [self, note, id] {
            if (!self)
                return;
            if (self->m_selectMode)
                self->toggleMultiSelect(id);
            else
                self->focusNote(note);
        });
        QObject::connect(card, &NoteCard::longPressed, card, [self, id] {
            if (self)
                self->enterSelectMode(id);
        });
        // Goes straight to the holder: cards show only while no note is focused, so there is no
        // editor to close as in runDelete().
        QObject::connect(card, &NoteCard::deleteRequested, card, [self, id] {
            if (self && self->m_holder)
                self->m_holder->deleteNote(id);
        });
        return card;
    };
    // Key i must belong to the note at index i, so the keys follow the order of the list.
    QStringList keys;
    keys.reserve(int(notes->size()));
    for (const NoteRecord& n : *notes)
        keys << n.noteId;
    m_grid->setItems(
        int(notes->size()), factory, [](int, int) { return NoteCard::kHeight; }, keys);
}

// A thin wrapper that gives the board its whole area without margins. Mind the argument order: the
// trigger comes before the holder here, and after it in NotesBoard.
WorkspaceNotesPanel::WorkspaceNotesPanel(QString projectId, ObservableBase* addTrigger,
                                         NotesBaseCubit* holder, QWidget* parent)
    : QWidget(parent), m_projectId(std::move(projectId)), m_board(new NotesBoard(holder, addTrigger, this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_board);
}

} // namespace ks::inline home

#include "moc_notes_board.cpp"
