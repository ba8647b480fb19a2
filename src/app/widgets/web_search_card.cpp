/*
 * Builds the card from one JSON record in a single pass: the constructor reads the sources and the
 * summary, then stacks header, summary and source tiles, and nothing is refreshed later. The order
 * of the sources ties the sections together, since the entry at index i is number i + 1 both in
 * the citation links and on its tile's badge. A section without data is left out along with its
 * divider. Missing or wrongly typed fields read as empty strings, so a malformed record gives a
 * smaller card.
 */
#include "widgets/web_search_card.h"

#include "markdown/markdown_preparation.h"
#include "shared/external_url.h"
#include "theme/app_theme.h"
#include "ui/elided_label.h"
#include "ui/glyph_label.h"
#include "ui/icon_button.h"
#include "ui/text_label.h"
#include "widgets/markdown_body.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QTextLayout>
#include <QVBoxLayout>

namespace ks::inline widgets {

namespace {

// Gives an empty string for a missing key, a null or a number alike, so callers need only test
// isEmpty(). The type is checked before get<std::string>(), which throws on a value that is not a
// string.
QString textOf(const Json& object, const char* key) {
    if (!object.is_object())
        return {};
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? json::toQString(it->get<std::string>()) : QString();
}

QFrame* dividerLine(bool dark, QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setObjectName(QStringLiteral("searchDivider"));
    line->setFixedHeight(1);
    line->setStyleSheet(
        QStringLiteral("background: %1; border: none;")
            .arg(AppTheme::css(dark ? AppTheme::darkDivider() : AppTheme::lightDivider(), 0.7)));
    return line;
}

// Text cut to at most two lines, the second ending in an ellipsis when the text goes on.
class TwoLineLabel : public TextLabel {
public:
    TwoLineLabel(QString text, QWidget* parent) : TextLabel(parent), m_full(std::move(text)) {
        setTextFormat(Qt::PlainText);
        // With the Ignored policy the layout disregards the text's natural width; otherwise a long
        // unwrapped snippet would force the whole card wider.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setText(m_full);
    }
    const QString& fullText() const { return m_full; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        clamp();
    }
    // The break depends on font metrics as well as width. SourceTile sets its 12px style after
    // constructing the label, so that size arrives through this event.
    void changeEvent(QEvent* event) override {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
            clamp();
    }

private:
    // Finds where the second line starts at the present width and rebuilds the shown text from
    // m_full, not from the label's own text, so words that were cut return when the tile grows
    // wider.
    void clamp() {
        const int w = width();
        // Without a width no break can be worked out; the text set earlier stays until a resize
        // brings one.
        if (w <= 0)
            return;
        // The break is placed by hand as a newline; wrapping by the label itself could add a third
        // line.
        setWordWrap(false);
        setFixedHeight(fontMetrics().lineSpacing() * 2 + 2);
        QTextLayout layout(m_full, font());
        layout.beginLayout();
        // The width must be set before the next createLine(), which starts where this line ends.
        // Without it the first line would take the whole text and no second one would be found.
        QTextLine first = layout.createLine();
        if (first.isValid())
            first.setLineWidth(w);
        QTextLine second = layout.createLine();
        // Only the start of the second line is needed, so it gets no width. If "alpha beta gamma"
        // breaks before "gamma", rest is 11: the first line is "alpha beta" and the tail is cut
        // from "gamma". A value of -1 means that everything fits on one line.
        const int rest = second.isValid() ? second.textStart() : -1;
        layout.endLayout();
        if (rest < 0) {
            setFixedHeight(fontMetrics().lineSpacing() + 2);
            setText(m_full);
            return;
        }
        // simplified() folds line breaks in the remaining text into spaces, so the tail is a
        // single line before it is shortened to the width.
        const QString tail = fontMetrics().elidedText(m_full.mid(rest).simplified(), Qt::ElideRight, w);
        setText(m_full.left(rest).trimmed() + QLatin1Char('\n') + tail);
    }

    QString m_full;
};

// One numbered source: title, address and snippet; a tap opens the address.
class SourceTile : public QWidget {
public:
    // The position counts from 0 and the badge shows position + 1, which has to match the keys
    // given to the citation links. Title, address and snippet each get a label only when present,
    // so an empty source shows just its number.
    SourceTile(int position, const Json& source, bool dark, QWidget* parent)
        : QWidget(parent), m_url(textOf(source, "url")) {
        setObjectName(QStringLiteral("sourceTile"));
        // The tile class is local to this file and leaves it as a plain QWidget, so the address is
        // exposed as a property.
        setProperty("url", m_url);
        if (!m_url.isEmpty())
            setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 7, 0, 7);
        row->setSpacing(10);
        const QColor primary = AppTheme::primary(dark);
        auto* badge = new TextLabel(QString::number(position + 1), this);
        badge->setObjectName(QStringLiteral("sourceNumber"));
        badge->setFixedSize(18, 18);
        badge->setAlignment(Qt::AlignCenter);
        badge->setStyleSheet(
            QStringLiteral("QLabel { color: %1; background: %2; border-radius: 4px;"
                           " font-size: 10px; font-weight: 700; }")
                .arg(AppTheme::css(AppTheme::primaryText(dark)), AppTheme::css(primary, 0.12)));
        row->addWidget(badge, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        const QString title = textOf(source, "title");
        if (!title.isEmpty()) {
            auto* label = new ElidedLabel(title, this);
            label->setObjectName(QStringLiteral("sourceTitle"));
            label->setStyleSheet(QStringLiteral("QLabel { color: %1; font-size: 13px; font-weight: 500; }")
                                     .arg(AppTheme::css(AppTheme::primaryText(dark))));
            texts->addWidget(label);
        }
        if (!m_url.isEmpty()) {
            auto* label = new ElidedLabel(m_url, this);
            label->setObjectName(QStringLiteral("sourceUrl"));
            label->setStyleSheet(QStringLiteral("QLabel { color: %1; font-size: 11px; }")
                                     .arg(AppTheme::css(AppTheme::muted(dark))));
            texts->addWidget(label);
        }
        const QString snippet = textOf(source, "snippet");
        if (!snippet.isEmpty()) {
            texts->addSpacing(2);
            auto* label = new TwoLineLabel(snippet, this);
            label->setObjectName(QStringLiteral("sourceSnippet"));
            label->setStyleSheet(QStringLiteral("QLabel { color: %1; font-size: 12px; }")
                                     .arg(AppTheme::css(AppTheme::onBg(dark), 0.8)));
            texts->addWidget(label);
        }
        row->addLayout(texts, 1);
        if (!m_url.isEmpty()) {
            auto* open = glyphLabel(glyph::openInNew, AppTheme::mutedMark(dark), 12, this);
            open->setObjectName(QStringLiteral("sourceOpenIcon"));
            row->addWidget(open, 0, Qt::AlignTop);
        }
    }

protected:
    // Acts on release inside the tile, so a press that is dragged off it opens nothing.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && !m_url.isEmpty() &&
            rect().contains(event->position().toPoint())) {
            // Strict parsing rejects an address that the default mode would mend, such as one with
            // a raw space; the tile still shows it, but a tap does nothing.
            const QUrl url(m_url, QUrl::StrictMode);
            if (url.isValid())
                openExternalUrl(url);
        }
        QWidget::mouseReleaseEvent(event);
    }

private:
    QString m_url;
};

} // namespace

WebSearchCard::WebSearchCard(const Json& record, bool dark, QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("webSearchCard"));
    const QColor primary = AppTheme::primary(dark);
    setStyleSheet(
        QStringLiteral("#webSearchCard { background: %1; border: 1px solid %2; border-radius: 10px; }")
            .arg(AppTheme::css(AppTheme::panelBg(dark)),
                 AppTheme::css(dark ? AppTheme::darkDivider() : AppTheme::lightDivider(), 0.7)));
    QList<Json> sources;
    if (record.is_object()) {
        const auto it = record.find("sources");
        // An entry that is not an object becomes an empty one instead of being dropped. Dropping
        // the second of three would make the third source number 2 while the summary still cites
        // it as 3.
        if (it != record.end() && it->is_array())
            for (const Json& s : *it)
                sources.append(s.is_object() ? s : Json::object());
    }
    const QString summary = textOf(record, "summary");

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 9, 12, 9);
    header->setSpacing(6);
    header->addWidget(glyphLabel(glyph::explore, primary, 16, this));
    auto* title = new TextLabel(QStringLiteral("Web Search"), this);
    title->setObjectName(QStringLiteral("webSearchTitle"));
    title->setStyleSheet(
        QStringLiteral("QLabel { color: %1; font-size: 12px; font-weight: 600; letter-spacing: 0.1px; }")
            .arg(AppTheme::css(AppTheme::primaryText(dark))));
    header->addWidget(title);
    if (!sources.isEmpty()) {
        auto* pill = new TextLabel(QString::number(sources.size()), this);
        pill->setObjectName(QStringLiteral("sourceCount"));
        pill->setStyleSheet(
            QStringLiteral("QLabel { color: %1; background: %2; border-radius: 8px; padding: 1px 7px;"
                           " font-size: 10px; font-weight: 600; }")
                .arg(AppTheme::css(AppTheme::primaryText(dark)), AppTheme::css(primary, 0.12)));
        header->addWidget(pill);
    }
    header->addStretch(1);
    column->addLayout(header);

    // Without a summary m_summaryView stays null and m_summary empty, so users of summaryView()
    // must allow for null.
    if (!summary.isEmpty()) {
        column->addWidget(dividerLine(dark, this));
        // Keys count from 1 as the citation marks do: two sources give the keys 1 and 2. A source
        // without an address keeps its key, with an empty string.
        QMap<qint64, QString> citations;
        for (int i = 0; i < sources.size(); ++i)
            citations.insert(i + 1, textOf(sources[i], "url"));
        m_summary = sources.isEmpty() ? summary : MarkdownPrep::injectCitationLinks(summary, citations);
        // The margins belong to this inner widget, because the outer column has none and its
        // dividers run the full width.
        auto* inset = new QWidget(this);
        auto* box = new QVBoxLayout(inset);
        box->setContentsMargins(12, 10, 12, 10);
        m_summaryView = new MarkdownBody(dark, inset);
        m_summaryView->setText(m_summary);
        box->addWidget(m_summaryView);
        column->addWidget(inset);
    }
    if (!sources.isEmpty()) {
        column->addWidget(dividerLine(dark, this));
        auto* list = new QWidget(this);
        auto* box = new QVBoxLayout(list);
        box->setContentsMargins(12, 6, 12, 6);
        box->setSpacing(0);
        for (int i = 0; i < sources.size(); ++i) {
            auto* tile = new SourceTile(i, sources[i], dark, list);
            // The tiles are owned by the list widget; m_tiles only points to them.
            m_tiles << tile;
            box->addWidget(tile);
            // Dividers go between tiles, not after the last: three sources get two.
            if (i + 1 < sources.size())
                box->addWidget(dividerLine(dark, list));
        }
        column->addWidget(list);
    }
}

} // namespace ks::inline widgets

#include "moc_web_search_card.cpp"
