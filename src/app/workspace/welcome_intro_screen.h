#pragma once

#include <QWidget>

class QPushButton;

namespace ks::inline workspace {

// The first-run welcome of the workspace: what the workspace is for, and "Get Started".
class WelcomeIntroScreen : public QWidget {
    Q_OBJECT
public:
    WelcomeIntroScreen(bool dark, QWidget* parent = nullptr);
    QPushButton* getStarted() const { return m_start; }

Q_SIGNALS:
    void getStartedClicked();

private:
    QPushButton* m_start;
};

} // namespace ks::inline workspace
