#pragma once

#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>
#include <memory>
#include <optional>

namespace ks::inline shared {

// Keys and tokens live in the operating system's credential store, never in plain files.
class SecureStore {
public:
    virtual ~SecureStore() = default;

    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<void> write(QString key, QString value) = 0;
    virtual QCoro::Task<void> remove(QString key) = 0;

    static SecureStore& instance();
    // Replaces the process-wide store (tests install an in-memory one).
    static void setInstance(std::unique_ptr<SecureStore> store);
};

// Backed by the desktop's secret service / credential manager through QtKeychain.
// Its insecure plaintext fallback is switched off: a failure is reported, not hidden.
class KeychainSecureStore : public SecureStore {
public:
    explicit KeychainSecureStore(QString service = QStringLiteral("Kestrova"));
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

private:
    QString m_service;
};

class MemorySecureStore : public SecureStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

    QMap<QString, QString> values;
};

} // namespace ks::inline shared
