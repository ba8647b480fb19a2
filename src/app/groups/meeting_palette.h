#pragma once

#include <QColor>
#include <QString>

namespace ks::inline project {

// The fixed colours of board meetings: statuses, personas and the kinds of what a synthesis
// creates. They stay the same in both themes so a meeting reads the same everywhere.
namespace meetingPalette {
QColor green();      // running, complete, live
QColor orange();     // running badge, tasks
QColor blue();       // paused, plans
QColor red();        // stopped, failed, high priority
QColor purple();     // finalize, notes, synthesizing
QColor deepPurple(); // the synthesizer
QColor teal();       // created tasks
QColor amber();      // decisions, medium priority
QColor grey();       // unknown priority
// The colour of a priority text ("HIGH", "MEDIUM", "LOW", any case); grey otherwise.
QColor priority(const QString& text);
} // namespace meetingPalette

} // namespace ks::inline project
