#pragma once

#include "ui/strip_entry.h"

#include <QColor>

namespace ks::inline ui {

// A tab of a ScrollingStrip that is only its label, as a tab bar draws one: muted, or while
// checked in the primary colour, semi-bold, over a 2-pixel line in the primary colour. It is
// as wide as its label in the semi-bold face, so that choosing a tab moves no other, and the
// label is never elided. Its owner checks it: a click leaves that to the owner. Left and Right
// ask for the tab beside it (stepRequested), as a tab bar's arrows do.
class StripTab : public StripEntry {
    Q_OBJECT
public:
    StripTab(const QString& label, bool dark, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    // -1 for the tab before this one, 1 for the one after.
    void stepRequested(int direction);

protected:
    void paintEntry(QPaintEvent* event) override;
    void stepBy(int direction) override;
    void nextCheckState() override {}

private:
    QFont labelFont() const;

    bool m_dark;
    QColor m_primary;
    QColor m_primaryText;
    QColor m_muted;
};

} // namespace ks::inline ui
