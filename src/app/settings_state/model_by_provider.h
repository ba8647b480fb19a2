#pragma once

#include <QMap>
#include <QString>

namespace ks::inline shared {
class Preferences;
}

namespace ks::inline settings {

// The model last chosen for each provider, kept under "model_by_provider".
QMap<QString, QString> readModelByProvider(const Preferences& prefs);
void rememberModelForProvider(Preferences& prefs, const QString& providerId, const QString& modelId);

} // namespace ks::inline settings
