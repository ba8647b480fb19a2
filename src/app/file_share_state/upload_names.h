#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

namespace ks::inline file_share {

// Names of files a phone uploads, and how a finished upload takes its name in the folder.
namespace UploadNames {

// The parameters that follow a header value's first ";" ("form-data; name=\"file\";
// filename=\"a.txt\""), in their order, names in lower case. A value is a token up to the next
// ";", or a quoted string up to its closing quote, so a ";" or "filename=" inside a quoted value
// stays part of it. Within quotes a backslash before a quote or a backslash stands for that
// character; any other backslash is kept, as browsers send Windows paths unescaped. Parsing
// stops at a quoted value that does not end.
QList<QPair<QByteArray, QByteArray>> parameters(const QByteArray& headerValue);

// The file name a form part's content-disposition gives, as given: its "filename*" parameter
// when it is given in UTF-8 or ISO-8859-1 ("UTF-8''na%C3%AFve.txt"), else its "filename"
// parameter. None when the part names no file (another field of the form, or an empty name, as
// a file field with no file chosen sends).
std::optional<QString> givenName(const QByteArray& contentDisposition);

// What a given name leaves for the folder: what follows its last "/" or "\", trimmed. Empty
// for a name that cuts to nothing ("dir/").
QString lastSegment(const QString& given);

// The given name's last segment; empty when the part names no file or the name cuts to nothing.
QString fromDisposition(const QByteArray& contentDisposition);

// Whether a name may be created in a shared folder on any system the folder may be opened on:
// not empty, not starting with a dot (hidden files, and the share's own temporary uploads,
// which listings leave out), no control character, ":", "/" or "\", not ending in a dot or
// a blank, not a Windows device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9, with or without an
// extension), and at most 200 bytes so that a numbered copy still fits.
bool isAllowed(const QString& name);

// "name (n).ext" for n = 1, 2, ...; the extension is what follows the last dot, a leading dot
// not counting as one.
QString numbered(const QString& name, int n);

enum class Move { Done, Exists, Failed };
// Renames `from` to `to` only when nothing of that name exists, a dangling link included; an
// existing file is never replaced and nothing is written through a link.
Move moveNoReplace(const QString& from, const QString& to);

// Moves a finished upload into the folder under `name`, or under the first numbered name that
// is free. Gives the name taken; none when the move failed.
std::optional<QString> moveIntoFolder(const QString& from, const QString& folder, const QString& name);

} // namespace UploadNames

} // namespace ks::inline file_share
