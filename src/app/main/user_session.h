#pragma once

#include "auth/auth_cubit.h"
#include "auth/id_token_source.h"
#include "shared/cubit.h"
#include "ui/provider_set.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <typeindex>
#include <vector>

namespace ks::inline api {
class BackendSession;
}
namespace ks::inline settings {
class SettingsCubit;
}
class QWidget;

namespace ks::inline main {

// Everything that belongs to one signed-in user: the user's access to the backend and the
// user's state holders. Made when the user signs in, ended when the user signs out or another
// user signs in. Nothing of one user's data or running work reaches the next user: the next
// session has holders and a backend session of its own, and ending this one aborts what its
// backend session still has in flight.
//
// The holders come from one table (`registerUserHolders`): each registers how it is made,
// once, and is then made on first use, provided to the screens, closed at the end and
// destroyed with the session.
class UserSession : public QObject {
    Q_OBJECT
public:
    using SettingsSource = std::function<SettingsCubit*()>;

    UserSession(QString uid, AuthCubit* auth, SettingsSource settings, QObject* parent = nullptr);
    ~UserSession() override;

    const QString& uid() const { return m_uid; }
    bool hasEnded() const { return m_ended; }
    AuthCubit* auth() const { return m_auth; }
    // The application's settings holder (made on first use by the shell's provider).
    SettingsCubit* settings() const { return m_settings ? m_settings() : nullptr; }

    // The user's ID token for as long as this session lasts.
    IdTokenSource idTokenSource();
    // The user's access to the backend: every request of the user goes through it, and it
    // ends with this session.
    BackendSession& backend() { return *m_backend; }
    // Gives the backend session the user's ID token (again); a failure is logged.
    QCoro::Task<void> handTokenToApi();

    // How a holder of the user is made; one registration per holder type. The holder is made
    // on first use, with this session as its parent.
    template <typename T> void registerHolder(std::function<T*(UserSession&)> make);
    // The user's holder of type T, made on first use; null when T is not registered.
    template <typename T> T* holder() { return static_cast<T*>(holderOf(std::type_index(typeid(T)))); }
    template <typename T> bool hasCreated() const { return hasCreatedOf(std::type_index(typeid(T))); }

    // Provides the backend session and every registered holder to a widget subtree (each made
    // on the first lookup that reaches it).
    void provideTo(QWidget* host);

    // Stops the holders and the backend session; the holders go with this object.
    void end();

private:
    struct Entry {
        std::type_index type;
        std::function<QObject*(UserSession&)> make;
        std::function<void*(QObject*)> asHolder; // the made object as a T*
        std::function<void(ProviderSet* providers, QPointer<UserSession> session)> provide;
        QPointer<QObject> made;
    };

    void* holderOf(std::type_index type);
    bool hasCreatedOf(std::type_index type) const;
    Entry* entryOf(std::type_index type);
    const Entry* entryOf(std::type_index type) const;

    QString m_uid;
    QPointer<AuthCubit> m_auth;
    SettingsSource m_settings;
    bool m_ended = false;
    BackendSession* m_backend;
    // In the order of registration; holders are closed in the reverse order.
    std::vector<Entry> m_entries;
};

template <typename T> void UserSession::registerHolder(std::function<T*(UserSession&)> make) {
    const std::type_index type(typeid(T));
    Entry entry{type,
                [make](UserSession& session) -> QObject* { return make(session); },
                [](QObject* made) -> void* { return static_cast<T*>(made); },
                [](ProviderSet* providers, QPointer<UserSession> session) {
                    providers->provideLazy<T>(
                        [session](QObject*) { return session ? session->holder<T>() : nullptr; });
                },
                {}};
    if (Entry* existing = entryOf(type))
        *existing = std::move(entry);
    else
        m_entries.push_back(std::move(entry));
}

// The one table of the user's holders.
void registerUserHolders(UserSession& session);

} // namespace ks::inline main
