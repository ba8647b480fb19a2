#pragma once

#include "models/project_plan.h"

#include <QString>
#include <QStringList>

namespace ks::inline plans {

// A plan as one markdown document: its title, description and list fields in a fixed order,
// whatever order the backend sent them in.
namespace PlanMarkdown {
QString composePlanMarkdown(const ProjectPlan& plan);
// The items of one list field worth showing: agents fill empty lists with placeholders such
// as "N/A", "[]" or a quoted "TODO", and sometimes write a whole list as one bracketed text.
QStringList _cleanPlanList(const QStringList& items);
} // namespace PlanMarkdown

} // namespace ks::inline plans
