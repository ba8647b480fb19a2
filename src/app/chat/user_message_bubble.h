#pragma once

#include <QFrame>
#include <QList>
#include <QStringList>
#include <functional>

namespace ks::inline ui {
class FlowLayout;
}
class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace ks::inline chat {

// One user message: the text in a bubble, its attachment labels, and copy and delete
// controls under it.
class UserMessageBubble : public QFrame {
    Q_OBJECT
public:
    UserMessageBubble(const QString& text, std::function<void()> onDelete,
                      const QStringList& attachmentLabels, QWidget* parent = nullptr);

    // Shows another message in this bubble: a transcript row is reused instead of built anew.
    // Nothing of the earlier message stays (its selection, its tags, its width).
    void setMessage(const QString& text, const QStringList& attachmentLabels);
    void setMaxBubbleWidth(int px);
    QString text() const { return m_text; }

private:
    void setTags(const QStringList& labels);

    QString m_text;
    QFrame* m_bubble;
    QVBoxLayout* m_inner;
    QHBoxLayout* m_bubbleRow;
    QLabel* m_label;
    FlowLayout* m_tags = nullptr;
    QList<QLabel*> m_tagLabels;
    // The width of the longest line of the text, measured once per text.
    int m_textWidth = -1;
    int m_maxWidth = -1;
};

} // namespace ks::inline chat
