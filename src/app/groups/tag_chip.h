#pragma once

#include <QFrame>
#include <QPointer>
#include <functional>

namespace ks::inline ui {
class IconButton;
}
class QLabel;

namespace ks::inline project {

class TagsCubit;

// A tag in its own colour, with a small cross that runs the delete action. A click anywhere
// else opens the tag explorer on the given holder (or the nearest one above the chip).
class TagChip : public QFrame {
    Q_OBJECT
public:
    TagChip(QString tag, std::function<void()> onDelete, TagsCubit* tags = nullptr,
            QWidget* parent = nullptr);

    QString tag() const { return m_tag; }
    IconButton* deleteButton() const { return m_delete; }
    QLabel* label() const { return m_label; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString m_tag;
    std::function<void()> m_onDelete;
    QPointer<TagsCubit> m_tags;
    QLabel* m_label;
    IconButton* m_delete;
};

} // namespace ks::inline project
