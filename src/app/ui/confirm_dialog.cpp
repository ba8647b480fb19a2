/*
 * Builds a question from a ConfirmRequest, opens it as a sheet in the parent's window and suspends
 * until the dialog finishes. The yes button accepts; the no button, Escape and a permitted click
 * outside reject, and only acceptance gives true. The dialog is held through a QPointer because it
 * belongs to the parent's window and may be destroyed with it during the wait.
 */
#include "ui/confirm_dialog.h"

#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "ui/dialog_frame.h"
#include "ui/dialog_sheet.h"
#include "ui/settings_ui.h"

#include <QCoro/QCoroSignal>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace ks::inline settings {

QCoro::Task<bool> askConfirmation(QWidget* parent, ConfirmRequest request) {
    const bool dark = settingsUi::dark();
    QPointer<QDialog> dialog = new QDialog(parent ? parent->window() : nullptr);
    dialog->setObjectName(request.objectName);
    useDialogFrame(dialog);
    dialog->setWindowTitle(request.title);
    dialog->setModal(true);
    dialog->setStyleSheet(
        QStringLiteral("QDialog { background: %1; }").arg(settingsUi::rgba(AppTheme::cardBg(dark))));
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(10);
    // A code point of 0 means no icon. An unset iconColor falls back to the theme's primary
    // colour.
    if (request.icon)
        column->addWidget(
            settingsUi::glyph(request.icon,
                              request.iconColor.isValid() ? request.iconColor : AppTheme::primary(dark), 26,
                              dialog),
            0, Qt::AlignHCenter);
    auto* title = settingsUi::text(request.title, AppTheme::onBg(dark), 18, 600, dialog);
    title->setObjectName(QStringLiteral("confirmTitle"));
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    if (!request.codeLine.isEmpty()) {
        auto* code = settingsUi::text(request.codeLine, AppTheme::onBg(dark), 12, 400, dialog);
        code->setFont(QFont(AppTheme::monospaceFamily(), 9));
        code->setTextInteractionFlags(Qt::TextSelectableByMouse);
        code->setWordWrap(true);
        column->addWidget(code);
    }
    for (int i = 0; i < request.paragraphs.size(); ++i) {
        const bool last = i == request.paragraphs.size() - 1;
        // For three paragraphs, smallerTail gives 14, 12, 12 and smallerLast gives 14, 14, 12. The
        // first paragraph stays at 14 even when it is also the last.
        const double px = (request.smallerTail && i > 0) || (request.smallerLast && last && i > 0) ? 12 : 14;
        auto* text = settingsUi::text(request.paragraphs[i], AppTheme::muted(dark), px, 400, dialog);
        text->setObjectName(QStringLiteral("confirmText"));
        text->setWordWrap(true);
        text->setMinimumWidth(380);
        text->setMaximumWidth(440);
        column->addWidget(text);
    }
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    auto* no = new QPushButton(request.noText, dialog);
    no->setObjectName(QStringLiteral("confirmNo"));
    settingsUi::makeText(no);
    // A notice has one answer: the no button is not there to press.
    no->setVisible(!request.noText.isEmpty());
    auto* yes = new QPushButton(request.yesText, dialog);
    yes->setObjectName(QStringLiteral("confirmYes"));
    if (request.yesIsDestructive) {
        settingsUi::makeText(yes);
        yes->setStyleSheet(QStringLiteral("QPushButton { color: %1; }")
                               .arg(settingsUi::rgba(AppliedTheme::instance().theme().ink.error)));
    }
    row->addWidget(no);
    row->addWidget(yes);
    column->addLayout(row);
    // Both answers end in QDialog::finished, the signal awaited below.
    QObject::connect(no, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(yes, &QPushButton::clicked, dialog, &QDialog::accept);
    // This must come before the default button and focus are set: openAsSheet() chooses a default
    // and a focus widget of its own, and the choices below have to override them.
    openAsSheet(dialog, parent,
                request.outsideClickAnswersNo ? OutsideClick::rejects : OutsideClick::ignored);
    // A destructive request without a no text takes the other branch, since its hidden no button
    // could not receive focus.
    if (request.yesIsDestructive && !request.noText.isEmpty()) {
        // Enter and a stray click of the keyboard take the safe way: the destructive answer
        // needs its own click (or Tab to it).
        yes->setAutoDefault(false);
        no->setDefault(true);
        no->setFocus();
    } else {
        yes->setDefault(true);
        yes->setFocus();
    }
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    // Deletion is deferred because the coroutine may be resumed from inside the dialog's own
    // finished signal. The result was already copied, so it does not depend on the dialog still
    // existing.
    if (dialog)
        dialog->deleteLater();
    co_return result == QDialog::Accepted;
}

} // namespace ks::inline settings
