#pragma once

#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>
#include <optional>

namespace ks::inline auth {

// The signed-in session in the secure store. Only the refresh token and the identity fields
// are kept; the ID token and its expiry never are, so a restarted program always refreshes.
class DesktopSessionStore {
public:
    static constexpr const char* kRefreshTokenKey = "ks_auth_refresh_token";
    static constexpr const char* kUidKey = "ks_auth_uid";
    static constexpr const char* kEmailKey = "ks_auth_email";
    static constexpr const char* kDisplayNameKey = "ks_auth_display_name";
    static constexpr const char* kPhotoUrlKey = "ks_auth_photo_url";

    // Writes the refresh token, the uid, then each optional field; an absent optional field
    // deletes its key, so nothing of a previous user's identity survives. One write at a time.
    static QCoro::Task<void> save(QString uid, QString refreshToken, std::optional<QString> email,
                                  std::optional<QString> displayName, std::optional<QString> photoUrl);
    // Deletes the five keys, one after another.
    static QCoro::Task<void> clear();
    // "uid", "email", "displayName", "photoUrl", each a text or none; read in parallel.
    static QCoro::Task<QMap<QString, std::optional<QString>>> readUserFields();
    static QCoro::Task<std::optional<QString>> readRefreshToken();
};

} // namespace ks::inline auth
