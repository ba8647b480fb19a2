/*
 * Fetches usage examples on demand and keeps each outcome under its key of level and tool. A fetch
 * marks the key as loading and starts a request, which stores the answer or the failure and clears
 * the mark. Each of the two steps ends in a changed signal, after which the accessors give the new
 * state.
 */
#include "morvik_state/toolbox_examples.h"

#include "api/backend_session.h"
#include "morvik_state/morvik_api.h"
#include "shared/errors.h"
#include "shared/shown_error.h"

namespace ks::inline morvik {

ToolboxExamples::ToolboxExamples(BackendSession& backend, QString topicId, QObject* parent)
    : QObject(parent), m_backend(&backend), m_topicId(std::move(topicId)) {}

QString ToolboxExamples::key(const QString& level, const QString& tool) {
    return level + QLatin1Char('|') + tool;
}

std::optional<QString> ToolboxExamples::example(const QString& key) const {
    // An empty stored example counts as unknown, so it can be asked for again.
    if (const QString fetched = m_examples.value(key); !fetched.isEmpty())
        return fetched;
    return std::nullopt;
}

std::optional<QString> ToolboxExamples::error(const QString& key) const {
    const auto it = m_errors.constFind(key);
    return it == m_errors.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

void ToolboxExamples::fetch(const QString& tool, const QString& level) {
    const QString k = key(level, tool);
    // An earlier failure does not stop a new fetch, which is how a retry works.
    if (example(k) || m_loading.contains(k))
        return;
    m_loading.insert(k);
    m_errors.remove(k);
    Q_EMIT changed(k);
    request(tool, level);
}

// The arguments are taken by value because the coroutine still uses them after the caller's
// references may have ended.
QCoro::Task<void> ToolboxExamples::request(QString tool, QString level) {
    QPointer<ToolboxExamples> self(this);
    const QString k = key(level, tool);
    std::optional<QString> example;
    std::optional<QString> failure;
    if (!m_backend) {
        failure = BackendSession::endedText();
    } else {
        try {
            example = co_await m_backend->client<MorvikApi>().toolExample(m_topicId, tool, level);
        } catch (const std::exception& e) {
            failure = shownErrorText(e);
        }
    }
    // Gone with the toolbox facet it was kept for: nobody shows the answer.
    if (!self)
        co_return;
    if (example)
        m_examples.insert(k, *example);
    if (failure)
        m_errors.insert(k, *failure);
    // Cleared before the signal, so that a listener no longer sees the key as loading.
    m_loading.remove(k);
    Q_EMIT changed(k);
}

} // namespace ks::inline morvik

#include "moc_toolbox_examples.cpp"
