#pragma once

#include "project/agent_group.h"

#include <QWidget>
#include <functional>

class QPlainTextEdit;

namespace ks::inline project {

// The topic entry for a board meeting of a chosen group, in place of the chat; its back arrow
// runs the cancel action.
class GroupPendingView : public QWidget {
    Q_OBJECT
public:
    GroupPendingView(const AgentGroup& group, std::function<void()> onCancel, bool isDark,
                     QWidget* parent = nullptr);

    QPlainTextEdit* topicField() const { return m_topic; }

private:
    std::function<void()> m_onCancel;
    QPlainTextEdit* m_topic = nullptr;
};

} // namespace ks::inline project
