#pragma once

#include "widgets/code_highlighter.h"

#include <QFrame>
#include <QString>
#include <optional>

class QTextEdit;

namespace ks::inline widgets {

class CodeColours;
class CodeTextFiller;
class CopyIconButton;

// A framed, highlighted code block with its language and a copy button.
class CodeBlockView : public QFrame {
    Q_OBJECT
public:
    CodeBlockView(const QString& code, const QString& language, bool open, bool dark,
                  CodeHighlighter* highlighter, QWidget* parent = nullptr);
    const QString& code() const { return m_code; }
    QString language() const { return m_language; }
    bool isHighlighted() const { return m_highlighted; }
    QString shownText() const;
    // A block still streaming takes its longer code (and highlighting once `open` is false);
    // false when the block was complete already.
    bool growTo(const QString& code, bool open);
    // A finished block shows other finished code of its language, as a block built for it
    // would; false while the block still streams.
    bool showOther(const QString& code);
    // About how high the block of `code` stands at `width`, before it is built: its lines at the
    // code's line height, its header and insets, and a scroll bar when a line is wider.
    static int estimatedHeight(const QString& code, int width);

private:
    static constexpr int kBorder = 1;
    static constexpr int kInset = 1; // between the border and the parts
    static constexpr int kHeaderHeight = 28;

    // The height of the block's column (its header and code) at a width.
    int columnHeightFor(int width) const;
    // `rest`: the code adds lines to those shown, whose colours are still to come.
    void showCode(bool open, bool rest = false);
    // Shows the code coloured from the cache, or asks for its colours.
    void highlight();
    void fill(const std::optional<HighlightResult>& result);
    // Lays the colours waiting for the text once all of it is in.
    void colourWhenFilled();
    void fitHeight();

    QString m_code;
    QString m_language;
    bool m_dark;
    bool m_open = true;
    bool m_highlighted = false;
    // Counts the codes shown: a look-up put off for one is dropped when another came since.
    int m_shownCode = 0;
    QTextEdit* m_text;
    // The text the document holds, tabs expanded.
    QString m_shown;
    CodeColours* m_colours = nullptr;
    CodeTextFiller* m_filler = nullptr;
    std::optional<HighlightResult> m_waitingColours;
    CodeHighlighter* m_highlighter = nullptr;
    CopyIconButton* m_copy = nullptr;
    // The code's height (with its insets) and the width of its longest line, as laid out.
    int m_codeHeight = 0;
    qreal m_codeWidth = 0;
};

} // namespace ks::inline widgets
