/*
 * Builds the two bodies a card can show in place of content: an invitation to ask the agent and a
 * notice of a failed read with Retry. Both functions return the outer box without a parent, so the
 * caller has to place it in a layout or give it one. The widgets inside belong to that box and go
 * with it, as do their click connections.
 */
#include "vision/vision_card_parts.h"

#include "shared/icon_glyphs.h"
#include "ui/glyph_label.h"
#include "vision/vision_agent.h"
#include "vision/vision_look.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace ks::inline vision {

QWidget* agentEmptyState(char16_t glyph, const QString& title, const QString& message, const QString& button,
                         const VisionLook& look) {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("agentEmptyState"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(4, 6, 4, 4);
    column->setSpacing(4);
    column->addWidget(glyphLabel(glyph, look.iconMuted, 26, box), 0, Qt::AlignHCenter);
    QLabel* heading = look.label(title, look.onBg, 10.5, true, box);
    column->addWidget(heading, 0, Qt::AlignHCenter);
    QLabel* text = look.label(message, look.muted, 9.5, false, box);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignHCenter);
    column->addWidget(text);
    QPushButton* ask = look.textButton(IconGlyph::autoAwesome, button, look.primary, box);
    ask->setObjectName(QStringLiteral("askAgent"));
    // The click needs nothing from the card, so the caller passes no callback here, unlike in
    // `partErrorState`.
    QObject::connect(ask, &QPushButton::clicked, box, [] { openVisionAgent(); });
    column->addWidget(ask, 0, Qt::AlignHCenter);
    return box;
}

QWidget* partErrorState(const QString& what, const QString& error, const VisionLook& look,
                        std::function<void()> onRetry) {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("partError"));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(2, 4, 2, 2);
    row->setSpacing(8);
    row->addWidget(glyphLabel(IconGlyph::warning, look.warning, 20, box), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(look.label(QStringLiteral("Couldn't load ") + what, look.onBg, 10, true, box));
    QLabel* reason = look.label(error, look.muted, 9, false, box);
    reason->setObjectName(QStringLiteral("partErrorText"));
    reason->setWordWrap(true);
    texts->addWidget(reason);
    // The texts take the spare width, which keeps Retry at the far edge.
    row->addLayout(texts, 1);
    QPushButton* retry = look.tonalButton(IconGlyph::refresh, QStringLiteral("Retry"), look.primary, box);
    retry->setObjectName(QStringLiteral("partRetry"));
    // The callback is copied into the connection, since the parameter ends with this call. Calling
    // an empty `std::function` would throw, so without a callback a click does nothing.
    QObject::connect(retry, &QPushButton::clicked, box, [onRetry] {
        if (onRetry)
            onRetry();
    });
    row->addWidget(retry, 0, Qt::AlignVCenter);
    return box;
}

} // namespace ks::inline vision
