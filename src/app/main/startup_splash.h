#pragma once

#include <QWidget>

namespace ks::inline ui {
class ProgressRing;
}

namespace ks::inline main {

// What the window shows from its first frame until the root view is ready: the theme's
// background and a spinning ring, while the start-up steps before the root view run.
class StartupSplash : public QWidget {
    Q_OBJECT
public:
    explicit StartupSplash(bool isDark, QWidget* parent = nullptr);

    ProgressRing* ring() const { return m_ring; }

private:
    ProgressRing* m_ring;
};

} // namespace ks::inline main
