/*
 * Fills two editable lists from a loaded scope and turns them back into one JSON body for saving.
 * The constructor puts the snapshot's texts into the lists, `buildBody` later matches the rows to
 * the snapshot's items by origin index, and `send` hands the body to the cubit. The snapshot must
 * stay as it was loaded while the sheet is open, since the indices and the parts without an editor
 * both depend on it.
 */
#include "vision/scope_edit_sheet.h"

#include "shared/icon_glyphs.h"
#include "vision/editable_text_list.h"
#include "vision_state/vision_cubit.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace ks::inline vision {

namespace {

// Gives one text per item, an empty one for a missing description, so that positions here stay
// equal to the indices `itemsOf` looks up.
QStringList descriptions(const std::vector<ScopeItem>& items) {
    QStringList out;
    for (const ScopeItem& item : items)
        out << item.description.value_or(QString());
    return out;
}

// The rows as items, rows left empty dropped. A row made from a stored item keeps that
// item's id and category, and the item itself when its text was not changed.
Json itemsOf(const EditableTextList* list, const std::vector<ScopeItem>& stored) {
    Json items = Json::array();
    for (const EditableTextList::Row& row : list->rows()) {
        const QString text = row.field->text();
        // With 3 stored items, origins 0 to 2 find their item, while -1 or 3 give null and the row
        // counts as new.
        const ScopeItem* origin =
            row.origin >= 0 && size_t(row.origin) < stored.size() ? &stored[size_t(row.origin)] : nullptr;
        // This comes before the empty check: an untouched item without a description goes back
        // whole, while one whose text the user cleared falls through and is dropped.
        if (origin && text == origin->description.value_or(QString())) {
            items.push_back(origin->toJson());
            continue;
        }
        if (text.isEmpty())
            continue;
        ScopeItem item;
        item.description = text.trimmed();
        if (origin) {
            item.id = origin->id;
            item.category = origin->category;
        }
        items.push_back(item.toJson());
    }
    return items;
}

} // namespace

ScopeEditSheet::ScopeEditSheet(VisionCubit* cubit, std::optional<ProjectScope> snapshot, bool dark,
                               QWidget* parent)
    : VisionSheetFrame(IconGlyph::map, QStringLiteral("Edit Scope"), cubit, dark, parent),
      m_snapshot(std::move(snapshot)) {
    setObjectName(QStringLiteral("scopeEditSheet"));
    const VisionLook& l = look();
    body()->addWidget(heading(QStringLiteral("In Scope"), l.success));
    m_in = new EditableTextList(QStringLiteral("Add in-scope item"), QStringLiteral("Add in-scope item"),
                                l.success, l, this);
    m_in->setObjectName(QStringLiteral("inScope"));
    m_in->setTexts(m_snapshot ? descriptions(m_snapshot->inScope) : QStringList());
    body()->addWidget(m_in);
    body()->addWidget(heading(QStringLiteral("Out of Scope"), l.error));
    m_out = new EditableTextList(QStringLiteral("Add out-of-scope item"),
                                 QStringLiteral("Add out-of-scope item"), l.error, l, this);
    m_out->setObjectName(QStringLiteral("outOfScope"));
    m_out->setTexts(m_snapshot ? descriptions(m_snapshot->outOfScope) : QStringList());
    body()->addWidget(m_out);
}

ScopeEditSheet* ScopeEditSheet::show(QWidget* anchor, VisionCubit* cubit,
                                     std::optional<ProjectScope> snapshot, bool dark) {
    auto* sheet = new ScopeEditSheet(cubit, std::move(snapshot), dark);
    present(anchor, sheet);
    // `front()` on an empty list would be undefined, so the focus is set only if there is a row.
    if (!sheet->m_in->rows().empty())
        sheet->m_in->rows().front().field->setFocus();
    return sheet;
}

std::optional<Json> ScopeEditSheet::buildBody() {
    // A named vector of the same type lets both conditionals below yield a reference, so no stored
    // list is copied.
    static const std::vector<ScopeItem> none;
    Json body = Json::object();
    body["inScope"] = itemsOf(m_in, m_snapshot ? m_snapshot->inScope : none);
    body["outOfScope"] = itemsOf(m_out, m_snapshot ? m_snapshot->outOfScope : none);
    body["boundaries"] = json::stringList(m_snapshot ? m_snapshot->boundaries : QStringList());
    body["openQuestions"] = json::stringList(m_snapshot ? m_snapshot->openQuestions : QStringList());
    return body;
}

QCoro::Task<std::optional<QString>> ScopeEditSheet::send(VisionCubit& cubit, Json body) {
    return cubit.saveScope(std::move(body));
}

} // namespace ks::inline vision

#include "moc_scope_edit_sheet.cpp"
