#include "markdown/markdown_stream.h"
#include "markdown/markdown_stream_document.h"
#include "theme/app_theme.h"
#include "ui/grow_in_place.h"
#include "ui/text_label.h"
#include "widgets/code_block_view.h"
#include "widgets/code_font.h"
#include "widgets/image_gallery.h"
#include "widgets/markdown_body.h"
#include "widgets/markdown_piece_view.h"
#include "widgets/markdown_text_view.h"
#include "widgets/piece_slot.h"
#include "widgets/quote_view.h"
#include "widgets/reply_diagrams.h"
#include "widgets/reply_links.h"
#include "widgets/rule_view.h"
#include "widgets/sandbox_file_card.h"
#include "widgets/sandbox_inline_image.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

// The views of the body's pieces: built for their elements, and brought to new elements with
// the views that can stay kept.
namespace ks::inline widgets {

namespace {

// Whether a view made for `before` can show `after` as it is, or with its text swapped.
bool reusable(const MdElement& before, const MdElement& after) {
    if (before.kind != after.kind || before.indent != after.indent)
        return false;
    switch (after.kind) {
    case MdElement::Kind::Text:
        return true;
    case MdElement::Kind::CodeBlock:
        // A block still streaming grows in its view; a finished one shows other finished code
        // of its language (a reused row shows another reply).
        return before.language == after.language && (before.open || !after.open);
    case MdElement::Kind::Chip:
        return before.code == after.code && before.language == after.language && before.open == after.open;
    case MdElement::Kind::Image:
        return before.url == after.url;
    case MdElement::Kind::Rule:
        return true;
    case MdElement::Kind::Quote:
        return false;
    }
    return false;
}

} // namespace

MarkdownBody::PieceView MarkdownBody::buildPiece(QList<MdElement> elements, QWidget* parent) {
    PieceView pv;
    pv.elements = std::move(elements);
    pv.view = new QWidget(parent);
    pv.view->setObjectName(QStringLiteral("mdPiece"));
    GrowInPlace::keepContents(pv.view);
    auto* column = new QVBoxLayout(pv.view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    for (const MdElement& e : pv.elements) {
        QWidget* w = buildElement(e, pv.view);
        pv.widgets.append(w);
        column->addWidget(w);
    }
    return pv;
}

void MarkdownBody::updatePiece(PieceView& pv, QList<MdElement> elements, bool last) {
    // Heights measured or estimated for the elements before do not hold for these.
    pv.measuredWidth = -1;
    pv.estimatedWidth = -1;
    if (!pv.view) {
        // Not built: it takes the room its new elements need.
        pv.elements = std::move(elements);
        if (pv.slot)
            static_cast<PieceSlot*>(pv.slot)->setEmpty(!m_stream->showMarkdown() || pv.elements.isEmpty());
        return;
    }
    // The views stay when the piece still has the same elements, its text grown; any other
    // change builds the piece anew.
    bool keep = elements.size() == pv.elements.size();
    for (qsizetype j = 0; keep && j < elements.size(); ++j)
        keep = reusable(pv.elements[j], elements[j]);
    if (!keep) {
        QWidget* group = pv.view->parentWidget();
        PieceView fresh = buildPiece(std::move(elements), group);
        fresh.view->resize(pv.view->size());
        group->layout()->replaceWidget(pv.view, fresh.view);
        pv.view->hide();
        pv.view->deleteLater();
        pv.view = fresh.view;
        pv.elements = std::move(fresh.elements);
        pv.widgets = std::move(fresh.widgets);
        if (!last)
            GrowInPlace::release(pv.view);
        return;
    }
    for (qsizetype j = 0; j < elements.size(); ++j) {
        QWidget* w = pv.widgets[j];
        if (elements[j].kind == MdElement::Kind::Text) {
            auto* text = static_cast<MarkdownTextView*>(w);
            if (MarkdownStreamDocument::sameContent(*pv.elements[j].doc, *elements[j].doc)) {
                // Rendered again as it was (text above the open end of the reply): the view
                // keeps its laid-out document.
                elements[j].doc = pv.elements[j].doc;
            } else if (last || text->isStreaming()) {
                // Where text arrives (at the end of any text of the open piece: a closing
                // marker that is still missing can make what follows part of it), and where
                // it just stopped: only what changed at its end is laid out again.
                text->growDocument(elements[j].doc, 0, MarkdownTextView::Refit::Later);
            } else {
                // The row is fitted to its pieces once, when they are all shown.
                text->replaceDocument(elements[j].doc, MarkdownTextView::Refit::Later);
            }
        } else if (elements[j].kind == MdElement::Kind::CodeBlock &&
                   (pv.elements[j].open || pv.elements[j].code != elements[j].code)) {
            // A diagram view is made anew; a code block grows, or shows the other code.
            auto* code = qobject_cast<CodeBlockView*>(innerOf(w));
            const bool shown = code && (pv.elements[j].open ? code->growTo(elements[j].code, elements[j].open)
                                                            : code->showOther(elements[j].code));
            if (!shown) {
                QWidget* fresh = buildElement(elements[j], pv.view);
                static_cast<QVBoxLayout*>(pv.view->layout())->replaceWidget(w, fresh);
                w->hide();
                w->deleteLater();
                pv.widgets[j] = fresh;
            }
        }
    }
    pv.elements = std::move(elements);
    if (!last)
        GrowInPlace::release(pv.view);
}

QWidget* MarkdownBody::buildElement(const MdElement& e, QWidget* parent) {
    QWidget* view = nullptr;
    switch (e.kind) {
    case MdElement::Kind::Text: {
        auto* text = new MarkdownTextView(e.doc, width(), parent);
        connect(text, &MarkdownTextView::linkActivated, this, [this](const QString& target) {
            if (m_linkHandler) {
                m_linkHandler(target);
                return;
            }
            ReplyLinks::activate(this, target, m_glossary.get());
        });
        view = text;
        break;
    }
    case MdElement::Kind::CodeBlock:
        if (e.language.compare(QLatin1String("mermaid"), Qt::CaseInsensitive) == 0 &&
            ReplyDiagrams::factory())
            view = ReplyDiagrams::factory()(e.code, m_dark, parent);
        if (!view)
            view = new CodeBlockView(e.code, e.language, e.open, m_dark, &CodeHighlighter::shared(), parent);
        break;
    case MdElement::Kind::Chip: {
        auto* chip = new TextLabel(e.code, parent);
        chip->setObjectName(QStringLiteral("codeChip"));
        chip->setTextFormat(Qt::PlainText);
        chip->setTextInteractionFlags(Qt::TextSelectableByMouse);
        chip->setFont(CodeFont::font(12.5));
        chip->setStyleSheet(
            QStringLiteral("QLabel { color: %1; background: %2; border: 1px solid %3;"
                           " border-radius: 6px; padding: 3px 8px; margin: 2px 0; }")
                .arg(AppTheme::css(AppTheme::inlineCodeFg(m_dark)),
                     AppTheme::css(AppTheme::inlineCodeBg(m_dark)),
                     AppTheme::css((m_dark ? AppTheme::darkDivider() : AppTheme::lightDivider()))));
        auto* row = new QWidget(parent);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(chip);
        h->addStretch(1);
        view = row;
        break;
    }
    case MdElement::Kind::Image:
        if (m_offline) {
            auto* address = new TextLabel(QStringLiteral("🖼 ") + e.url, parent);
            address->setObjectName(QStringLiteral("mdImageAddress"));
            address->setWordWrap(true);
            address->setTextInteractionFlags(Qt::TextSelectableByMouse);
            address->setStyleSheet(QStringLiteral("color:%1;").arg(AppTheme::css(AppTheme::muted(m_dark))));
            view = address;
        } else {
            view = SandboxInlineImage::forUri(e.url, m_stream->target(), m_dark, parent);
        }
        break;
    case MdElement::Kind::Quote: {
        auto* quote = new QuoteView(m_dark, parent);
        for (const MdElement& child : e.children)
            quote->layout()->addWidget(buildElement(child, quote));
        view = quote;
        break;
    }
    case MdElement::Kind::Rule:
        view = new RuleView(m_dark, parent);
        break;
    }
    if (!view)
        view = new QWidget(parent);
    if (e.indent <= 0)
        return view;
    // Content of a list item stands in by the item's indent.
    auto* frame = new QWidget(parent);
    frame->setObjectName(QStringLiteral("mdIndent"));
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(e.indent, 0, 0, 0);
    row->setSpacing(0);
    view->setParent(frame);
    row->addWidget(view);
    return frame;
}

void MarkdownBody::rebuildExtras() {
    if (m_offline)
        return;
    QString key;
    for (const ImageRef& r : m_stream->gallery())
        key += QStringLiteral("g:") + r.url + QLatin1Char('\n');
    for (const SandboxArtifact& a : m_stream->files())
        key += QStringLiteral("f:") + a.url + QLatin1Char('\n');
    if (key == m_extrasKey)
        return;
    m_extrasKey = key;
    if (m_extras) {
        m_column->removeWidget(m_extras);
        m_extras->deleteLater();
        m_extras = nullptr;
    }
    if (key.isEmpty())
        return;
    m_extras = new QWidget(this);
    auto* column = new QVBoxLayout(m_extras);
    column->setContentsMargins(0, 10, 0, 0);
    column->setSpacing(6);
    if (!m_stream->gallery().isEmpty())
        column->addWidget(new ImageGallery(m_stream->gallery(), m_dark, m_extras));
    for (const SandboxArtifact& a : m_stream->files())
        column->addWidget(new SandboxFileCard(a, m_dark, m_extras));
    m_column->addWidget(m_extras);
}

} // namespace ks::inline widgets
