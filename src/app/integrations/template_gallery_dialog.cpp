/*
 * Offers the agent service templates as a list of clickable cards and hands the picked one back to
 * a coroutine. ask() opens the dialog and suspends until it finishes. A click on a card stores
 * that template and accepts the dialog, while Cancel rejects it; ask() then resumes, reads the
 * stored choice only after an accept, and disposes of the dialog. The cards take their height from
 * their wrapped text, and the dialog takes its own from the cards.
 */
#include "integrations/template_gallery_dialog.h"

#include "integrations/sheet_frame.h"
#include "shared/icon_glyphs.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "ui/dialog_sheet.h"
#include "ui/glyph_label.h"

#include <QCoro/QCoroSignal>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace ks::inline integrations {

namespace {

constexpr char16_t kChevron = IconGlyph::chevronRight;

// Mouse events pass through the label to the widget beneath, so pressing or hovering over a card's
// text acts on the card itself.
QLabel* cardText(const QString& value, const QColor& colour, int px, int weight, QWidget* parent) {
    QLabel* label = plainLabel(value, colour, px, weight, parent);
    label->setWordWrap(true);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// A clickable card as tall as its wrapped lines need at the width it gets: a plain button
// would size itself from its (empty) text and leave its lines to a guessed height.
class TemplateCard final : public QPushButton {
public:
    using QPushButton::QPushButton;

    // The layout's total sizes include its margins. Until a layout is installed, the button's own
    // answers are used.
    QSize sizeHint() const override { return layout() ? layout()->totalSizeHint() : QPushButton::sizeHint(); }
    QSize minimumSizeHint() const override {
        return layout() ? layout()->totalMinimumSize() : QPushButton::minimumSizeHint();
    }
    // True once the layout holds word-wrapped labels, whose height depends on the width. The
    // parent layout then asks heightForWidth() instead of relying on sizeHint() alone.
    bool hasHeightForWidth() const override { return layout() && layout()->hasHeightForWidth(); }
    int heightForWidth(int width) const override {
        return layout() ? layout()->totalHeightForWidth(width) : QPushButton::heightForWidth(width);
    }
};

} // namespace

TemplateGalleryDialog::TemplateGalleryDialog(QWidget* parent) : QDialog(parent) {
    const bool dark = AppliedTheme::instance().isDark();
    setObjectName(QStringLiteral("templateGalleryDialog"));
    setWindowTitle(QStringLiteral("Start from a template"));
    setModal(true);
    // The fixed width settles where lines wrap: 460 less the two 20 px margins leaves 420 px for
    // each card, and the card heights follow from that.
    setFixedWidth(460);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 14);
    column->setSpacing(12);
    column->addWidget(cardText(QStringLiteral("Start from a template"), AppTheme::onBg(dark), 17, 700, this));
    // The dialog is as tall as its content: nothing stretches to fill a guessed height.
    column->setSizeConstraint(QLayout::SetMinimumSize);
    for (const AgentServiceTemplateInfo& info : agentServiceTemplates()) {
        auto* card = new TemplateCard(this);
        card->setObjectName(QStringLiteral("templateCard"));
        card->setProperty("templateId", info.id);
        card->setCursor(Qt::PointingHandCursor);
        card->setStyleSheet(QStringLiteral("QPushButton#templateCard{border:1px solid %1;border-radius:10px;"
                                           "background:%2;text-align:left;}QPushButton#templateCard:hover{"
                                           "border-color:%3;}")
                                .arg(AppTheme::css(AppTheme::onBg(dark), 0.12),
                                     AppTheme::css(AppTheme::cardBg(dark)),
                                     AppTheme::css(AppTheme::primary(dark))));
        // Passing the card installs this as its layout, which is what the size overrides of
        // TemplateCard read.
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(14, 12, 10, 12);
        row->setSpacing(12);
        auto* icon = glyphLabel(info.icon, AppTheme::primary(dark), 26, card);
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(icon, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        texts->addWidget(cardText(info.title, AppTheme::onBg(dark), 14, 700, card));
        texts->addWidget(cardText(info.subtitle, AppTheme::primaryText(dark), 12, 500, card));
        texts->addWidget(cardText(info.description, AppTheme::muted(dark), 12, 400, card));
        row->addLayout(texts, 1);
        auto* chevron = glyphLabel(kChevron, AppTheme::iconMuted(dark), 20, card);
        chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(chevron, 0, Qt::AlignVCenter);
        // A push button is vertically fixed by default. Preferred with the height-for-width flag
        // lets the card's height follow its text.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        card->setSizePolicy(policy);
        // The lambda keeps its own copy of the template, so a click long after this loop doesn't
        // depend on how long the list lives.
        connect(card, &QPushButton::clicked, this, [this, info] { choose(info); });
        column->addWidget(card);
    }
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("templateGalleryCancel"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    column->addLayout(buttons);
}

// The choice must be stored before accept(), because accept() emits finished, the signal ask()
// waits for before it reads the choice.
void TemplateGalleryDialog::choose(const AgentServiceTemplateInfo& info) {
    m_chosen = info;
    accept();
}

QCoro::Task<std::optional<AgentServiceTemplateInfo>> TemplateGalleryDialog::ask(QWidget* parent) {
    // A guarded pointer, because the dialog is a child of the parent's window and can be deleted
    // with it while the coroutine is suspended. Without a parent the dialog is a top-level one.
    QPointer<TemplateGalleryDialog> dialog = new TemplateGalleryDialog(parent ? parent->window() : nullptr);
    openAsSheet(dialog, parent);
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    std::optional<AgentServiceTemplateInfo> chosen;
    // The result stays empty when the dialog was rejected or no longer exists, so callers see both
    // as no choice.
    if (dialog) {
        if (result == QDialog::Accepted)
            chosen = dialog->chosen();
        // Deletion is deferred because the coroutine may resume while the dialog is still emitting
        // finished. The choice has been copied out by now.
        dialog->deleteLater();
    }
    co_return chosen;
}

} // namespace ks::inline integrations

#include "moc_template_gallery_dialog.cpp"
