/*
 * Reads, writes and deletes secrets by key as coroutines, either in the desktop's keychain or in a
 * map in memory. The first call of instance() picks one and registers it with AppServices, where
 * later calls find it until setInstance changes it. The keychain operations share one path: set up
 * a job, start it, await its finished signal, then turn its error into a result or a
 * PlainException. A missing entry is not a failure: read gives nullopt and remove succeeds.
 */
#include "shared/secure_store.h"

#include "shared/app_services.h"
#include "shared/debug_log.h"
#include "shared/errors.h"
#include "shared/user_notice.h"

#include <QCoro/QCoroSignal>
#include <QFileInfo>
#include <qt6keychain/keychain.h>

namespace ks::inline shared {

namespace {
// The desktop's secret service is reached over the session bus. Without one the keychain
// library tries to start a bus of its own and can wait forever, so it is not asked at all.
bool hasSessionBus() {
#if defined(Q_OS_LINUX) || defined(Q_OS_FREEBSD)
    // Either sign is enough: the address in the environment, or the usual socket, such as
    // /run/user/1000/bus when XDG_RUNTIME_DIR is /run/user/1000.
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
#else
    // Credential stores on other systems are not reached over a session bus.
    return true;
#endif
}

std::unique_ptr<SecureStore> platformStore() {
    if (hasSessionBus())
        return std::make_unique<KeychainSecureStore>();
    DebugLog::line("[SecureStore]", QStringLiteral("No desktop session bus, so no secret service: "
                                                   "sign-in is kept in memory for this run only"));
    UserNotice::post(QStringLiteral("No secret service is available on this desktop: you stay signed in "
                                    "until the app closes."));
    return std::make_unique<MemorySecureStore>();
}
} // namespace

SecureStore& SecureStore::instance() {
    AppServices& services = AppServices::current();
    if (SecureStore* store = services.find<SecureStore>())
        return *store;
    return services.put<SecureStore>(platformStore());
}

void SecureStore::setInstance(std::unique_ptr<SecureStore> store) {
    // Null removes the registered store, so the next instance() call chooses one for the platform
    // again.
    if (!store) {
        AppServices::current().remove<SecureStore>();
        return;
    }
    AppServices::current().put<SecureStore>(std::move(store));
}

KeychainSecureStore::KeychainSecureStore(QString service) : m_service(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString key) {
    auto* job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(key);
    // A keychain job deletes itself after finishing by default. That is switched off because the
    // unique_ptr owns it, and its error and text are still read after the await.
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    std::unique_ptr<QKeychain::ReadPasswordJob> owned(job);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    // Kept apart from other errors, so a caller can tell "nothing saved" from a store that is
    // locked or refuses access.
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        throw PlainException(QStringLiteral("secure store read failed: ") + job->errorString());
    co_return job->textData();
}

QCoro::Task<void> KeychainSecureStore::write(QString key, QString value) {
    auto* job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(key);
    job->setTextData(value);
    std::unique_ptr<QKeychain::WritePasswordJob> owned(job);
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    if (job->error() != QKeychain::NoError)
        throw PlainException(QStringLiteral("secure store write failed: ") + job->errorString());
}

QCoro::Task<void> KeychainSecureStore::remove(QString key) {
    auto* job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(key);
    std::unique_ptr<QKeychain::DeletePasswordJob> owned(job);
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    // An entry that is already gone counts as deleted, so removing the same key twice is no error.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        throw PlainException(QStringLiteral("secure store delete failed: ") + job->errorString());
}

// Nothing is awaited in the memory store, but its answers match the keychain's: nullopt for an
// unknown key, an empty string for a stored empty value.
QCoro::Task<std::optional<QString>> MemorySecureStore::read(QString key) {
    auto it = values.constFind(key);
    if (it == values.constEnd())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<void> MemorySecureStore::write(QString key, QString value) {
    // Replaces the earlier value when the key is already there.
    values.insert(key, value);
    co_return;
}

QCoro::Task<void> MemorySecureStore::remove(QString key) {
    values.remove(key);
    co_return;
}

} // namespace ks::inline shared
