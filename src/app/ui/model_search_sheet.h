#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>

namespace ks::inline settings {

// The ids of `models` that contain the trimmed, lower-cased filter in any case, in list
// order; all of them for an empty filter.
QStringList filterModels(const QStringList& models, const QString& filter);

// A sheet over the window with a search field over the model ids; yields the id the user
// taps, or none when the sheet is dismissed.
QCoro::Task<std::optional<QString>> showModelSearch(QWidget* context, QStringList models,
                                                    std::optional<QString> current);

} // namespace ks::inline settings
