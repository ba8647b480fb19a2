/*
 * Carries out the drag of a project item: run() packs the reference as MIME data, paints a pill at
 * the source widget's pixel ratio and then blocks until the drag ends. The data has two forms,
 * JSON under the reference's own type and the title as plain text for other targets.
 */
#include "workspace/context_drag.h"

#include "theme/app_theme.h"
#include "theme/fixed_colours.h"
#include "theme/material_icons.h"

#include <QDrag>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

namespace ks::inline workspace {

QString ContextDrag::cut(const QString& text, int count) {
    // i counts UTF-16 units and chars whole characters: for a letter, a surrogate pair and a
    // letter cut at 2, i stops at 3. A lone surrogate counts as one character.
    qsizetype i = 0;
    int chars = 0;
    while (i < text.size() && chars < count) {
        i += (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ? 2 : 1;
        ++chars;
    }
    if (i >= text.size())
        return text;
    return text.left(i) + QStringLiteral("…");
}

QMimeData* ContextDrag::mimeFor(const ProjectContextRef& ref) {
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(ProjectContextRef::kMimeType),
                  QByteArray::fromStdString(ref.toJson().dump()));
    data->setText(ref.title);
    return data;
}

QPixmap ContextDrag::chip(char16_t glyph, const QString& text, bool dark, qreal devicePixelRatio) {
    QFont textFont;
    textFont.setPixelSize(12);
    const QFont iconFont = MaterialIcons::font(14);
    const QFontMetrics fm(textFont);
    const int w = 12 + 14 + 6 + fm.horizontalAdvance(text) + 14;
    const int h = std::max(14, fm.height()) + 12;
    // The extra 8 and 10 leave room for the inset of 4 and a shadow reaching 3 lower: with h = 28
    // it ends at 35 of 38.
    QPixmap pixmap(QSize(w + 8, h + 10) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // A soft shadow under the pill, as if lifted off the row.
    for (int i = 3; i >= 1; --i) {
        p.setBrush(shade(18 * i));
        p.drawRoundedRect(QRectF(4, 4 + i, w, h), h / 2.0, h / 2.0);
    }
    p.setBrush(KsPalette::color(AppTheme::palette(dark).surface));
    p.drawRoundedRect(QRectF(4, 4, w, h), h / 2.0, h / 2.0);
    p.setPen(AppTheme::primary(dark));
    p.setFont(iconFont);
    p.drawText(QRectF(4 + 12, 4, 14, h), Qt::AlignCenter, MaterialIcons::glyph(glyph));
    p.setPen(AppTheme::onBg(dark));
    p.setFont(textFont);
    p.drawText(QRectF(4 + 12 + 14 + 6, 4, w, h), Qt::AlignVCenter | Qt::AlignLeft, text);
    return pixmap;
}

void ContextDrag::run(QWidget* source, const ProjectContextRef& ref, char16_t glyph, const QString& chipText,
                      bool dark) {
    // Qt disposes of the drag and its MIME data, so neither is deleted here.
    auto* drag = new QDrag(source);
    drag->setMimeData(mimeFor(ref));
    const QPixmap pill = chip(glyph, chipText, dark, source->devicePixelRatioF());
    drag->setPixmap(pill);
    // height() is in device pixels while the hot spot is in logical ones: at ratio 2, a height of
    // 76 gives 19.
    drag->setHotSpot(QPoint(18, int(pill.height() / pill.devicePixelRatio() / 2)));
    drag->exec(Qt::CopyAction);
}

} // namespace ks::inline workspace
