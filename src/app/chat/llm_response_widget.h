#pragma once

#include <QMap>
#include <QString>
#include <QTextDocument>
#include <QWidget>
#include <optional>

// The view of one agent reply. For now it shows the reply as plain text; while a reply
// streams, new text is appended to the laid-out document instead of laying out the whole
// reply again, so each update costs what was added, not what was there.
class LLMResponseWidget : public QWidget {
    Q_OBJECT
public:
    explicit LLMResponseWidget(QString content = {},
                               std::optional<QMap<QString, QString>> glossary = std::nullopt,
                               QWidget* parent = nullptr);

    const QString& content() const { return m_content; }
    void setContent(const QString& content);
    QString plainText() const { return m_doc.toPlainText(); }

    // The reply is laid out at one width only, the width it is shown at: asking for the
    // height at other widths would lay out the whole reply again each time. Its size hint
    // is its height at that width.
    int heightForWidth(int width) const override;
    void setLayoutWidth(int width);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyStyle();

    QString m_content;
    std::optional<QMap<QString, QString>> m_glossary;
    mutable QTextDocument m_doc;
};
