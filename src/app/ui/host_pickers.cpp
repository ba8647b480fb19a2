/*
 * Asks the user for a path without blocking the event loop: each picker is a coroutine that opens
 * a dialog, suspends until it finishes and then answers one path or none. Before opening a dialog,
 * a picker looks for a replacement in a process-wide slot, which the setters at the end fill. A
 * replacement stays in force until it is overwritten, so a test that sets one has to put an empty
 * picker back.
 */
#include "ui/host_pickers.h"

#include <QCoro/QCoroSignal>
#include <QFileDialog>
#include <QPointer>

namespace ks::inline ui {

namespace {

HostPickers::Picker& folderOverride() {
    static HostPickers::Picker picker;
    return picker;
}

HostPickers::Picker& fileOverride() {
    static HostPickers::Picker picker;
    return picker;
}

HostPickers::SavePicker& saveOverride() {
    static HostPickers::SavePicker picker;
    return picker;
}

// The title is taken by value because it must outlive the caller's string if the coroutine is
// suspended. An empty title leaves the dialog with its default one.
QCoro::Task<std::optional<QString>> systemDialog(QWidget* parent, QFileDialog::FileMode mode, QString title) {
    QPointer<QFileDialog> dialog = new QFileDialog(parent);
    if (!title.isEmpty())
        dialog->setWindowTitle(title);
    dialog->setFileMode(mode);
    if (mode == QFileDialog::Directory)
        dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->open();
    const auto result = co_await qCoro(dialog.data(), &QDialog::finished);
    // The dialog is a child of `parent` and can be deleted along with it; the pointer then reads
    // null and the answer is none.
    if (!dialog)
        co_return std::nullopt;
    // Read before the dialog goes.
    const QStringList chosen = result == QDialog::Accepted ? dialog->selectedFiles() : QStringList();
    // The coroutine may be resumed from within the dialog's own finished signal, so deletion waits
    // for the event loop.
    dialog->deleteLater();
    if (chosen.size() != 1 || chosen.first().isEmpty())
        co_return std::nullopt;
    co_return chosen.first();
}

} // namespace

namespace HostPickers {

QCoro::Task<std::optional<QString>> pickFolder(QWidget* parent) {
    QString untitled;
    co_return co_await pickFolder(parent, std::move(untitled));
}

QCoro::Task<std::optional<QString>> pickFolder(QWidget* parent, QString title) {
    // Works on a copy, which stays alive in the coroutine while it is awaited, even if the slot is
    // overwritten meanwhile. The replacement is not told the title.
    if (Picker picker = folderOverride())
        co_return co_await picker(parent);
    co_return co_await systemDialog(parent, QFileDialog::Directory, std::move(title));
}

QCoro::Task<std::optional<QString>> pickFile(QWidget* parent) {
    if (Picker picker = fileOverride())
        co_return co_await picker(parent);
    QString untitled;
    co_return co_await systemDialog(parent, QFileDialog::ExistingFile, std::move(untitled));
}

QCoro::Task<std::optional<QString>> pickSaveFile(QWidget* parent, QString title, QString proposedName) {
    // Cut before the choice of picker, so a replacement sees the same name as the dialog: of 300
    // characters it gets the first 259.
    const QString proposed = proposedName.left(259);
    if (SavePicker picker = saveOverride())
        co_return co_await picker(parent, proposed);
    QPointer<QFileDialog> dialog = new QFileDialog(parent);
    dialog->setWindowTitle(title);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // Accepts a name that does not exist yet, which ExistingFile would refuse.
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(QStringLiteral("All Files (*)"));
    dialog->selectFile(proposed);
    dialog->open();
    const auto result = co_await qCoro(dialog.data(), &QDialog::finished);
    if (!dialog)
        co_return std::nullopt;
    const QStringList chosen = result == QDialog::Accepted ? dialog->selectedFiles() : QStringList();
    dialog->deleteLater();
    if (chosen.size() != 1 || chosen.first().isEmpty())
        co_return std::nullopt;
    co_return chosen.first();
}

void setSavePickerForTests(SavePicker picker) {
    saveOverride() = std::move(picker);
}

void setFolderPickerForTests(Picker picker) {
    folderOverride() = std::move(picker);
}

void setFilePickerForTests(Picker picker) {
    fileOverride() = std::move(picker);
}

} // namespace HostPickers

} // namespace ks::inline ui
