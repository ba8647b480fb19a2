/*
 * Shows a button that puts its text on the clipboard and swaps its icon for a while to confirm it.
 * The copied flag alone decides glyph and colour, so whoever changes it calls showState()
 * afterwards.
 */
#include "widgets/copy_icon_button.h"

#include "theme/app_theme.h"
#include "ui/icon_button.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QTimer>

namespace ks::inline widgets {

CopyIconButton::CopyIconButton(QString text, bool dark, QWidget* parent)
    : QWidget(parent), m_text(std::move(text)), m_dark(dark) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_button = new IconButton(glyph::copy, QStringLiteral("Copy"), this);
    m_button->setObjectName(QStringLiteral("copyCodeButton"));
    row->addWidget(m_button);
    connect(m_button, &QToolButton::clicked, this, &CopyIconButton::copy);
    showState();
}

// Leaves the check mark as it is, unlike reset(), so a text that changes just after a copy keeps
// its confirmation.
void CopyIconButton::setText(const QString& text) {
    m_text = text;
}

void CopyIconButton::reset(const QString& text) {
    m_text = text;
    if (m_copied) {
        m_copied = false;
        showState();
    }
}

void CopyIconButton::copy() {
    QApplication::clipboard()->setText(m_text);
    m_copied = true;
    showState();
    // With this as context, the call is dropped if the button is destroyed first. The flag is
    // tested because reset() may have restored the icon already.
    QTimer::singleShot(2000, this, [this] {
        if (!m_copied)
            return;
        m_copied = false;
        showState();
    });
}

void CopyIconButton::showState() {
    m_button->setGlyph(m_copied ? glyph::check : glyph::copy);
    m_button->setColors(m_copied ? AppTheme::primary(m_dark) : AppTheme::iconMuted(m_dark), QColor(), 13);
}

} // namespace ks::inline widgets

#include "moc_copy_icon_button.cpp"
