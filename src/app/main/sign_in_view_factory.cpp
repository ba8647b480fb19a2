#include "main/sign_in_view_factory.h"

#include "auth/auth_cubit.h"
#include "shared/debug_log.h"
#include "shared/errors.h"
#include "theme/applied_theme.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QCoro::Task<void> signIn(QPointer<AuthCubit> auth) {
    if (!auth)
        co_return;
    try {
        co_await auth->signInWithGoogle();
    } catch (const std::exception& e) {
        DebugLog::line("[Auth]", QStringLiteral("sign-in failed: ") + errorText(e));
    }
}

// A plain login page until the sign-in screens take its place.
class SignInPage : public QWidget {
public:
    SignInPage(AuthCubit* auth, QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("signInView"));
        m_title = new QLabel(QStringLiteral("Kestrova"), this);
        m_title->setAlignment(Qt::AlignHCenter);
        auto* button = new QPushButton(QStringLiteral("Continue with Google"), this);
        button->setObjectName(QStringLiteral("continueWithGoogle"));
        button->setCursor(Qt::PointingHandCursor);
        QObject::connect(button, &QPushButton::clicked, this, [weak = QPointer<AuthCubit>(auth)] { signIn(weak); });

        auto* column = new QVBoxLayout(this);
        column->addStretch(1);
        column->addWidget(m_title, 0, Qt::AlignHCenter);
        column->addSpacing(24);
        column->addWidget(button, 0, Qt::AlignHCenter);
        column->addStretch(1);

        applyFonts();
        QObject::connect(&AppliedTheme::instance(), &AppliedTheme::changed, this, [this] { applyFonts(); });
    }

private:
    void applyFonts() { m_title->setFont(AppliedTheme::instance().theme().font(KsTextRole::DisplayMedium)); }

    QLabel* m_title;
};

} // namespace

QWidget* makeSignInView(AuthCubit* auth, QWidget* parent) { return new SignInPage(auth, parent); }
