#pragma once

#include <QColor>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace ks::inline settings {

// A question in a small dialog inside the window: an icon, a title, paragraphs of text, and two
// answers. Dismissing it (Escape, a click beside it) answers no.
struct ConfirmRequest {
    char32_t icon = 0;
    QColor iconColor;
    QString title;
    QStringList paragraphs;
    // Shown first, selectable, in the code font (an address the user should look at).
    QString codeLine;
    // Empty for a notice, which has the yes answer only.
    QString noText = QStringLiteral("Cancel");
    QString yesText;
    // The yes answer in the error colour, as a text button, and the no answer the default (Enter
    // keeps things as they are); otherwise a filled yes button that Enter presses.
    bool yesIsDestructive = false;
    // Paragraphs after the first one are set smaller.
    bool smallerTail = false;
    // The last paragraph is a side note, set smaller than the rest.
    bool smallerLast = false;
    // A click beside the dialog answers no; off, only its buttons (and Escape) answer it, for a
    // question whose no is remembered and a stray click must not give.
    bool outsideClickAnswersNo = true;
    // The dialog's object name, for whoever answers it.
    QString objectName = QStringLiteral("confirmDialog");
};

QCoro::Task<bool> askConfirmation(QWidget* parent, ConfirmRequest request);

} // namespace ks::inline settings
