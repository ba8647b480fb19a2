#pragma once

#include <QString>
#include <QStringList>

namespace ks::inline updates {

// Puts an install root back in order after an install that was cut off (the program killed, the
// machine off) part-way, from what is on disk alone.
//
// The switch to a new version has one point of no return: "current.txt.tmp" taking the place of
// "current.txt". Before that point the new text is still beside "current.txt". So:
// - "current.txt.tmp" names a version whose staging folder is gone and whose own folder holds the
//   program: the new folder was already moved in, and the switch is finished (the new launcher,
//   then "current.txt" put in place);
// - any folder set aside (".replaced-<v>") goes back to its name when nothing took that name, and
//   is deleted when the new folder did;
// - staging folders, the new texts and the launcher's copy are leftovers and are deleted, and a
//   "versions" folder left empty goes too.
// Version folders themselves are never deleted or moved, so the version running is safe.
namespace InstallRecovery {

// Recovers the install at `root`; gives one line per thing it did (nothing when all was in
// order). Runs only while no install holds the root's lock; otherwise it leaves the root alone,
// and says why when it could not take the lock for another reason (a full disk). Nothing
// under the root is followed through a link, and a link at "versions" is left as it is.
// File work: call it off the UI thread.
QStringList run(const QString& root);

} // namespace InstallRecovery

} // namespace ks::inline updates
