#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace ks::inline workspace {

// The bar under the strip for the list tabs: the tab's glyph and bold title at the left and,
// for tabs that create things, an add button at the right ("+ Plan").
class TabSubHeader : public QWidget {
    Q_OBJECT
public:
    TabSubHeader(bool dark, QWidget* parent = nullptr);

    // An empty add label hides the button.
    void setTab(char16_t icon, const QString& title, const QString& addLabel);
    QString title() const;
    QPushButton* addButton() const { return m_add; }

Q_SIGNALS:
    void addClicked();

private:
    bool m_dark;
    QLabel* m_icon;
    QLabel* m_title;
    QPushButton* m_add;
};

} // namespace ks::inline workspace
