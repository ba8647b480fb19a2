#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

class AuthCubit;
class QVBoxLayout;

// The Account section: who is signed in, and signing out (after a question) or in.
class AccountSection : public QWidget {
    Q_OBJECT
public:
    explicit AccountSection(AuthCubit* auth, QWidget* parent = nullptr);

private:
    void rebuild();
    QCoro::Task<void> confirmSignOut();

    QPointer<AuthCubit> m_auth;
    QVBoxLayout* m_column = nullptr;
    QPointer<QWidget> m_content;
};
