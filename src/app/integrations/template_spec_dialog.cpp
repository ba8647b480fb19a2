/*
 * Asks for a name, an optional package and a port for a chosen template, and hands back the
 * answers or nothing. ask() builds the dialog, opens it as a sheet and suspends until the finished
 * signal. The Create button runs create(), which stores m_answers before it accepts, so an
 * accepted dialog has answers to read, while Cancel rejects and leaves them unset.
 */
#include "integrations/template_spec_dialog.h"

#include "integrations/sheet_frame.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "ui/dialog_sheet.h"

#include <QCoro/QCoroSignal>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace ks::inline integrations {

namespace {

QLabel* wrappedText(const QString& value, const QColor& colour, int px, int weight, QWidget* parent) {
    QLabel* label = plainLabel(value, colour, px, weight, parent);
    label->setWordWrap(true);
    return label;
}

// Adds the caption and then the input, so successive calls stack their rows from top to bottom.
// The edit belongs to the parent widget, and the returned pointer is not for the caller to delete.
QLineEdit* field(const QString& label, const QString& hint, QVBoxLayout* column, QWidget* parent, bool dark) {
    column->addWidget(wrappedText(label, AppTheme::onBg(dark), 12, 600, parent));
    auto* edit = new QLineEdit(parent);
    edit->setPlaceholderText(hint);
    column->addWidget(edit);
    return edit;
}

} // namespace

TemplateSpecDialog::TemplateSpecDialog(AgentServiceTemplateInfo info, QWidget* parent)
    : QDialog(parent), m_info(std::move(info)) {
    const bool dark = AppliedTheme::instance().isDark();
    setObjectName(QStringLiteral("templateSpecDialog"));
    setWindowTitle(QStringLiteral("New ") + m_info.title);
    setModal(true);
    setFixedWidth(380);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 14);
    column->setSpacing(6);
    column->addWidget(
        wrappedText(QStringLiteral("New ") + m_info.title, AppTheme::onBg(dark), 16, 700, this));
    column->addSpacing(6);
    m_name =
        field(QStringLiteral("Name (kebab-case)"), QStringLiteral("e.g. my-news-agent"), column, this, dark);
    m_name->setObjectName(QStringLiteral("templateName"));
    m_package = field(QStringLiteral("Java package (optional)"), m_info.packageHint, column, this, dark);
    m_package->setObjectName(QStringLiteral("templatePackage"));
    m_port = field(QStringLiteral("Port"), QString::number(m_info.port), column, this, dark);
    m_port->setObjectName(QStringLiteral("templatePort"));
    // The hint only steers on-screen keyboards and rejects nothing, so parsePort() still has to
    // cope with arbitrary text.
    m_port->setInputMethodHints(Qt::ImhDigitsOnly);
    // The field starts filled, so its placeholder shows only once the user clears it; a cleared
    // field yields this same port through the fallback in create().
    m_port->setText(QString::number(m_info.port));
    column->addSpacing(4);
    column->addWidget(wrappedText(m_info.description, AppTheme::muted(dark), 11, 400, this));
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("templateCancel"));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would press
    // Cancel while it has the focus.
    cancel->setAutoDefault(false);
    auto* createButton = new QPushButton(QStringLiteral("Create"), this);
    createButton->setObjectName(QStringLiteral("templateCreate"));
    createButton->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(createButton, &QPushButton::clicked, this, &TemplateSpecDialog::create);
    buttons->addWidget(cancel);
    buttons->addWidget(createButton);
    column->addSpacing(8);
    column->addLayout(buttons);
    m_name->setFocus();
}

// The sign comes off first so that it works with both forms: " -0x1F " is trimmed, loses its
// minus, reads 1F as 31 and returns -31. "80a", an empty text and a lone "-" return the fallback.
qint64 TemplateSpecDialog::parsePort(const QString& text, qint64 fallback) {
    QString t = text.trimmed();
    bool negative = false;
    if (t.startsWith(QLatin1Char('+')) || t.startsWith(QLatin1Char('-'))) {
        negative = t.startsWith(QLatin1Char('-'));
        t.remove(0, 1);
    }
    bool ok = false;
    qint64 value = 0;
    // isDigit() also accepts digits of other scripts, hence the limit below 128. A number too
    // large for qint64 clears ok and so ends in the fallback.
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        value = t.mid(2).toLongLong(&ok, 16);
    else if (!t.isEmpty() &&
             std::all_of(t.cbegin(), t.cend(), [](QChar c) { return c.isDigit() && c.unicode() < 128; }))
        value = t.toLongLong(&ok, 10);
    if (!ok)
        return fallback;
    return negative ? -value : value;
}

void TemplateSpecDialog::create() {
    const QString name = m_name->text().trimmed();
    if (name.isEmpty())
        return;
    AgentServiceTemplateAnswers answers;
    answers.name = name;
    // A package of blanks counts as none: the answer keeps its default instead of receiving an
    // empty string.
    const QString package = m_package->text().trimmed();
    if (!package.isEmpty())
        answers.package = package;
    answers.port = parsePort(m_port->text(), m_info.port);
    // Stored before accept(), because accept() emits finished and ask() reads the answers once
    // that signal resumes it.
    m_answers = std::move(answers);
    accept();
}

QCoro::Task<std::optional<AgentServiceTemplateAnswers>> TemplateSpecDialog::ask(AgentServiceTemplateInfo info,
                                                                                QWidget* parent) {
    // The QPointer turns null if the dialog is destroyed during the wait, for example with its
    // parent window; the answers and the deletion are then skipped.
    QPointer<TemplateSpecDialog> dialog =
        new TemplateSpecDialog(std::move(info), parent ? parent->window() : nullptr);
    openAsSheet(dialog, parent);
    dialog->nameField()->setFocus();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    std::optional<AgentServiceTemplateAnswers> answers;
    if (dialog) {
        if (result == QDialog::Accepted)
            answers = dialog->answers();
        // Deferred to the event loop, since the dialog may still be emitting finished when the
        // coroutine resumes.
        dialog->deleteLater();
    }
    co_return answers;
}

} // namespace ks::inline integrations

#include "moc_template_spec_dialog.cpp"
