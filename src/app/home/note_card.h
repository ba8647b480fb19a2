#pragma once

#include "models/note_record.h"

#include <QWidget>

class QMimeData;
class QTimer;

namespace ks::inline home {

// MIME type of a dragged project item; the chat composer pins a drop of it as context.
inline const QString kContextRefMimeType = QStringLiteral("application/x-ks-context-ref");

// One note on the board: coloured by its id, title, a preview of its items, the date, and a
// trash button; a drag carries the note as a context reference for the chat.
class NoteCard : public QWidget {
    Q_OBJECT
public:
    struct Flags {
        bool selected = false; // the note the AI last rewrote
        bool checked = false;
        bool selectMode = false;
    };

    NoteCard(const NoteRecord& note, Flags flags, QWidget* parent = nullptr);

    static constexpr int kHeight = 168;
    // The item lines joined, obscured values masked, cut near 120 characters at a space.
    static QString previewText(const NoteRecord& note);
    // "Mar 5, 2025, 14:03:09" in local time.
    static QString dateText(const QDateTime& when);
    // The drag payload: a NOTE reference with the note's id and full title.
    static QMimeData* dragData(const NoteRecord& note);

    const NoteRecord& note() const { return m_note; }
    Flags flags() const { return m_flags; }
    // Where the trash button is drawn; empty in select mode, which has none.
    QRect trashRect() const;
    bool hasTrash() const { return !m_flags.selectMode; }
    QString shownPreview() const { return m_preview; }

Q_SIGNALS:
    void tapped();
    void longPressed();
    void deleteRequested();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void startDrag();

    NoteRecord m_note;
    Flags m_flags;
    QString m_preview;
    QString m_date;
    bool m_trashHover = false;
    bool m_trashPressed = false;
    QTimer* m_longPress;
    QPoint m_pressAt;
    bool m_pressed = false;
    bool m_longPressFired = false;
    bool m_dragging = false;
};

} // namespace ks::inline home
