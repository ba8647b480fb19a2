#include "widgets/markdown_elements.h"

#include "shared/json.h"
#include "theme/app_theme.h"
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

// Writes the prose of one run of blocks into a text document; anything that needs a view
// of its own ends the run.
class Builder {
public:
    Builder(const MdRenderOptions& options, QList<MdElement>* out)
        : m_opt(options), m_type(options.typography ? *options.typography : MdTypography::reply()),
          m_out(out) {}

    void blocks(cmark_node* parent) {
        for (cmark_node* n = cmark_node_first_child(parent); n; n = cmark_node_next(n))
            block(n, 0);
        flush();
    }

private:
    QColor onBg() const { return m_opt.quote ? AppTheme::muted(m_opt.dark) : AppTheme::onBg(m_opt.dark); }

    QTextCharFormat baseFormat() const { return baseFormat(m_type.bodySize); }
    QTextCharFormat baseFormat(double size, int weight = QFont::Normal, bool muted = false) const {
        QTextCharFormat f;
        f.setFontFamilies({AppTheme::fontFamily()});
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
            font.setPointSizeF(m_type.bodySize * kPt);
            m_doc->setDefaultFont(font);
            m_cursor = QTextCursor(m_doc.get());
            m_firstBlock = true;
        }
        return m_cursor;
    }

    void newBlock(const QTextBlockFormat& format, const QTextCharFormat& chars) {
        QTextCursor& c = cursor();
        if (m_firstBlock) {
            c.setBlockFormat(format);
            c.setBlockCharFormat(chars);
            m_firstBlock = false;
        } else {
            c.insertBlock(format, chars);
        }
    }

    QTextBlockFormat paragraphFormat() const { return paragraphFormat(m_type.lineHeight); }
    QTextBlockFormat paragraphFormat(int lineHeight, int above = 0) const {
        QTextBlockFormat b;
        b.setLineHeight(m_opt.quote ? 170 : lineHeight, QTextBlockFormat::ProportionalHeight);
        b.setTopMargin(above);
        b.setBottomMargin(6);
        return b;
    }

    void flush() {
        if (!m_doc)
            return;
        MdElement e;
        e.kind = MdElement::Kind::Text;
        e.doc = std::move(m_doc);
        e.outline = m_outline;
        m_out->append(std::move(e));
        m_doc.reset();
        m_outline.clear();
    }

    void push(MdElement e) {
        flush();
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
            const QString t = typeOf(n);
            if (t == QLatin1String("image"))
                any = true;
            else if (t == QLatin1String("softbreak") || t == QLatin1String("linebreak") ||
                     (t == QLatin1String("text") && literalOf(n).trimmed().isEmpty()))
                continue;
            else
                return false;
        }
        return any;
    }

    void block(cmark_node* n, int depth) {
        const QString t = typeOf(n);
        if (t == QLatin1String("paragraph")) {
            if (onlyImages(n)) {
                for (cmark_node* c = cmark_node_first_child(n); c; c = cmark_node_next(c)) {
                    if (typeOf(c) != QLatin1String("image"))
                        continue;
                    MdElement e;
                    e.kind = MdElement::Kind::Image;
                    e.url = QString::fromUtf8(cmark_node_get_url(c));
                    e.outline << QStringLiteral("image:") + e.url;
                    push(std::move(e));
                }
                return;
            }
            if (!splitAroundImage(n))
                return;
            QTextBlockFormat format = paragraphFormat();
            format.setLeftMargin(22 * depth);
            newBlock(format, baseFormat());
            m_outline << QStringLiteral("p");
            inlines(n, baseFormat());
        } else if (t == QLatin1String("heading")) {
            const int level = cmark_node_get_heading_level(n);
            const MdTypography::Heading& s = m_type.headings[std::clamp(level, 1, 6) - 1];
            QTextBlockFormat format = paragraphFormat(s.lineHeight, s.above);
            format.setBottomMargin(2);
            format.setHeadingLevel(level);
            QTextCharFormat chars = baseFormat(s.size, s.weight, s.muted);
            if (s.primary)
                chars.setForeground(AppTheme::primary(m_opt.dark));
            newBlock(format, chars);
            const int start = cursor().position();
            inlines(n, chars);
            QTextCursor text(m_doc.get());
            text.setPosition(start);
            text.setPosition(cursor().position(), QTextCursor::KeepAnchor);
            m_outline << QStringLiteral("h%1:%2").arg(level).arg(text.selectedText());
        } else if (t == QLatin1String("thematic_break")) {
            QTextBlockFormat format;
            format.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth,
                               QTextLength(QTextLength::PercentageLength, 100));
            format.setBottomMargin(6);
            newBlock(format, baseFormat());
            m_outline << QStringLiteral("hr");
        } else if (t == QLatin1String("block_quote")) {
            MdRenderOptions inner = m_opt;
            inner.quote = true;
            inner.lastFenceOpen = false;
            MdElement e;
            e.kind = MdElement::Kind::Quote;
            Builder(inner, &e.children).blocks(n);
            e.outline << QStringLiteral("quote");
            push(std::move(e));
        } else if (t == QLatin1String("code_block")) {
            codeBlock(n);
        } else if (t == QLatin1String("list")) {
            list(n, depth);
        } else if (t == QLatin1String("table")) {
            table(n);
        } else if (t == QLatin1String("html_block")) {
            newBlock(paragraphFormat(), baseFormat());
            cursor().insertText(literalOf(n).trimmed(), baseFormat());
            m_outline << QStringLiteral("html");
        } else {
            for (cmark_node* c = cmark_node_first_child(n); c; c = cmark_node_next(c))
                block(c, depth);
        }
    }

    void codeBlock(cmark_node* n) {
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
        push(std::move(e));
    }

    void list(cmark_node* n, int depth) {
        const bool ordered = cmark_node_get_list_type(n) == CMARK_ORDERED_LIST;
        int number = cmark_node_get_list_start(n);
        for (cmark_node* item = cmark_node_first_child(n); item; item = cmark_node_next(item), ++number) {
            QString marker = ordered ? QString::number(number) + QLatin1Char('.') : QStringLiteral("•");
            QString entry = ordered ? QStringLiteral("ol") : QStringLiteral("ul");
            if (typeOf(item) == QLatin1String("tasklist")) {
                const bool done = cmark_gfm_extensions_get_tasklist_item_checked(item);
                marker = done ? QStringLiteral("☑") : QStringLiteral("☐");
                entry = done ? QStringLiteral("task:x") : QStringLiteral("task: ");
            }
            m_outline << entry;
            bool first = true;
            for (cmark_node* c = cmark_node_first_child(item); c; c = cmark_node_next(c)) {
                const QString ct = typeOf(c);
                if (ct == QLatin1String("paragraph") && !onlyImages(c) && splitAroundImage(c)) {
                    QTextBlockFormat format = paragraphFormat();
                    const QTextCharFormat chars = baseFormat();
                    const QString prefix = marker + QChar(0x2002);
                    format.setLeftMargin(22 * (depth + 1));
                    if (first)
                        format.setTextIndent(-QFontMetricsF(chars.font()).horizontalAdvance(prefix));
                    format.setBottomMargin(3);
                    newBlock(format, chars);
                    if (first) {
                        QTextCharFormat markerFormat = chars;
                        if (m_type.primaryBullets)
                            markerFormat.setForeground(AppTheme::primary(m_opt.dark));
                        cursor().insertText(prefix, markerFormat);
                    }
                    inlines(c, chars);
                    first = false;
                } else {
                    if (first) {
                        // An item that starts with something other than prose still shows its marker.
                        QTextBlockFormat format = paragraphFormat();
                        format.setLeftMargin(22 * depth);
                        newBlock(format, baseFormat());
                        cursor().insertText(marker, baseFormat());
                        first = false;
                    }
                    block(c, depth + 1);
                }
            }
        }
    }

    void table(cmark_node* n) {
        const int columns = cmark_gfm_extensions_get_table_columns(n);
        int rows = 0;
        for (cmark_node* r = cmark_node_first_child(n); r; r = cmark_node_next(r))
            ++rows;
        if (columns <= 0 || rows == 0)
            return;
        newBlock(paragraphFormat(), baseFormat());
        QTextTableFormat format;
        // Only horizontal rules: above every row and below the last. Cell borders apply only to
        // collapsed tables, and a rule thinner than a pixel is not drawn at all on a 1x screen.
        format.setBorderCollapse(true);
        format.setBorder(0);
        const QColor divider = m_opt.dark ? AppTheme::darkDivider() : AppTheme::lightDivider();
        format.setCellSpacing(0);
        format.setCellPadding(0);
        format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
        QList<QTextLength> widths;
        for (int i = 0; i < columns; ++i)
            widths << QTextLength(QTextLength::PercentageLength, 100.0 / columns);
        format.setColumnWidthConstraints(widths);
        format.setBottomMargin(6);
        QTextTable* table = cursor().insertTable(rows, columns, format);
        int row = 0;
        for (cmark_node* r = cmark_node_first_child(n); r; r = cmark_node_next(r), ++row) {
            const bool header = cmark_gfm_extensions_get_table_row_is_header(r);
            int col = 0;
            for (cmark_node* cell = cmark_node_first_child(r); cell && col < columns;
                 cell = cmark_node_next(cell), ++col) {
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
                cc.setBlockFormat(bf);
                const QTextCharFormat chars =
                    baseFormat(m_type.tableCellSize, header ? m_type.tableHeaderWeight : int(QFont::Normal));
                QTextCursor saved = m_cursor;
                m_cursor = cc;
                inlines(cell, chars);
                m_cursor = saved;
            }
        }
        m_cursor = QTextCursor(m_doc.get());
        m_cursor.movePosition(QTextCursor::End);
        m_outline << QStringLiteral("table:%1").arg(columns);
    }

    void insertText(const QString& text, const QTextCharFormat& format) {
        const QString t = replaceEmojiShortCodes(text);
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
            link.setForeground(AppTheme::primary(m_opt.dark));
            link.setFontUnderline(true);
            cursor().insertText(m.captured(0), link);
            last = m.capturedEnd(0);
        }
        cursor().insertText(t.mid(last), format);
    }

    void inlines(cmark_node* parent, const QTextCharFormat& format) {
        for (cmark_node* n = cmark_node_first_child(parent); n; n = cmark_node_next(n)) {
            const QString t = typeOf(n);
            if (t == QLatin1String("text")) {
                insertText(literalOf(n), format);
            } else if (t == QLatin1String("softbreak")) {
                cursor().insertText(QStringLiteral(" "), format);
            } else if (t == QLatin1String("linebreak")) {
                cursor().insertText(QString(QChar::LineSeparator), format);
            } else if (t == QLatin1String("code")) {
                QTextCharFormat chip = format;
                chip.setFontFamilies({CodeFont::family()});
                chip.setFontPointSize(12 * kPt);
                chip.setForeground(AppTheme::inlineCodeFg(m_opt.dark));
                chip.setBackground(AppTheme::inlineCodeBg(m_opt.dark));
                chip.setFontItalic(false);
                cursor().insertText(literalOf(n), chip);
                m_outline << QStringLiteral("inline-code");
            } else if (t == QLatin1String("emph")) {
                QTextCharFormat f = format;
                f.setFontItalic(true);
                inlines(n, f);
            } else if (t == QLatin1String("strong")) {
                QTextCharFormat f = format;
                f.setFontWeight(QFont::Bold);
                inlines(n, f);
            } else if (t == QLatin1String("strikethrough")) {
                QTextCharFormat f = format;
                f.setFontStrikeOut(true);
                f.setForeground(AppTheme::muted(m_opt.dark));
                inlines(n, f);
            } else if (t == QLatin1String("link")) {
                QTextCharFormat f = format;
                f.setAnchor(true);
                f.setAnchorHref(QString::fromUtf8(cmark_node_get_url(n)));
                f.setForeground(AppTheme::primary(m_opt.dark));
                inlines(n, f);
            } else if (t == QLatin1String("image")) {
                QTextCharFormat f = format;
                f.setAnchor(true);
                f.setAnchorHref(QString::fromUtf8(cmark_node_get_url(n)));
                f.setForeground(AppTheme::primary(m_opt.dark));
                cursor().insertText(QStringLiteral("🖼 "), f);
                inlines(n, f);
            } else if (t == QLatin1String("html_inline")) {
                cursor().insertText(literalOf(n), format);
            } else {
                inlines(n, format);
            }
        }
    }

    const MdRenderOptions& m_opt;
    const MdTypography& m_type;
    QList<MdElement>* m_out;
    std::shared_ptr<QTextDocument> m_doc;
    QTextCursor m_cursor;
    bool m_firstBlock = true;
    QStringList m_outline;
};

cmark_parser* newParser() {
    cmark_gfm_core_extensions_ensure_registered();
    cmark_parser* parser = cmark_parser_new(CMARK_OPT_DEFAULT);
    for (const char* name : {"table", "strikethrough", "autolink", "tasklist"}) {
        if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser, ext);
    }
    return parser;
}

} // namespace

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

QList<MdElement> renderMarkdown(const QString& markdown, const MdRenderOptions& options) {
    QList<MdElement> out;
    const QByteArray utf8 = markdown.toUtf8();
    cmark_parser* parser = newParser();
    cmark_parser_feed(parser, utf8.constData(), size_t(utf8.size()));
    cmark_node* doc = cmark_parser_finish(parser);
    Builder(options, &out).blocks(doc);
    cmark_node_free(doc);
    cmark_parser_free(parser);
    if (options.lastFenceOpen) {
        for (auto it = out.rbegin(); it != out.rend(); ++it) {
            if (it->kind == MdElement::Kind::CodeBlock) {
                it->open = true;
                break;
            }
        }
    }
    return out;
}

} // namespace ks::inline widgets
