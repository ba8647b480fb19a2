#include "widgets/shared_markdown_view.h"

#include "theme/app_theme.h"
#include "widgets/markdown_body.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <algorithm>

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
    m_body = new MarkdownBody(dark, page);
    m_body->setTypography(MarkdownBody::Typography::Document);
    m_body->setLinkHandler(&SharedMarkdownView::copyLinkTarget);
    m_body->setText(frontMatterAsCode(markdown));
    column->addWidget(m_body);
    column->addStretch(1);
    setWidget(page);
}

// A skill's SKILL.md, and many markdown files, begin with a YAML header between two "---" lines.
// Read as markdown, the first line becomes a rule and the last turns every key above it into
// one large heading; shown as the YAML it is, the header stays readable and nothing is lost.
QString SharedMarkdownView::frontMatterAsCode(const QString& markdown) {
    const QStringList lines = markdown.split(QLatin1Char('\n'));
    qsizetype open = 0;
    while (open < lines.size() && lines.at(open).trimmed().isEmpty())
        ++open;
    if (open == lines.size() || lines.at(open).trimmed() != QLatin1String("---"))
        return markdown;
    qsizetype close = open + 1;
    while (close < lines.size() && lines.at(close).trimmed() != QLatin1String("---") &&
           lines.at(close).trimmed() != QLatin1String("..."))
        ++close;
    if (close == lines.size())
        return markdown;
    // Only a header that starts with a key: a document may also open with a plain rule.
    static const QRegularExpression key(QStringLiteral("^[\"']?[A-Za-z0-9_][^:]*:(\\s|$)"));
    qsizetype firstKey = open + 1;
    while (firstKey < close && lines.at(firstKey).trimmed().isEmpty())
        ++firstKey;
    if (firstKey == close || !key.match(lines.at(firstKey)).hasMatch())
        return markdown;
    const QStringList header = lines.mid(open, close - open + 1);
    // The fence outgrows every run of backticks inside the header.
    qsizetype longest = 0;
    for (const QString& line : header) {
        qsizetype run = 0;
        for (const QChar c : line) {
            run = c == QLatin1Char('`') ? run + 1 : 0;
            longest = std::max(longest, run);
        }
    }
    const QString fence(std::max<qsizetype>(3, longest + 1), QLatin1Char('`'));
    return fence + QStringLiteral("yaml\n") + header.join(QLatin1Char('\n')) + QLatin1Char('\n') + fence +
           QStringLiteral("\n\n") + lines.mid(close + 1).join(QLatin1Char('\n'));
}

void SharedMarkdownView::copyLinkTarget(const QString& target) {
    if (target.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(target);
}

} // namespace ks::inline widgets

#include "moc_shared_markdown_view.cpp"
