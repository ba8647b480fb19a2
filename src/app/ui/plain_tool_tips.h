#pragma once

#include <QObject>

namespace ks::inline ui {

// Shows every widget's tooltip as plain text. Tooltips carry titles, paths, descriptions and
// statuses from the backend and the user, and Qt shows one that starts with a tag as markup (an
// "<img src=…>" in it would be read from that path when the tooltip opens). Installed on the
// application once, at start-up: `toolTip()` keeps the text itself, for tests and accessibility.
class PlainToolTips : public QObject {
    Q_OBJECT
public:
    static void install();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};

} // namespace ks::inline ui
