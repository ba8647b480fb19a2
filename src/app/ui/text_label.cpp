#include "ui/text_label.h"

#include <QTextDocument>

namespace ks::inline ui {

TextLabel::TextLabel(QWidget* parent, Qt::WindowFlags flags) : QLabel(parent, flags) {
    setTextFormat(Qt::PlainText);
}

TextLabel::TextLabel(const QString& text, QWidget* parent, Qt::WindowFlags flags) : QLabel(parent, flags) {
    // The format first: the text is never parsed as markup, not even once.
    setTextFormat(Qt::PlainText);
    setText(text);
}

void useAppMarkup(QLabel* label) {
    label->setTextFormat(Qt::RichText);
}

QString plainToolTip(const QString& text) {
    if (text.isEmpty())
        return text;
    // Escaped inside a paragraph, spaces and line breaks kept: the tooltip takes it as markup
    // that shows the text itself, laid out as a plain tooltip would be.
    return Qt::convertFromPlainText(text, Qt::WhiteSpacePre);
}

QMessageBox* plainMessageBox(QMessageBox::Icon icon, const QString& title, const QString& text,
                             QMessageBox::StandardButtons buttons, QWidget* parent) {
    auto* box = new QMessageBox(icon, title, QString(), buttons, parent);
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    return box;
}

} // namespace ks::inline ui

#include "moc_text_label.cpp"
