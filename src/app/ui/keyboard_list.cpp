#include "ui/keyboard_list.h"

#include <QKeyEvent>
#include <QScrollArea>

namespace ks::inline ui {

KeyboardList::KeyboardList(QWidget* field, std::function<void(QWidget* row)> open, QObject* parent)
    : QObject(parent), m_field(field), m_open(std::move(open)) {
    if (m_field)
        m_field->installEventFilter(this);
}

void KeyboardList::setRows(const QList<QWidget*>& rows) {
    for (const QPointer<QWidget>& old : std::as_const(m_rows))
        if (old)
            old->removeEventFilter(this);
    m_rows.clear();
    for (QWidget* row : rows) {
        // Tab reaches a row as well as the arrows do.
        row->setFocusPolicy(Qt::StrongFocus);
        row->installEventFilter(this);
        m_rows.append(row);
    }
}

int KeyboardList::indexOf(QObject* row) const {
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows[i] == row)
            return i;
    return -1;
}

void KeyboardList::focusRow(int index) {
    if (index < 0) {
        if (m_field)
            m_field->setFocus(Qt::BacktabFocusReason);
        return;
    }
    QWidget* row = m_rows.value(index);
    if (!row)
        return;
    row->setFocus(Qt::TabFocusReason);
    // A row below or above the part of a long list on screen scrolls into it.
    for (QWidget* up = row->parentWidget(); up; up = up->parentWidget()) {
        if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
            scroll->ensureWidgetVisible(row, 0, 0);
            break;
        }
    }
}

bool KeyboardList::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // Shift, Ctrl or Alt with an arrow or Enter is the field's own (selection, line moves).
    if (key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return QObject::eventFilter(watched, event);
    if (watched == m_field) {
        if (key->key() != Qt::Key_Down || m_rows.isEmpty())
            return QObject::eventFilter(watched, event);
        focusRow(0);
        return true;
    }
    const int at = indexOf(watched);
    if (at < 0)
        return QObject::eventFilter(watched, event);
    switch (key->key()) {
    case Qt::Key_Down:
        focusRow(std::min(at + 1, int(m_rows.size()) - 1));
        return true;
    case Qt::Key_Up:
        focusRow(at - 1);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Opening may close the list and the rows with it: the event is taken before.
        if (m_open)
            m_open(m_rows[at]);
        return true;
    default:
        return QObject::eventFilter(watched, event);
    }
}

} // namespace ks::inline ui

#include "moc_keyboard_list.cpp"
