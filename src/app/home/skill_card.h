#pragma once

#include "models/skill_record.h"

#include <QColor>
#include <QWidget>
#include <functional>

namespace ks::inline ui {
class IconButton;
}
class QLabel;

namespace ks::inline home {

// The small category badge of a skill: secondary text on a faint secondary tint, over `ground`.
QLabel* skillCategoryBadge(const QString& category, const QColor& ground, QWidget* parent);

// One skill on the board: a sparkle tile and the category badge, the name, the description
// when there is one and an "in-memory" mark for a skill the backend does not persist. The
// close mark deletes at once; a click anywhere else opens the skill.
class SkillCard : public QWidget {
    Q_OBJECT
public:
    SkillCard(SkillRecord skill, std::function<void()> onOpen, std::function<void()> onDelete,
              QWidget* parent = nullptr);

    const SkillRecord& skill() const { return m_skill; }
    IconButton* deleteButton() const { return m_delete; }
    QLabel* descriptionLabel() const { return m_description; }
    QWidget* inMemoryMark() const { return m_inMemory; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    SkillRecord m_skill;
    std::function<void()> m_onOpen;
    std::function<void()> m_onDelete;
    IconButton* m_delete;
    QLabel* m_description = nullptr;
    QWidget* m_inMemory = nullptr;
};

} // namespace ks::inline home
