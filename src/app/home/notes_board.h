#pragma once

#include "models/note_record.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <optional>

namespace ks::inline shared {
class ObservableBase;
} // namespace ks::inline shared

namespace ks::inline ui {
class FilterChipRow;
class IconButton;
class MasonryGrid;
class ProgressRing;
} // namespace ks::inline ui
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedLayout;
class QStackedWidget;
namespace ks::inline ui {
class ElidedLabel;
class WsAiCreatePanel;
} // namespace ks::inline ui

namespace ks::inline home {

class NoteEditor;
class NotesBaseCubit;

// The notes board: tag chips, the masonry of note cards, multi-select with bulk delete, the
// "Save with AI" create panel, the update bar for the note the AI last rewrote, and the note
// editor in place of the cards for one focused note. It redraws on every state of its holder,
// so the same board serves the user's notes and a project's.
class NotesBoard : public QWidget {
    Q_OBJECT
public:
    NotesBoard(NotesBaseCubit* holder, ObservableBase* addTrigger, QWidget* parent = nullptr);

    // One column per 260 pixels, at least one.
    static int columnCountFor(int width);

    enum class Body { Spinner, Error, Grid, Empty, Editor };
    Body body() const { return m_body; }
    bool isCreating() const { return m_creating; }
    bool isSelectMode() const { return m_selectMode; }
    QSet<QString> checkedIds() const { return m_checked; }
    std::optional<QString> focusedNoteId() const;

    void enterSelectMode(const QString& noteId);
    void toggleMultiSelect(const QString& noteId);
    void cancelSelectMode();
    void deleteSelected();
    void focusNote(const NoteRecord& note);

    // Test accessor: the board's parts.
    MasonryGrid* grid() const { return m_grid; }
    FilterChipRow* tagRow() const { return m_tags; }
    NoteEditor* editor() const;
    WsAiCreatePanel* createPanel() const;
    QFrame* selectBar() const { return m_selectBar; }
    QLabel* selectCount() const { return m_selectCount; }
    QPushButton* selectDelete() const { return m_selectDelete; }
    QFrame* updateBar() const { return m_updateBar; }
    QLineEdit* updateText() const { return m_updateText; }
    QLabel* emptyTitle() const { return m_emptyTitle; }

private:
    void onAddTriggered();
    void render();
    void renderGrid();
    void sendUpdate();
    QCoro::Task<void> runDelete(QString noteId, bool fromEditor);

    QPointer<NotesBaseCubit> m_holder;
    QPointer<ObservableBase> m_trigger;

    bool m_creating = false;
    std::optional<NoteRecord> m_focused;
    bool m_selectMode = false;
    QSet<QString> m_checked;
    Body m_body = Body::Spinner;

    QStackedLayout* m_pages;
    QWidget* m_main;
    QPointer<WsAiCreatePanel> m_create;
    FilterChipRow* m_tags;
    QStackedWidget* m_bodies;
    QWidget* m_spinnerPage;
    QWidget* m_errorPage;
    QLabel* m_errorText;
    MasonryGrid* m_grid;
    QWidget* m_emptyPage;
    QLabel* m_emptyTitle;
    QLabel* m_emptyHint;
    QWidget* m_editorHolder;
    QPointer<NoteEditor> m_editor;
    QFrame* m_selectBar;
    QLabel* m_selectCount;
    QPushButton* m_selectDelete;
    QFrame* m_updateBar;
    ElidedLabel* m_updateTitle;
    QLineEdit* m_updateText;
    IconButton* m_updateSend;
    ProgressRing* m_updateSpinner;
};

// The notes tab's entry view: the board under the nearest notes holder.
class WorkspaceNotesPanel : public QWidget {
    Q_OBJECT
public:
    WorkspaceNotesPanel(QString projectId, ObservableBase* addTrigger, NotesBaseCubit* holder,
                        QWidget* parent = nullptr);
    NotesBoard* board() const { return m_board; }

private:
    QString m_projectId;
    NotesBoard* m_board;
};

} // namespace ks::inline home
