#pragma once

#include <QFrame>
#include <QStringList>
#include <functional>

namespace ks::inline shared {
class FlowLayout;
}
class QLabel;

namespace ks::inline chat {

// One user message: the text in a bubble, its attachment labels, and copy and delete
// controls under it.
class UserMessageBubble : public QFrame {
    Q_OBJECT
public:
    UserMessageBubble(const QString& text, std::function<void()> onDelete,
                      const QStringList& attachmentLabels, QWidget* parent = nullptr);

    void setMaxBubbleWidth(int px);
    QString text() const { return m_text; }

private:
    QString m_text;
    QFrame* m_bubble;
    QLabel* m_label;
    FlowLayout* m_tags = nullptr;
};

} // namespace ks::inline chat
