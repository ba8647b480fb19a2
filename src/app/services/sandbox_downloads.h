#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace ks::inline api {
class BackendSession;
}

namespace ks::inline services {

// Saving the files an agent produced in its sandbox onto the user's disk.
//
// The file name comes from the reply (a remote model), so it is reduced to a plain base name
// that cannot leave the download folder, and an existing file is never replaced.
namespace SandboxDownloads {

// The base name of a file name from a reply: the part after the last "/" or "\", with
// percent escapes decoded first. None for names that cannot be a file of their own ("", ".",
// "..", names with ":", a trailing dot, control characters or direction marks, and device
// names such as CON or NUL).
std::optional<QString> safeFileName(const QString& name);
// A name in `folder` that no file takes yet: "name.ext", else "name (1).ext", "name (2).ext"…
QString freeName(const QString& folder, const QString& name);

// The folder the user chose for sandbox downloads (empty: none chosen). The shell hands in
// a reader of the settings; without one the default folder is used.
void setConfiguredFolderSource(std::function<QString()> source);
// The chosen folder when there is one, else "$HOME/Downloads" ("$USERPROFILE/Downloads" where
// HOME is not set); empty when neither is known.
QString folder();

// The "Authorization" value for a request to `url`: the bearer token of the user's backend
// session when the URL is on that backend's own origin, else empty (also without a session). No
// other host ever receives the token.
QByteArray authorizationFor(const QUrl& url, const BackendSession* backend);

constexpr int kTimeoutMs = 60'000;

// Fetches `url` and writes its bytes to a new file named after `name` in `folder` (created
// when missing). Gives the saved file's path. Fails with a PlainException whose message is the
// text shown after "Download failed: " ("HTTP 404", a connection or file error). A file of the
// backend is fetched through the user's session (`backend`), with its token and ending with
// it; any other through a client of its own.
QCoro::Task<QString> download(QPointer<BackendSession> backend, QUrl url, QString folder, QString name);

} // namespace SandboxDownloads

} // namespace ks::inline services
