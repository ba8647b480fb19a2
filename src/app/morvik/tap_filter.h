#pragma once

#include <QObject>
#include <functional>

class QWidget;

namespace ks::inline morvik {

// Makes a plain widget act like a button: a left click, Enter or Space runs `onTap`. The
// widget takes keyboard focus so that Tab reaches it.
class TapFilter : public QObject {
public:
    static void install(QWidget* widget, std::function<void()> onTap);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TapFilter(QWidget* widget, std::function<void()> onTap);
    std::function<void()> m_onTap;
};

} // namespace ks::inline morvik
