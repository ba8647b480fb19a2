#pragma once

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace ks::inline ui {
class LazyColumn;
}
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
//
// A reply may hold thousands of diagrams: their list makes the views of those near its view
// only. The text beside it builds its paragraphs as they come near its view, as a long reply
// does in the transcript, and what it builds above its view moves its scroll with it, so what is
// on screen stays where it was.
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
    // The window's height changed: the area takes its new height in place, its scroll positions
    // and the zoom of its diagrams kept.
    void setArea(int area);
    // Null when the diagrams stand alone.
    ResizableSplit* split() const { return m_split; }
    LLMResponseWidget* textView() const { return m_text; }
    // The views of the diagrams built now, in order: all of them for a few diagrams, those near
    // the list's view for many.
    QList<MermaidRenderer*> renderers() const;

private:
    QWidget* buildDiagramPane(bool isDark);

    MermaidBlocks m_blocks;
    bool m_dark;
    int m_area;
    ResizableSplit* m_split = nullptr;
    LLMResponseWidget* m_text = nullptr;
    MermaidRenderer* m_single = nullptr;
    // The list of several diagrams; null for one.
    LazyColumn* m_list = nullptr;
};

} // namespace ks::inline transcript
