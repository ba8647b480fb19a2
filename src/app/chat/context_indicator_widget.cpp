/*
 * Shows how much of the session's context is used, as an icon beside a line of figures. The
 * constructor and later updates both go through set(), which turns the warning level into colours,
 * rewrites a style sheet only where it differs, and then sets the text. Colours are read from the
 * theme during that call and nothing here listens for theme changes, so a new theme shows at the
 * next set().
 */
#include "chat/context_indicator_widget.h"

#include "chat/chat_labels.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "theme/fixed_colours.h"
#include "ui/icon_button.h"
#include "ui/text_label.h"

#include <QHBoxLayout>
#include <QLabel>

namespace ks::inline chat {

ContextIndicatorWidget::ContextIndicatorWidget(qint64 contextUsed, qint64 contextWindow,
                                               const QString& warnLevel, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("contextIndicator"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(4);
    m_icon = new TextLabel(QString(QChar(glyph::memory)), this);
    m_text = new TextLabel(this);
    m_text->setObjectName(QStringLiteral("contextText"));
    // Equal stretches at both ends keep icon and figures centred at any width.
    row->addStretch(1);
    row->addWidget(m_icon);
    row->addWidget(m_text);
    row->addStretch(1);
    set(contextUsed, contextWindow, warnLevel);
}

QString ContextIndicatorWidget::_fmt(qint64 n) {
    return contextFigure(n);
}

QColor ContextIndicatorWidget::_color(const QString& level) {
    if (level == QLatin1String("critical"))
        return AppTheme::criticalAccent();
    if (level == QLatin1String("warn"))
        return AppTheme::warnAccent();
    // A level other than critical or warn takes the small body text's colour at half its opacity:
    // an alpha of 0.8 becomes 0.4. Grey steps in where the theme gives no valid colour.
    QColor c = AppliedTheme::instance().theme().style(KsTextRole::BodySmall).color;
    if (!c.isValid())
        c = swatch(Swatch::grey500);
    c.setAlphaF(c.alphaF() * 0.5);
    return c;
}

void ContextIndicatorWidget::set(qint64 contextUsed, qint64 contextWindow, const QString& warnLevel) {
    // HexArgb keeps the alpha in the sheet; a name without it would draw the faded colour solid.
    const QString color = _color(warnLevel).name(QColor::HexArgb);
    // A sheet set again restyles its label though nothing changed: the indicator is set at every
    // change of the conversation.
    const QString iconSheet = QStringLiteral("font-family: \"%1\"; font-size: 12pt; color: %2;")
                                  .arg(AppTheme::iconFontFamily(), color);
    if (m_icon->styleSheet() != iconSheet)
        m_icon->setStyleSheet(iconSheet);
    // The figures read on the panel in the level's colour, made darker or lighter where it is pale.
    const QString textSheet =
        QStringLiteral("font-size: 11pt; color: %1;")
            .arg(AppTheme::readableInk(_color(warnLevel), AppliedTheme::instance().isDark())
                     .name(QColor::HexArgb));
    if (m_text->styleSheet() != textSheet)
        m_text->setStyleSheet(textSheet);
    m_text->setText(QStringLiteral("Session context: ") + _fmt(contextUsed) + QStringLiteral(" / ") +
                    _fmt(contextWindow));
    setProperty("warnLevel", warnLevel);
}

QString ContextIndicatorWidget::text() const {
    return m_text->text();
}

} // namespace ks::inline chat

#include "moc_context_indicator_widget.cpp"
