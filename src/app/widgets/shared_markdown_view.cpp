#include "widgets/shared_markdown_view.h"

#include "theme/app_theme.h"
#include "widgets/markdown_views.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QVBoxLayout>

namespace ks::inline widgets {

SharedMarkdownView::SharedMarkdownView(const QString& markdown, bool dark, QWidget* parent)
    : QScrollArea(parent) {
    setObjectName(QStringLiteral("sharedMarkdownView"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    const QString bg = AppTheme::css(QColor::fromRgb(AppTheme::palette(dark).bg));
    setStyleSheet(QStringLiteral("#sharedMarkdownView, #sharedMarkdownPage { background: %1; }").arg(bg));
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("sharedMarkdownPage"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(20, 16, 20, 24);
    column->setSpacing(0);
    m_body = new MarkdownBody(dark, std::nullopt, page);
    m_body->setTypography(&MdTypography::document());
    m_body->setLinkHandler(&SharedMarkdownView::copyLinkTarget);
    m_body->setText(markdown);
    column->addWidget(m_body);
    column->addStretch(1);
    setWidget(page);
}

void SharedMarkdownView::copyLinkTarget(const QString& target) {
    if (target.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(target);
}

} // namespace ks::inline widgets
