/*
 * Shows the user's AI provider profiles and leads through adding, editing, activating and removing
 * them. The page is in one of three panes (list, picker or edit sheet), and every pane change sets
 * the pane state and then rebuilds header and body from scratch. Profile data lives in the cubit:
 * the page asks it to load, activate or remove, and redraws the list when it signals a change.
 * Changes that arrive in the other panes are not drawn, and going back to the list reads the
 * current state.
 */
#include "settings/llm_settings_page.h"

#include "settings/provider_config_sheet.h"
#include "settings_state/llm_profiles_cubit.h"
#include "shared/debug_log.h"
#include "shared/errors.h"
#include "shared/shown_error.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "theme/material_icons.h"
#include "ui/confirm_dialog.h"
#include "ui/settings_ui.h"
#include "ui/snack.h"

#include <QAbstractButton>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace ks::inline settings {

namespace {

enum class TagTone { Neutral, Warning };

QLabel* tag(const QString& text, TagTone tone, QWidget* parent) {
    const bool dark = settingsUi::dark();
    const QColor fill = tone == TagTone::Neutral ? AppTheme::primary(dark) : AppTheme::warnAccent();
    auto* label = settingsUi::text(text, AppTheme::onBg(dark), 11, 500, parent);
    label->setObjectName(tone == TagTone::Neutral ? QStringLiteral("tagNeutral")
                                                  : QStringLiteral("tagWarning"));
    label->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 9px; padding: 2px 8px;")
                             .arg(settingsUi::rgba(AppTheme::onBg(dark)),
                                  settingsUi::rgba(fill, tone == TagTone::Neutral ? 0.14 : 0.28)));
    return label;
}

// One profile; tapping it anywhere makes it the active one.
class ProfileCard : public QFrame {
public:
    // Builds the whole card for one fixed state; nothing updates it later, so a change of the
    // active profile needs a new card. The caller connects the button and the menu actions and
    // sets onTap.
    ProfileCard(const LlmProfileEntry& profile, bool active, const std::optional<QString>& activeModel,
                QWidget* parent)
        : QFrame(parent) {
        setObjectName(QStringLiteral("profileCard_") + profile.provider);
        setProperty("active", active);
        setCursor(Qt::PointingHandCursor);
        const bool dark = settingsUi::dark();
        const QColor primary = AppTheme::primary(dark);
        const KsColorScheme& scheme = AppliedTheme::instance().theme().scheme;
        // The selector uses the object name set above, which keeps the fill and border on the card
        // and off its child widgets. An active card gets a 1.5px border in the primary colour, the
        // others a 1px faint outline.
        setStyleSheet(QStringLiteral("#%1 { background: %2; border: %3px solid %4; border-radius: 10px; }")
                          .arg(objectName(), settingsUi::rgba(AppTheme::cardBg(dark)), active ? "1.5" : "1",
                               active ? settingsUi::rgba(primary) : settingsUi::rgba(scheme.outline, 0.35)));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 12, 10, 12);
        auto* column = new QVBoxLayout();
        column->setSpacing(4);
        auto* first = new QHBoxLayout();
        auto* name = settingsUi::text(
            profile.displayName, active ? AppTheme::primaryText(dark) : AppTheme::onBg(dark), 15, 600, this);
        name->setObjectName(QStringLiteral("profileName"));
        // An explicit minimum replaces the label's own size hint, so a long name can't force the
        // card to stay wide.
        name->setMinimumWidth(40);
        first->addWidget(name);
        if (active) {
            auto* badge = settingsUi::text(QStringLiteral("IN USE"), primary, 10, 700, this);
            badge->setObjectName(QStringLiteral("inUseBadge"));
            badge->setStyleSheet(
                QStringLiteral("color: %1; background: %2; border-radius: 6px; padding: 1px 6px;")
                    .arg(settingsUi::rgba(AppTheme::chipInk(primary, 0.14, AppTheme::hardestSurface(dark))),
                         settingsUi::rgba(primary, 0.14)));
            first->addWidget(badge);
        }
        first->addStretch(1);
        column->addLayout(first);
        auto* url = settingsUi::text(
            profile.inferenceUrl.isEmpty() ? QStringLiteral("(no URL)") : profile.inferenceUrl,
            profile.inferenceUrl.isEmpty() ? AppTheme::errorText(dark) : AppTheme::muted(dark), 12, 400,
            this);
        url->setObjectName(QStringLiteral("profileUrl"));
        column->addWidget(url);
        // Every card is given the active model, but it belongs to the active profile, so the other
        // cards ignore it.
        if (active && activeModel && !activeModel->isEmpty()) {
            auto* modelRow = new QHBoxLayout();
            modelRow->setSpacing(4);
            modelRow->addWidget(settingsUi::glyph(settingsUi::kBrain, primary, 14, this));
            auto* model = settingsUi::text(*activeModel, AppTheme::primaryText(dark), 12, 600, this);
            model->setObjectName(QStringLiteral("activeModel"));
            modelRow->addWidget(model);
            modelRow->addStretch(1);
            column->addLayout(modelRow);
        }
        auto* tags = new QHBoxLayout();
        tags->setSpacing(6);
        const int count = int(profile.modelsList.size());
        // One model reads "1 model" and three read "3 models"; an empty list gets no tag at all.
        if (count > 0)
            tags->addWidget(tag(QStringLiteral("%1 model%2").arg(count).arg(count >= 2 ? "s" : ""),
                                TagTone::Neutral, this));
        // An absent key and an empty one are treated alike, and both give the warning tag.
        if (profile.maskedApiKey && !profile.maskedApiKey->isEmpty())
            tags->addWidget(tag(QStringLiteral("Key ") + *profile.maskedApiKey, TagTone::Neutral, this));
        else
            tags->addWidget(tag(QStringLiteral("No key"), TagTone::Warning, this));
        if (profile.notListed)
            tags->addWidget(tag(QStringLiteral("No longer on your account"), TagTone::Warning, this));
        tags->addStretch(1);
        column->addLayout(tags);
        row->addLayout(column, 1);
        // The active card gets no button, so the pointer stays null there and the caller has to
        // test it.
        if (!active) {
            use = new QPushButton(QStringLiteral("Use this"), this);
            use->setObjectName(QStringLiteral("useThis"));
            settingsUi::makeOutlined(use, primary, AppTheme::primaryText(dark));
            row->addWidget(use, 0, Qt::AlignVCenter);
        }
        menuButton = new QToolButton(this);
        menuButton->setObjectName(QStringLiteral("profileMenu"));
        menuButton->setToolTip(QStringLiteral("More"));
        menuButton->setAutoRaise(true);
        menuButton->setFont(MaterialIcons::font(20));
        menuButton->setText(MaterialIcons::glyph(settingsUi::kMore));
        menuButton->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; }"
                                                 "QToolButton::menu-indicator { image: none; width: 0; }")
                                      .arg(settingsUi::rgba(AppTheme::iconMuted(dark))));
        // The button has no action of its own; a press opens the menu at once.
        menuButton->setPopupMode(QToolButton::InstantPopup);
        auto* menu = new QMenu(menuButton);
        editAction = menu->addAction(QStringLiteral("Edit"));
        removeAction = menu->addAction(QStringLiteral("Remove"));
        menuButton->setMenu(menu);
        row->addWidget(menuButton, 0, Qt::AlignVCenter);
    }

    // Set by the owner after construction; while it is empty, a tap does nothing.
    std::function<void()> onTap;
    QPushButton* use = nullptr;
    QToolButton* menuButton = nullptr;
    QAction* editAction = nullptr;
    QAction* removeAction = nullptr;

protected:
    // Acts on release, and only if the left button is let go inside the card, so dragging out of
    // it cancels the tap. The callback may rebuild the page, but the old card is deleted later
    // through the event loop, so the base call after it still has a live object.
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap)
            onTap();
        QFrame::mouseReleaseEvent(e);
    }
};

// One provider of the catalogue; a configured one is drawn dimmer with a check mark.
class ProviderTile : public QAbstractButton {
public:
    // The text set here is not drawn by the base class, since paintEvent() is replaced; together
    // with the accessible name it still identifies the tile.
    ProviderTile(const ProviderDef& row, bool configured, QWidget* parent)
        : QAbstractButton(parent), m_row(row), m_configured(configured) {
        setObjectName(QStringLiteral("providerTile_") + row.id);
        setProperty("configured", configured);
        setText(row.name);
        setAccessibleName(row.name);
        setCursor(Qt::PointingHandCursor);
        // Accepts focus by Tab as well as by click; the painting marks a focused tile with the
        // same border as a hovered one.
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // With the fixed vertical policy the height stays at 72, while the width grows with the grid
    // column.
    QSize sizeHint() const override { return {260, 72}; }

protected:
    void paintEvent(QPaintEvent*) override {
        const bool dark = settingsUi::dark();
        const QColor primary = AppTheme::primary(dark);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Insetting by half a pixel centres the 1px border on whole pixels: a 260 by 72 tile draws
        // a 259 by 71 box starting at 0.5, 0.5.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QColor fill = AppTheme::cardBg(dark);
        if (m_configured)
            fill.setAlphaF(0.5);
        p.setBrush(fill);
        QColor border = KsPalette::color(AppTheme::palette(dark).divider);
        if (underMouse() || hasFocus())
            border = primary;
        p.setPen(QPen(border, 1));
        p.drawRoundedRect(box, 10, 10);
        QColor nameColor = AppTheme::onBg(dark);
        if (m_configured)
            nameColor.setAlphaF(0.5);
        // Space kept free at the right edge. In a tile 260 wide the text gets 210 pixels and ends
        // at 224 when configured, clear of the check mark that starts at 228; otherwise it gets
        // 232.
        const int right = m_configured ? 36 : 14;
        const QFont nameFont = settingsUi::font(14, 600);
        const QFont tagFont = settingsUi::font(12, 400);
        // The two lines are placed around the middle: at height 72 the name sits on the bottom of
        // the band from 14 to 36, and the tagline starts at 38.
        const int mid = height() / 2;
        p.setFont(nameFont);
        p.setPen(nameColor);
        p.drawText(QRect(14, mid - 22, width() - 14 - right, 22), Qt::AlignLeft | Qt::AlignBottom,
                   QFontMetrics(nameFont).elidedText(m_row.name, Qt::ElideRight, width() - 14 - right));
        p.setFont(tagFont);
        p.setPen(AppTheme::muted(dark));
        p.drawText(QRect(14, mid + 2, width() - 14 - right, 20), Qt::AlignLeft | Qt::AlignTop,
                   QFontMetrics(tagFont).elidedText(m_row.tagline, Qt::ElideRight, width() - 14 - right));
        if (m_configured) {
            p.setPen(primary);
            p.setFont(MaterialIcons::font(16));
            p.drawText(QRect(width() - 32, 0, 20, height()), Qt::AlignCenter,
                       MaterialIcons::glyph(settingsUi::kCheck));
        }
    }
    // The border depends on underMouse(), so entering and leaving must each ask for a repaint. The
    // update is only queued, and the state is read when the painting happens.
    void enterEvent(QEnterEvent* e) override {
        update();
        QAbstractButton::enterEvent(e);
    }
    void leaveEvent(QEvent* e) override {
        update();
        QAbstractButton::leaveEvent(e);
    }

private:
    // A copy, so the tile doesn't depend on the row it was built from.
    ProviderDef m_row;
    bool m_configured;
};

} // namespace

// The page draws itself once from the state the cubit already has and then starts a load, whose
// results arrive through the signal connected here.
LlmSettingsPage::LlmSettingsPage(LlmProfilesCubit& profiles, QWidget* parent)
    : QWidget(parent), m_profiles(&profiles) {
    setObjectName(QStringLiteral("llmSettingsPage"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(28, 20, 28, 16);
    m_column->setSpacing(14);
    // Redraws are limited to the list. In the edit pane a rebuild would replace the sheet, and
    // with it whatever the user has typed.
    connect(m_profiles, &CubitBase::stateChanged, this, [this] {
        if (m_pane == Pane::List)
            rebuild();
    });
    rebuild();
    m_profiles->load();
}

// The way back from both other panes. Forgetting the picked provider and the edited profile keeps
// them from leaking into the next sheet.
void LlmSettingsPage::showList() {
    m_pane = Pane::List;
    m_picked.reset();
    m_edited.reset();
    rebuild();
}

void LlmSettingsPage::openAdd() {
    m_pane = Pane::Pick;
    rebuild();
}

// An absent profile means a new one is being added. Both arguments are copied into members before
// the rebuild, because buildSheet() and the title read them from there.
void LlmSettingsPage::openEdit(const ProviderDef& row, const std::optional<LlmProfileEntry>& profile) {
    m_picked = row;
    m_edited = profile;
    m_pane = Pane::Edit;
    rebuild();
}

// Replaces header and body for the current pane. The members below must already match the pane,
// since the title and the sheet are made from them.
void LlmSettingsPage::rebuild() {
    // Often runs inside a click handler of a widget that is being replaced, such as the back
    // button or a tile, so deleting at once would destroy the sender during its own signal. Hiding
    // takes the old widgets off the screen until the event loop deletes them.
    for (QPointer<QWidget>* w : {&m_header, &m_body}) {
        if (*w) {
            (*w)->hide();
            (*w)->deleteLater();
        }
    }
    const bool dark = settingsUi::dark();
    const LlmProfilesState& s = m_profiles->state();

    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("providersHeader"));
    auto* row = new QHBoxLayout(m_header);
    row->setContentsMargins(0, 0, 0, 0);
    if (m_pane != Pane::List) {
        auto* back = new QPushButton(m_header);
        back->setObjectName(QStringLiteral("backToProviders"));
        back->setToolTip(QStringLiteral("Back to providers"));
        settingsUi::makeText(back);
        // The back glyph needs the icon font, so the style sheet names that family along with the
        // size.
        back->setStyleSheet(
            QStringLiteral("QPushButton { font-family: \"%1\"; font-size: 20px; padding: 4px; }")
                .arg(MaterialIcons::font(20).family()));
        back->setText(MaterialIcons::glyph(settingsUi::kBack));
        connect(back, &QPushButton::clicked, this, &LlmSettingsPage::showList);
        row->addWidget(back, 0, Qt::AlignTop);
    }
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    QString title;
    QString subtitle;
    switch (m_pane) {
    case Pane::List:
        title = QStringLiteral("LLM Providers");
        subtitle = s.profiles.isEmpty()
                       ? QStringLiteral("Add the provider whose key you want this app to use.")
                       : QStringLiteral("%1 configured — tap one to make it active.").arg(s.profiles.size());
        break;
    case Pane::Pick:
        title = QStringLiteral("Choose a provider");
        subtitle = QStringLiteral("Pick one to configure. Custom can be added more than once.");
        break;
    case Pane::Edit:
        // An edited profile decides the title first; without one the picked provider is named,
        // with a plain word as fallback.
        title = m_edited ? QStringLiteral("Edit ") + m_edited->displayName
                         : QStringLiteral("Add ") + (m_picked ? m_picked->name : QStringLiteral("provider"));
        subtitle = QStringLiteral("Your key is stored encrypted and never leaves your account.");
        break;
    }
    auto* titleLabel = settingsUi::text(title, AppTheme::onBg(dark), 17, 600, m_header);
    titleLabel->setObjectName(QStringLiteral("providersTitle"));
    texts->addWidget(titleLabel);
    auto* sub = settingsUi::text(subtitle, AppTheme::muted(dark), 12, 400, m_header);
    sub->setObjectName(QStringLiteral("providersSubtitle"));
    texts->addWidget(sub);
    row->addLayout(texts, 1);
    // Reloading and adding are offered only in the list; the other panes have the back button
    // instead.
    if (m_pane == Pane::List) {
        auto* refresh = new QPushButton(m_header);
        refresh->setObjectName(QStringLiteral("reloadProviders"));
        refresh->setToolTip(QStringLiteral("Reload"));
        settingsUi::makeText(refresh);
        settingsUi::setGlyphText(refresh, settingsUi::kRefresh, QString(), AppTheme::iconMuted(dark));
        connect(refresh, &QPushButton::clicked, this, [this] { m_profiles->load(); });
        row->addWidget(refresh, 0, Qt::AlignVCenter);
        auto* add = new QPushButton(m_header);
        add->setObjectName(QStringLiteral("addProvider"));
        settingsUi::setGlyphText(add, settingsUi::kAdd, QStringLiteral("Add"),
                                 AppliedTheme::instance().theme().scheme.onPrimary);
        connect(add, &QPushButton::clicked, this, &LlmSettingsPage::openAdd);
        row->addWidget(add, 0, Qt::AlignVCenter);
    }
    m_column->addWidget(m_header);

    switch (m_pane) {
    case Pane::List:
        m_body = buildList();
        break;
    case Pane::Pick:
        m_body = buildPicker();
        break;
    case Pane::Edit:
        m_body = buildSheet();
        break;
    }
    // Added after the header, and the only one of the two with a stretch, so the body takes all
    // the spare height.
    m_column->addWidget(m_body, 1);
}

// Picks one of three contents in order: a loading text, an empty notice or the scrollable cards.
// The first two return early, so the card code can count on at least one profile.
QWidget* LlmSettingsPage::buildList() {
    const bool dark = settingsUi::dark();
    const LlmProfilesState& s = m_profiles->state();
    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // Comes before the other cases and does not return, so a failed load shows its message above
    // any profiles that are still held.
    if (s.error) {
        auto* errorRow = new QHBoxLayout();
        auto* error = settingsUi::text(QStringLiteral("Could not load your providers: ") + *s.error,
                                       AppliedTheme::instance().theme().ink.error, 12, 400, body);
        error->setObjectName(QStringLiteral("providersError"));
        error->setWordWrap(true);
        errorRow->addWidget(error, 1);
        auto* retry = new QPushButton(QStringLiteral("Retry"), body);
        retry->setObjectName(QStringLiteral("retryProviders"));
        settingsUi::makeText(retry);
        connect(retry, &QPushButton::clicked, this, [this] { m_profiles->load(); });
        errorRow->addWidget(retry);
        column->addLayout(errorRow);
    }
    // The loading text appears only when there is nothing to show yet; a reload with profiles
    // present keeps their cards in view.
    if (s.loading && s.profiles.isEmpty()) {
        auto* spinner = settingsUi::text(QStringLiteral("Loading…"), AppTheme::muted(dark), 13, 400, body);
        spinner->setObjectName(QStringLiteral("providersLoading"));
        spinner->setAlignment(Qt::AlignCenter);
        column->addWidget(spinner, 1);
        return body;
    }
    if (s.profiles.isEmpty()) {
        auto* empty = new QWidget(body);
        empty->setObjectName(QStringLiteral("providersEmpty"));
        auto* e = new QVBoxLayout(empty);
        e->addStretch(1);
        e->addWidget(settingsUi::glyph(settingsUi::kRobot, AppTheme::iconMuted(dark), 56, empty), 0,
                     Qt::AlignHCenter);
        auto* t =
            settingsUi::text(QStringLiteral("No LLM providers yet"), AppTheme::onBg(dark), 16, 500, empty);
        t->setAlignment(Qt::AlignHCenter);
        e->addWidget(t);
        auto* st = settingsUi::text(QStringLiteral("Add a provider to start chatting."),
                                    AppTheme::muted(dark), 13, 400, empty);
        st->setAlignment(Qt::AlignHCenter);
        e->addWidget(st);
        auto* add = new QPushButton(empty);
        add->setObjectName(QStringLiteral("emptyAddProvider"));
        settingsUi::setGlyphText(add, settingsUi::kAdd, QStringLiteral("Add Provider"),
                                 AppliedTheme::instance().theme().scheme.onPrimary);
        connect(add, &QPushButton::clicked, this, &LlmSettingsPage::openAdd);
        e->addSpacing(8);
        e->addWidget(add, 0, Qt::AlignHCenter);
        // Twice the stretch used at the top, so the notice sits above the middle: of 300 spare
        // pixels, 100 go above it and 200 below.
        e->addStretch(2);
        column->addWidget(empty, 1);
        return body;
    }
    auto* scroll = new QScrollArea(body);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* cards = new QWidget(scroll);
    cards->setObjectName(QStringLiteral("profileCards"));
    // Limited by object name so that the cards inside keep their own backgrounds.
    cards->setStyleSheet(QStringLiteral("#profileCards { background: transparent; }"));
    auto* list = new QVBoxLayout(cards);
    list->setContentsMargins(0, 0, 6, 0);
    list->setSpacing(8);
    for (const LlmProfileEntry& profile : s.profiles) {
        // Without an active key no card is marked, and all of them offer the button.
        const bool active = s.activeKey && *s.activeKey == profile.provider;
        auto* card = new ProfileCard(profile, active, s.activeModel, cards);
        // The handlers capture the profile by value, because the loop reference points into the
        // cubit's state, which may have changed by the time of a click.
        card->onTap = [this, profile] { activate(profile); };
        if (card->use)
            connect(card->use, &QPushButton::clicked, this, [this, profile] { activate(profile); });
        // The catalogue row is looked up from the profile's key, as the sheet needs both the
        // provider and the saved values.
        connect(card->editAction, &QAction::triggered, this,
                [this, profile] { openEdit(providerDefFor(profile.provider), profile); });
        connect(card->removeAction, &QAction::triggered, this, [this, profile] { confirmRemove(profile); });
        list->addWidget(card);
    }
    // Takes the leftover height, so a few cards stay at the top at their natural size.
    list->addStretch(1);
    scroll->setWidget(cards);
    column->addWidget(scroll, 1);
    return body;
}

// Lays the whole catalogue out in two columns. The keys are read once here, so the check marks
// show the state at the time the picker was opened.
QWidget* LlmSettingsPage::buildPicker() {
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* grid = new QWidget(scroll);
    grid->setObjectName(QStringLiteral("providerPicker"));
    grid->setStyleSheet(QStringLiteral("#providerPicker { background: transparent; }"));
    auto* outer = new QVBoxLayout(grid);
    outer->setContentsMargins(0, 0, 6, 0);
    auto* layout = new QGridLayout();
    layout->setSpacing(10);
    outer->addLayout(layout);
    outer->addStretch(1);
    const QSet<QString> keys = m_profiles->existingKeys();
    const QList<ProviderDef>& rows = providerCatalog();
    for (int i = 0; i < rows.size(); ++i) {
        const ProviderDef& row = rows[i];
        // The custom entry is never marked as configured, since it may be added more than once.
        const bool configured = row.id != QLatin1String("custom") && keys.contains(row.id);
        auto* tile = new ProviderTile(row, configured, grid);
        // A configured tile can still be clicked, and it too opens the sheet without an existing
        // profile.
        connect(tile, &QAbstractButton::clicked, this, [this, row] { openEdit(row, std::nullopt); });
        // Fills row by row: index 5 lands in row 2, column 1, both counted from zero.
        layout->addWidget(tile, i / 2, i % 2);
    }
    scroll->setWidget(grid);
    return scroll;
}

// Makes the sheet from what openEdit() stored. If no provider was picked, the last catalogue row
// stands in, so the catalogue must not be empty.
QWidget* LlmSettingsPage::buildSheet() {
    const ProviderDef row = m_picked ? *m_picked : providerCatalog().last();
    auto* sheet = new ProviderConfigSheet(row, m_edited, m_profiles->existingKeys(), m_profiles, this);
    connect(sheet, &ProviderConfigSheet::cancelled, this, &LlmSettingsPage::showList);
    connect(sheet, &ProviderConfigSheet::saved, this, [this] { afterSave(); });
    return sheet;
}

// The list pane is set first, so the state changes during the load are drawn by the listener from
// the constructor. Nothing touches the page after the wait, so it may be gone by then.
QCoro::Task<void> LlmSettingsPage::afterSave() {
    showList();
    co_await m_profiles->load();
}

// Takes the entry by value, so the coroutine keeps its own copy when the card that started it is
// replaced. A failure is only logged, and the list is redrawn only if the cubit signals a change.
QCoro::Task<void> LlmSettingsPage::activate(LlmProfileEntry entry) {
    QPointer<LlmProfilesCubit> profiles = m_profiles;
    try {
        co_await profiles->activate(entry);
    } catch (const std::exception& e) {
        DebugLog::line(QStringLiteral("[LlmSettings] Activating a profile failed: ") + errorText(e));
    }
}

// The entry is a copy here too, since the cards may be rebuilt while the dialog is open. On
// success nothing is redrawn here; the list follows the cubit's signal.
QCoro::Task<void> LlmSettingsPage::confirmRemove(LlmProfileEntry entry) {
    QPointer<LlmSettingsPage> self(this);
    ConfirmRequest request;
    request.title = QStringLiteral("Remove provider");
    request.paragraphs = {QStringLiteral("Remove ") + entry.displayName + QLatin1Char('?')};
    request.yesText = QStringLiteral("Remove");
    request.yesIsDestructive = true;
    const bool yes = co_await askConfirmation(this, request);
    // The page may have been closed while the question was open, so it is tested before its
    // members are used.
    if (!yes || !self)
        co_return;
    // Held separately from the page, which may disappear during the removal; the handlers below
    // test the page again before showing a message on it.
    QPointer<LlmProfilesCubit> profiles = self->m_profiles;
    try {
        co_await profiles->remove(entry);
    } catch (const PlainException& e) {
        // A refused delete: the user is told that the profile and its key are still there.
        if (self)
            Snack::show(self, e.message, 6000, true);
    } catch (const std::exception& e) {
        if (self)
            Snack::show(self, shownErrorText(e), 6000, true);
    }
}

} // namespace ks::inline settings

#include "moc_llm_settings_page.cpp"
