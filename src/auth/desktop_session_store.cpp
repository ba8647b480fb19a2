/*
 * Keeps a signed-in session in the secure store as five separate entries. The coroutines share no
 * state here beyond the singleton SecureStore. Save and clear go through the entries in turn,
 * while reading the identity fields starts its reads together and gathers them into one map.
 */
#include "auth/desktop_session_store.h"

#include "shared/secure_store.h"

namespace ks::inline auth {

namespace {
QString key(const char* name) {
    return QString::fromLatin1(name);
}

// An empty string still counts as a value and is written; just a missing optional removes the
// entry.
QCoro::Task<void> writeOrRemove(const char* name, const std::optional<QString>& value) {
    if (value)
        co_await SecureStore::instance().write(key(name), *value);
    else
        co_await SecureStore::instance().remove(key(name));
}
} // namespace

QCoro::Task<void> DesktopSessionStore::save(QString uid, QString refreshToken, std::optional<QString> email,
                                            std::optional<QString> displayName,
                                            std::optional<QString> photoUrl) {
    SecureStore& store = SecureStore::instance();
    // Each step is awaited before the next starts, so an exception from one ends the save and
    // leaves the later entries as they were.
    co_await store.write(key(kRefreshTokenKey), refreshToken);
    co_await store.write(key(kUidKey), uid);
    co_await writeOrRemove(kEmailKey, email);
    co_await writeOrRemove(kDisplayNameKey, displayName);
    co_await writeOrRemove(kPhotoUrlKey, photoUrl);
}

QCoro::Task<void> DesktopSessionStore::clear() {
    for (const char* name : {kRefreshTokenKey, kUidKey, kEmailKey, kDisplayNameKey, kPhotoUrlKey})
        co_await SecureStore::instance().remove(key(name));
}

QCoro::Task<QMap<QString, std::optional<QString>>> DesktopSessionStore::readUserFields() {
    SecureStore& store = SecureStore::instance();
    // Tasks start eagerly: all four reads are under way before the first is awaited.
    auto uid = store.read(key(kUidKey));
    auto email = store.read(key(kEmailKey));
    auto displayName = store.read(key(kDisplayNameKey));
    auto photoUrl = store.read(key(kPhotoUrlKey));
    QMap<QString, std::optional<QString>> fields;
    // The awaits just collect results, in a fixed order; an absent value still gets its map entry,
    // holding no text.
    fields.insert(QStringLiteral("uid"), co_await std::move(uid));
    fields.insert(QStringLiteral("email"), co_await std::move(email));
    fields.insert(QStringLiteral("displayName"), co_await std::move(displayName));
    fields.insert(QStringLiteral("photoUrl"), co_await std::move(photoUrl));
    co_return fields;
}

QCoro::Task<std::optional<QString>> DesktopSessionStore::readRefreshToken() {
    co_return co_await SecureStore::instance().read(key(kRefreshTokenKey));
}

} // namespace ks::inline auth
