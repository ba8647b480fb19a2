#include "widgets/markdown_elements.h"

#include "shared/icon_glyphs.h"
#include "shared/json.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"
#include "theme/material_icons.h"
#include "widgets/code_font.h"

#include <QFile>
#include <QFontMetricsF>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <QUrl>
#include <algorithm>
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <cmath>

static void initEmojiTable() {
    Q_INIT_RESOURCE(reply_web_assets);
}

namespace ks::inline widgets {

namespace {

constexpr double kPt = 0.75; // style sizes are in pixels at 96 dpi
constexpr double kTableRule = 1.0;

const QHash<QString, QString>& emojiNames() {
    static const QHash<QString, QString> table = [] {
        initEmojiTable();
        QHash<QString, QString> out;
        QFile f(QStringLiteral(":/reply/tables/emoji-names.json"));
        if (f.open(QIODevice::ReadOnly)) {
            try {
                const Json all = json::parse(f.readAll());
                for (auto it = all.begin(); it != all.end(); ++it)
                    out.insert(json::toQString(it.key()), json::toQString(it.value().get<std::string>()));
            } catch (const std::exception&) {
            }
        }
        return out;
    }();
    return table;
}

QString typeOf(cmark_node* node) {
    return QString::fromLatin1(cmark_node_get_type_string(node));
}
QString literalOf(cmark_node* node) {
    const char* s = cmark_node_get_literal(node);
    return s ? QString::fromUtf8(s) : QString();
}

// Text layout finds no place to break a run without spaces and measures the whole rest of it
// for every line it fills: a long unbroken run takes time that grows with its square. Long runs
// get a break opportunity every few dozen characters, and a run no one reads whole is cut.
constexpr qsizetype kLongRun = 160;
constexpr qsizetype kRunStep = 64;
constexpr qsizetype kMaxRun = 16'000;

// Where a paragraph's current run stands: a run may go on across pieces of text (code spans,
// links and words with no space between them).
struct RunState {
    qsizetype run = 0;        // characters since the last space
    qsizetype sinceBreak = 0; // characters since the last space or added break
};

QString breakLongRuns(const QString& text, RunState& state) {
    qsizetype run = state.run;
    qsizetype i = 0;
    for (; i < text.size(); ++i) {
        run = text[i].isSpace() ? 0 : run + 1;
        if (run > kLongRun)
            break;
    }
    if (i == text.size()) {
        state.run = run;
        state.sinceBreak = text.isEmpty() ? state.sinceBreak : qMin(run, state.sinceBreak + text.size());
        return text;
    }
    QString out;
    out.reserve(text.size() + text.size() / kRunStep + 1);
    for (qsizetype k = 0; k < text.size(); ++k) {
        const QChar c = text[k];
        if (c.isSpace() || c == QChar(0x200B)) {
            state.run = 0;
            state.sinceBreak = 0;
            out += c;
            continue;
        }
        ++state.run;
        if (state.run > kMaxRun) {
            if (state.run == kMaxRun + 1) {
                if (c.isLowSurrogate() && !out.isEmpty() && out.back().isHighSurrogate())
                    out.chop(1);
                out += QChar(0x200B);
                out += QChar(0x2026); // the rest of the run is left out
            }
            continue;
        }
        // Never between the halves of a surrogate pair.
        if (state.sinceBreak >= kRunStep && !c.isLowSurrogate()) {
            out += QChar(0x200B);
            state.sinceBreak = 0;
        }
        out += c;
        ++state.sinceBreak;
    }
    return out;
}

// Writes the blocks of one top-level block: prose into text documents, anything that needs a
// view of its own (code, images, quotes, rules) as an element of its own. Content nested in
// list items stands in by the item's indent.
class Builder {
public:
    // `nesting`: the quotes this builder's blocks already stand in.
    Builder(const MdRenderOptions& options, QList<MdElement>* out, int nesting = 0)
        : m_opt(options), m_type(options.typography ? *options.typography : MdTypography::reply()),
          m_out(out), m_nesting(nesting) {}

    // One block of the top level, and the paragraphs that splitting around images put after it.
    void top(cmark_node* n) {
        block(n, 0);
        flush();
    }
    void blocks(cmark_node* parent) {
        for (cmark_node* n = cmark_node_first_child(parent); n; n = cmark_node_next(n))
            block(n, 0);
        flush();
    }

private:
    // List content stands in by 22 per level, and further in where a list's markers are wider
    // than that ("10." and up), so that no marker hangs out past the edge of its level.
    int margin(int depth) const { return 22 * depth + m_shift; }

    QColor onBg() const { return m_opt.quote ? AppTheme::muted(m_opt.dark) : AppTheme::onBg(m_opt.dark); }

    QTextCharFormat baseFormat() const { return baseFormat(m_type.bodySize); }
    QTextCharFormat baseFormat(double size, int weight = QFont::Normal, bool muted = false) const {
        QTextCharFormat f;
        f.setFontFamilies(AppFonts::textFamilies());
        f.setFontPointSize(size * kPt);
        f.setFontWeight(weight);
        f.setForeground(muted ? AppTheme::muted(m_opt.dark) : onBg());
        if (m_opt.quote)
            f.setFontItalic(true);
        return f;
    }

    QTextCursor& cursor() {
        if (!m_doc) {
            m_doc = std::make_shared<QTextDocument>();
            m_doc->setDocumentMargin(0);
            m_doc->setUndoRedoEnabled(false);
            QFont font(AppTheme::fontFamily());
            font.setFamilies(AppFonts::textFamilies());
            font.setPointSizeF(m_type.bodySize * kPt);
            m_doc->setDefaultFont(font);
            m_cursor = QTextCursor(m_doc.get());
            // Outside an edit block every insert lays out its whole paragraph again to place
            // the cursor: a paragraph of thousands of pieces (code spans, links) took the UI
            // thread for half a minute. The document is laid out once, when it is done.
            m_cursor.beginEditBlock();
            m_firstBlock = true;
        }
        return m_cursor;
    }

    void newBlock(QTextBlockFormat format, const QTextCharFormat& chars, const char* kind) {
        m_run = {};
        format.setProperty(MdProperty::kKind, QString::fromLatin1(kind));
        m_blockWeight = chars.fontWeight();
        QTextCursor& c = cursor();
        if (m_firstBlock) {
            c.setBlockFormat(format);
            c.setBlockCharFormat(chars);
            m_firstBlock = false;
        } else {
            c.insertBlock(format, chars);
        }
    }

    QTextBlockFormat paragraphFormat(int depth, int lineHeight, int above = 0) const {
        QTextBlockFormat b;
        b.setLineHeight(m_opt.quote ? 170 : lineHeight, QTextBlockFormat::ProportionalHeight);
        b.setTopMargin(above);
        b.setBottomMargin(6);
        b.setLeftMargin(margin(depth));
        b.setProperty(MdProperty::kDepth, depth);
        return b;
    }

    void flush() {
        if (!m_doc)
            return;
        m_cursor.endEditBlock();
        MdElement e;
        e.kind = MdElement::Kind::Text;
        e.doc = std::move(m_doc);
        e.outline = m_outline;
        m_out->append(std::move(e));
        m_doc.reset();
        m_outline.clear();
    }

    void push(MdElement e, int depth) {
        flush();
        e.indent = margin(depth);
        e.depth = depth;
        m_out->append(std::move(e));
    }

    static bool blankInline(cmark_node* n) {
        const QString t = typeOf(n);
        return t == QLatin1String("softbreak") || t == QLatin1String("linebreak") ||
               (t == QLatin1String("text") && literalOf(n).trimmed().isEmpty());
    }

    // An image inside a sentence is shown as an image like any other: the paragraph is cut
    // around its first image into the words before it, the image alone and the words after it
    // (cut again when their turn comes). Gives whether the paragraph still holds words.
    static bool splitAroundImage(cmark_node* paragraph) {
        cmark_node* image = cmark_node_first_child(paragraph);
        while (image && typeOf(image) != QLatin1String("image"))
            image = cmark_node_next(image);
        if (onlyImages(paragraph))
            return true;
        if (!image)
            return hasWords(paragraph);
        cmark_node* rest = cmark_node_new(CMARK_NODE_PARAGRAPH);
        while (cmark_node* after = cmark_node_next(image))
            cmark_node_append_child(rest, after);
        while (cmark_node_first_child(rest) && blankInline(cmark_node_first_child(rest)))
            cmark_node_free(cmark_node_first_child(rest));
        if (cmark_node* first = cmark_node_first_child(rest); first && typeOf(first) == QLatin1String("text"))
            cmark_node_set_literal(first, QString::fromUtf8(cmark_node_get_literal(first))
                                              .remove(QRegularExpression(QStringLiteral("^\\s+")))
                                              .toUtf8()
                                              .constData());
        if (cmark_node_first_child(rest))
            cmark_node_insert_after(paragraph, rest);
        else
            cmark_node_free(rest);
        cmark_node* alone = cmark_node_new(CMARK_NODE_PARAGRAPH);
        cmark_node_insert_after(paragraph, alone);
        cmark_node_append_child(alone, image);
        return hasWords(paragraph);
    }

    static bool hasWords(cmark_node* paragraph) {
        for (cmark_node* c = cmark_node_first_child(paragraph); c; c = cmark_node_next(c))
            if (!blankInline(c))
                return true;
        return false;
    }

    static bool onlyImages(cmark_node* paragraph) {
        bool any = false;
        for (cmark_node* n = cmark_node_first_child(paragraph); n; n = cmark_node_next(n)) {
            if (typeOf(n) == QLatin1String("image"))
                any = true;
            else if (!blankInline(n))
                return false;
        }
        return any;
    }

    void images(cmark_node* paragraph, int depth) {
        for (cmark_node* c = cmark_node_first_child(paragraph); c; c = cmark_node_next(c)) {
            if (typeOf(c) != QLatin1String("image"))
                continue;
            MdElement e;
            e.kind = MdElement::Kind::Image;
            e.url = QString::fromUtf8(cmark_node_get_url(c));
            e.outline << QStringLiteral("image:") + e.url;
            push(std::move(e), depth);
        }
    }

    // The format of a heading's text and block.
    std::pair<QTextBlockFormat, QTextCharFormat> headingFormats(cmark_node* n, int depth) const {
        const int level = cmark_node_get_heading_level(n);
        const MdTypography::Heading& s = m_type.headings[std::clamp(level, 1, 6) - 1];
        QTextBlockFormat format = paragraphFormat(depth, s.lineHeight, s.above);
        format.setBottomMargin(2);
        format.setHeadingLevel(level);
        QTextCharFormat chars = baseFormat(s.size, s.weight, s.muted);
        if (s.primary)
            chars.setForeground(AppTheme::primaryText(m_opt.dark));
        return {format, chars};
    }

    // A heading's or paragraph's text, after what the block already holds (a list marker).
    void textOf(cmark_node* n, const QTextCharFormat& chars, bool inItem = false) {
        const int start = cursor().position();
        // The block's entry goes before what its text adds (inline code).
        const qsizetype entry = m_outline.size();
        inlines(n, chars);
        if (inItem && typeOf(n) == QLatin1String("paragraph"))
            return; // the item's entry names it
        if (typeOf(n) == QLatin1String("heading")) {
            QTextCursor text(m_doc.get());
            text.setPosition(start);
            text.setPosition(cursor().position(), QTextCursor::KeepAnchor);
            m_outline.insert(
                entry,
                QStringLiteral("h%1:%2").arg(cmark_node_get_heading_level(n)).arg(text.selectedText()));
        } else {
            m_outline.insert(entry, QStringLiteral("p"));
        }
    }

    void block(cmark_node* n, int depth) {
        const QString t = typeOf(n);
        if (t == QLatin1String("paragraph")) {
            if (onlyImages(n)) {
                images(n, depth);
                return;
            }
            if (!splitAroundImage(n))
                return;
            newBlock(paragraphFormat(depth, m_type.lineHeight), baseFormat(), "p");
            textOf(n, baseFormat());
        } else if (t == QLatin1String("heading")) {
            const auto [format, chars] = headingFormats(n, depth);
            newBlock(format, chars, "h");
            textOf(n, chars);
        } else if (t == QLatin1String("thematic_break")) {
            MdElement e;
            e.kind = MdElement::Kind::Rule;
            e.outline << QStringLiteral("hr");
            push(std::move(e), depth);
        } else if ((t == QLatin1String("block_quote") || t == QLatin1String("list")) &&
                   m_nesting + depth >= kMaxNesting) {
            flat(n, depth);
        } else if (t == QLatin1String("block_quote")) {
            MdRenderOptions inner = m_opt;
            inner.quote = true;
            inner.lastFenceOpen = false;
            MdElement e;
            e.kind = MdElement::Kind::Quote;
            Builder(inner, &e.children, m_nesting + depth + 1).blocks(n);
            e.outline << QStringLiteral("quote");
            push(std::move(e), depth);
        } else if (t == QLatin1String("code_block")) {
            codeBlock(n, depth);
        } else if (t == QLatin1String("list")) {
            list(n, depth);
        } else if (t == QLatin1String("table")) {
            table(n, depth);
        } else if (t == QLatin1String("html_block")) {
            newBlock(paragraphFormat(depth, m_type.lineHeight), baseFormat(), "html");
            insertLiteral(literalOf(n).trimmed(), baseFormat());
            m_outline << QStringLiteral("html");
        } else {
            for (cmark_node* c = cmark_node_first_child(n); c; c = cmark_node_next(c))
                block(c, depth);
        }
    }

    void codeBlock(cmark_node* n, int depth) {
        MdElement e;
        e.code = literalOf(n);
        const QString info = QString::fromUtf8(cmark_node_get_fence_info(n)).trimmed();
        // The language is the info's first word, as the "language-" class a renderer gives.
        e.language = info.section(QLatin1Char(' '), 0, 0).trimmed();
        QString code = e.code;
        while (!code.isEmpty() && code.back().isSpace())
            code.chop(1);
        if (e.language.compare(QLatin1String("mermaid"), Qt::CaseInsensitive) == 0 ||
            code.contains(QLatin1Char('\n')) || code.size() > 80 || !e.language.isEmpty()) {
            e.kind = MdElement::Kind::CodeBlock;
            e.outline << QStringLiteral("code:") +
                             (e.language.isEmpty() ? QStringLiteral("code") : e.language);
        } else {
            e.kind = MdElement::Kind::Chip;
            e.code = code;
            e.outline << QStringLiteral("chip");
        }
        push(std::move(e), depth);
    }

    // A list marker hanging in front of the first line of its item's first block.
    void marker(QTextBlockFormat& format, QTextCharFormat chars, const QString& text, bool icon) {
        const QString prefix = text + QChar(0x2002);
        QTextCharFormat markerFormat = chars;
        markerFormat.setFontUnderline(false);
        markerFormat.setFontStrikeOut(false);
        markerFormat.setProperty(MdProperty::kMarker, true);
        if (m_type.primaryBullets)
            markerFormat.setForeground(AppTheme::primaryText(m_opt.dark));
        if (icon) {
            markerFormat.setFontFamilies({MaterialIcons::family()});
            markerFormat.setFontItalic(false);
            markerFormat.setVerticalAlignment(QTextCharFormat::AlignBaseline);
        }
        QTextCharFormat space = markerFormat;
        space.setFontFamilies(AppFonts::textFamilies());
        format.setTextIndent(-(QFontMetricsF(markerFormat.font()).horizontalAdvance(text) +
                               QFontMetricsF(space.font()).horizontalAdvance(QString(QChar(0x2002)))));
        m_pendingMarker = {{text, markerFormat}, {QString(QChar(0x2002)), space}};
    }

    void insertPendingMarker() {
        for (const auto& [text, format] : m_pendingMarker)
            cursor().insertText(text, format);
        m_pendingMarker.clear();
    }

    void list(cmark_node* n, int depth) {
        const bool ordered = cmark_node_get_list_type(n) == CMARK_ORDERED_LIST;
        const bool tight = cmark_node_get_list_tight(n);
        const QChar delim =
            cmark_node_get_list_delim(n) == CMARK_PAREN_DELIM ? QLatin1Char(')') : QLatin1Char('.');
        int number = cmark_node_get_list_start(n);
        const int shiftBefore = m_shift;
        if (ordered) {
            int items = 0;
            for (cmark_node* item = cmark_node_first_child(n); item; item = cmark_node_next(item))
                ++items;
            const QFont font = baseFormat().font();
            const QFontMetricsF metrics(font);
            const qreal widest =
                qMax(metrics.horizontalAdvance(QString::number(number) + delim),
                     metrics.horizontalAdvance(QString::number(number + qMax(0, items - 1)) + delim)) +
                metrics.horizontalAdvance(QString(QChar(0x2002)));
            m_shift += qMax(0, int(std::ceil(widest)) - 22);
        }
        for (cmark_node* item = cmark_node_first_child(n); item; item = cmark_node_next(item), ++number) {
            QString text = ordered ? QString::number(number) + delim : QStringLiteral("•");
            QString entry = ordered ? QStringLiteral("ol") : QStringLiteral("ul");
            bool icon = false;
            if (typeOf(item) == QLatin1String("tasklist")) {
                const bool done = cmark_gfm_extensions_get_tasklist_item_checked(item);
                text = MaterialIcons::glyph(done ? kCheckBox : kCheckBoxBlank);
                entry = done ? QStringLiteral("task:x") : QStringLiteral("task: ");
                icon = true;
            }
            m_outline << entry;
            const int inner = depth + 1;
            // The marker stands in front of the item's first paragraph or heading; an item that
            // starts with anything else (or is empty) shows its marker on a line of its own.
            cmark_node* first = cmark_node_first_child(item);
            const QString firstType = first ? typeOf(first) : QString();
            const bool prose =
                first &&
                ((firstType == QLatin1String("paragraph") && !onlyImages(first) && splitAroundImage(first)) ||
                 firstType == QLatin1String("heading"));
            if (!prose) {
                QTextBlockFormat format = paragraphFormat(inner, m_type.lineHeight);
                format.setBottomMargin(tight ? 3 : 6);
                marker(format, baseFormat(), text, icon);
                newBlock(format, baseFormat(), "item");
                insertPendingMarker();
            }
            for (cmark_node* c = first; c; c = cmark_node_next(c)) {
                if (c == first && prose) {
                    QTextBlockFormat format;
                    QTextCharFormat chars;
                    const char* kind = "p";
                    if (firstType == QLatin1String("heading")) {
                        std::tie(format, chars) = headingFormats(c, inner);
                        kind = "h";
                    } else {
                        format = paragraphFormat(inner, m_type.lineHeight);
                        format.setBottomMargin(tight ? 3 : 6);
                        chars = baseFormat();
                    }
                    marker(format, chars, text, icon);
                    newBlock(format, chars, kind);
                    insertPendingMarker();
                    textOf(c, chars, true);
                } else if (typeOf(c) == QLatin1String("paragraph") && tight) {
                    if (onlyImages(c)) {
                        images(c, inner);
                    } else if (splitAroundImage(c)) {
                        QTextBlockFormat format = paragraphFormat(inner, m_type.lineHeight);
                        format.setBottomMargin(3);
                        newBlock(format, baseFormat(), "p");
                        textOf(c, baseFormat(), true);
                    }
                } else {
                    block(c, inner);
                }
            }
        }
        m_shift = shiftBefore;
    }

    void table(cmark_node* n, int depth) {
        // Every cell of a text table is laid out with every other of its row: thousands of
        // columns keep the UI thread for seconds, and no window shows them. The first ones show;
        // a last column says the rest were left out.
        const int given = cmark_gfm_extensions_get_table_columns(n);
        const bool cut = given > kMaxTableColumns;
        const int columns = cut ? kMaxTableColumns + 1 : given;
        int rows = 0;
        for (cmark_node* r = cmark_node_first_child(n); r; r = cmark_node_next(r))
            ++rows;
        if (columns <= 0 || rows == 0)
            return;
        newBlock(paragraphFormat(depth, m_type.lineHeight), baseFormat(), "table");
        QTextTableFormat format;
        // Only horizontal rules: above every row and below the last. Cell borders apply only to
        // collapsed tables, and a rule thinner than a pixel is not drawn at all on a 1x screen.
        format.setBorderCollapse(true);
        format.setBorder(0);
        const QColor divider = m_opt.dark ? AppTheme::darkDivider() : AppTheme::lightDivider();
        format.setCellSpacing(0);
        format.setCellPadding(0);
        format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
        format.setLeftMargin(margin(depth));
        format.setProperty(MdProperty::kDepth, depth);
        QList<QTextLength> widths;
        for (int i = 0; i < columns; ++i)
            widths << QTextLength(QTextLength::PercentageLength, 100.0 / columns);
        format.setColumnWidthConstraints(widths);
        format.setBottomMargin(6);
        QTextTable* table = cursor().insertTable(rows, columns, format);
        int row = 0;
        for (cmark_node* r = cmark_node_first_child(n); r; r = cmark_node_next(r), ++row) {
            const bool header = cmark_gfm_extensions_get_table_row_is_header(r);
            cmark_node* cell = cmark_node_first_child(r);
            // A row with fewer cells than the header shows empty ones.
            for (int col = 0; col < columns; ++col, cell = cell ? cmark_node_next(cell) : nullptr) {
                QTextTableCell c = table->cellAt(row, col);
                QTextTableCellFormat cf = c.format().toTableCellFormat();
                cf.setLeftPadding(m_type.tableCellPadX);
                cf.setRightPadding(m_type.tableCellPadX);
                cf.setTopPadding(m_type.tableCellPadY);
                cf.setBottomPadding(m_type.tableCellPadY);
                cf.setTopBorder(kTableRule);
                cf.setTopBorderBrush(divider);
                cf.setTopBorderStyle(QTextFrameFormat::BorderStyle_Solid);
                cf.setBottomBorder(row == rows - 1 ? kTableRule : 0);
                cf.setBottomBorderBrush(divider);
                cf.setBottomBorderStyle(QTextFrameFormat::BorderStyle_Solid);
                cf.setLeftBorder(0);
                cf.setRightBorder(0);
                c.setFormat(cf);
                QTextCursor cc = c.firstCursorPosition();
                QTextBlockFormat bf;
                bf.setLineHeight(155, QTextBlockFormat::ProportionalHeight);
                bf.setProperty(MdProperty::kKind, header ? QStringLiteral("th") : QStringLiteral("td"));
                cc.setBlockFormat(bf);
                const QTextCharFormat chars =
                    baseFormat(m_type.tableCellSize, header ? m_type.tableHeaderWeight : int(QFont::Normal));
                QTextCursor saved = m_cursor;
                m_cursor = cc;
                m_run = {};
                m_blockWeight = chars.fontWeight();
                if (cut && col == columns - 1)
                    cursor().insertText(header ? QStringLiteral("+%1 more").arg(given - kMaxTableColumns)
                                               : QString(QChar(0x2026)),
                                        chars);
                else if (cell)
                    inlines(cell, chars);
                m_cursor = saved;
            }
        }
        m_cursor = QTextCursor(m_doc.get());
        m_cursor.movePosition(QTextCursor::End);
        m_outline << QStringLiteral("table:%1").arg(columns);
    }

    // Raw text of the source (HTML): its line breaks break lines, not paragraphs.
    void insertLiteral(QString text, const QTextCharFormat& format) {
        text = breakLongRuns(text, m_run);
        text.replace(QLatin1Char('\n'), QChar::LineSeparator);
        cursor().insertText(text, format);
    }

    void insertText(const QString& text, const QTextCharFormat& format) {
        QString t = breakLongRuns(replaceEmojiShortCodes(text), m_run);
        // A line feed written as a character reference is white space in running text, as
        // the line break between two lines of a paragraph is.
        t.replace(QLatin1Char('\n'), QLatin1Char(' '));
        if (!m_opt.glossary || m_opt.glossary->terms.isEmpty()) {
            cursor().insertText(t, format);
            return;
        }
        qsizetype last = 0;
        for (auto it = m_opt.glossary->pattern.globalMatch(t); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            cursor().insertText(t.mid(last, m.capturedStart(0) - last), format);
            QTextCharFormat link = format;
            link.setAnchor(true);
            link.setAnchorHref(QStringLiteral("ksgloss:") +
                               QString::fromLatin1(QUrl::toPercentEncoding(m.captured(0))));
            link.setForeground(AppTheme::primaryText(m_opt.dark));
            link.setFontUnderline(true);
            cursor().insertText(m.captured(0), link);
            last = m.capturedEnd(0);
        }
        cursor().insertText(t.mid(last), format);
    }

    void inlines(cmark_node* parent, const QTextCharFormat& format, int level = 0) {
        if (level >= kMaxInlineNesting) {
            flatInlines(parent, format);
            return;
        }
        for (cmark_node* n = cmark_node_first_child(parent); n; n = cmark_node_next(n)) {
            const QString t = typeOf(n);
            if (t == QLatin1String("text")) {
                insertText(literalOf(n), format);
            } else if (t == QLatin1String("softbreak")) {
                m_run = {};
                cursor().insertText(QStringLiteral(" "), format);
            } else if (t == QLatin1String("linebreak")) {
                m_run = {};
                cursor().insertText(QString(QChar::LineSeparator), format);
            } else if (t == QLatin1String("code")) {
                QTextCharFormat chip = format;
                chip.setFontFamilies({CodeFont::family()});
                chip.setFontPointSize(12 * kPt);
                chip.setFontWeight(QFont::Normal);
                chip.setForeground(AppTheme::inlineCodeFg(m_opt.dark));
                chip.setBackground(AppTheme::inlineCodeBg(m_opt.dark));
                chip.setFontItalic(false);
                cursor().insertText(breakLongRuns(literalOf(n), m_run), chip);
                m_outline << QStringLiteral("inline-code");
            } else if (t == QLatin1String("emph")) {
                // Emphasis inside italic text (a quote) stands upright.
                QTextCharFormat f = format;
                f.setFontItalic(!m_opt.quote);
                inlines(n, f, level + 1);
            } else if (t == QLatin1String("strong")) {
                // Strong text inside bold text (a heading) is heavier still.
                QTextCharFormat f = format;
                f.setFontWeight(m_blockWeight >= QFont::Bold ? QFont::Black : QFont::Bold);
                inlines(n, f, level + 1);
            } else if (t == QLatin1String("strikethrough")) {
                QTextCharFormat f = format;
                f.setFontStrikeOut(true);
                f.setForeground(AppTheme::muted(m_opt.dark));
                inlines(n, f, level + 1);
            } else if (t == QLatin1String("link")) {
                QTextCharFormat f = format;
                f.setAnchor(true);
                f.setAnchorHref(QString::fromUtf8(cmark_node_get_url(n)));
                f.setForeground(AppTheme::primaryText(m_opt.dark));
                inlines(n, f, level + 1);
            } else if (t == QLatin1String("image")) {
                // An image inside a link opens the link.
                QTextCharFormat f = format;
                if (!f.isAnchor()) {
                    f.setAnchor(true);
                    f.setAnchorHref(QString::fromUtf8(cmark_node_get_url(n)));
                }
                f.setForeground(AppTheme::primaryText(m_opt.dark));
                cursor().insertText(QStringLiteral("🖼 "), f);
                inlines(n, f, level + 1);
            } else if (t == QLatin1String("html_inline")) {
                // A tag written over two lines reads on one, as the paragraph's lines do.
                insertLiteral(literalOf(n).replace(QLatin1Char('\n'), QLatin1Char(' ')), format);
            } else {
                inlines(n, format, level + 1);
            }
        }
    }

    // Past the nesting bound the rest of a subtree is written as plain paragraphs, walked
    // without recursion: a hostile reply nests quotes, lists or emphasis thousands deep, and
    // one stack frame (and one quote view) per level would overflow the stack.
    void flat(cmark_node* root, int depth) {
        cmark_iter* it = cmark_iter_new(root);
        bool open = false;
        for (cmark_event_type ev; (ev = cmark_iter_next(it)) != CMARK_EVENT_DONE;) {
            cmark_node* n = cmark_iter_get_node(it);
            const bool isBlock = (cmark_node_get_type(n) & CMARK_NODE_TYPE_MASK) == CMARK_NODE_TYPE_BLOCK;
            if (ev == CMARK_EVENT_EXIT) {
                if (isBlock)
                    open = false;
                continue;
            }
            const QString t = typeOf(n);
            const bool literal = t == QLatin1String("text") || t == QLatin1String("code") ||
                                 t == QLatin1String("html_inline") || t == QLatin1String("code_block") ||
                                 t == QLatin1String("html_block");
            if (!literal && !(open && (t == QLatin1String("softbreak") || t == QLatin1String("linebreak"))))
                continue;
            if (!open) {
                newBlock(paragraphFormat(depth, m_type.lineHeight), baseFormat(), "p");
                m_outline << QStringLiteral("p");
                open = true;
            }
            if (t == QLatin1String("softbreak"))
                cursor().insertText(QStringLiteral(" "), baseFormat());
            else if (t == QLatin1String("linebreak"))
                cursor().insertText(QString(QChar::LineSeparator), baseFormat());
            else if (t == QLatin1String("text"))
                insertText(literalOf(n), baseFormat());
            else
                insertLiteral(literalOf(n), baseFormat());
            // A leaf block with text of its own ends its paragraph.
            if (isBlock)
                open = false;
        }
        cmark_iter_free(it);
    }

    void flatInlines(cmark_node* parent, const QTextCharFormat& format) {
        cmark_iter* it = cmark_iter_new(parent);
        for (cmark_event_type ev; (ev = cmark_iter_next(it)) != CMARK_EVENT_DONE;) {
            if (ev != CMARK_EVENT_ENTER)
                continue;
            cmark_node* n = cmark_iter_get_node(it);
            const QString t = typeOf(n);
            if (t == QLatin1String("text"))
                insertText(literalOf(n), format);
            else if (t == QLatin1String("code") || t == QLatin1String("html_inline"))
                insertLiteral(literalOf(n), format);
            else if (t == QLatin1String("softbreak"))
                cursor().insertText(QStringLiteral(" "), format);
            else if (t == QLatin1String("linebreak"))
                cursor().insertText(QString(QChar::LineSeparator), format);
        }
        cmark_iter_free(it);
    }

    // Quotes and lists inside each other, and emphasis, links and strike inside each other:
    // deeper than anyone writes, shallow enough that the views and the walk stay small.
    static constexpr int kMaxNesting = 16;
    static constexpr int kMaxInlineNesting = 32;
    static constexpr int kMaxTableColumns = 40;
    static constexpr char32_t kCheckBox = IconGlyph::checkBox;
    static constexpr char32_t kCheckBoxBlank = IconGlyph::checkBoxOutlineBlank;

    const MdRenderOptions& m_opt;
    const MdTypography& m_type;
    QList<MdElement>* m_out;
    int m_nesting = 0;
    int m_shift = 0; // pixels further in than the levels say, for wide list markers
    RunState m_run;  // of the paragraph being written
    std::shared_ptr<QTextDocument> m_doc;
    QTextCursor m_cursor;
    bool m_firstBlock = true;
    int m_blockWeight = QFont::Normal; // of the block being written, without strong text
    QStringList m_outline;
    QList<std::pair<QString, QTextCharFormat>> m_pendingMarker;
};

// Where each line of a text starts, as the parser counts lines (LF, CR LF or CR end one).
QList<qsizetype> lineStarts(QStringView text) {
    QList<qsizetype> starts{0};
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('\n') ||
            (text[i] == QLatin1Char('\r') && (i + 1 >= text.size() || text[i + 1] != QLatin1Char('\n'))))
            starts.append(i + 1);
    }
    return starts;
}

} // namespace

cmark_parser* newMarkdownParser() {
    cmark_gfm_core_extensions_ensure_registered();
    cmark_parser* parser = cmark_parser_new(CMARK_OPT_SOURCEPOS);
    for (const char* name : {"table", "strikethrough", "autolink", "tasklist"}) {
        if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser, ext);
    }
    return parser;
}

const MdTypography& MdTypography::reply() {
    static const MdTypography t = [] {
        MdTypography r;
        r.headings[0] = {20, QFont::Bold, false, false, 220, 12};
        r.headings[1] = {17, QFont::Bold, false, false, 200, 8};
        r.headings[2] = {15, QFont::DemiBold, false, false, 180, 6};
        r.headings[3] = {13.5, QFont::DemiBold, false, false, 160, 0};
        r.headings[4] = {13, QFont::DemiBold, true, false, 158, 0};
        r.headings[5] = {12, QFont::DemiBold, true, false, 158, 0};
        return r;
    }();
    return t;
}

const MdTypography& MdTypography::document() {
    static const MdTypography t = [] {
        MdTypography d;
        d.bodySize = 13;
        d.lineHeight = 165;
        d.headings[0] = {22, QFont::Bold, false, true, 200, 12};
        d.headings[1] = {18, QFont::DemiBold, false, true, 190, 8};
        d.headings[2] = {15, QFont::DemiBold, false, false, 175, 6};
        d.headings[3] = {13, QFont::DemiBold, false, false, 165, 0};
        d.headings[4] = {13, QFont::DemiBold, true, false, 165, 0};
        d.headings[5] = {12, QFont::DemiBold, true, false, 165, 0};
        d.primaryBullets = true;
        d.tableCellSize = 12;
        d.tableHeaderWeight = QFont::Bold;
        d.tableCellPadX = 10;
        d.tableCellPadY = 6;
        return d;
    }();
    return t;
}

std::optional<Glossary> Glossary::from(const std::optional<QMap<QString, QString>>& map) {
    if (!map || map->isEmpty())
        return std::nullopt;
    Glossary g;
    auto add = [&](const QString& term, const QString& explanation) {
        const QString t = term.trimmed();
        if (t.size() <= 2 || g.explanations.contains(t.toLower()))
            return;
        g.terms.append(t);
        g.explanations.insert(t.toLower(), explanation);
    };
    for (auto it = map->cbegin(); it != map->cend(); ++it) {
        add(it.key(), it.value());
        const qsizetype paren = it.key().indexOf(QStringLiteral(" ("));
        if (paren > 2)
            add(it.key().left(paren), it.value());
    }
    if (g.terms.isEmpty())
        return std::nullopt;
    QStringList sorted = g.terms;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const QString& a, const QString& b) { return a.size() > b.size(); });
    QStringList escaped;
    for (const QString& t : sorted)
        escaped << QRegularExpression::escape(t);
    g.terms = sorted;
    g.pattern =
        QRegularExpression(QStringLiteral("\\b(?:") + escaped.join(QLatin1Char('|')) + QStringLiteral(")\\b"),
                           QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption |
                               QRegularExpression::UseUnicodePropertiesOption);
    return g;
}

std::optional<std::pair<QString, QString>> Glossary::lookup(const QString& target) const {
    if (!target.startsWith(QStringLiteral("ksgloss:")))
        return std::nullopt;
    const QString term = QUrl::fromPercentEncoding(target.mid(8).toUtf8());
    const QString explanation = explanations.value(term.toLower());
    if (explanation.isEmpty())
        return std::nullopt;
    return std::make_pair(term, explanation);
}

QString replaceEmojiShortCodes(const QString& text) {
    if (!text.contains(QLatin1Char(':')))
        return text;
    static const QRegularExpression code(QStringLiteral(":([a-z0-9_+\\-]+):"));
    QString out;
    qsizetype last = 0;
    for (auto it = code.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        auto found = emojiNames().constFind(m.captured(1));
        if (found == emojiNames().constEnd())
            continue;
        out += QStringView(text).mid(last, m.capturedStart(0) - last);
        out += *found;
        last = m.capturedEnd(0);
    }
    if (last == 0)
        return text;
    out += QStringView(text).mid(last);
    return out;
}

QList<MdBlock> renderMarkdownBlocks(const QString& markdown, const MdRenderOptions& options,
                                    const QString& definitions) {
    // Definitions from elsewhere come first, closed off by a rule, and render nothing.
    QString prefix;
    if (!definitions.isEmpty())
        prefix = definitions + QStringLiteral("\n\n***\n\n");
    const qsizetype skipped = prefix.isEmpty() ? 0 : lineStarts(prefix).size() - 1;
    const QByteArray utf8 = (prefix + markdown).toUtf8();
    cmark_parser* parser = newMarkdownParser();
    cmark_parser_feed(parser, utf8.constData(), size_t(utf8.size()));
    cmark_node* doc = cmark_parser_finish(parser);
    const QList<qsizetype> starts = lineStarts(markdown);

    // The lines of a paragraph that a table below them was read from stay a paragraph without a
    // position of its own: it starts where the table does.
    auto startLine = [](cmark_node* n) {
        while (n && cmark_node_get_start_line(n) <= 0)
            n = cmark_node_next(n);
        return n ? cmark_node_get_start_line(n) : 0;
    };
    QList<cmark_node*> tops;
    for (cmark_node* n = cmark_node_first_child(doc); n; n = cmark_node_next(n))
        if (startLine(n) > skipped)
            tops.append(n);
    QList<MdBlock> out;
    for (cmark_node* n : tops) {
        MdBlock b;
        const qsizetype line = qBound<qsizetype>(0, startLine(n) - 1 - skipped, starts.size() - 1);
        b.start = starts[line];
        const QString type = typeOf(n);
        b.type = type;
        // Definitions stand where a paragraph could (also after the block, in its source);
        // code and HTML hold none, and left open they would swallow what follows them.
        b.definitions = type != QLatin1String("code_block") && type != QLatin1String("html_block");
        Builder builder(options, &b.elements);
        // Splitting a paragraph around its images puts new paragraphs after it, which belong
        // to the same block.
        cmark_node* next = cmark_node_next(n);
        builder.top(n);
        for (cmark_node* c = cmark_node_next(n); c && c != next; c = cmark_node_next(c))
            builder.top(c);
        // A table read from the lines of a paragraph starts where the paragraph did: the lines
        // before its header stay a paragraph of their own, in the same block.
        if (!out.isEmpty() && out.last().start == b.start) {
            out.last().type = b.type;
            out.last().definitions = out.last().definitions || b.definitions;
            out.last().elements.append(std::move(b.elements));
            continue;
        }
        out.append(std::move(b));
    }
    // The source of each block tells whether it may define links.
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (!out[i].definitions)
            continue;
        const qsizetype end = i + 1 < out.size() ? out[i + 1].start : markdown.size();
        out[i].definitions =
            QStringView(markdown).mid(out[i].start, end - out[i].start).contains(QLatin1String("]:"));
    }
    cmark_node_free(doc);
    cmark_parser_free(parser);
    if (options.lastFenceOpen && !out.isEmpty()) {
        QList<MdElement>& last = out.last().elements;
        for (auto it = last.rbegin(); it != last.rend(); ++it) {
            if (it->kind == MdElement::Kind::CodeBlock) {
                it->open = true;
                break;
            }
        }
    }
    return out;
}

QList<MdElement> renderMarkdown(const QString& markdown, const MdRenderOptions& options) {
    QList<MdElement> out;
    for (MdBlock& b : renderMarkdownBlocks(markdown, options))
        out.append(std::move(b.elements));
    return out;
}

} // namespace ks::inline widgets
