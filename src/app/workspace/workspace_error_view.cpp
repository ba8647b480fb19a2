/*
 * Shows a failure message under an error glyph, with Retry and Close beneath it. The view takes no
 * action itself: each button is forwarded as a signal, and the owner decides what to load or
 * close.
 */
#include "workspace/workspace_error_view.h"

#include "theme/app_theme.h"
#include "ui/glyph_label.h"
#include "ui/text_label.h"
#include "workspace/workspace_glyphs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace ks::inline workspace {

WorkspaceErrorView::WorkspaceErrorView(const QString& message, bool dark, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("workspaceError"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 24, 32, 24);
    column->setSpacing(12);
    // Pairs with the stretch added last; the two share the spare height equally and keep the block
    // in the middle.
    column->addStretch(1);
    column->addWidget(glyphLabel(wsGlyph::errorOutline, AppTheme::planAccent(), 44, this), 0,
                      Qt::AlignHCenter);
    m_message = new TextLabel(message, this);
    m_message->setObjectName(QStringLiteral("workspaceErrorText"));
    // The message is shown literally, so a character such as < in it is not taken for markup.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignCenter);
    // Lets the user select the message with the mouse and copy it.
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont f = m_message->font();
    f.setPointSizeF(f.pointSizeF() * 0.9);
    m_message->setFont(f);
    column->addWidget(m_message);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(10);
    buttons->addStretch(1);
    const QColor fg = AppTheme::onBg(dark);
    m_retry = new QPushButton(iconFromGlyph(wsGlyph::refresh, fg, 16), QStringLiteral("Retry"), this);
    m_retry->setObjectName(QStringLiteral("workspaceRetry"));
    m_retry->setDefault(true);
    m_close = new QPushButton(iconFromGlyph(wsGlyph::close, fg, 16), QStringLiteral("Close"), this);
    m_close->setObjectName(QStringLiteral("workspaceClose"));
    // The order of this list is the order on screen, Retry to the left of Close.
    for (QPushButton* b : {m_retry, m_close}) {
        b->setCursor(Qt::PointingHandCursor);
        b->setMinimumHeight(32);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addStretch(1);
    connect(m_retry, &QPushButton::clicked, this, &WorkspaceErrorView::retryClicked);
    connect(m_close, &QPushButton::clicked, this, &WorkspaceErrorView::closeClicked);
    // Focus given to the view goes to Retry, not Close.
    setFocusProxy(m_retry);
}

// Read back from the label, which holds the text.
QString WorkspaceErrorView::message() const {
    return m_message->text();
}

} // namespace ks::inline workspace

#include "moc_workspace_error_view.cpp"
