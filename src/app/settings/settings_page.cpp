/*
 * Builds the settings screen: a title bar, a column of section entries and the body of the chosen
 * section. m_section decides both the marked entry and the body: select() stores it, then has both
 * rebuilt. A theme change rebuilds them the same way, because colours are fixed into the widgets
 * as they are made. The screen can also be laid over a host widget, where it follows the host's
 * size until the back button removes it.
 */
#include "settings/settings_page.h"

#include "settings/account_section.h"
#include "settings/appearance_section.h"
#include "settings/llm_settings_page.h"
#include "settings/mcp_section.h"
#include "settings/models_section.h"
#include "settings/sandbox_section.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "theme/material_icons.h"
#include "ui/settings_ui.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <array>

namespace ks::inline settings {

namespace {

using Section = SettingsPage::Section;

// The two strings are read as Latin-1 where they are used, so text outside that range would show
// wrongly.
struct SectionInfo {
    Section section;
    const char* label;
    char32_t icon;
    const char* objectName;
};

// The rows must stand in the order of the Section values, since infoOf() uses the value as an
// index. The same order is the one shown in the navigation column.
constexpr std::array<SectionInfo, 7> kSections = {{
    {Section::Appearance, "Appearance", settingsUi::kPalette, "appearance"},
    {Section::Providers, "LLM Providers", settingsUi::kKey, "providers"},
    {Section::Mcps, "MCPs", settingsUi::kPlug, "mcps"},
    {Section::Models, "Models", settingsUi::kRobot, "models"},
    {Section::Sandbox, "Sandbox", settingsUi::kTerminal, "sandbox"},
    {Section::Updates, "Updates", settingsUi::kSystemUpdate, "updates"},
    {Section::Account, "Account", settingsUi::kAccountCircle, "account"},
}};

// Takes the row by position, without a search or a range check: a new section needs its row here
// before its label, icon or placeholder is asked for.
const SectionInfo& infoOf(Section section) {
    return kSections[size_t(section)];
}

// One entry of the navigation column.
class NavItem : public QAbstractButton {
public:
    // The selected mark is fixed for the item's life; buildNav() makes new items when the choice
    // changes.
    NavItem(const SectionInfo& info, bool selected, QWidget* parent)
        : QAbstractButton(parent), m_info(info), m_selected(selected) {
        setObjectName(QStringLiteral("navItem_") + QLatin1String(info.objectName));
        setText(QLatin1String(info.label));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setFixedHeight(40);
        setAccessibleName(text());
    }
    bool isSelected() const { return m_selected; }

protected:
    void paintEvent(QPaintEvent*) override {
        const bool dark = settingsUi::dark();
        const QColor primary = AppTheme::primary(dark);
        const QColor mark = m_selected ? primary : AppTheme::mutedMark(dark);
        const QColor fg = m_selected ? AppTheme::primaryText(dark) : AppTheme::muted(dark);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset puts the middle of the 1-pixel border on pixel centres, which keeps
        // it sharp. An item 180 by 40 gets a box from 0.5 to 179.5 across and 0.5 to 39.5 down.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // A selected item gets a 10% fill and a 35% border; one that is just hovered or focused
        // gets a 5% fill and no border.
        if (m_selected || underMouse() || hasFocus()) {
            QColor fill = primary;
            fill.setAlphaF(m_selected ? 0.10 : 0.05);
            p.setBrush(fill);
            QColor border = primary;
            border.setAlphaF(m_selected ? 0.35 : 0.0);
            p.setPen(m_selected ? QPen(border, 1) : Qt::NoPen);
            p.drawRoundedRect(box, 10, 10);
        }
        p.setPen(mark);
        p.setFont(MaterialIcons::font(18));
        p.drawText(QRect(12, 0, 22, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   MaterialIcons::glyph(m_info.icon));
        p.setPen(fg);
        p.setFont(settingsUi::font(13, m_selected ? 600 : 400));
        // The icon's box ends at 34, so the label starts 8 pixels after it. Taking 48 off the
        // width leaves 6 free at the right: an item 180 wide gives the label 42 to 174.
        p.drawText(QRect(42, 0, width() - 48, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
    void enterEvent(QEnterEvent* e) override {
        // paintEvent() reads underMouse(), so entering and leaving must each ask for a repaint.
        update();
        QAbstractButton::enterEvent(e);
    }
    void leaveEvent(QEvent* e) override {
        update();
        QAbstractButton::leaveEvent(e);
    }

private:
    SectionInfo m_info;
    bool m_selected;
};

// What a section shows until its own screen is built.
QWidget* placeholder(Section section, QWidget* parent) {
    const bool dark = settingsUi::dark();
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("sectionPlaceholder"));
    auto* column = new QVBoxLayout(box);
    // One part of the spare height goes above and two below, so the content sits over the middle:
    // 300 spare pixels split into 100 and 200.
    column->addStretch(1);
    column->addWidget(settingsUi::glyph(infoOf(section).icon, AppTheme::iconMuted(dark), 40, box), 0,
                      Qt::AlignHCenter);
    auto* title = settingsUi::text(QLatin1String(infoOf(section).label), AppTheme::onBg(dark), 16, 600, box);
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    auto* note = settingsUi::text(QStringLiteral("This section is not available in this version yet."),
                                  AppTheme::muted(dark), 13, 400, box);
    note->setAlignment(Qt::AlignHCenter);
    column->addWidget(note);
    column->addStretch(2);
    return box;
}

// Keeps a pushed page over the whole of its host.
class FullPageFitter : public QObject {
public:
    // Being a child of the page, the fitter goes when the page goes, and Qt then drops the event
    // filter from the host. The size is set once here because the host sends no resize event until
    // its size next changes.
    FullPageFitter(QWidget* page, QWidget* host) : QObject(page), m_page(page) {
        host->installEventFilter(this);
        page->setGeometry(host->rect());
    }

protected:
    // The filter is installed on the host alone, so the cast of `watched` holds. Returning false
    // lets the host handle the event as usual.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize && m_page)
            m_page->setGeometry(static_cast<QWidget*>(watched)->rect());
        return false;
    }

private:
    QPointer<QWidget> m_page;
};

} // namespace

// The text "providers" opens that section; any other text, the empty one included, opens
// Appearance.
SettingsPage::SettingsPage(SettingsPageDeps deps, const QString& initialSection, QWidget* parent)
    : QWidget(parent), m_deps(deps),
      m_section(initialSection == QLatin1String("providers") ? Section::Providers : Section::Appearance) {
    setObjectName(QStringLiteral("settingsPage"));
    // Without this attribute a QWidget subclass does not paint the background that its style sheet
    // sets.
    setAttribute(Qt::WA_StyledBackground, true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("settingsTitleBar"));
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 6, 16, 6);
    auto* back = new QPushButton(bar);
    back->setObjectName(QStringLiteral("settingsBack"));
    back->setToolTip(QStringLiteral("Back"));
    // The button's text is a character of the icon font, so the spoken name has to be given
    // separately.
    back->setAccessibleName(QStringLiteral("Back"));
    settingsUi::makeText(back);
    back->setStyleSheet(QStringLiteral("QPushButton { font-family: \"%1\"; font-size: 22px; padding: 6px; }")
                            .arg(MaterialIcons::font(22).family()));
    back->setText(MaterialIcons::glyph(settingsUi::kBack));
    connect(back, &QPushButton::clicked, this, &SettingsPage::backRequested);
    barRow->addWidget(back);
    m_title = settingsUi::text(QStringLiteral("Settings"), QColor(), 18, 600, bar);
    m_title->setObjectName(QStringLiteral("settingsTitle"));
    barRow->addWidget(m_title, 1);
    column->addWidget(bar);
    m_barLine = new QFrame(this);
    m_barLine->setFixedHeight(1);
    column->addWidget(m_barLine);

    m_row = new QHBoxLayout();
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    m_nav = new QWidget(this);
    m_nav->setObjectName(QStringLiteral("settingsNav"));
    m_nav->setAttribute(Qt::WA_StyledBackground, true);
    m_nav->setFixedWidth(200);
    m_navColumn = new QVBoxLayout(m_nav);
    m_navColumn->setContentsMargins(10, 12, 10, 12);
    m_navColumn->setSpacing(4);
    m_row->addWidget(m_nav);
    m_navLine = new QFrame(this);
    m_navLine->setFixedWidth(1);
    m_row->addWidget(m_navLine);
    column->addLayout(m_row, 1);

    // applyColors() uses the title, both lines and the navigation panel, and the builders fill
    // m_navColumn and m_row, so these must exist by now. The body is added to the row last and so
    // lands to the right of the line.
    applyColors();
    buildNav();
    buildBody();
    // The section bodies take their colours when they are built.
    connect(&AppliedTheme::instance(), &AppliedTheme::changed, this, [this] {
        // m_section is untouched, so the same section stays open, but with a new body: what the
        // old one kept in its widgets goes with it.
        applyColors();
        buildNav();
        buildBody();
    });
}

QString SettingsPage::label(Section section) {
    return QLatin1String(infoOf(section).label);
}

void SettingsPage::applyColors() {
    const bool dark = settingsUi::dark();
    const KsToolkitTheme& theme = AppliedTheme::instance().theme();
    // The background is tied to the object name so that child widgets don't inherit it; renaming
    // the page would lose the colour.
    setStyleSheet(
        QStringLiteral("#settingsPage { background: %1; }").arg(settingsUi::rgba(theme.pageBackground)));
    m_title->setStyleSheet(QStringLiteral("color: %1;").arg(settingsUi::rgba(AppTheme::onBg(dark))));
    m_barLine->setStyleSheet(
        QStringLiteral("background: %1;").arg(settingsUi::rgba(theme.scheme.outline, 0.5)));
    m_navLine->setStyleSheet(
        QStringLiteral("background: %1;").arg(settingsUi::rgba(theme.scheme.outline, 0.5)));
    m_nav->setStyleSheet(QStringLiteral("#settingsNav { background: %1; }")
                             .arg(settingsUi::rgba(dark ? AppTheme::darkPanel() : AppTheme::lightPanel())));
}

void SettingsPage::buildNav() {
    // takeAt() hands over the layout item but leaves its widget alive, so each is disposed of
    // separately. The widgets wait for deleteLater() because select() runs inside the clicked
    // signal of one of them. The stretch at the end has no widget.
    while (QLayoutItem* item = m_navColumn->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    for (const SectionInfo& info : kSections) {
        auto* item = new NavItem(info, info.section == m_section, m_nav);
        const Section section = info.section;
        connect(item, &QAbstractButton::clicked, this, [this, section] { select(section); });
        m_navColumn->addWidget(item);
    }
    // Takes up the height below the entries, which keeps them together at the top.
    m_navColumn->addStretch(1);
}

void SettingsPage::buildBody() {
    // The old body stays in the row until the event loop deletes it, and hiding it gives up its
    // space at once. Deletion must wait, as the request may come from a widget inside it, for
    // instance through jumpTo().
    if (m_body) {
        m_body->hide();
        m_body->deleteLater();
    }
    m_body = makeBody(m_section);
    // A body that brings its own name keeps it, as the placeholder does; the others get the common
    // one.
    m_body->setObjectName(m_body->objectName().isEmpty() ? QStringLiteral("settingsBody")
                                                         : m_body->objectName());
    // The body takes the width that the panel and its line leave: 799 of 1000 pixels.
    m_row->addWidget(m_body, 1);
}

// A factory found for the section comes before the switch, even where the switch has a case for
// it. The page is the parent of the widgets made here.
QWidget* SettingsPage::makeBody(Section section) {
    // Sections of the areas above this screen (ui/settings_sections.h).
    if (const SettingsSections::Factory factory = SettingsSections::factory(section))
        return factory(this);
    switch (section) {
    case Section::Appearance:
        return new AppearanceSection(m_deps.theme, m_deps.settings, m_deps.backend, this);
    case Section::Account:
        return new AccountSection(m_deps.auth, this);
    case Section::Providers:
        // LlmSettingsPage is given the object itself, not a pointer, so a null must be caught
        // before it is dereferenced.
        if (!m_deps.profiles)
            return placeholder(section, this);
        return new LlmSettingsPage(*m_deps.profiles, this);
    case Section::Models:
        return new ModelsSection(this);
    case Section::Mcps:
        return new McpSection(m_deps.settings, this);
    case Section::Sandbox:
        return new SandboxSection(m_deps.settings, this);
    default:
        return placeholder(section, this);
    }
}

// m_section is set first because both builders read it, and the signal comes last so that
// listeners find the new section in place. Choosing the open section again also rebuilds it and
// signals.
void SettingsPage::select(Section section) {
    // Each body is built afresh when its section is chosen.
    m_section = section;
    buildNav();
    buildBody();
    Q_EMIT sectionChanged();
}

// Climbs from `from` itself through its parents and switches the nearest settings page to the
// providers. Nothing happens if `from` is null or no such page encloses it.
void SettingsPage::jumpTo(QWidget* from) {
    for (QWidget* w = from; w; w = w->parentWidget()) {
        if (auto* page = qobject_cast<SettingsPage*>(w)) {
            page->select(Section::Providers);
            return;
        }
    }
}

// The host owns the page. The returned pointer turns null once the page is deleted, so callers
// should check it before each use.
QPointer<SettingsPage> SettingsPage::pushFullPage(QWidget* host, SettingsPageDeps deps,
                                                  const QString& section) {
    auto* page = new SettingsPage(deps, section, host);
    new FullPageFitter(page, host);
    connect(page, &SettingsPage::backRequested, page, [page] {
        // Hiding takes the page away at once, while deletion waits until the back button's click
        // has been handled.
        page->hide();
        page->deleteLater();
    });
    // A child made for a host that is already visible stays hidden until show(); raise() puts it
    // above its siblings.
    page->raise();
    page->show();
    return page;
}

} // namespace ks::inline settings

#include "moc_settings_page.cpp"
