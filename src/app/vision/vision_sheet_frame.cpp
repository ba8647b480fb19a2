/*
 * Lays out the shell of an edit sheet and drives its save from click to close. A subclass fills
 * body() with its fields; save() then asks buildBody() for the data, passes it to send() and
 * leaves the resulting task to runSave(), which waits for the outcome. The m_saving flag spans
 * that wait and admits one save at a time. Sheet and cubit are both held through QPointer, since
 * either may be destroyed before the answer arrives.
 */
#include "vision/vision_sheet_frame.h"

#include "shared/icon_glyphs.h"
#include "theme/app_theme.h"
#include "ui/glyph_label.h"
#include "ui/icon_button.h"
#include "ui/overlay_sheet.h"
#include "ui/progress_ring.h"
#include "ui/snack.h"
#include "vision_state/vision_cubit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

namespace ks::inline vision {

namespace {

// Takes its arguments by value because a coroutine outlives the call that started it; references
// to the caller's locals would dangle after the first suspension. An empty result from `sending`
// means success, a string is the error text.
QCoro::Task<void> runSave(QPointer<VisionSheetFrame> sheet, QCoro::Task<std::optional<QString>> sending,
                          QPointer<VisionCubit> cubit, std::function<void(bool)> setSaving) {
    const std::optional<QString> error = co_await std::move(sending);
    if (!sheet)
        co_return;
    if (!error) {
        // Closing does not depend on the cubit: if it is gone, the reload is skipped and the sheet
        // still closes.
        if (cubit)
            cubit->loadAll();
        sheet->dismiss();
        co_return;
    }
    Snack::show(sheet, QStringLiteral("Save failed: ") + *error, 4000, true);
    setSaving(false);
}

} // namespace

VisionSheetFrame::VisionSheetFrame(char16_t icon, const QString& title, VisionCubit* cubit, bool dark,
                                   QWidget* parent)
    : QFrame(parent), m_cubit(cubit), m_look(VisionLook::make(dark)) {
    setObjectName(QStringLiteral("visionSheet"));
    // Each sheet names itself for tests and lookups, so the frame's rule keys on a property
    // that no subclass renames; an id selector would stop matching and leave the sheet bare.
    setProperty("visionSheetFrame", true);
    setStyleSheet(
        QStringLiteral("QFrame[visionSheetFrame=\"true\"]{background:%1;border-top-left-radius:16px;"
                       "border-top-right-radius:16px;border:1px solid %2;}")
            .arg(AppTheme::css(AppTheme::panelBg(dark)), AppTheme::css(m_look.outline)));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 12, 18, 14);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(glyphLabel(icon, m_look.primary, 22, this));
    QLabel* name = m_look.label(title, m_look.onBg, 13, true, this);
    name->setObjectName(QStringLiteral("sheetTitle"));
    header->addWidget(name, 1);
    auto* closeButton = new IconButton(IconGlyph::close, QStringLiteral("Close"), this);
    closeButton->setObjectName(QStringLiteral("sheetClose"));
    closeButton->setColors(m_look.iconMuted, QColor(), 20);
    connect(closeButton, &IconButton::clicked, this, &VisionSheetFrame::dismiss);
    header->addWidget(closeButton);
    column->addLayout(header);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inner = new QWidget;
    inner->setObjectName(QStringLiteral("sheetBody"));
    auto* holder = new QVBoxLayout(inner);
    holder->setContentsMargins(0, 0, 6, 0);
    m_body = new QVBoxLayout;
    m_body->setSpacing(10);
    holder->addLayout(m_body);
    // Keeps the fields at the top when the sheet is taller than they need.
    holder->addStretch(1);
    scroll->setWidget(inner);
    column->addWidget(scroll, 1);

    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    QPushButton* cancel = m_look.textButton(0, QStringLiteral("Cancel"), m_look.muted, this);
    cancel->setObjectName(QStringLiteral("sheetCancel"));
    connect(cancel, &QPushButton::clicked, this, &VisionSheetFrame::dismiss);
    footer->addWidget(cancel);
    m_save = m_look.filledButton(0, QStringLiteral("Save"), m_look.primary, m_look.onPrimary, this);
    m_save->setObjectName(QStringLiteral("sheetSave"));
    // Holds the button's width while its label is emptied during a save.
    m_save->setMinimumWidth(88);
    connect(m_save, &QPushButton::clicked, this, &VisionSheetFrame::save);
    footer->addWidget(m_save);
    column->addLayout(footer);
    // While saving the button shows a small spinner in place of its label.
    m_spinner = new ProgressRing(16, 2, m_save);
    QPalette p = m_spinner->palette();
    p.setColor(QPalette::Highlight, m_look.onPrimary);
    m_spinner->setPalette(p);
    m_spinner->hide();

    // The context lets the shortcut work while the focus is in any field of the sheet.
    auto* saveKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    saveKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(saveKey, &QShortcut::activated, this, &VisionSheetFrame::save);
}

QLabel* VisionSheetFrame::heading(const QString& text, const QColor& colour) {
    return m_look.label(text, AppTheme::readableInk(colour, m_look.dark), 10.5, true, this);
}

void VisionSheetFrame::setSaving(bool saving) {
    m_saving = saving;
    m_save->setEnabled(!saving);
    m_save->setText(saving ? QString() : QStringLiteral("Save"));
    // Centres the 16 pixel spinner for the button's current size: at 88 by 32 it goes to (36, 8).
    m_spinner->move((m_save->width() - 16) / 2, (m_save->height() - 16) / 2);
    m_spinner->setVisible(saving);
}

// The m_saving test is needed besides the disabled button, because the keyboard shortcut calls
// this directly. When buildBody() returns nothing, the sheet stays as it is and no saving state is
// entered.
void VisionSheetFrame::save() {
    if (m_saving || !m_cubit)
        return;
    std::optional<Json> body = buildBody();
    if (!body)
        return;
    // Set before send() runs: if the task finished at once, runSave() would clear the flag first,
    // and setting it afterwards would leave the spinner on.
    setSaving(true);
    QPointer<VisionSheetFrame> self(this);
    auto sending = send(*m_cubit, std::move(*body));
    runSave(self, std::move(sending), m_cubit, [self](bool saving) {
        if (self)
            self->setSaving(saving);
    });
}

// The overlay has to be the sheet's direct parent to be found here; under any other parent the
// sheet only hides itself.
void VisionSheetFrame::dismiss() {
    if (auto* sheet = qobject_cast<OverlaySheet*>(parentWidget()))
        sheet->dismiss();
    else
        hide();
}

// `anchor` must not be null. Its top-level window hosts the overlay, so a deeply nested widget can
// serve as anchor.
OverlaySheet* VisionSheetFrame::present(QWidget* anchor, VisionSheetFrame* sheet) {
    QWidget* window = anchor->window();
    auto* overlay = new OverlaySheet(window, sheet, QSize(760, 2000));
    overlay->setBottomSheet(0.82, 0.4, 1.0);
    overlay->show();
    return overlay;
}

} // namespace ks::inline vision

#include "moc_vision_sheet_frame.cpp"
