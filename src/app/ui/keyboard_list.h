#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace ks::inline ui {

// The keys of a desktop list over rows laid out under a search field: Down in the field goes
// to the first row, Up and Down go from row to row (Up from the first back to the field),
// Enter, Return or Space opens the row that has the focus. Escape and every other key go on to
// the field and the rows as before. The rows take the keyboard focus and show it themselves.
class KeyboardList : public QObject {
    Q_OBJECT
public:
    // `open` opens a row (a click, a tap).
    KeyboardList(QWidget* field, std::function<void(QWidget* row)> open, QObject* parent);

    // The rows as listed now, in order; a list made again hands its new rows.
    void setRows(const QList<QWidget*>& rows);
    // The row at `index`, as listed.
    QWidget* row(int index) const { return m_rows.value(index); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Moves the focus to the row at `index`, or to the field before the first one.
    void focusRow(int index);
    int indexOf(QObject* row) const;

    QPointer<QWidget> m_field;
    std::function<void(QWidget*)> m_open;
    QList<QPointer<QWidget>> m_rows;
};

} // namespace ks::inline ui
