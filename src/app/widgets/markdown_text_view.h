#pragma once

#include <QList>
#include <QPoint>
#include <QTextEdit>
#include <memory>

namespace ks::inline markdown {
class MarkdownStreamDocument;
} // namespace ks::inline markdown

namespace ks::inline widgets {

// Prose of a reply as selectable text; sized to its content.
// text-format: read-only, filled through a cursor by the code view or the markdown renderer.
class MarkdownTextView : public QTextEdit {
    Q_OBJECT
public:
    // `width` is the width the view will most likely get: the text is laid out at it once,
    // not first at a default width.
    MarkdownTextView(std::shared_ptr<QTextDocument> doc, int width, QWidget* parent = nullptr);
    ~MarkdownTextView() override;
    // When the row around the view is fitted to its new height: at once, or by whoever changes
    // several views of the row together (their views then only say their size changed).
    enum class Refit { Now, Later };
    // Shows another text in the same view.
    void replaceDocument(std::shared_ptr<QTextDocument> doc, Refit refit = Refit::Now);
    // Shows the next rendering of prose that is still streaming (or just stopped): the shown
    // copy is edited at its end, so only what arrived is laid out. The copy looks exactly like
    // the rendering; it gives way to the rendering itself when the view gets another width, is
    // pressed on (to select) or takes the focus.
    // `unchanged`: how many characters of its last block are as they were at the last call.
    void growDocument(std::shared_ptr<QTextDocument> doc, int unchanged = 0, Refit refit = Refit::Now);
    // Shows the rendering itself from now on.
    void settle();
    bool isStreaming() const { return m_stream != nullptr; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void linkActivated(const QString& target);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void fitDocumentWidth();
    // The end of a document: where its last line starts and how high it and its block stand
    // in the view.
    struct TextEnd {
        int lineStart = -1;
        qreal lineTop = 0;
        qreal blockTop = 0;
    };
    static TextEnd textEnd(const QTextDocument& doc);
    // What to paint again after the shown copy grew from `at` on, its end having been `before`.
    QRect changedArea(const TextEnd& before, int at) const;
    void showText(std::shared_ptr<QTextDocument> doc, Refit refit);
    void present(std::shared_ptr<QTextDocument> doc, Refit refit = Refit::Now);

    // What is shown: the rendering, or while streaming the copy that follows it.
    std::shared_ptr<QTextDocument> m_doc;
    std::shared_ptr<QTextDocument> m_source;
    std::unique_ptr<MarkdownStreamDocument> m_stream;
    // The text grew since it was last replaced: the next growth is shown through a copy.
    bool m_grown = false;
    QPoint m_pressPos;
    // Heights measured since the last edit, by width (the last few widths asked for).
    mutable QList<std::pair<int, int>> m_measured;
};

} // namespace ks::inline widgets
