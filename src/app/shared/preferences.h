#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace ks::inline shared {

// Plain user settings. Values are kept as JSON texts inside an INI file, so a read can tell
// "absent" from "present with another type" (INI alone loses the type of what was written).
class Preferences {
public:
    enum class Read { Absent, Ok, WrongType };

    template <typename T> struct Value {
        Read status = Read::Absent;
        T value{};
        bool ok() const { return status == Read::Ok; }
    };

    static Preferences& instance();
    // Points the process-wide store at another file (tests use a temporary folder).
    static void useFileForTests(const QString& path);

    explicit Preferences(const QString& filePath);

    Value<QString> readString(const QString& key) const;
    Value<bool> readBool(const QString& key) const;
    Value<qint64> readInt(const QString& key) const;
    Value<double> readDouble(const QString& key) const;
    Value<QStringList> readStringList(const QString& key) const;

    // Convenience: the value, or `fallback` when absent or of another type.
    QString getString(const QString& key, const QString& fallback = {}) const;
    bool getBool(const QString& key, bool fallback = false) const;
    qint64 getInt(const QString& key, qint64 fallback = 0) const;

    void setString(const QString& key, const QString& value);
    void setBool(const QString& key, bool value);
    void setInt(const QString& key, qint64 value);
    void setDouble(const QString& key, double value);
    void setStringList(const QString& key, const QStringList& value);
    void remove(const QString& key);
    bool contains(const QString& key) const;

    QString filePath() const;
    void sync();

    // The first time in a run that the file cannot be written (a read-only or full support
    // folder) the user is told once through UserNotice and the log says so. The earlier file
    // stays as it was and the values live on in memory for this run.
    static bool hasWriteFailed();

private:
    void writeRaw(const QString& key, const QByteArray& jsonText);
    void checkWritten();

    std::unique_ptr<QSettings> m_settings;
};

} // namespace ks::inline shared
