/*
 * Builds a modal-style form for a remote URL, an optional branch and a target folder, and turns
 * the input into one CloneRequest. The constructor lays out the fields and wires the buttons. The
 * folder arrives separately: chooseFolder waits for the host's picker and stores the path in
 * m_parent, while the label merely displays it. submit checks the URL and m_parent, shows the
 * first problem in m_error and leaves the dialog open, or fills m_request and accepts. A cancelled
 * dialog therefore leaves request() empty.
 */
#include "main/clone_repo_dialog.h"

#include "shared/icon_glyphs.h"
#include "theme/app_theme.h"
#include "ui/glyph_label.h"
#include "ui/host_pickers.h"
#include "ui/text_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace ks::inline main {

CloneRepoDialog::CloneRepoDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("cloneRepoDialog"));
    setWindowTitle(QStringLiteral("Clone from Remote URL"));
    // The dialog takes the application's palette, which follows the theme.
    const bool dark = palette().color(QPalette::Window).lightness() < 128;
    auto* column = new QVBoxLayout(this);
    auto* title = new TextLabel(QStringLiteral("Clone from Remote URL"), this);
    title->setStyleSheet(QStringLiteral("font-size:16px;font-weight:600;"));
    column->addWidget(title);

    auto* content = new QWidget(this);
    content->setFixedWidth(460);
    auto* form = new QVBoxLayout(content);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(0);
    form->addWidget(new TextLabel(QStringLiteral("Remote URL"), content));
    m_url = new QLineEdit(content);
    m_url->setObjectName(QStringLiteral("cloneUrl"));
    m_url->setPlaceholderText(QStringLiteral("https://github.com/org/repo.git"));
    form->addWidget(m_url);
    form->addSpacing(12);
    form->addWidget(new TextLabel(QStringLiteral("Branch (optional)"), content));
    m_branch = new QLineEdit(content);
    m_branch->setObjectName(QStringLiteral("cloneBranch"));
    m_branch->setPlaceholderText(QStringLiteral("e.g. main"));
    form->addWidget(m_branch);
    form->addSpacing(12);
    auto* folderRow = new QHBoxLayout();
    m_folderLabel = new TextLabel(QStringLiteral("No target folder chosen"), content);
    m_folderLabel->setObjectName(QStringLiteral("cloneFolder"));
    // A path is shown letter for letter; with QLabel's automatic format, a folder name that looks
    // like markup could be rendered as rich text.
    m_folderLabel->setTextFormat(Qt::PlainText);
    m_folderLabel->setMinimumWidth(40);
    // Ignored makes the layout disregard the width of a long path, so it cannot push the button
    // out of the 460-pixel form. If the button takes 110, the label gets 460 - 110 - 8 = 342.
    m_folderLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_folderLabel->setStyleSheet(
        QStringLiteral("font-size:11px;color:%1;").arg(AppTheme::css(AppTheme::muted(dark))));
    folderRow->addWidget(m_folderLabel, 1);
    folderRow->addSpacing(8);
    m_choose = new QPushButton(iconFromGlyph(IconGlyph::folder, AppTheme::primary(dark), 16),
                               QStringLiteral("Choose…"), content);
    m_choose->setObjectName(QStringLiteral("cloneChoose"));
    // An outlined button: the theme's buttons are filled.
    m_choose->setStyleSheet(
        QStringLiteral("QPushButton#cloneChoose{background:transparent;color:%1;border:1px solid %2;"
                       "padding:8px 14px;}"
                       "QPushButton#cloneChoose:hover{background:%3;}")
            .arg(AppTheme::css(AppTheme::primaryText(dark)),
                 AppTheme::css(KsPalette::color(AppTheme::palette(dark).divider)),
                 AppTheme::css(AppTheme::primary(dark), 0.08)));
    folderRow->addWidget(m_choose);
    form->addLayout(folderRow);
    m_error = new TextLabel(content);
    m_error->setObjectName(QStringLiteral("cloneError"));
    m_error->setTextFormat(Qt::PlainText);
    m_error->setStyleSheet(QStringLiteral("font-size:11px;color:%1;margin-top:10px;")
                               .arg(AppTheme::css(AppTheme::errorText(dark))));
    // A hidden widget takes no room in the layout, so the form has no gap here until submit
    // reports a problem.
    m_error->hide();
    form->addWidget(m_error);
    column->addWidget(content);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setProperty("ksVariant", QStringLiteral("text"));
    m_clone = new QPushButton(QStringLiteral("Clone"), this);
    m_clone->setObjectName(QStringLiteral("cloneSubmit"));
    // Pressing Enter in one of the line edits triggers this button, and so submit.
    m_clone->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(m_clone);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_clone, &QPushButton::clicked, this, &CloneRepoDialog::submit);
    connect(m_choose, &QPushButton::clicked, this, [this] { chooseFolder(); });
    m_url->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<void> CloneRepoDialog::chooseFolder() {
    // The dialog can be destroyed while the picker is open. This pointer then turns null, whereas
    // a plain this would dangle after the co_await.
    QPointer<CloneRepoDialog> self(this);
    const std::optional<QString> folder = co_await HostPickers::pickFolder(this);
    // self is tested first because everything below touches members. A cancelled or empty pick
    // returns here and keeps the folder chosen earlier.
    if (!self || !folder || folder->isEmpty())
        co_return;
    m_parent = *folder;
    m_folderLabel->setText(*folder);
    m_folderLabel->setToolTip(*folder);
    // Replacing the style sheet drops the muted colour of the "nothing chosen" text.
    m_folderLabel->setStyleSheet(QStringLiteral("font-size:11px;"));
}

// Surrounding spaces are trimmed before the checks, so a URL of blanks counts as empty. The URL is
// checked before the folder, and one message is shown at a time.
void CloneRepoDialog::submit() {
    const QString url = m_url->text().trimmed();
    auto fail = [this](const QString& text) {
        m_error->setText(text);
        m_error->show();
    };
    if (url.isEmpty())
        return fail(QStringLiteral("Enter a remote URL."));
    if (!m_parent || m_parent->isEmpty())
        return fail(QStringLiteral("Choose a target parent folder."));
    const QString branch = m_branch->text().trimmed();
    // A blank branch becomes nullopt, not an empty string: "  " gives no branch, " dev " gives
    // "dev". The request is stored before accept(), so whoever reacts to the dialog's end can
    // already read it.
    m_request =
        CloneRequest{url, branch.isEmpty() ? std::nullopt : std::optional<QString>(branch), *m_parent};
    accept();
}

} // namespace ks::inline main

#include "moc_clone_repo_dialog.cpp"
