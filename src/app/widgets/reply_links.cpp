/*
 * Turns a tapped link target into an action. activate takes glossary targets first and passes the
 * rest to resolve, whose URL must be valid and openable externally before it is handed on.
 */
#include "widgets/reply_links.h"

#include "markdown/markdown_elements.h"
#include "markdown/markdown_preparation.h"
#include "shared/external_url.h"
#include "ui/dialog_sheet.h"
#include "ui/snack.h"
#include "ui/text_label.h"
#include "widgets/current_sandbox_target.h"

#include <QDialog>
#include <QVBoxLayout>

namespace ks::inline widgets {

namespace {

// The sheet deletes itself on closing, so no one keeps the pointer. The explanation is set as
// plain text and shows any markup as typed.
void showGlossaryDefinition(QWidget* from, const QString& term, const QString& explanation) {
    auto* sheet = new QDialog(from ? from->window() : nullptr);
    sheet->setObjectName(QStringLiteral("glossarySheet"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowTitle(term);
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(20, 4, 20, 24);
    auto* title = new TextLabel(QStringLiteral("📖  ") + term, sheet);
    QFont f = title->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.3);
    title->setFont(f);
    auto* body = new TextLabel(explanation, sheet);
    body->setWordWrap(true);
    body->setTextFormat(Qt::PlainText);
    column->addWidget(title);
    column->addSpacing(10);
    column->addWidget(body);
    openAsSheet(sheet, from);
}

} // namespace

namespace ReplyLinks {

QUrl resolve(const QString& target, const SandboxTarget& sandbox) {
    if (target.isEmpty())
        return {};
    QUrl url(target, QUrl::StrictMode);
    // Strict parsing refuses characters such as a space, so the second try escapes what is not
    // listed: "a b.html" becomes "a%20b.html". A "%" is not listed either and turns into "%25".
    if (!url.isValid())
        url = QUrl::fromEncoded(QUrl::toPercentEncoding(target, "!#$&'()*+,-./:;=?@_~"), QUrl::StrictMode);
    if (!url.isValid())
        return {};
    // Only a target without a scheme is tried as a sandbox path; one that names its scheme keeps
    // it.
    if (url.scheme().isEmpty() && MarkdownPrep::isSandboxPath(url.path()))
        url = QUrl(MarkdownPrep::sandboxHttpUrl(url.path(), sandbox));
    return url;
}

void activate(QWidget* from, const QString& target, const Glossary* glossary) {
    if (target.isEmpty())
        return;
    if (glossary && target.startsWith(QStringLiteral("ksgloss:"))) {
        if (auto entry = glossary->lookup(target))
            showGlossaryDefinition(from, entry->first, entry->second);
        // Returns even when the lookup finds nothing, so a glossary target is not tried as a URL.
        return;
    }
    const QUrl url = resolve(target, currentSandboxTarget());
    if (!url.isValid())
        return;
    if (!isOpenableExternally(url)) {
        Snack::show(from, QStringLiteral("Only web and e-mail links open from a reply."), 3000, true);
        return;
    }
    openExternalUrl(url);
}

} // namespace ReplyLinks

} // namespace ks::inline widgets
