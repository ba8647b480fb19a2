#pragma once

#include "models/note_record.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

namespace ks::inline ui {
class ElidedLabel;
class IconButton;
class ProgressRing;
} // namespace ks::inline ui
class QFrame;
class QStackedWidget;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;
class QVBoxLayout;
class QVariantAnimation;

namespace ks::inline home {

class NotesBaseCubit;

// One note in place of the board's cards: its title, the labels and values of its items and
// its tags can be edited and saved directly, or the AI rewrites it by an instruction. Items
// are fixed here: none is added or removed, and each keeps its secret and copy flags.
class NoteEditor : public QWidget {
    Q_OBJECT
public:
    NoteEditor(const NoteRecord& note, NotesBaseCubit* holder, std::function<void()> onClose,
               std::function<void()> onDelete, QWidget* parent = nullptr);

    // The board hands in the holder's current version of the note on every state. A clean
    // editor (or another note) refills from it; a dirty one keeps the user's edits.
    void setNote(const NoteRecord& note);

    // What Save would store: labels trimmed (empty: none), values as typed, flags kept.
    std::vector<NoteItem> buildItems() const;
    // The tags field split at ",", trimmed, lower-cased, empty parts dropped, order kept.
    QStringList buildTags() const;
    void save();
    void sendAiInstruction();

    bool isDirty() const { return m_dirty; }
    bool isSaving() const { return m_saving; }
    bool isAiBusy() const { return m_aiBusy; }
    bool isAiBarShown() const { return m_aiShown; }
    const NoteRecord& note() const { return m_note; }

    // Test accessor: the editor's fields, by role.
    class Parts {
    public:
        explicit Parts(NoteEditor* e) : m_e(e) {}
        QLineEdit* title() const;
        QLineEdit* tags() const;
        QLineEdit* label(int item) const;
        QPlainTextEdit* value(int item) const;
        // The masked field shown while an obscured value is hidden.
        QLineEdit* hiddenValue(int item) const;
        bool isValueShown(int item) const;
        IconButton* eye(int item) const;
        IconButton* copy(int item) const;
        QToolButton* saveButton() const;
        QToolButton* aiButton() const;
        QLineEdit* aiText() const;
        IconButton* aiSend() const;
        QLabel* date() const;
        // The title as shown while it is not edited: cut with an ellipsis when too long.
        ElidedLabel* shownTitle() const;

    private:
        NoteEditor* m_e;
    };
    Parts parts() { return Parts(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Row {
        QLineEdit* label = nullptr;
        QPlainTextEdit* value = nullptr;
        QLineEdit* hidden = nullptr;
        IconButton* eye = nullptr;
        IconButton* copy = nullptr;
        bool shown = false;
    };

    void initControllers(const NoteRecord& note, bool keepShown);
    void markDirty();
    void refreshRow(int index);
    void refreshFooter();
    void setAiBarShown(bool shown);
    QCoro::Task<void> runSave(QString title, std::vector<NoteItem> items, QStringList tags);
    QCoro::Task<void> runAi(QString instruction);

    NoteRecord m_note;
    QPointer<NotesBaseCubit> m_holder;
    std::function<void()> m_onClose;
    std::function<void()> m_onDelete;

    bool m_dirty = false;
    bool m_saving = false;
    bool m_aiBusy = false;
    bool m_aiShown = false;
    bool m_filling = false;

    QLineEdit* m_title;
    ElidedLabel* m_shownTitle;
    QStackedWidget* m_titleStack;
    QWidget* m_rowsHost;
    QVBoxLayout* m_rowsLayout;
    std::vector<Row> m_rows;
    std::vector<QString> m_values; // the value of each item as edited
    QLineEdit* m_tags;
    QFrame* m_aiBar;
    QVariantAnimation* m_aiAnim;
    QLineEdit* m_aiText;
    IconButton* m_aiSend;
    ProgressRing* m_aiSpinner;
    QLabel* m_date;
    QToolButton* m_saveBtn;
    ProgressRing* m_saveSpinner;
    QToolButton* m_aiBtn;
};

} // namespace ks::inline home
