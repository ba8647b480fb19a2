/*
 * Shows the pending references and drafts as chips and reports clicks on their close buttons.
 * `setItems` compares the new lists with the stored ones and, when they differ, throws all chips
 * away and builds them anew. Both kinds of chip choose their leading picture and label themselves
 * and share one builder for the frame, the name and the close button. Each close button carries
 * the index its item had when the chip was built, and the rebuild on every change keeps these
 * indexes right.
 */
#include "chat/attachment_chips_row.h"

#include "shared/icon_glyphs.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "ui/elided_label.h"
#include "ui/flow_layout.h"
#include "ui/glyph_label.h"
#include "ui/icon_button.h"
#include "ui/text_label.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <algorithm>

namespace ks::inline chat {

namespace {

// A chip's name: as wide as it is up to a limit, and cut with an ellipsis where the row is
// narrower than that, rather than cut off by the chip's edge.
class ChipName : public ElidedLabel {
public:
    ChipName(const QString& text, QWidget* parent) : ElidedLabel(text, parent) {
        // Preferred lets the row make the name narrower than its hint, which a fixed width would
        // not.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    QSize sizeHint() const override {
        constexpr int kMaxWidth = 240;
        // Measured on the full text, so a name that is cut now can still ask for its whole width.
        // A text 100 pixels wide asks for 102, one of 500 for 240.
        return {std::min(kMaxWidth, fontMetrics().horizontalAdvance(fullText()) + 2),
                ElidedLabel::sizeHint().height()};
    }
};
namespace icons {
constexpr char16_t image = IconGlyph::image;
constexpr char16_t video = IconGlyph::videocam;
constexpr char16_t audio = IconGlyph::audiotrack;
constexpr char16_t pdf = IconGlyph::pictureAsPdf;
constexpr char16_t document = IconGlyph::description;
constexpr char16_t warning = IconGlyph::warning;
} // namespace icons

constexpr int kThumb = 18;

bool dark() {
    return AppliedTheme::instance().isDark();
}

// Cover fit with rounded corners; null when the content is no image we can read.
QPixmap thumbnail(const AttachmentDraft& draft) {
    const QImage image = QImage::fromData(QByteArray::fromBase64(draft.content.toLatin1()));
    if (image.isNull())
        return {};
    // The shorter side becomes 18 and the longer one sticks out: an image of 400 by 200 becomes 36
    // by 18.
    const QImage cover =
        image.scaled(kThumb, kThumb, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    QPixmap out(kThumb, kThumb);
    // A new pixmap has undefined content, and the clip leaves the corners unpainted, so they must
    // be cleared first.
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, kThumb, kThumb), 3, 3);
    p.setClipPath(clip);
    // Centres the cover. At 36 by 18 the x offset is (18 - 36) / 2 = -9, which cuts 9 pixels off
    // each side.
    p.drawImage(QPoint((kThumb - cover.width()) / 2, (kThumb - cover.height()) / 2), cover);
    return out;
}

// Chooses by the prefix of the content type; an empty or unknown type gets the document icon. The
// image icon is for images whose content is empty or not base64, as the others go through the
// thumbnail.
char16_t iconForType(const QString& type) {
    if (type.startsWith(QLatin1String("image/")))
        return icons::image;
    if (type.startsWith(QLatin1String("video/")))
        return icons::video;
    if (type.startsWith(QLatin1String("audio/")))
        return icons::audio;
    if (type == QLatin1String("application/pdf"))
        return icons::pdf;
    return icons::document;
}
} // namespace

// Either action may be empty, in which case a click does nothing. A click only reports an index:
// the chip stays until the owner calls `setItems` with the shorter list.
AttachmentChipsRow::AttachmentChipsRow(RemoveAction removeContextRef, RemoveAction removeAttachment,
                                       QWidget* parent)
    : QWidget(parent), m_removeContextRef(std::move(removeContextRef)),
      m_removeAttachment(std::move(removeAttachment)) {
    setObjectName(QStringLiteral("attachmentChipsRow"));
    new FlowLayout(this, 6, 4);
}

void AttachmentChipsRow::setItems(const QList<ProjectContextRef>& refs,
                                  const QList<AttachmentDraft>& drafts) {
    // Equal lists keep their chips. A row without chips always passes on to the rebuild, which
    // then has nothing to remove.
    if (refs == m_refs && drafts == m_drafts && !m_chips.isEmpty())
        return;
    m_refs = refs;
    m_drafts = drafts;
    // Later: the click that removed a draft may still be running inside its chip.
    for (QWidget* w : std::as_const(m_chips)) {
        layout()->removeWidget(w);
        // Hidden at once, because the old chip remains a child of the row until the event loop
        // deletes it.
        w->hide();
        w->deleteLater();
    }
    m_chips.clear();
    for (int i = 0; i < refs.size(); ++i)
        m_chips.append(contextRefChip(refs[i], i));
    // Drafts are numbered from 0 in their own list, not by their place in the row: after two
    // references the first draft is the third chip but reports 0.
    for (int i = 0; i < drafts.size(); ++i)
        m_chips.append(attachmentChip(drafts[i], i));
    // Shown here, not by the layout: a layout shows a child added to a visible parent only on a
    // later pass of the event loop, and until then the new chips cannot be clicked.
    for (QWidget* w : std::as_const(m_chips)) {
        layout()->addWidget(w);
        w->show();
    }
    // The number of chips may have changed the size the row needs, so the parent's layout is told
    // to ask again.
    updateGeometry();
}

QStringList AttachmentChipsRow::chipLabels() const {
    QStringList out;
    // Read from the property set in `chip`, which holds the whole label even where the name is
    // drawn with an ellipsis.
    for (QWidget* w : m_chips)
        out.append(w->property("chipLabel").toString());
    return out;
}

QWidget* AttachmentChipsRow::contextRefChip(const ProjectContextRef& ref, int index) {
    QLabel* icon = glyphLabel(ref.icon(), AppTheme::primary(dark()), 16, nullptr);
    // A reference of type "File" with the title "Plan" reads "file: Plan".
    return chip(icon, ref.type.toLower() + QStringLiteral(": ") + ref.title, false, QStringLiteral("Remove"),
                [this, index] {
                    if (m_removeContextRef)
                        m_removeContextRef(index);
                });
}

QWidget* AttachmentChipsRow::attachmentChip(const AttachmentDraft& draft, int index) {
    const bool isDark = dark();
    QLabel* leading = nullptr;
    QString label = draft.fileName;
    // Tested before the image case, so a rejected image shows the warning and its reason instead
    // of a thumbnail.
    if (draft.rejected) {
        leading = glyphLabel(icons::warning, AppTheme::errorColor(isDark), 16, nullptr);
        label += QStringLiteral(" — ") + draft.rejectionText.value_or(QStringLiteral("error"));
    } else if (draft.encoding == QLatin1String("base64") &&
               draft.contentType.startsWith(QLatin1String("image/")) && !draft.content.isEmpty()) {
        const QPixmap thumb = thumbnail(draft);
        // Content that cannot be decoded still gets a chip, with the plain image icon.
        if (thumb.isNull()) {
            leading = glyphLabel(icons::image, AppTheme::primary(isDark), 16, nullptr);
        } else {
            leading = new TextLabel;
            leading->setObjectName(QStringLiteral("chipThumbnail"));
            leading->setPixmap(thumb);
            leading->setFixedSize(kThumb, kThumb);
        }
    } else {
        leading = glyphLabel(iconForType(draft.contentType), AppTheme::primary(isDark), 16, nullptr);
    }
    return chip(leading, label, draft.rejected, QStringLiteral("Remove"), [this, index] {
        if (m_removeAttachment)
            m_removeAttachment(index);
    });
}

QWidget* AttachmentChipsRow::chip(QWidget* leading, const QString& label, bool error, const QString& closeTip,
                                  std::function<void()> onClose) {
    const bool isDark = dark();
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("chip"));
    frame->setProperty("chipLabel", label);
    frame->setProperty("rejected", error);
    frame->setToolTip(label);
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(6, 2, 2, 2);
    row->setSpacing(4);
    // The leading widget was created without a parent; from here on the frame owns it and deletes
    // it.
    leading->setParent(frame);
    row->addWidget(leading);
    row->addWidget(new ChipName(label, frame));
    auto* close = new IconButton(glyph::close, closeTip, frame);
    close->setObjectName(QStringLiteral("chipClose"));
    close->setColors(error ? AppTheme::errorColor(isDark) : AppTheme::iconMuted(isDark), QColor(), 14);
    // The connection holds the callback, so it lives as long as the close button.
    connect(close, &QToolButton::clicked, this, [onClose = std::move(onClose)] { onClose(); });
    row->addWidget(close);
    const QColor fg = error ? AppTheme::errorText(isDark) : AppTheme::onBg(isDark);
    const QColor border = error ? AppTheme::errorColor(isDark) : AppTheme::mutedMark(isDark);
    QColor fill = error ? AppTheme::errorColor(isDark) : AppTheme::primary(isDark);
    fill.setAlphaF(0.08);
    // HexArgb keeps the alpha, without which the 8% fill would be solid. The name in the selector
    // matters too: a QLabel is itself a QFrame, so a bare QFrame rule would draw the border around
    // the labels inside as well.
    frame->setStyleSheet(
        QStringLiteral("QFrame#chip { background: %1; border: 1px solid %2; border-radius: 8px; }"
                       "QFrame#chip QLabel { color: %3; }")
            .arg(fill.name(QColor::HexArgb), border.name(QColor::HexArgb), fg.name(QColor::HexArgb)));
    return frame;
}

} // namespace ks::inline chat

#include "moc_attachment_chips_row.cpp"
