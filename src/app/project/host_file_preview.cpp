/*
 * Shows one host file, already read by its owner, as a header above a body that is replaced whole.
 * Input arrives through setFile and toggleRawView; both store it first and then run refreshHeader
 * and rebuildBody, which work from the stored members. bodyKind ranks the states, and rebuildBody
 * makes a new view only when a text key of kind, path and shown text has changed. Source text
 * appears plain at first and takes its colours from the shared highlighter, at once if cached,
 * otherwise when its signal comes.
 */
#include "project/host_file_preview.h"

#include "project/host_files.h"
#include "shared/icon_glyphs.h"
#include "theme/app_theme.h"
#include "theme/fixed_colours.h"
#include "ui/elided_label.h"
#include "ui/icon_button.h"
#include "ui/progress_ring.h"
#include "ui/snack.h"
#include "ui/text_label.h"
#include "widgets/code_colours.h"
#include "widgets/code_font.h"
#include "widgets/code_highlighter.h"
#include "widgets/highlight_theme.h"
#include "widgets/line_numbered_code_view.h"
#include "widgets/mermaid_renderer.h"
#include "widgets/shared_markdown_view.h"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextBlock>
#include <QVBoxLayout>

namespace ks::inline project {

namespace {

constexpr char16_t kCodeGlyph = IconGlyph::code;
constexpr char16_t kEyeGlyph = IconGlyph::visibility;

// Source text, selectable and wrapped; coloured once the highlighter's worker has answered,
// so a long file shows at once as plain text.
class SourceView : public QPlainTextEdit {
public:
    // The language is chosen from the file name alone. Without one the text keeps the plain colour
    // and the highlighter is not asked.
    SourceView(const QString& content, const QString& name, bool dark, QWidget* parent)
        : QPlainTextEdit(parent), m_language(HostFiles::previewLanguage(name)), m_dark(dark) {
        setObjectName(QStringLiteral("previewSource"));
        setReadOnly(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setLineWrapMode(QPlainTextEdit::WidgetWidth);
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // The application's style sheet frames text fields; this is a page, not a field.
        setStyleSheet(QStringLiteral("QPlainTextEdit, QPlainTextEdit:focus { border: none; border-radius: 0;"
                                     " padding: 0; margin: 0; }"));
        QFont font = CodeFont::font(9);
        font.setPixelSize(12);
        setFont(font);
        document()->setDocumentMargin(12);
        const HighlightTheme& theme = dark ? HighlightTheme::atomOneDark() : HighlightTheme::atomOneLight();
        QPalette pal = palette();
        pal.setColor(QPalette::Base, HostFileViews::background(dark));
        // With a known language the text has the highlight theme's base colour from the start, so
        // only the coloured parts change when the result arrives.
        pal.setColor(QPalette::Text, m_language ? theme.foreground() : plainColor(dark));
        setPalette(pal);
        m_code = content;
        // The document, the highlighter and the colouring all get this same text, so a position
        // counted in one holds in the others: a, CR, LF, b is four characters as read but three
        // here.
        m_code.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        setPlainText(m_code);
        if (!m_language)
            return;
        m_colours = new CodeColours(document());
        CodeHighlighter& worker = CodeHighlighter::shared();
        m_key = CodeHighlighter::keyOf(*m_language, m_code);
        // Connected before the request below, so an answer cannot slip past. The highlighter is
        // shared and also announces the texts of other views, which the key comparison filters
        // out; with this view as context the connection ends when the view is destroyed.
        connect(&worker, &CodeHighlighter::highlighted, this, [this](const QString& key) {
            if (key == m_key)
                apply();
        });
        // A text highlighted before is coloured right here, without waiting for a signal, for
        // example when a markdown file is switched to raw a second time and its result is still
        // cached.
        if (worker.cached(*m_language, m_code))
            apply();
        else
            worker.request(*m_language, m_code);
    }

    // The text colour for files without a language: the contrast colour at 70 percent on dark and
    // 87 percent on light.
    static QColor plainColor(bool dark) {
        return AppTheme::withAlpha(contrastText(dark), dark ? 0.70 : 0.87);
    }
    bool isHighlighted() const { return m_highlighted; }

private:
    // Takes the result from the cache, since the signal brings only a key. If the entry is missing
    // or the highlighting failed, the text stays plain. Both callers run after the constructor's
    // language check, so m_language and m_colours are set here.
    void apply() {
        const std::optional<HighlightResult> result = CodeHighlighter::shared().cached(*m_language, m_code);
        if (!result || !result->ok)
            return;
        const HighlightTheme& theme = m_dark ? HighlightTheme::atomOneDark() : HighlightTheme::atomOneLight();
        m_colours->apply(m_code, *result, theme);
        m_highlighted = true;
    }

    // Empty for an unknown extension; m_colours then stays null and m_key empty.
    std::optional<QString> m_language;
    bool m_dark;
    QString m_code;
    QString m_key;
    CodeColours* m_colours = nullptr;
    bool m_highlighted = false;
};

// Rendered with the document typography; a link tap copies its target.
QWidget* markdownView(const QString& content, bool dark, QWidget* parent) {
    return new SharedMarkdownView(content, dark, parent);
}

QWidget* diagramView(const QString& content, bool dark, QWidget* parent) {
    // Blank lines around the diagram text are trimmed before it reaches the renderer, while raw
    // view and copying keep the content untrimmed.
    auto* view =
        new MermaidRenderer({content.trimmed(), dark, 360, true, AppTheme::codeBg(dark), {}, {}}, parent);
    view->setObjectName(QStringLiteral("previewDiagram"));
    return view;
}

} // namespace

namespace HostFileViews {

QColor outline(bool dark) {
    return AppTheme::build(dark, 1200).scheme.outline;
}

QColor background(bool dark) {
    return dark ? AppTheme::darkBg() : AppTheme::lightBg();
}

QFont font(int px, int weight) {
    QFont f(AppTheme::fontFamily());
    f.setPixelSize(px);
    f.setWeight(QFont::Weight(weight));
    return f;
}

QLabel* errorView(const QString& text, bool dark, QWidget* parent) {
    auto* label = new TextLabel(text, parent);
    label->setObjectName(QStringLiteral("hostErrorView"));
    // Error texts contain paths and file names; as plain text, a name that holds tags is shown
    // literally instead of being read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setFont(font(12));
    label->setContentsMargins(16, 16, 16, 16);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::errorText(dark))));
    return label;
}

QLabel* hintView(const QString& text, bool dark, QWidget* parent) {
    auto* label = new TextLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(font(12));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::muted(dark))));
    return label;
}

} // namespace HostFileViews

// Builds the header and an empty body area. The two calls at the end run with no file set yet, so
// the copy and toggle buttons start hidden and the body starts as Body::Nothing.
FilePreview::FilePreview(bool dark, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), m_dark(dark), m_onClose(std::move(onClose)) {
    setObjectName(QStringLiteral("filePreview"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QFrame(this);
    header->setObjectName(QStringLiteral("filePreviewHeader"));
    header->setFixedHeight(30);
    // The selector names the header by its object name, because a bare rule would pass the border
    // on to the labels and buttons inside it.
    header->setStyleSheet(
        QStringLiteral("#filePreviewHeader { background: %1; border: none;"
                       " border-bottom: 1px solid %2; }")
            .arg(AppTheme::css(AppTheme::panelBg(dark)), AppTheme::css(HostFileViews::outline(dark), 0.5)));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(0);
    const QColor muted = AppTheme::muted(dark);
    const QString mutedCss = QStringLiteral("color: %1;").arg(AppTheme::css(muted));
    m_name = new ElidedLabel(QString(), header);
    m_name->setFont(HostFileViews::font(12));
    m_name->setStyleSheet(mutedCss);
    // The stretch gives the name the spare width, so a long name is shortened while the size and
    // the buttons keep theirs.
    row->addWidget(m_name, 1);
    m_size = new TextLabel(header);
    m_size->setFont(HostFileViews::font(10, 500));
    m_size->setStyleSheet(mutedCss);
    row->addWidget(m_size);
    row->addSpacing(8);
    auto button = [&](char16_t glyph, const QString& tip) {
        auto* b = new IconButton(glyph, tip, header);
        b->setColors(muted, QColor(), 14);
        b->setFixedSize(22, 22);
        return b;
    };
    m_copy = button(glyph::copy, QStringLiteral("Copy file content"));
    connect(m_copy, &QToolButton::clicked, this, &FilePreview::copyContent);
    row->addWidget(m_copy);
    row->addSpacing(8);
    m_toggle = button(kCodeGlyph, QStringLiteral("Show Raw Source"));
    connect(m_toggle, &QToolButton::clicked, this, &FilePreview::toggleRawView);
    row->addWidget(m_toggle);
    row->addSpacing(8);
    auto* close = button(glyph::close, QString());
    close->setObjectName(QStringLiteral("previewClose"));
    // The handler may be empty; the button then does nothing.
    connect(close, &QToolButton::clicked, this, [this] {
        if (m_onClose)
            m_onClose();
    });
    row->addWidget(close);
    column->addWidget(header);

    auto* body = new QWidget(this);
    // A plain child widget does not paint its palette's window colour by itself; with this on, the
    // page colour lies behind views that draw no background.
    body->setAutoFillBackground(true);
    QPalette pal = body->palette();
    pal.setColor(QPalette::Window, HostFileViews::background(dark));
    body->setPalette(pal);
    m_bodyLayout = new QVBoxLayout(body);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(body, 1);
    refreshHeader();
    rebuildBody();
}

void FilePreview::setFile(const HostFileEntry& entry, const std::optional<QString>& content,
                          const std::optional<QString>& error, bool loading) {
    // Raw view lasts through a reload: raw on for a.md, then a loading call and a content call for
    // a.md both keep it, while b.md starts rendered. m_hasEntry marks the first call, when m_entry
    // is still the default one.
    if (!m_hasEntry || entry.path != m_entry.path)
        m_raw = false;
    m_hasEntry = true;
    m_entry = entry;
    m_content = content;
    m_error = error;
    m_loading = loading;
    // Both calls read the members set above, so they must come after the last of them.
    refreshHeader();
    rebuildBody();
}

// For a file that has only a source view the kind stays Source either way, so the body key is
// unchanged and the view is kept.
void FilePreview::toggleRawView() {
    m_raw = !m_raw;
    refreshHeader();
    rebuildBody();
}

void FilePreview::copyContent() {
    if (!hasContent())
        return;
    // Copies the content as the owner passed it, with its own line ends, not the text that
    // SourceView has changed for display.
    QGuiApplication::clipboard()->setText(*m_content);
    Snack::show(this, QStringLiteral("Copied file content to clipboard"), 2000);
}

// The order is the ranking: loading hides an old error or content, an error hides content, and raw
// view overrides the file's kind. Source, Markdown and Diagram are reached only with content
// present and Error only with an error text, which is why rebuildBody can dereference them
// unchecked.
FilePreview::Body FilePreview::bodyKind() const {
    if (m_loading)
        return Body::Spinner;
    if (m_error)
        return Body::Error;
    if (!m_content)
        return Body::Nothing;
    if (m_raw)
        return Body::Source;
    switch (HostFiles::previewKind(m_entry.name)) {
    case HostFiles::PreviewKind::Markdown:
        return Body::Markdown;
    case HostFiles::PreviewKind::Diagram:
        return Body::Diagram;
    case HostFiles::PreviewKind::Source:
        break;
    }
    return Body::Source;
}

void FilePreview::refreshHeader() {
    m_name->setFullText(m_entry.name);
    m_size->setText(HostFiles::formatSize(m_entry.size));
    m_copy->setVisible(hasContent());
    // Only files with a rendered form have two views to switch between, so source files never show
    // the toggle.
    const bool rendered = HostFiles::previewKind(m_entry.name) != HostFiles::PreviewKind::Source;
    m_toggle->setVisible(hasContent() && rendered);
    // Glyph and tip name the view a click leads to, not the one on screen: the eye while raw, the
    // code sign while rendered.
    m_toggle->setGlyph(m_raw ? kEyeGlyph : kCodeGlyph);
    m_toggle->setToolTip(m_raw ? QStringLiteral("Show Rendered Preview") : QStringLiteral("Show Raw Source"));
}

// For a.md the rendered key starts with 4 and the raw key with 3, so toggling rebuilds although
// path and content are equal. Brightness is not in the key because m_dark is set only in the
// constructor.
void FilePreview::rebuildBody() {
    const Body kind = bodyKind();
    // The content only matters to the views that show it; a spinner stays a spinner.
    QString key = QString::number(int(kind)) + QLatin1Char('\n') + m_entry.path;
    if (kind == Body::Error)
        key += QLatin1Char('\n') + *m_error;
    else if (kind == Body::Source || kind == Body::Markdown || kind == Body::Diagram)
        key += QLatin1Char('\n') + *m_content;
    // Setting the same file with the same content again keeps the existing view, and with it the
    // scroll position and selection.
    if (m_bodyView && key == m_bodyKey)
        return;
    m_bodyKey = key;
    m_body = kind;
    if (m_bodyView) {
        m_bodyLayout->removeWidget(m_bodyView);
        // The old view leaves the layout now but is destroyed from the event loop, so a call still
        // running inside it ends on a living object.
        m_bodyView->deleteLater();
    }
    QWidget* host = m_bodyLayout->parentWidget();
    switch (kind) {
    case Body::Spinner: {
        m_bodyView = new QWidget(host);
        auto* centre = new QVBoxLayout(m_bodyView);
        centre->addWidget(new ProgressRing(28, 3, m_bodyView), 0, Qt::AlignCenter);
        break;
    }
    case Body::Error:
        m_bodyView = HostFileViews::errorView(*m_error, m_dark, host);
        break;
    case Body::Nothing:
        m_bodyView = new QWidget(host);
        break;
    case Body::Source:
        // Raw markdown keeps its markdown colours; a diagram's source has no language.
        m_bodyView = new SourceView(*m_content, m_entry.name, m_dark, host);
        break;
    case Body::Markdown:
        m_bodyView = markdownView(*m_content, m_dark, host);
        break;
    case Body::Diagram:
        m_bodyView = diagramView(*m_content, m_dark, host);
        break;
    }
    // Each case has assigned a new view by now, so m_bodyView no longer points to the one being
    // deleted.
    m_bodyLayout->addWidget(m_bodyView);
}

QString FilePreview::TestAccess::sizeText() const {
    return m_p.m_size->text();
}

bool FilePreview::TestAccess::copyShown() const {
    // isHidden reflects what setVisible asked for, even in a window never shown, where isVisible
    // would be false for every child.
    return !m_p.m_copy->isHidden();
}

bool FilePreview::TestAccess::toggleShown() const {
    return !m_p.m_toggle->isHidden();
}

QString FilePreview::TestAccess::toggleTip() const {
    return m_p.m_toggle->toolTip();
}

} // namespace ks::inline project

#include "moc_host_file_preview.cpp"
