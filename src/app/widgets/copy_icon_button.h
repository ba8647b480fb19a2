#pragma once

#include <QString>
#include <QWidget>

namespace ks::inline ui {
class IconButton;
}

namespace ks::inline widgets {

// The copy icon of a code block: turns into a check mark for 2 seconds after a copy.
class CopyIconButton : public QWidget {
    Q_OBJECT
public:
    CopyIconButton(QString text, bool dark, QWidget* parent = nullptr);
    bool copied() const { return m_copied; }
    void setText(const QString& text);
    // Copies another text from now on, showing the copy icon again.
    void reset(const QString& text);
    void copy();

private:
    void showState();
    QString m_text;
    bool m_dark;
    bool m_copied = false;
    IconButton* m_button;
};

} // namespace ks::inline widgets
