/*
 * Keeps a provider-to-model map as one JSON object in a single preference, which is read whole
 * and, for each remembered choice, written back whole.
 */
#include "settings_state/model_by_provider.h"

#include "shared/json.h"
#include "shared/preferences.h"

namespace ks::inline settings {

namespace {
const QString kKey = QStringLiteral("model_by_provider");
} // namespace

QMap<QString, QString> readModelByProvider(const Preferences& prefs) {
    QMap<QString, QString> out;
    const QString raw = prefs.getString(kKey);
    if (raw.isEmpty())
        return out;
    try {
        Json obj = json::parse(raw.toUtf8());
        if (!obj.is_object())
            return out;
        for (auto it = obj.begin(); it != obj.end(); ++it)
            out.insert(json::toQString(it.key()), json::textForm(it.value()));
    } catch (const std::exception&) {
        // Returns a fresh map, so pairs inserted before the failure are not passed on.
        return {};
    }
    return out;
}

void rememberModelForProvider(Preferences& prefs, const QString& providerId, const QString& modelId) {
    if (providerId.isEmpty() || modelId.isEmpty())
        return;
    // The other providers' choices are read first because the write below replaces the entire
    // object; an existing choice for this provider is overwritten.
    QMap<QString, QString> map = readModelByProvider(prefs);
    map.insert(providerId, modelId);
    Json obj = Json::object();
    for (auto it = map.begin(); it != map.end(); ++it)
        obj[json::toStd(it.key())] = json::toStd(it.value());
    prefs.setString(kKey, QString::fromUtf8(json::dump(obj)));
}

} // namespace ks::inline settings
