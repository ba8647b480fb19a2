#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace ks::inline ui {

// The system's folder and file pickers. Each answers the chosen path, or none when the user
// cancelled. Tests answer in place of the system dialogs.
namespace HostPickers {
using Picker = std::function<QCoro::Task<std::optional<QString>>(QWidget* parent)>;

QCoro::Task<std::optional<QString>> pickFolder(QWidget* parent);
// With a title that says what the folder is for.
QCoro::Task<std::optional<QString>> pickFolder(QWidget* parent, QString title);
// One existing file.
QCoro::Task<std::optional<QString>> pickFile(QWidget* parent);

// Where to save a new file: the system's save dialog with `title`, proposing `proposedName`
// (at most its first 259 characters) and asking before an existing file is replaced.
QCoro::Task<std::optional<QString>> pickSaveFile(QWidget* parent, QString title, QString proposedName);
using SavePicker = std::function<QCoro::Task<std::optional<QString>>(QWidget* parent, QString proposedName)>;
// An empty picker restores the system dialog.
void setFolderPickerForTests(Picker picker);
void setFilePickerForTests(Picker picker);
void setSavePickerForTests(SavePicker picker);
} // namespace HostPickers

} // namespace ks::inline ui
