#pragma once

#include <QPointer>
#include <QWidget>

class QHBoxLayout;

namespace ks::inline widgets {
class ResizeDivider;
}

namespace ks::inline main {

// How the home's columns stand: the widths the user chose and which side columns are open. It
// outlives the frame, which is made anew with the body (the settings shown and left, the
// brightness changed).
struct HomeArrangement {
    int chatWidth = 360;
    bool chatOpen = true;
    int leftWidth = 300;
    bool leftOpen = false;
};

// The home's frame: the project's files at the left (or their rail), the workspace in the
// middle, the chat at the right (or its rail), the dividers between them and how they share
// the window's width. It knows none of the parts it frames: its owner puts them into the
// boxes. The chat column is docked, or gone while the chat floats over the workspace.
class HomeColumns : public QWidget {
    Q_OBJECT
public:
    static constexpr int kChatMin = 280;
    static constexpr int kLeftMin = 220;
    static constexpr int kRailWidth = 44;

    // The new width of a column after a divider drag: `wanted` clamped to [lo, hi]; when the
    // window is too narrow for the upper bound, the lower bound wins.
    static int clampWidth(double wanted, int lo, double hi);

    HomeColumns(HomeArrangement& arrangement, bool dark, QWidget* parent = nullptr);

    QWidget* leftBox() const { return m_leftBox; }
    QWidget* leftRail() const { return m_leftRail; }
    ResizeDivider* leftDivider() const { return m_leftDivider; }
    QWidget* workspaceBox() const { return m_workspaceBox; }
    QWidget* chatBox() const { return m_chatBox; }
    ResizeDivider* chatDivider() const { return m_chatDivider; }

    // The files column shows only while a real project is open.
    void setLeftShown(bool shown);
    void setChatDocked(bool docked);
    // The workspace's outline while files are dragged over it.
    void setDragOver(bool over);
    bool dragOver() const { return m_dragOver; }
    // Shows the columns as the arrangement and the window's width say.
    void render();
    // The width of a side column after a drag of its divider by `dx` pixels.
    void dragChatDivider(int dx);
    void dragLeftDivider(int dx);

Q_SIGNALS:
    // The rail's buttons.
    void showFilesRequested();
    void projectSettingsRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The side columns give up width for the moment when the window is too narrow for all.
    void fit();

    HomeArrangement& m_arrangement;
    bool m_dark;
    bool m_leftShown = false;
    bool m_chatDocked = true;
    bool m_dragOver = false;
    QHBoxLayout* m_row;
    QWidget* m_leftSide;
    QWidget* m_leftBox;
    QWidget* m_leftRail;
    ResizeDivider* m_leftDivider;
    QWidget* m_workspaceBox;
    ResizeDivider* m_chatDivider;
    QWidget* m_chatBox;
};

} // namespace ks::inline main
