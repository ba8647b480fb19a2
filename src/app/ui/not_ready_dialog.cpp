/*
 * Turns the body of a refused start into a dialog that lists what is still to be done. open()
 * passes the body through issuesFrom, builds the dialog from the resulting lines and shows it as a
 * sheet. The form decides whether a closing hint is added and what the button says, and both texts
 * are kept for the accessors. A body that cannot be read still opens the dialog, with the lead
 * sentence but no list.
 */
#include "ui/not_ready_dialog.h"

#include "shared/icon_glyphs.h"
#include "shared/json.h"
#include "theme/app_theme.h"
#include "theme/named_hue.h"
#include "ui/dialog_frame.h"
#include "ui/dialog_sheet.h"
#include "ui/glyph_label.h"
#include "ui/text_label.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace ks::inline ui {

namespace {
constexpr char16_t kWarning = IconGlyph::warningAmber;
}

QStringList NotReadyDialog::issuesFrom(const QString& body) {
    QStringList issues;
    try {
        // {"issues": ["A", "B"]} gives two lines, while {"issues": "A"} gives none because the
        // value is not a list. The object check comes before the lookup, so a body that is a bare
        // list or number ends here as well.
        const Json parsed = json::parse(body.toUtf8());
        if (!parsed.is_object())
            return issues;
        auto it = parsed.find("issues");
        if (it == parsed.end() || !it->is_array())
            return issues;
        for (const Json& issue : *it)
            issues.append(json::textForm(issue));
    } catch (const std::exception&) {
        // Not JSON, or nested past the reader's limit: the dialog opens without lines.
        issues.clear();
    }
    return issues;
}

NotReadyDialog::NotReadyDialog(const QStringList& issues, bool dark, Form form, QWidget* parent)
    : QDialog(parent), m_issues(issues) {
    setObjectName(QStringLiteral("notReadyDialog"));
    useDialogFrame(this);
    setWindowTitle(QStringLiteral("Project Not Ready"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 20, 22, 16);
    // The layout adds no spacing of its own; each section brings its gap with it, so a section
    // left out leaves no empty band behind.
    column->setSpacing(0);
    auto* titleRow = new QHBoxLayout();
    titleRow->setSpacing(8);
    titleRow->addWidget(glyphLabel(kWarning, hueColor(Hue::amber), 22, this));
    auto* title = new TextLabel(QStringLiteral("Project Not Ready"), this);
    QFont tf = title->font();
    // Relative to the label's own font: 10 points become 12.
    tf.setPointSizeF(tf.pointSizeF() * 1.2);
    tf.setWeight(QFont::DemiBold);
    title->setFont(tf);
    titleRow->addWidget(title, 1);
    column->addLayout(titleRow);
    column->addSpacing(14);
    auto* lead = new TextLabel(
        QStringLiteral("Before starting the Autopilot, the following must be completed:"), this);
    lead->setWordWrap(true);
    column->addWidget(lead);
    if (!issues.isEmpty()) {
        column->addSpacing(12);
        for (const QString& issue : issues) {
            auto* row = new QHBoxLayout();
            row->setSpacing(2);
            auto* bullet = new TextLabel(QStringLiteral("• "), this);
            QFont bf = bullet->font();
            bf.setPointSizeF(13);
            bullet->setFont(bf);
            // Aligned to the top so that the bullet stays beside the first line when a long issue
            // wraps.
            row->addWidget(bullet, 0, Qt::AlignTop);
            auto* text = new TextLabel(issue, this);
            text->setObjectName(QStringLiteral("notReadyIssue"));
            // The issue text comes from the response body, so it is shown literally; with
            // automatic detection, text such as "<b>" could be taken for markup.
            text->setTextFormat(Qt::PlainText);
            text->setWordWrap(true);
            QFont f = text->font();
            f.setPointSizeF(12);
            text->setFont(f);
            row->addWidget(text, 1);
            column->addLayout(row);
            column->addSpacing(4);
        }
    }
    if (form == Form::AutopilotPanel) {
        // The workspace has no Vision tab: the vision lives in the Autopilot tab's North Star.
        m_closing =
            QStringLiteral("Use the North Star of the Autopilot tab or ask the Project Planner agent to "
                           "complete these steps.");
        column->addSpacing(12);
        auto* hint = new TextLabel(m_closing, this);
        hint->setObjectName(QStringLiteral("notReadyClosing"));
        hint->setWordWrap(true);
        QPalette hp = hint->palette();
        hp.setColor(QPalette::WindowText, AppTheme::muted(dark));
        hint->setPalette(hp);
        column->addWidget(hint);
    }
    column->addSpacing(16);
    m_action = form == Form::AutopilotPanel ? QStringLiteral("Got it") : QStringLiteral("OK");
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    // Only the label changes: the button keeps its standard accept role, so it still triggers
    // accepted, whichever text it shows.
    buttons->button(QDialogButtonBox::Ok)->setText(m_action);
    // The platform style puts its own "OK" glyph on this button, which reads as noise beside
    // the label.
    buttons->button(QDialogButtonBox::Ok)->setIcon(QIcon());
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    column->addWidget(buttons);
    setMinimumWidth(380);
}

NotReadyDialog* NotReadyDialog::open(QWidget* parent, const QString& body, bool dark, Form form) {
    auto* dialog = new NotReadyDialog(issuesFrom(body), dark, form, parent);
    // The dialog deletes itself on closing, so a caller that keeps the returned pointer needs a
    // guarded one.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    openAsSheet(dialog, parent);
    return dialog;
}

} // namespace ks::inline ui

#include "moc_not_ready_dialog.cpp"
