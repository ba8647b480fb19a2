#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>

// A sheet over the window with a filter field over the model ids; yields the id the user
// picks, or none when the sheet is dismissed.
QCoro::Task<std::optional<QString>> showModelSearch(QWidget* context, QStringList models,
                                                    std::optional<QString> current);
