#include "main/sign_in_gate.h"

#include "auth/auth_cubit.h"
#include "main/home_widget.h"
#include "main/sign_in_view_factory.h"
#include "onboarding/engine_setup_gate.h"
#include "onboarding/llm_provider_gate.h"
#include "shared/cubit.h"

#include <QVBoxLayout>

namespace ks::inline main {

SignInGate::SignInGate(AuthCubit* auth, UserSession::SettingsSource settings, QWidget* parent)
    : QWidget(parent), m_auth(auth), m_settings(std::move(settings)) {
    setObjectName(QStringLiteral("signInGate"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (m_auth)
        connect(m_auth, &CubitBase::stateChanged, this, &SignInGate::run);
}

void SignInGate::run() {
    const std::optional<AuthUser> user = m_auth ? m_auth->currentUser() : std::nullopt;
    if (m_session && (!user || user->uid != m_session->uid()))
        endSession();

    if (user) {
        if (!m_session)
            m_session = new UserSession(user->uid, m_auth, m_settings, this);
        m_session->handTokenToApi();
        showPage(true);
    } else {
        showPage(false);
    }
}

void SignInGate::endSession() {
    UserSession* ended = m_session;
    m_session = nullptr;
    ended->end();
    Q_EMIT userScopeEnded();
    // The pages showed the ended session's holders; the next user gets pages of their own.
    if (m_page && m_pageIsChain) {
        m_page->hide();
        m_page->deleteLater();
        m_page = nullptr;
    }
    // Later, as the pages: the change may come from inside a handler of one of its holders.
    ended->deleteLater();
}

void SignInGate::showPage(bool gateChain) {
    if (m_page && m_pageIsChain == gateChain)
        return;
    if (m_page) {
        // Later: the switch may come from inside a handler of the page being replaced.
        m_page->hide();
        m_page->deleteLater();
    }
    QWidget* page = nullptr;
    if (gateChain) {
        page = new LlmProviderGate(new EngineSetupGate(new HomeWidget()));
        m_session->provideTo(page);
    } else {
        page = makeSignInView(m_auth, nullptr);
    }
    page->setParent(this);
    layout()->addWidget(page);
    page->show();
    m_page = page;
    m_pageIsChain = gateChain;
}

} // namespace ks::inline main
