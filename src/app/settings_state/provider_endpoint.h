#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

namespace ks::inline api {
class BackendSession;
}

namespace ks::inline settings {

// Straight calls to an AI provider's OpenAI-compatible endpoint, and the backend's test of one.
namespace ProviderEndpoint {

// GET <url without trailing slashes>/models with "Authorization: Bearer <key>" only when a key
// is given; gives up after 10 s. The non-empty "id"s of the reply's "data", in order. Fails
// with "HTTP <status>" (plus ": <reason>" when `withReason`), "No models returned", or the
// transport's error.
QCoro::Task<QStringList> fetchModels(QString url, QString key, bool withReason);

struct TestResult {
    bool success = false;
    QString message;
    QStringList models;
};
// The backend's provider test, through the user's session; the model and key are sent only when
// not empty.
QCoro::Task<TestResult> test(BackendSession& backend, QString url, QString model, QString key);

// "HTTP 401: Unauthorized" style phrase of a status, empty when not a common one.
QString reasonPhrase(int status);

} // namespace ProviderEndpoint

} // namespace ks::inline settings
