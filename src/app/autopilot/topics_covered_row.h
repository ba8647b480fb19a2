#pragma once

#include <QStringList>
#include <QWidget>

namespace ks::inline autopilot {

// "Topics covered": the five canonical topics as chips, the covered ones marked, then one
// chip for each other topic the run covered. Nothing at all for an empty list.
class TopicsCoveredRow : public QWidget {
    Q_OBJECT
public:
    TopicsCoveredRow(const QStringList& covered, bool dark, QWidget* parent = nullptr);
    // The chips' texts in order, covered ones marked with a leading "*".
    QStringList chipTexts() const { return m_chips; }

private:
    QStringList m_chips;
};

} // namespace ks::inline autopilot
