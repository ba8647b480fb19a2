#pragma once

#include <QWidget>

class QPushButton;

namespace ks::inline project {

// A synthesizer's closing message as section cards (plans, tasks, decisions, notes, summary)
// with a button that copies the message as it was written. `ground` is the colour it is drawn
// on, which its coloured texts stay readable against.
class SynthesizerOutputWidget : public QWidget {
    Q_OBJECT
public:
    SynthesizerOutputWidget(const QString& content, bool isDark, const QColor& ground,
                            QWidget* parent = nullptr);

    static bool matches(const QString& content);
    QPushButton* copyButton() const { return m_copy; }

private:
    QString m_content;
    QPushButton* m_copy = nullptr;
};

} // namespace ks::inline project
