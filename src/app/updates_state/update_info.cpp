/*
 * Turns a parsed manifest object into an UpdateInfo. tryParse reads and type-checks the members
 * first, then trims the texts, and last judges them with the two name rules. A wrong JSON type
 * leaves as an exception, while a missing or unfit required value leaves as an empty optional, so
 * a caller has to handle both.
 */
#include "updates_state/update_info.h"

#include <cmath>

namespace ks::inline updates {

namespace {
// The integer part of a number member; absent or null gives 0, any other type fails.
qint64 integerPart(const Json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null())
        return 0;
    if (it->is_number_integer())
        return it->get<qint64>();
    if (it->is_number_unsigned())
        return qint64(std::min<quint64>(it->get<quint64>(), quint64(std::numeric_limits<qint64>::max())));
    if (it->is_number_float()) {
        const double value = std::trunc(it->get<double>());
        // The bound lies just under 2^63 (about 9.22e18), so the cast below cannot overflow: 1e19
        // gives 0, and -3.7 was already cut to -3.
        if (!std::isfinite(value) || std::fabs(value) >= 9.2e18)
            return 0;
        return qint64(value);
    }
    json::throwWrongType(key, "num", *it);
}
} // namespace

bool UpdateInfo::isSafeVersion(const QString& version) {
    // Refusing a leading dot also rules out "." and "..", which would name an existing folder
    // instead of a new one.
    if (version.isEmpty() || version.startsWith(QLatin1Char('.')))
        return false;
    for (const QChar c : version) {
        const char16_t u = c.unicode();
        const bool ok = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
                        u == u'.' || u == u'-' || u == u'+' || u == u'_';
        if (!ok)
            return false;
    }
    return true;
}

bool UpdateInfo::isPlainFileName(const QString& name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    return !name.contains(QLatin1Char('\\')) && !name.contains(QLatin1Char('/')) &&
           !name.contains(QLatin1Char(':'));
}

std::optional<UpdateInfo> UpdateInfo::tryParse(const Json& manifest) {
    // Every member is read (and type-checked) before any rule is judged, so a member of the
    // wrong type fails the whole check whatever else is missing.
    const std::optional<QString> version = json::optText(manifest, "version");
    const std::optional<QString> url = json::optText(manifest, "url");
    const std::optional<QString> sha256 = json::optText(manifest, "sha256");
    const qint64 sizeBytes = integerPart(manifest, "sizeBytes");
    (void)json::optText(manifest, "published");
    const std::optional<QString> fileName = json::optText(manifest, "fileName");

    UpdateInfo info;
    info.version = version.value_or(QString()).trimmed();
    info.url = url.value_or(QString()).trimmed();
    info.sha256 = sha256.value_or(QString()).trimmed().toLower();
    info.sizeBytes = sizeBytes;
    // An unfit file name does not fail the manifest: the member stays unset and download() builds
    // a name from the version.
    if (fileName && isPlainFileName(*fileName))
        info.fileName = *fileName;
    // sizeBytes is not judged: download() treats a value below 1 as an unknown size.
    if (!isSafeVersion(info.version) || info.url.isEmpty() || info.sha256.size() != 64)
        return std::nullopt;
    return info;
}

} // namespace ks::inline updates
