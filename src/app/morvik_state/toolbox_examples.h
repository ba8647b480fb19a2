#pragma once

#include <QCoro/QCoroTask>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <optional>

namespace ks::inline api {
class BackendSession;
}

namespace ks::inline morvik {

// The usage examples one lesson's toolbox asked the service for, kept while the toolbox facet
// stays selected (across levels: the keys carry the level). The requests are its own, not the
// view's that asked: a level change replaces the view while one runs, and the answer, or the
// failure, still reaches whichever view shows the toolbox by then.
class ToolboxExamples : public QObject {
    Q_OBJECT
public:
    ToolboxExamples(BackendSession& backend, QString topicId, QObject* parent = nullptr);

    // "<level>|<tool>"
    static QString key(const QString& level, const QString& tool);

    std::optional<QString> example(const QString& key) const;
    bool isLoading(const QString& key) const { return m_loading.contains(key); }
    std::optional<QString> error(const QString& key) const;
    // Asks for the example of `tool` at `level`, unless it is known or on its way.
    void fetch(const QString& tool, const QString& level);

Q_SIGNALS:
    // An example began loading, arrived or failed.
    void changed(const QString& key);

private:
    QCoro::Task<void> request(QString tool, QString level);

    QPointer<BackendSession> m_backend;
    QString m_topicId;
    QMap<QString, QString> m_examples;
    QSet<QString> m_loading;
    QMap<QString, QString> m_errors;
};

} // namespace ks::inline morvik
