/*
 * Edits the vision's two texts and two lists and builds the complete record for saving. The
 * constructor keeps the snapshot and fills the fields from it, or leaves them empty if there is
 * none. `buildBody` then reads the fields, adds the snapshot's lists that have no editor, and
 * `send` passes the result to the cubit. The list rows are plain texts without an identity, so
 * they are read back in order and need no matching to what was loaded.
 */
#include "vision/vision_edit_sheet.h"

#include "shared/icon_glyphs.h"
#include "theme/app_theme.h"
#include "vision/editable_text_list.h"
#include "vision_state/vision_cubit.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace ks::inline vision {

namespace {

// A multi-line field of at most `lines` lines, labelled above.
QPlainTextEdit* textArea(const QString& text, const QString& hint, int lines, const VisionLook& look,
                         QWidget* parent) {
    auto* field = new QPlainTextEdit(text, parent);
    field->setPlaceholderText(hint);
    // Tab moves on to the next field instead of typing a tab character.
    field->setTabChangesFocus(true);
    const int lineHeight = field->fontMetrics().lineSpacing();
    // The height is fixed, not a maximum: 3 lines with a spacing of 16 take 3 * 16 + 18 = 66 px,
    // and longer text scrolls.
    field->setFixedHeight(lineHeight * lines + 18);
    field->setStyleSheet(
        QStringLiteral("QPlainTextEdit{border:1px solid %1;border-radius:8px;padding:4px 6px;"
                       "background:transparent;color:%2;}"
                       "QPlainTextEdit:focus{border:1px solid %3;}")
            .arg(AppTheme::css(look.outline, 0.8), AppTheme::css(look.onBg), AppTheme::css(look.primary)));
    return field;
}

// Rows of spaces count as empty and the order is kept: " a ", "  " and "b" give "a" and "b".
QStringList trimmedRows(const EditableTextList* list) {
    QStringList out;
    for (const EditableTextList::Row& row : list->rows()) {
        const QString text = row.field->text().trimmed();
        if (!text.isEmpty())
            out << text;
    }
    return out;
}

} // namespace

VisionEditSheet::VisionEditSheet(VisionCubit* cubit, std::optional<ProjectVision> snapshot, bool dark,
                                 QWidget* parent)
    : VisionSheetFrame(IconGlyph::myLocation, QStringLiteral("Edit Vision"), cubit, dark, parent),
      m_snapshot(std::move(snapshot)) {
    setObjectName(QStringLiteral("visionEditSheet"));
    const VisionLook& l = look();
    body()->addWidget(heading(QStringLiteral("Vision statement *"), l.onBg));
    // Reads the member, because the parameter was already moved from in the initializer list. A
    // missing snapshot and a missing statement both give an empty field.
    m_statement = textArea(m_snapshot ? m_snapshot->visionStatement.value_or(QString()) : QString(),
                           QStringLiteral("The north-star one-liner…"), 3, l, this);
    m_statement->setObjectName(QStringLiteral("visionStatement"));
    body()->addWidget(m_statement);
    body()->addWidget(heading(QStringLiteral("Problem statement"), l.onBg));
    m_problem = textArea(m_snapshot ? m_snapshot->problemStatement.value_or(QString()) : QString(),
                         QStringLiteral("The core problem this project solves…"), 2, l, this);
    m_problem->setObjectName(QStringLiteral("problemStatement"));
    body()->addWidget(m_problem);
    body()->addWidget(heading(QStringLiteral("Target users"), l.onBg));
    m_users = new EditableTextList(QStringLiteral("e.g. Small business owners"), QStringLiteral("Add item"),
                                   l.primary, l, this);
    m_users->setObjectName(QStringLiteral("targetUsers"));
    m_users->setTexts(m_snapshot ? m_snapshot->targetUsers : QStringList());
    body()->addWidget(m_users);
    body()->addWidget(heading(QStringLiteral("Success metrics"), l.onBg));
    m_metrics = new EditableTextList(QStringLiteral("e.g. 10k active users in 90 days"),
                                     QStringLiteral("Add item"), l.primary, l, this);
    m_metrics->setObjectName(QStringLiteral("successMetrics"));
    m_metrics->setTexts(m_snapshot ? m_snapshot->successMetrics : QStringList());
    body()->addWidget(m_metrics);
}

VisionEditSheet* VisionEditSheet::show(QWidget* anchor, VisionCubit* cubit,
                                       std::optional<ProjectVision> snapshot, bool dark) {
    auto* sheet = new VisionEditSheet(cubit, std::move(snapshot), dark);
    present(anchor, sheet);
    // The focus is set once the sheet has been presented. The statement field is made in the
    // constructor, so it needs no test.
    sheet->m_statement->setFocus();
    return sheet;
}

// Sets all six keys on every call, empty values included, so a text or list the user cleared is
// sent as empty and not left out. It returns a body in every case.
std::optional<Json> VisionEditSheet::buildBody() {
    Json body = Json::object();
    body["visionStatement"] = json::toStd(m_statement->toPlainText().trimmed());
    body["problemStatement"] = json::toStd(m_problem->toPlainText().trimmed());
    // A list whose rows are all blank becomes an empty list under its key.
    body["targetUsers"] = json::stringList(trimmedRows(m_users));
    body["successMetrics"] = json::stringList(trimmedRows(m_metrics));
    // What the sheet does not show goes back as it was loaded.
    body["constraints"] = json::stringList(m_snapshot ? m_snapshot->constraints : QStringList());
    // Without a snapshot there is nothing to carry over, and both hidden lists go out empty.
    body["assumptions"] = json::stringList(m_snapshot ? m_snapshot->assumptions : QStringList());
    return body;
}

// Hands the body over by move and returns the cubit's task unchanged, so the caller waits on the
// save itself.
QCoro::Task<std::optional<QString>> VisionEditSheet::send(VisionCubit& cubit, Json body) {
    return cubit.saveVision(std::move(body));
}

} // namespace ks::inline vision

#include "moc_vision_edit_sheet.cpp"
