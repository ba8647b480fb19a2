#pragma once

#include <QColor>
#include <QString>
#include <QWidget>
#include <vector>

class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace ks::inline vision {

struct VisionLook;

// A list edited by hand in a sheet: one single-line field per row, a remove button on each
// row while there is more than one, and an add button below. It never runs out of rows.
// Each row remembers the index of the stored entry it was made from (-1 for a new row).
class EditableTextList : public QWidget {
    Q_OBJECT
public:
    struct Row {
        QLineEdit* field;
        int origin;
    };

    EditableTextList(const QString& hint, const QString& addLabel, const QColor& addColour,
                     const VisionLook& look, QWidget* parent = nullptr);

    // Replaces the rows by one per text, each remembering its place; one empty row for none.
    void setTexts(const QStringList& texts);
    void addRow(const QString& text = {}, int origin = -1);
    void removeRow(int index);
    const std::vector<Row>& rows() const { return m_rows; }
    QPushButton* addButton() const { return m_add; }

private:
    void refreshRemoveButtons();

    QString m_hint;
    const VisionLook& m_look; // the sheet's, which outlives its lists
    QVBoxLayout* m_column;
    QPushButton* m_add;
    std::vector<Row> m_rows;
    std::vector<QWidget*> m_rowWidgets;
    std::vector<QPushButton*> m_removeButtons;
};

} // namespace ks::inline vision
