#pragma once

#include "ui/strip_entry.h"

#include <QColor>
#include <QPointer>

class QVariantAnimation;

namespace ks::inline ui {
class IconButton;
}

namespace ks::inline workspace {

// One entry of the workspace's tab strip: a glyph and a label in one row. The selected entry
// is drawn in the primary colour, semi-bold, underlined; the others muted; the change fades
// over 130 ms. A badge is a small red dot after the label. A closable entry (an open file,
// floating mode's history) carries a close button and cuts its label to 160 pixels.
class WorkspaceTabEntry : public StripEntry {
    Q_OBJECT
public:
    WorkspaceTabEntry(int id, char16_t icon, const QString& label, bool dark, QWidget* parent = nullptr);

    int id() const { return m_id; }
    QString label() const { return m_label; }
    void setLabel(const QString& label);
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    bool hasBadge() const { return m_badge; }
    void setBadge(bool badge);
    // Adds the close button with its tooltip.
    void setClosable(const QString& closeTooltip);
    IconButton* closeButton() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void closeRequested();

protected:
    void paintEntry(QPaintEvent* event) override;
    void cutChanged() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QFont labelFont() const;
    QString shownLabel() const;
    void placeClose();

    int m_id;
    char16_t m_icon;
    QString m_label;
    bool m_dark;
    bool m_selected = false;
    bool m_badge = false;
    qreal m_look = 0; // 0 muted … 1 selected
    QColor m_primary;
    QColor m_muted;
    QColor m_badgeColor;
    QVariantAnimation* m_fade;
    QPointer<IconButton> m_close;
};

} // namespace ks::inline workspace
