#pragma once

#include "shared/not_null.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

namespace ks::inline auth {
class AuthCubit;
}
class QVBoxLayout;

namespace ks::inline settings {

// The Account section: who is signed in, and signing out (after a question) or in.
class AccountSection : public QWidget {
    Q_OBJECT
public:
    explicit AccountSection(MaybeNull<AuthCubit> auth, QWidget* parent = nullptr);

private:
    void rebuild();
    QCoro::Task<void> confirmSignOut();

    QPointer<AuthCubit> m_auth;
    QVBoxLayout* m_column = nullptr;
    QPointer<QWidget> m_content;
};

} // namespace ks::inline settings
