/*
 * Lays a reply out in a QTextDocument that the widget paints itself. New content enters through
 * setContent, the width comes from resizeEvent through setLayoutWidth, and both end in
 * updateGeometry, so that the parent layout reads sizeHint again.
 */
#include "chat/llm_response_widget.h"

#include "theme/app_theme.h"
#include "theme/applied_theme.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QtMath>

LLMResponseWidget::LLMResponseWidget(QString content, std::optional<QMap<QString, QString>> glossary,
                                     QWidget* parent)
    : QWidget(parent), m_glossary(std::move(glossary)) {
    setObjectName(QStringLiteral("llmResponse"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // This policy leaves height-for-width off, so layouts go by sizeHint and not by
    // heightForWidth.
    setSizePolicy(policy);
    m_doc.setDocumentMargin(0);
    m_doc.setUndoRedoEnabled(false);
    m_doc.setTextWidth(400);
    // The font is set before the content, so the text is first laid out in it.
    applyStyle();
    setContent(content);
}

void LLMResponseWidget::applyStyle() {
    const KsToolkitTheme& theme = AppliedTheme::instance().theme();
    m_doc.setDefaultFont(theme.font(KsTextRole::BodyMedium));
}

void LLMResponseWidget::setContent(const QString& content) {
    if (content == m_content)
        return;
    if (!m_content.isEmpty() && content.startsWith(m_content)) {
        // Streaming: only the new tail is laid out and repainted.
        const QTextBlock last = m_doc.lastBlock();
        const int oldHeight = qCeil(m_doc.size().height());
        // The tail continues the last block and can wrap its lines anew, so the repaint starts at
        // that block's top. Going from "Hello" to "Hello wor" inserts " wor" and repaints the
        // whole paragraph.
        const int from = int(m_doc.documentLayout()->blockBoundingRect(last).top());
        QTextCursor cursor(&m_doc);
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(content.mid(m_content.size()));
        m_content = content;
        if (qCeil(m_doc.size().height()) != oldHeight)
            updateGeometry();
        update(QRect(0, from, width(), height() - from));
        return;
    }
    m_doc.setPlainText(content);
    m_content = content;
    updateGeometry();
    update();
}

// Moves the shared document to this width, and it stays there after the call.
int LLMResponseWidget::heightForWidth(int width) const {
    if (m_doc.textWidth() != width) {
        m_doc.setTextWidth(width);
    }
    return qCeil(m_doc.size().height());
}

void LLMResponseWidget::setLayoutWidth(int width) {
    // An unchanged width stops here, which ends the cycle of resizeEvent, updateGeometry and the
    // next resize.
    if (width > 0 && m_doc.textWidth() != width) {
        m_doc.setTextWidth(width);
        updateGeometry();
    }
}

QSize LLMResponseWidget::sizeHint() const {
    return {qCeil(m_doc.idealWidth()), qCeil(m_doc.size().height())};
}

QSize LLMResponseWidget::minimumSizeHint() const {
    return {40, fontMetrics().height()};
}

void LLMResponseWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    setLayoutWidth(width());
}

void LLMResponseWidget::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        applyStyle();
    QWidget::changeEvent(event);
}

void LLMResponseWidget::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    QAbstractTextDocumentLayout::PaintContext ctx;
    ctx.palette = palette();
    // The colour is read at each paint, so the document itself stores none.
    ctx.palette.setColor(QPalette::Text, AppTheme::onBg(AppliedTheme::instance().isDark()));
    ctx.clip = event->rect();
    m_doc.documentLayout()->draw(&painter, ctx);
}
