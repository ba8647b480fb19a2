#pragma once

#include "widgets/code_highlighter.h"
#include "widgets/highlight_theme.h"

#include <QList>
#include <QString>
#include <QTextCharFormat>
#include <QWidget>
#include <optional>
#include <utility>

class QScrollArea;
class QTextEdit;

namespace ks::inline widgets {

class CodeColours;

// One styled run of a code line.
struct CodeRun {
    QString text;
    QTextCharFormat format;
};
using CodeLines = QList<QList<CodeRun>>;

// The code split into lines of styled runs. Without a highlighting result (an unknown
// language, a failure, or while it is on its way) each line is one unstyled run.
CodeLines splitCodeToLines(const QString& code, const std::optional<HighlightResult>& highlight,
                           const HighlightTheme& theme);

// A source file shown read-only with line numbers and syntax colours.
class LineNumberedCodeView : public QWidget {
    Q_OBJECT
public:
    LineNumberedCodeView(QString code, std::optional<QString> language, bool isDark,
                         CodeHighlighter* highlighter = &CodeHighlighter::shared(),
                         QWidget* parent = nullptr);

    // Recomputes the lines only when something changed.
    void setCode(const QString& code, const std::optional<QString>& language, bool isDark);
    static int gutterWidthFor(int lineCount);

    class TestAccess;

private:
    void recompute();
    void fill();

    QString m_code;
    std::optional<QString> m_language;
    QString m_key; // of the highlight the lines wait for
    bool m_dark;
    CodeHighlighter* m_highlighter;
    CodeLines m_lineSpans;
    // The code and theme the document was last filled with.
    std::pair<QString, bool> m_filled;
    CodeColours* m_colours = nullptr;
    int m_computations = 0;
    QScrollArea* m_scroll;
    QWidget* m_gutter;
    QTextEdit* m_text;
};

class LineNumberedCodeView::TestAccess {
public:
    explicit TestAccess(const LineNumberedCodeView& v) : m_v(v) {}
    const CodeLines& lineSpans() const { return m_v.m_lineSpans; }
    int computations() const { return m_v.m_computations; }
    int gutterWidth() const;

private:
    const LineNumberedCodeView& m_v;
};

} // namespace ks::inline widgets
