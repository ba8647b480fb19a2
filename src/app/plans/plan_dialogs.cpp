/*
 * Builds two modal questions, a yes/no confirmation and a request for a note, as coroutines that
 * end when the dialog finishes. Both take a dialog with just a heading from makeDialog, add their
 * own widgets to its column, and close it through the buttons made by cancel and filled. The
 * dialog belongs to the parent's window, so it may be gone when the wait ends, which a QPointer
 * tells. If it is still there, the coroutine deletes it.
 */
#include "plans/plan_dialogs.h"

#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "theme/fixed_colours.h"
#include "ui/dialog_frame.h"
#include "ui/dialog_sheet.h"
#include "ui/text_label.h"

#include <QCoro/QCoroSignal>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace ks::inline plans::PlanDialogs {

namespace {

// Hands back the dialog and, through `column`, the layout to which the caller adds its rows below
// the heading. Colours are read from the theme once, here. Without a parent the dialog has no
// owner, and the caller's deleteLater is what frees it.
QDialog* makeDialog(QWidget* parent, const QString& title, QVBoxLayout** column) {
    const bool dark = AppliedTheme::instance().theme().isDark();
    auto* dialog = new QDialog(parent ? parent->window() : nullptr);
    dialog->setObjectName(QStringLiteral("planDialog"));
    useDialogFrame(dialog);
    dialog->setWindowTitle(title);
    dialog->setModal(true);
    dialog->setStyleSheet(
        QStringLiteral("QDialog{background:%1;}").arg(AppTheme::css(AppTheme::cardBg(dark))));
    *column = new QVBoxLayout(dialog);
    (*column)->setContentsMargins(22, 18, 22, 14);
    (*column)->setSpacing(10);
    auto* heading = new TextLabel(title, dialog);
    heading->setObjectName(QStringLiteral("planDialogTitle"));
    QFont f = heading->font();
    f.setPointSizeF(13);
    f.setWeight(QFont::Bold);
    heading->setFont(f);
    (*column)->addWidget(heading);
    return dialog;
}

// The hover colour is the fill at 100/115 of its brightness: a value of 230 becomes 200. As the
// default button it also answers Enter when the focused widget leaves that key unused.
QPushButton* filled(const QString& text, const QColor& color, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QStringLiteral("planDialogYes"));
    button->setStyleSheet(
        QStringLiteral("QPushButton{background:%1;color:%3;border:none;border-radius:6px;"
                       "padding:6px 16px;font-weight:600;}"
                       "QPushButton:hover{background:%2;}")
            .arg(AppTheme::css(color), AppTheme::css(color.darker(115)), AppTheme::css(onAccent())));
    button->setDefault(true);
    return button;
}

QPushButton* cancel(QWidget* parent) {
    auto* button = new QPushButton(QStringLiteral("Cancel"), parent);
    button->setObjectName(QStringLiteral("planDialogNo"));
    button->setFlat(true);
    // Without the text look the app style paints every push button as a filled primary one.
    button->setProperty("ksVariant", QStringLiteral("text"));
    return button;
}

} // namespace

// Joined piece by piece, so a title containing %1 is shown as typed instead of being taken for a
// placeholder.
QString deleteText(const QString& title) {
    return QStringLiteral("Delete \"") + title + QStringLiteral("\"? This cannot be undone.");
}

QCoro::Task<bool> confirm(QWidget* parent, QString title, QString text, QString yes, QColor yesColor) {
    QVBoxLayout* column = nullptr;
    QPointer<QDialog> dialog = makeDialog(parent, title, &column);
    auto* body = new TextLabel(text, dialog);
    body->setObjectName(QStringLiteral("planDialogText"));
    body->setWordWrap(true);
    body->setMinimumWidth(340);
    column->addWidget(body);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    auto* no = cancel(dialog);
    auto* ok = filled(yes, yesColor, dialog);
    row->addWidget(no);
    row->addWidget(ok);
    column->addLayout(row);
    QObject::connect(no, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    openAsSheet(dialog, parent);
    ok->setFocus();
    // Waits without a nested event loop. The yes button gives Accepted, while Cancel, Escape and
    // closing the window give Rejected.
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    // The coroutine may resume while the dialog is still emitting finished, so its deletion is
    // left to the event loop.
    if (dialog)
        dialog->deleteLater();
    co_return result == QDialog::Accepted;
}

QCoro::Task<std::optional<QString>> askRedoNote(QWidget* parent) {
    QVBoxLayout* column = nullptr;
    QPointer<QDialog> dialog = makeDialog(parent, QStringLiteral("Redo this plan"), &column);
    auto* body = new TextLabel(
        QStringLiteral("The AI will rewrite this plan to be more thorough and better connected to "
                       "the other plans in this milestone, then send it back for review."),
        dialog);
    body->setWordWrap(true);
    body->setMinimumWidth(380);
    column->addWidget(body);
    auto* label = new TextLabel(QStringLiteral("Optional: how should it change?"), dialog);
    column->addWidget(label);
    auto* note = new QPlainTextEdit(dialog);
    note->setObjectName(QStringLiteral("redoNote"));
    note->setPlaceholderText(QStringLiteral("e.g. more detail, split into two, it's too broad"));
    // Tab leaves the note for the buttons, while Enter stays a line break here and does not press
    // the default button.
    note->setTabChangesFocus(true);
    note->setFixedHeight(note->fontMetrics().lineSpacing() * 2 + 14);
    label->setBuddy(note);
    column->addWidget(note);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    auto* no = cancel(dialog);
    const bool dark = AppliedTheme::instance().theme().isDark();
    auto* ok = filled(QStringLiteral("Redo"), AppTheme::primary(dark), dialog);
    row->addWidget(no);
    row->addWidget(ok);
    column->addLayout(row);
    QObject::connect(no, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    openAsSheet(dialog, parent);
    note->setFocus();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    // The note is a child of the dialog, so it may only be read while the dialog exists. A
    // vanished dialog counts as Cancel.
    if (!dialog)
        co_return std::nullopt;
    const QString text = note->toPlainText();
    dialog->deleteLater();
    if (result != QDialog::Accepted)
        co_return std::nullopt;
    // An accepted empty note comes back as an empty string, which the caller can tell from the
    // nullopt of Cancel.
    co_return text;
}

} // namespace ks::inline plans::PlanDialogs
