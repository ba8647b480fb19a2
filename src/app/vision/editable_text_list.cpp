/*
 * Builds and edits a column of single-line text fields with add and remove buttons. Three parallel
 * vectors hold the field, the row widget and the remove button of each row, and an index means the
 * same row in all of them. Adding and removing a row are the two places that change these vectors,
 * and both finish by updating which remove buttons show.
 */
#include "vision/editable_text_list.h"

#include "shared/icon_glyphs.h"
#include "theme/app_theme.h"
#include "ui/glyph_label.h"
#include "vision/vision_look.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace ks::inline vision {

EditableTextList::EditableTextList(const QString& hint, const QString& addLabel, const QColor& addColour,
                                   const VisionLook& look, QWidget* parent)
    : QWidget(parent), m_hint(hint), m_look(look) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(6);
    m_column = new QVBoxLayout;
    m_column->setSpacing(6);
    outer->addLayout(m_column);
    m_add = look.textButton(IconGlyph::add, addLabel, addColour, this);
    m_add->setObjectName(QStringLiteral("addRow"));
    connect(m_add, &QPushButton::clicked, this, [this] {
        addRow();
        m_rows.back().field->setFocus();
    });
    outer->addWidget(m_add, 0, Qt::AlignLeft);
}

void EditableTextList::setTexts(const QStringList& texts) {
    // removeRow takes out even the last row, and this loop relies on that to end. What keeps a
    // user from doing the same is the hidden button.
    while (!m_rows.empty())
        removeRow(int(m_rows.size()) - 1);
    for (int i = 0; i < texts.size(); ++i)
        addRow(texts[i], i);
    if (m_rows.empty())
        addRow();
}

void EditableTextList::addRow(const QString& text, int origin) {
    auto* row = new QWidget(this);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(4);
    auto* field = new QLineEdit(text, row);
    field->setObjectName(QStringLiteral("listField"));
    field->setPlaceholderText(m_hint);
    field->setMinimumHeight(32);
    field->setStyleSheet(QStringLiteral("QLineEdit{border:1px solid %1;border-radius:8px;padding:4px 8px;"
                                        "background:transparent;color:%2;}"
                                        "QLineEdit:focus{border:1px solid %3;}")
                             .arg(AppTheme::css(m_look.outline, 0.8), AppTheme::css(m_look.onBg),
                                  AppTheme::css(m_look.primary)));
    line->addWidget(field, 1);
    auto* remove = new QPushButton(row);
    remove->setObjectName(QStringLiteral("removeRow"));
    remove->setIcon(iconFromGlyph(IconGlyph::removeCircleOutline, m_look.iconMuted, 18));
    remove->setToolTip(QStringLiteral("Remove"));
    remove->setFlat(true);
    remove->setCursor(Qt::PointingHandCursor);
    remove->setStyleSheet(QStringLiteral("QPushButton{background:transparent;border:none;padding:4px;}"));
    // The row is looked up by its widget at click time, since a position captured here would go
    // stale once an earlier row is removed.
    connect(remove, &QPushButton::clicked, this, [this, row] {
        for (size_t i = 0; i < m_rowWidgets.size(); ++i) {
            if (m_rowWidgets[i] == row) {
                removeRow(int(i));
                return;
            }
        }
    });
    line->addWidget(remove);
    m_column->addWidget(row);
    // The origin is stored with the field and not renumbered: after the middle of three loaded
    // rows is removed, the others still carry 0 and 2.
    m_rows.push_back({field, origin});
    m_rowWidgets.push_back(row);
    m_removeButtons.push_back(remove);
    refreshRemoveButtons();
}

void EditableTextList::removeRow(int index) {
    if (index < 0 || index >= int(m_rows.size()))
        return;
    QWidget* row = m_rowWidgets[size_t(index)];
    m_rows.erase(m_rows.begin() + index);
    m_rowWidgets.erase(m_rowWidgets.begin() + index);
    m_removeButtons.erase(m_removeButtons.begin() + index);
    m_column->removeWidget(row);
    row->hide();
    // A click on the row's own button leads here, so deletion waits for the event loop; deleting
    // at once would destroy the button while its signal is still being delivered.
    row->deleteLater();
    refreshRemoveButtons();
}

void EditableTextList::refreshRemoveButtons() {
    // The last row stays: a list is never emptied of rows.
    for (QPushButton* remove : m_removeButtons)
        remove->setVisible(m_rows.size() > 1);
}

} // namespace ks::inline vision

#include "moc_editable_text_list.cpp"
