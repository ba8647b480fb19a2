/*
 * Keeps each setting as a small JSON text in an INI file and turns it back into a typed value on
 * reading. The typed reads go through rawValue, which separates a missing key from a stored one,
 * and then check the JSON type before converting. The typed setters go through writeRaw, which
 * stores, syncs and checks the outcome at once, so a change needs no later save call. The store
 * and the flag for a failed write both live in AppServices::current(), not in static variables.
 */
#include "shared/preferences.h"

#include "shared/app_paths.h"
#include "shared/app_services.h"
#include "shared/debug_log.h"
#include "shared/json.h"
#include "shared/user_notice.h"

#include <QDir>

namespace ks::inline shared {

namespace {
// Whether a write has failed in this run (the user is told once).
struct WriteFailures {
    bool failed = false;
};

// Returns a reference so that checkWritten can set the flag as well as read it.
bool& writeFailed() {
    return AppServices::current().get<WriteFailures>().failed;
}

std::optional<Json> rawValue(const QSettings& s, const QString& key) {
    const QVariant v = s.value(key);
    if (!v.isValid())
        return std::nullopt;
    // A hand-written Anna is no JSON and comes back as the string Anna, but a hand-written 12
    // parses as a number, so readString answers WrongType for it.
    try {
        return json::parse(v.toString().toUtf8());
    } catch (const FormatException&) {
        // A value written by hand or by another program: keep it as the text it is.
        return Json(v.toString().toStdString());
    }
}
} // namespace

// Looks for a registered store first, so one put there by useFileForTests is used instead of the
// file in the support folder.
Preferences& Preferences::instance() {
    AppServices& services = AppServices::current();
    if (Preferences* p = services.find<Preferences>())
        return *p;
    return services.put(
        std::make_unique<Preferences>(AppPaths::supportDir() + QStringLiteral("/preferences.ini")));
}

void Preferences::useFileForTests(const QString& path) {
    AppServices::current().put(std::make_unique<Preferences>(path));
}

Preferences::Preferences(const QString& filePath)
    : m_settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat)) {
    // A sync writes a temporary file and renames it over the old one, so a crash mid-write
    // leaves the previous file whole; where that cannot be done the sync fails instead.
    m_settings->setAtomicSyncRequired(true);
    QDir().mkpath(QFileInfo(filePath).absolutePath());
}

Preferences::Value<QString> Preferences::readString(const QString& key) const {
    auto raw = rawValue(*m_settings, key);
    if (!raw)
        return {};
    if (!raw->is_string())
        return {Read::WrongType, {}};
    return {Read::Ok, json::toQString(raw->get_ref<const std::string&>())};
}

Preferences::Value<bool> Preferences::readBool(const QString& key) const {
    auto raw = rawValue(*m_settings, key);
    if (!raw)
        return {};
    if (!raw->is_boolean())
        return {Read::WrongType, {}};
    return {Read::Ok, raw->get<bool>()};
}

Preferences::Value<qint64> Preferences::readInt(const QString& key) const {
    auto raw = rawValue(*m_settings, key);
    if (!raw)
        return {};
    // JSON keeps 12 and 12.0 apart: 12.0 is a WrongType here, while readDouble accepts both.
    if (!raw->is_number_integer())
        return {Read::WrongType, {}};
    return {Read::Ok, raw->get<qint64>()};
}

Preferences::Value<double> Preferences::readDouble(const QString& key) const {
    auto raw = rawValue(*m_settings, key);
    if (!raw)
        return {};
    if (!raw->is_number())
        return {Read::WrongType, {}};
    return {Read::Ok, raw->get<double>()};
}

Preferences::Value<QStringList> Preferences::readStringList(const QString& key) const {
    auto raw = rawValue(*m_settings, key);
    if (!raw)
        return {};
    if (!raw->is_array())
        return {Read::WrongType, {}};
    QStringList out;
    for (const Json& e : *raw) {
        // One element of another type fails the whole list: ["a", 1] gives WrongType, not a list
        // shortened to "a".
        if (!e.is_string())
            return {Read::WrongType, {}};
        out.append(json::toQString(e.get_ref<const std::string&>()));
    }
    return {Read::Ok, out};
}

QString Preferences::getString(const QString& key, const QString& fallback) const {
    auto v = readString(key);
    return v.ok() ? v.value : fallback;
}

bool Preferences::getBool(const QString& key, bool fallback) const {
    auto v = readBool(key);
    return v.ok() ? v.value : fallback;
}

qint64 Preferences::getInt(const QString& key, qint64 fallback) const {
    auto v = readInt(key);
    return v.ok() ? v.value : fallback;
}

bool Preferences::hasWriteFailed() {
    return writeFailed();
}

void Preferences::checkWritten() {
    // The file is replaced whole through a temporary file, so a failed write leaves the
    // earlier one intact; what was set stays in memory and goes out with the next write
    // that succeeds.
    if (m_settings->status() == QSettings::NoError)
        return;
    if (writeFailed())
        return;
    // Set before the notice goes out and not cleared again here, so later failures stay silent and
    // hasWriteFailed keeps answering true even after a write succeeds.
    writeFailed() = true;
    DebugLog::line("[Preferences]", QStringLiteral("Could not write ") + m_settings->fileName() +
                                        QStringLiteral(": the folder is read-only or full"));
    UserNotice::post(
        QStringLiteral("Settings could not be saved: the application folder is read-only or full. "
                       "Changes last until the app closes."));
}

void Preferences::writeRaw(const QString& key, const QByteArray& jsonText) {
    // The JSON text is stored as a plain string. The boolean true is kept as true and the string
    // "true" with its quotes, which is what lets rawValue tell them apart later.
    m_settings->setValue(key, QString::fromUtf8(jsonText));
    m_settings->sync();
    checkWritten();
}

void Preferences::setString(const QString& key, const QString& value) {
    writeRaw(key, json::dump(Json(json::toStd(value))));
}
void Preferences::setBool(const QString& key, bool value) {
    writeRaw(key, json::dump(Json(value)));
}
void Preferences::setInt(const QString& key, qint64 value) {
    writeRaw(key, json::dump(Json(value)));
}
void Preferences::setDouble(const QString& key, double value) {
    writeRaw(key, json::dump(Json(value)));
}
void Preferences::setStringList(const QString& key, const QStringList& value) {
    writeRaw(key, json::dump(json::stringList(value)));
}

// After this a read answers Absent, whereas setting an empty string reads back as Ok with an empty
// value.
void Preferences::remove(const QString& key) {
    m_settings->remove(key);
    m_settings->sync();
    checkWritten();
}

bool Preferences::contains(const QString& key) const {
    // True for a value of any type, so a typed read of the same key can still answer WrongType.
    return m_settings->contains(key);
}
QString Preferences::filePath() const {
    return m_settings->fileName();
}
void Preferences::sync() {
    m_settings->sync();
    checkWritten();
}

} // namespace ks::inline shared
