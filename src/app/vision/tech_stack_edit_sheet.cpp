/*
 * Edits the tech stack as rows of category and choice plus a summary. The constructor copies the
 * snapshot into widgets and does not keep it, so from then on the fields are the state, and
 * `buildBody` reads them back for `send`. `m_entries` follows the order of the rows in the layout
 * and keeps at least one entry: the constructor adds a blank row if none was loaded, and the last
 * row's remove button is hidden. `show` and the "Add row" button rely on that when they take the
 * first or last entry.
 */
#include "vision/tech_stack_edit_sheet.h"

#include "shared/icon_glyphs.h"
#include "theme/app_theme.h"
#include "ui/glyph_label.h"
#include "ui/snack.h"
#include "vision_state/vision_cubit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace ks::inline vision {

namespace {

// Holds declarations without a selector; each caller wraps them in a rule for its own widget
// class.
QString fieldStyle(const VisionLook& look) {
    return QStringLiteral(
               "border:1px solid %1;border-radius:8px;padding:4px 8px;background:transparent;color:%2;")
        .arg(AppTheme::css(look.outline, 0.8), AppTheme::css(look.onBg));
}

} // namespace

TechStackEditSheet::TechStackEditSheet(VisionCubit* cubit, std::optional<ProjectTechStack> snapshot,
                                       bool dark, QWidget* parent)
    : VisionSheetFrame(IconGlyph::developerBoard, QStringLiteral("Edit Tech Stack"), cubit, dark, parent) {
    setObjectName(QStringLiteral("techStackEditSheet"));
    const VisionLook& l = look();
    QLabel* intro =
        l.label(QStringLiteral("Define the technology choices for your project. E.g. Language → Java, "
                               "Framework → Spring Boot, DB → PostgreSQL."),
                l.muted, 9.5, false, this);
    intro->setWordWrap(true);
    body()->addWidget(intro);
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(6);
    body()->addLayout(m_rows);
    if (snapshot) {
        for (const auto& [category, choice] : snapshot->choices)
            addEntry(category, choice);
    }
    // A missing snapshot and one without choices both end here, so the user has a row to type in
    // and `show` has a field to focus.
    if (m_entries.empty())
        addEntry();
    QPushButton* add = l.textButton(IconGlyph::add, QStringLiteral("Add row"), l.primary, this);
    add->setObjectName(QStringLiteral("addRow"));
    connect(add, &QPushButton::clicked, this, [this] {
        addEntry();
        // `addEntry` appends, so the last entry is the row just made.
        m_entries.back().category->setFocus();
    });
    body()->addWidget(add, 0, Qt::AlignLeft);
    body()->addWidget(heading(QStringLiteral("Summary (optional)"), l.onBg));
    m_summary = new QPlainTextEdit(snapshot ? snapshot->summary.value_or(QString()) : QString(), this);
    m_summary->setObjectName(QStringLiteral("techSummary"));
    m_summary->setPlaceholderText(QStringLiteral("One-line tech stack summary…"));
    m_summary->setTabChangesFocus(true);
    // Room for two lines of text plus 18 px: a line spacing of 16 gives a height of 50.
    m_summary->setFixedHeight(m_summary->fontMetrics().lineSpacing() * 2 + 18);
    m_summary->setStyleSheet(QStringLiteral("QPlainTextEdit{") + fieldStyle(l) + QLatin1Char('}'));
    body()->addWidget(m_summary);
}

TechStackEditSheet* TechStackEditSheet::show(QWidget* anchor, VisionCubit* cubit,
                                             std::optional<ProjectTechStack> snapshot, bool dark) {
    auto* sheet = new TechStackEditSheet(cubit, std::move(snapshot), dark);
    present(anchor, sheet);
    sheet->m_entries.front().category->setFocus();
    return sheet;
}

// Serves stored choices, the first blank row and the "Add row" button alike. Layout and
// `m_entries` are extended together, which keeps their order the same.
void TechStackEditSheet::addEntry(const QString& category, const QString& choice) {
    const VisionLook& l = look();
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("techRow"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    auto field = [&](const QString& text, const QString& label, const QString& hint, const char* name) {
        auto* f = new QLineEdit(text, row);
        f->setObjectName(QLatin1String(name));
        f->setPlaceholderText(hint);
        f->setToolTip(label);
        f->setMinimumHeight(32);
        f->setStyleSheet(QStringLiteral("QLineEdit{") + fieldStyle(l) +
                         QStringLiteral("}QLineEdit:focus{border:1px solid ") + AppTheme::css(l.primary) +
                         QStringLiteral(";}"));
        line->addWidget(f, 1);
        return f;
    };
    QLineEdit* cat =
        field(category, QStringLiteral("Category"), QStringLiteral("e.g. Language"), "techCategory");
    line->addWidget(l.label(QStringLiteral("→"), l.muted, 10, false, row));
    QLineEdit* pick = field(choice, QStringLiteral("Choice"), QStringLiteral("e.g. Java"), "techChoice");
    auto* remove = new QPushButton(row);
    remove->setObjectName(QStringLiteral("removeRow"));
    remove->setIcon(iconFromGlyph(IconGlyph::removeCircleOutline, l.iconMuted, 18));
    remove->setToolTip(QStringLiteral("Remove"));
    remove->setFlat(true);
    remove->setCursor(Qt::PointingHandCursor);
    remove->setStyleSheet(QStringLiteral("QPushButton{background:transparent;border:none;padding:4px;}"));
    // The handler holds the row widget, not its index, because indices shift when an earlier row
    // is removed.
    connect(remove, &QPushButton::clicked, this, [this, row] { removeEntry(row); });
    line->addWidget(remove);
    m_rows->addWidget(row);
    m_entries.push_back({row, cat, pick, remove});
    // Every row is refreshed, not just the new one: adding a second row must also bring back the
    // first row's remove button.
    refreshRemoveButtons();
}

void TechStackEditSheet::removeEntry(QWidget* row) {
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->row != row)
            continue;
        // Erasing makes `it` invalid, so the loop has to end with the `break` below before it
        // would advance.
        m_entries.erase(it);
        m_rows->removeWidget(row);
        row->hide();
        // The call comes from the click of a button inside this row, so deleting the row at once
        // would destroy the sender during its own signal. Hiding it makes it vanish right away.
        row->deleteLater();
        break;
    }
    refreshRemoveButtons();
}

void TechStackEditSheet::refreshRemoveButtons() {
    // With two entries both buttons show; with one the button hides, which is what keeps the list
    // from becoming empty.
    for (const Entry& e : m_entries)
        e.remove->setVisible(m_entries.size() > 1);
}

std::optional<Json> TechStackEditSheet::buildBody() {
    TechChoices choices;
    for (const Entry& e : m_entries) {
        // Trimming comes before the test and the insert, so "DB " and "DB" make the same key and a
        // field of spaces counts as empty.
        const QString category = e.category->text().trimmed();
        const QString choice = e.choice->text().trimmed();
        // A row with just one side filled in is left out without a message; the message below
        // appears only when no complete row remains.
        if (category.isEmpty() || choice.isEmpty())
            continue;
        choices.insert(category, choice);
    }
    if (choices.isEmpty()) {
        Snack::show(this, QStringLiteral("Add at least one tech stack entry"), 4000);
        // No body is returned here, so the entries stay in their fields for the user to complete.
        return std::nullopt;
    }
    Json stack = Json::object();
    for (const auto& [category, choice] : choices)
        stack[json::toStd(category)] = json::toStd(choice);
    Json body = Json::object();
    body["techStack"] = std::move(stack);
    if (!m_summary->toPlainText().isEmpty())
        body["summary"] = json::toStd(m_summary->toPlainText().trimmed());
    return body;
}

// Returns the cubit's own task with the body moved into it, so this function is no coroutine
// itself.
QCoro::Task<std::optional<QString>> TechStackEditSheet::send(VisionCubit& cubit, Json body) {
    return cubit.saveTechStack(std::move(body));
}

} // namespace ks::inline vision

#include "moc_tech_stack_edit_sheet.cpp"
