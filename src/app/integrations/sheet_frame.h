#pragma once

#include "shared/icon_glyphs.h"

#include <QPointer>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

class QColor;
class QLabel;

namespace ks::inline ui {
class OverlaySheet;
}

namespace ks::inline integrations {

// How long the integrations views' snack messages stay.
inline constexpr int kSnackMs = 4000;
// Icon font glyphs of the integrations views.
inline constexpr char16_t kHub = IconGlyph::hub;
inline constexpr char16_t kError = IconGlyph::error;

// A plain-text label of the integrations views at a pixel size and weight.
QLabel* plainLabel(const QString& value, const QColor& colour, int px, int weight, QWidget* parent);

// The body of a bottom sheet of the integrations views: the panel colour with rounded top
// corners and a drag handle that resizes the sheet it sits in. Content goes into `column()`.
class SheetFrame : public QWidget {
    Q_OBJECT
public:
    explicit SheetFrame(QWidget* parent = nullptr);

    QVBoxLayout* column() const { return m_column; }
    // Adds the sheet's head: `icon`, a column for the titles (returned) and a close button.
    QVBoxLayout* addHeader(QWidget* icon, const QString& closeName);
    // Adds the part of the sheet that scrolls; its fields go into the returned column, whose
    // widget is their parent.
    QVBoxLayout* addScrollingBody();
    // Shows the frame as a bottom sheet over `anchor`'s window, at `initial` of its height,
    // resizable between the two bounds.
    OverlaySheet* present(QWidget* anchor, qreal initial, qreal minFraction, qreal maxFraction);
    OverlaySheet* sheet() const;
    // Closes the sheet it is shown in (or the frame itself when shown alone).
    void closeSheet();
    bool isOpen() const { return !m_closing; }

Q_SIGNALS:
    void sheetClosed();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_handle;
    QVBoxLayout* m_column;
    QPointer<OverlaySheet> m_sheet;
    int m_dragStartY = -1;
    qreal m_dragStartFraction = 0;
    bool m_closing = false;
};

} // namespace ks::inline integrations
