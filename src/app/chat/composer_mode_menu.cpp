/*
 * Runs the composer's mode button: it shows the current mode on itself, and each click builds a
 * new popup with one row per entry of ComposerMode::all(). Picking a row closes the popup, hands
 * the value to the chat if there still is one, and repaints the button through setCurrent(). The
 * button keeps its own copy of the mode in m_current; nothing here listens to the chat, so a mode
 * changed elsewhere shows only once setCurrent() is called. A change of theme repaints from that
 * same copy.
 */
#include "chat/composer_mode_menu.h"

#include "chat/composer_modes.h"
#include "chat_state/chat_cubit.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "ui/glyph_label.h"
#include "ui/icon_button.h"
#include "ui/text_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace ks::inline chat {

ComposerModeMenu::ComposerModeMenu(ChatCubit* chat, QWidget* parent) : QToolButton(parent), m_chat(chat) {
    setObjectName(QStringLiteral("modeMenu"));
    setToolTip(QStringLiteral("Mode"));
    setAccessibleName(QStringLiteral("Mode"));
    setCursor(Qt::PointingHandCursor);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(this, &QToolButton::clicked, this, [this] {
        QMenu* menu = buildMenu();
        // The popup is built anew for each click, so its check mark and colours are current.
        // Without this attribute every click would leave one more menu alive as a child of the
        // button.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(mapToGlobal(QPoint(0, height())));
    });
    // Icon and style sheet hold fixed colour values, so a new theme needs the same mode set once
    // more.
    connect(&AppliedTheme::instance(), &AppliedTheme::changed, this, [this] { setCurrent(m_current); });
    setCurrent(m_current);
}

void ComposerModeMenu::setCurrent(const QString& mode) {
    m_current = mode;
    const bool isDark = AppliedTheme::instance().isDark();
    const bool plain = mode == QLatin1String("chat");
    const QColor c = plain ? AppTheme::onBg(isDark) : ComposerMode::color(mode);
    for (const ComposerMode& m : ComposerMode::all()) {
        // A value found in no entry leaves the former label and icon in place, while the colours
        // below still change.
        if (m.value != mode)
            continue;
        setText(m.label);
        setIcon(iconFromGlyph(m.icon, c, 14));
    }
    setStyleSheet(
        QStringLiteral("QToolButton { color: %1; background: %2; border: 1px solid %3; border-radius: 8px;"
                       " padding: 1px 8px; font-size: 12px; }")
            .arg(AppTheme::css(plain ? c : AppTheme::chipInk(c, 0.14, AppTheme::panelBg(isDark))),
                 plain ? QStringLiteral("transparent") : AppTheme::css(c, 0.14),
                 plain ? AppTheme::css(AppTheme::mutedMark(isDark), 0.35) : AppTheme::css(c)));
}

QMenu* ComposerModeMenu::buildMenu() {
    const bool isDark = AppliedTheme::instance().isDark();
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("modeMenuPopup"));
    for (const ComposerMode& m : ComposerMode::all()) {
        const bool current = m.value == m_current;
        // In the menu the neutral mode takes the primary colour.
        const QColor c =
            m.value == QLatin1String("chat") ? AppTheme::primary(isDark) : ComposerMode::color(m.value);
        auto* row = new QPushButton(menu);
        row->setObjectName(QStringLiteral("modeEntry_") + m.value);
        row->setFlat(true);
        row->setCursor(Qt::PointingHandCursor);
        row->setAccessibleName(m.label);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(10, 6, 12, 6);
        line->setSpacing(8);
        QLabel* check = glyphLabel(glyph::check, AppTheme::primary(isDark), 16, row);
        check->setFixedWidth(16);
        // The fixed-width label stays in rows that are not current, only emptied, so that icons
        // and texts line up in every row.
        check->setText(current ? check->text() : QString());
        line->addWidget(check);
        line->addWidget(glyphLabel(m.icon, c, 18, row));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto* label = new TextLabel(m.label, row);
        label->setStyleSheet(
            QStringLiteral("font-weight: 600; color: %1;").arg(AppTheme::css(AppTheme::onBg(isDark))));
        auto* description = new TextLabel(m.description, row);
        description->setStyleSheet(
            QStringLiteral("font-size: 11px; color: %1;").arg(AppTheme::css(AppTheme::muted(isDark))));
        texts->addWidget(label);
        texts->addWidget(description);
        line->addLayout(texts, 1);
        // The labels cover most of the button; they let the mouse through so that hovering and
        // clicking on them reaches the row.
        for (QLabel* l : row->findChildren<QLabel*>())
            l->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->setMinimumHeight(row->sizeHint().height());
        row->setMinimumWidth(line->sizeHint().width());
        row->setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: none; background: %1; }"
                                          "QPushButton:hover { background: %2; }")
                               .arg(current ? AppTheme::css(c, 0.1) : QStringLiteral("transparent"),
                                    AppTheme::css(c, 0.16)));
        // A widget inside a menu takes its own clicks, so the choice hangs on the row's clicked
        // signal and the handler has to close the menu itself.
        auto* action = new QWidgetAction(menu);
        action->setDefaultWidget(row);
        action->setData(m.value);
        menu->addAction(action);
        connect(row, &QPushButton::clicked, menu, [this, menu, value = m.value] {
            // With delete-on-close the menu is only scheduled for deletion here, so the captured
            // value is still there for choose().
            menu->close();
            choose(value);
        });
    }
    return menu;
}

// The button takes the new mode even when the chat is gone; m_chat is a guarded pointer and turns
// null with it.
void ComposerModeMenu::choose(const QString& mode) {
    if (m_chat)
        m_chat->setMode(mode);
    setCurrent(mode);
}

} // namespace ks::inline chat

#include "moc_composer_mode_menu.cpp"
