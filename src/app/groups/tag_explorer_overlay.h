#pragma once

#include "models/tag_records.h"
#include "shared/icon_glyphs.h"

#include <QPointer>
#include <QWidget>
#include <optional>

namespace ks::inline ui {
class OverlaySheet;
}
class QStackedWidget;
class QVBoxLayout;

namespace ks::inline project {

class TagsCubit;

// The tag glyph of the tag views (the icon font's "label" outline).
inline constexpr char16_t kLabelOutline = IconGlyph::labelOutline;

// A bottom sheet that lists, grouped by entity type, everything that carries one tag. It
// looks the tag up once, through the caller's holder, which it neither creates nor closes.
class TagExplorerOverlay : public QWidget {
    Q_OBJECT
public:
    // Opens the sheet over the window of `from` at 55 % of its height (30 % to 90 % when
    // dragged). The sheet emits `OverlaySheet::dismissed` when it closes.
    static TagExplorerOverlay* open(QWidget* from, const QString& tag, TagsCubit* tags);

    TagExplorerOverlay(QString tag, TagsCubit* tags, QWidget* parent = nullptr);

    bool isLoading() const { return m_loading; }
    const std::optional<TagEntriesByType>& result() const { return m_result; }
    OverlaySheet* sheet() const;
    void closeSheet();

    // The label and icon of a section for an entity type (exact, case-sensitive match).
    static QString sectionLabel(const QString& entityType);
    static char16_t sectionIcon(const QString& entityType);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void lookUp();
    void fill();

    QString m_tag;
    QPointer<TagsCubit> m_tags;
    bool m_loading = true;
    std::optional<TagEntriesByType> m_result;
    QWidget* m_handle;
    QStackedWidget* m_body;
    QWidget* m_spinnerPage;
    QWidget* m_emptyPage;
    QWidget* m_listHolder;
    QVBoxLayout* m_list;
    int m_dragStartY = -1;
    qreal m_dragStartFraction = 0;
};

} // namespace ks::inline project
