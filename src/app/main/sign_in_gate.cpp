#include "main/sign_in_gate.h"

#include "auth/auth_cubit.h"
#include "main/home_widget.h"
#include "main/my_app.h"
#include "main/sign_in_view_factory.h"
#include "onboarding/engine_setup_gate.h"
#include "onboarding/llm_provider_gate.h"
#include "shared/cubit.h"

#include <QVBoxLayout>

SignInGate::SignInGate(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("signInGate"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_auth = lookup<AuthCubit>(this);
    if (m_auth)
        connect(m_auth, &CubitBase::stateChanged, this, &SignInGate::run);
}

void SignInGate::run() {
    const std::optional<AuthUser> user = m_auth ? m_auth->currentUser() : std::nullopt;
    if (m_scopeUid && (!user || user->uid != *m_scopeUid))
        Q_EMIT userScopeEnded();
    m_scopeUid = user ? std::optional<QString>(user->uid) : std::nullopt;

    if (user) {
        MyApp::_setApiToken(m_auth);
        showPage(true);
    } else {
        showPage(false);
    }
}

void SignInGate::showPage(bool gateChain) {
    if (m_page && m_pageIsChain == gateChain)
        return;
    if (m_page) {
        // Later: the switch may come from inside a handler of the page being replaced.
        m_page->hide();
        m_page->deleteLater();
    }
    QWidget* page = gateChain ? static_cast<QWidget*>(new LlmProviderGate(new EngineSetupGate(new HomeWidget())))
                              : makeSignInView(m_auth, nullptr);
    page->setParent(this);
    layout()->addWidget(page);
    page->show();
    m_page = page;
    m_pageIsChain = gateChain;
}
