/*
 * Shows the signed-in account with one button that fits the sign-in state. Nothing is updated in
 * place: each state change of the auth cubit runs rebuild, which throws the content widget away
 * and makes a new one inside a lasting outer layout. Signing out goes through a confirmation that
 * may outlast this widget, so that path holds guarded pointers.
 */
#include "settings/account_section.h"

#include "auth/auth_cubit.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "ui/confirm_dialog.h"
#include "ui/settings_ui.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace ks::inline settings {

AccountSection::AccountSection(AuthCubit* auth, QWidget* parent) : QWidget(parent), m_auth(auth) {
    setObjectName(QStringLiteral("accountSection"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(32, 20, 32, 20);
    if (m_auth)
        connect(m_auth, &CubitBase::stateChanged, this, &AccountSection::rebuild);
    // Also run without a cubit, which gives the signed-out content.
    rebuild();
}

void AccountSection::rebuild() {
    // The change may come from a click on a button inside this content, so the old widget is
    // deleted later, once that handler has returned. Hiding it first takes it out of view and out
    // of the layout's space, so old and new never show together.
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    const bool dark = settingsUi::dark();
    const KsColorScheme& scheme = AppliedTheme::instance().theme().scheme;
    m_content = new QWidget(this);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(settingsUi::text(QStringLiteral("Account"), AppTheme::onBg(dark), 20, 600, m_content));

    // Points into the cubit's own state, so it is used only during this call and no lambda
    // captures it. A missing cubit counts as signed out.
    const AuthAuthenticated* signedIn = m_auth ? std::get_if<AuthAuthenticated>(&m_auth->state()) : nullptr;
    QString name = QStringLiteral("Not signed in");
    if (signedIn) {
        const AuthUser& user = signedIn->user;
        // A non-empty email wins over the display name: an empty email with the display name "Sam"
        // shows "Sam".
        if (user.email && !user.email->isEmpty())
            name = *user.email;
        else if (user.displayName && !user.displayName->isEmpty())
            name = *user.displayName;
    }
    auto* row = new QHBoxLayout();
    row->setSpacing(14);
    row->addWidget(settingsUi::glyph(settingsUi::kAccountCircle, AppTheme::iconMuted(dark), 32, m_content));
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* title = settingsUi::text(name, AppTheme::onBg(dark), 15, 500, m_content);
    title->setObjectName(QStringLiteral("accountName"));
    texts->addWidget(title);
    auto* sub = settingsUi::text(signedIn ? QStringLiteral("Signed in. Chat and projects use this account.")
                                          : QStringLiteral("Sign in to use chat, projects and your data."),
                                 AppTheme::muted(dark), 12, 400, m_content);
    sub->setObjectName(QStringLiteral("accountSubtitle"));
    texts->addWidget(sub);
    row->addLayout(texts, 1);
    column->addLayout(row);
    auto* line = new QFrame(m_content);
    line->setProperty("ksRole", QStringLiteral("divider"));
    column->addWidget(line);

    auto* buttonRow = new QHBoxLayout();
    auto* button = new QPushButton(m_content);
    if (signedIn) {
        button->setObjectName(QStringLiteral("signOutButton"));
        settingsUi::makeOutlined(button, scheme.error, AppTheme::errorText(dark));
        settingsUi::setGlyphText(button, settingsUi::kLogout, QStringLiteral("Sign out"), scheme.error);
        connect(button, &QPushButton::clicked, this, [this] { confirmSignOut(); });
    } else {
        button->setObjectName(QStringLiteral("signInButton"));
        settingsUi::setGlyphText(button, settingsUi::kLogin, QStringLiteral("Sign in"), scheme.onPrimary);
        // The cubit is checked at click time, since it may have been destroyed after the button
        // was made.
        connect(button, &QPushButton::clicked, this, [this] {
            if (m_auth)
                m_auth->signInWithGoogle();
        });
    }
    buttonRow->addWidget(button);
    buttonRow->addStretch(1);
    column->addLayout(buttonRow);
    column->addStretch(1);
    m_column->addWidget(m_content);
}

// The click handler drops the returned task; the coroutine keeps running by itself until the
// question is answered.
QCoro::Task<void> AccountSection::confirmSignOut() {
    QPointer<AccountSection> self(this);
    ConfirmRequest request;
    request.icon = settingsUi::kLogout;
    request.title = QStringLiteral("Sign out?");
    request.paragraphs = {
        QStringLiteral("You will be returned to the sign-in screen. Your chats and projects stay "
                       "where they are and come back when you sign in again.")};
    request.yesText = QStringLiteral("Sign out");
    const bool yes = co_await askConfirmation(this, request);
    // The section may have been deleted while the question was open, so self is tested before any
    // member is read.
    if (!yes || !self || !self->m_auth)
        co_return;
    // Held in the coroutine's own frame, because signing out may remove this section; nothing
    // after this line uses self.
    QPointer<AuthCubit> auth = self->m_auth;
    co_await auth->signOut();
}

} // namespace ks::inline settings

#include "moc_account_section.cpp"
