#pragma once

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace ks::inline widgets {
class MermaidRenderer;
class ResizableSplit;
} // namespace ks::inline widgets

namespace ks::inline transcript {

class LLMResponseWidget;

// A reply's text with its mermaid fences taken out, and the diagram sources they held.
struct MermaidBlocks {
    QString remaining;
    QStringList sources;
    bool operator==(const MermaidBlocks&) const = default;
};

// Finds every ```mermaid fence (any case, blanks around the word allowed), removes it from
// the text and collects its trimmed inside when that is not blank, in order.
MermaidBlocks extractMermaidBlocks(const QString& text);

// A finished reply split into its text and its diagrams side by side, or the diagrams alone
// when no text is left. The area is as high as the window allows, so a diagram can be read
// beside the explanation.
class ReplyDiagramSplit : public QWidget {
    Q_OBJECT
public:
    ReplyDiagramSplit(MermaidBlocks blocks, QSize windowSize, bool isDark, QWidget* parent = nullptr);

    // Only the wide transcript of the floating layout splits, and only in a window at least
    // 720 pixels wide.
    static bool applies(bool floatingMode, QSize windowSize);
    static int areaHeight(int windowHeight);

    const MermaidBlocks& blocks() const { return m_blocks; }
    bool isDark() const { return m_dark; }
    int area() const { return m_area; }
    // Null when the diagrams stand alone.
    ResizableSplit* split() const { return m_split; }
    LLMResponseWidget* textView() const { return m_text; }
    const QList<MermaidRenderer*>& renderers() const { return m_renderers; }

private:
    QWidget* buildDiagramPane(bool isDark);

    MermaidBlocks m_blocks;
    bool m_dark;
    int m_area;
    ResizableSplit* m_split = nullptr;
    LLMResponseWidget* m_text = nullptr;
    QList<MermaidRenderer*> m_renderers;
};

} // namespace ks::inline transcript
