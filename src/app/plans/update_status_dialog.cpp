/*
 * Builds a modal dialog in which one status chip at a time is selected, and offers it to callers
 * as an awaitable question. Chip clicks go through select() to refresh(), which derives the chip
 * marks, the hint and the Update button from the selected and current status. Cancel and Update
 * end the dialog through reject and accept, and ask() waits for the finished signal that both
 * cause.
 */
#include "plans/update_status_dialog.h"

#include "plans/plan_look.h"
#include "shared/icon_glyphs.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "theme/fixed_colours.h"
#include "theme/named_hue.h"
#include "ui/dialog_frame.h"
#include "ui/dialog_sheet.h"
#include "ui/filter_chip.h"
#include "ui/flow_layout.h"
#include "ui/glyph_label.h"
#include "ui/text_label.h"

#include <QCoro/QCoroSignal>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace ks::inline plans {

namespace {
constexpr char16_t kInfo = IconGlyph::info;
}

// A current status outside the editable list has no chip, so the selection falls back to "draft".
// If the current status is not itself "draft", the two then differ and Update is enabled from the
// start; otherwise it stays disabled until another chip is chosen.
UpdateStatusDialog::UpdateStatusDialog(const QString& current, QWidget* parent)
    : QDialog(parent), m_current(current),
      m_selected(PlanLook::editableStatuses().contains(current) ? current : QStringLiteral("draft")) {
    setObjectName(QStringLiteral("updateStatusDialog"));
    useDialogFrame(this);
    setWindowTitle(QStringLiteral("Update Status"));
    setModal(true);
    const bool dark = AppliedTheme::instance().theme().isDark();
    setStyleSheet(QStringLiteral("QDialog{background:%1;}").arg(AppTheme::css(AppTheme::cardBg(dark))));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 18, 22, 14);
    column->setSpacing(12);
    auto* title = new TextLabel(QStringLiteral("Update Status"), this);
    title->setFont(PlanLook::sized(title->font(), 13, QFont::Bold));
    column->addWidget(title);
    auto* prompt = new TextLabel(QStringLiteral("Select a new status for this plan:"), this);
    prompt->setFont(PlanLook::sized(prompt->font(), 10));
    column->addWidget(prompt);
    auto* chipBox = new QWidget(this);
    auto* flow = new FlowLayout(chipBox, 8, 8);
    for (const QString& status : PlanLook::editableStatuses()) {
        auto* chip = new FilterChip(PlanLook::statusLabel(status), status == m_selected, chipBox);
        chip->setObjectName(QStringLiteral("statusChip"));
        // The raw status travels with the chip because its text is only a display label; refresh()
        // compares this property with the selection.
        chip->setProperty("status", status);
        // The chip does not decide its own mark: select() sets the marks of all chips again, which
        // keeps the choice exclusive.
        connect(chip, &FilterChip::clicked, this, [this, status] { select(status); });
        flow->addWidget(chip);
        m_chips.append(chip);
    }
    column->addWidget(chipBox);
    m_hint = new QWidget(this);
    auto* hintRow = new QHBoxLayout(m_hint);
    hintRow->setContentsMargins(0, 0, 0, 0);
    hintRow->setSpacing(6);
    const QColor orange = hueColor(Hue::orange);
    hintRow->addWidget(glyphLabel(kInfo, orange, 14, m_hint), 0, Qt::AlignTop);
    auto* hint = new TextLabel(
        QStringLiteral("Setting to Active marks this plan as executing. Use Approve to promote an "
                       "AI proposal."),
        m_hint);
    hint->setWordWrap(true);
    hint->setFont(PlanLook::sized(hint->font(), 8.5));
    hint->setStyleSheet(QStringLiteral("color:%1;").arg(AppTheme::css(orange.darker(140))));
    hintRow->addWidget(hint, 1);
    column->addWidget(m_hint);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("planDialogNo"));
    cancel->setFlat(true);
    // Without the text look the app style paints every push button as a filled primary one.
    cancel->setProperty("ksVariant", QStringLiteral("text"));
    m_update = new QPushButton(QStringLiteral("Update"), this);
    m_update->setObjectName(QStringLiteral("planDialogYes"));
    const QColor primary = AppTheme::primary(dark);
    // The arguments fill the placeholders by number, not by position in the text: %1 is the normal
    // fill, %2 the disabled fill and %3 the text colour.
    m_update->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:%3;border:none;border-radius:6px;"
                                           "padding:6px 16px;font-weight:600;}"
                                           "QPushButton:disabled{background:%2;}")
                                .arg(AppTheme::css(AppTheme::primaryFill(dark)), AppTheme::css(primary, 0.35),
                                     AppTheme::css(onAccent())));
    m_update->setDefault(true);
    row->addWidget(cancel);
    row->addWidget(m_update);
    column->addLayout(row);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_update, &QPushButton::clicked, this, &QDialog::accept);
    setMinimumWidth(420);
    // Comes last because refresh() uses the chips, the hint and the Update button, which must all
    // exist by now.
    refresh();
}

void UpdateStatusDialog::select(const QString& status) {
    m_selected = status;
    refresh();
}

// Reads the hint's own hidden flag, so the answer holds even before the dialog is on screen, when
// isVisible() would be false for every child.
bool UpdateStatusDialog::showsActiveHint() const {
    return !m_hint->isHidden();
}

void UpdateStatusDialog::refresh() {
    for (FilterChip* chip : m_chips)
        chip->setSelected(chip->property("status").toString() == m_selected);
    m_hint->setVisible(m_selected == QLatin1String("active"));
    // Choosing the current status again would change nothing, so it cannot be confirmed.
    m_update->setEnabled(m_selected != m_current);
}

QCoro::Task<std::optional<QString>> UpdateStatusDialog::ask(QWidget* parent, QString current) {
    // Guarded because the parent window owns the dialog and may delete it during the wait below.
    QPointer<UpdateStatusDialog> dialog =
        new UpdateStatusDialog(current, parent ? parent->window() : nullptr);
    openAsSheet(dialog, parent);
    const int result = co_await qCoro(static_cast<QDialog*>(dialog.data()), &QDialog::finished);
    // With the dialog gone there is no selection to read, so this counts as no choice.
    if (!dialog)
        co_return std::nullopt;
    const QString chosen = dialog->selected();
    // Deletion is deferred, since this coroutine may be resumed from within the dialog's own
    // finished signal.
    dialog->deleteLater();
    if (result != QDialog::Accepted)
        co_return std::nullopt;
    co_return chosen;
}

} // namespace ks::inline plans

#include "moc_update_status_dialog.cpp"
