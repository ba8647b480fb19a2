#pragma once

#include "widgets/code_highlighter.h"
#include "widgets/highlight_theme.h"

#include <QString>
#include <QWidget>
#include <optional>
#include <utility>

class QScrollArea;
class QTextEdit;

namespace ks::inline widgets {

class CodeColours;
class CodeTextFiller;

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
    // Lays the highlighter's colours once every line is in the document.
    void colourWhenFilled();

    QString m_code;
    std::optional<QString> m_language;
    QString m_key; // of the highlight the lines wait for
    bool m_dark;
    CodeHighlighter* m_highlighter;
    // The code and theme the document was last filled with.
    std::pair<QString, bool> m_filled;
    CodeColours* m_colours = nullptr;
    CodeTextFiller* m_filler = nullptr;
    int m_computations = 0;
    QScrollArea* m_scroll;
    QWidget* m_gutter;
    QTextEdit* m_text;
};

class LineNumberedCodeView::TestAccess {
public:
    explicit TestAccess(const LineNumberedCodeView& v) : m_v(v) {}
    // Lines in the document (a long file's go in over a few event-loop turns).
    int lineCount() const;
    // Coloured runs laid over a line (0 while it shows plain).
    int colouredRuns(int line) const;
    int computations() const { return m_v.m_computations; }
    int gutterWidth() const;

private:
    const LineNumberedCodeView& m_v;
};

} // namespace ks::inline widgets
