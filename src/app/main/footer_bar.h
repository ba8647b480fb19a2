#pragma once

#include "project_state/indexing_state.h"

#include <QPointer>
#include <QWidget>

namespace ks::inline project {
class ProjectIndexingCubit;
}
class QLabel;
class QProgressBar;
class QVariantAnimation;

namespace ks::inline main {

// An orange dot whose opacity breathes while it is shown.
class PulsingDot : public QWidget {
    Q_OBJECT
public:
    explicit PulsingDot(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QVariantAnimation* m_animation = nullptr;
    qreal m_opacity = 1.0;
};

// The code-index progress of the open project: a mark, a short text and a bar.
class IndexingIndicator : public QWidget {
    Q_OBJECT
public:
    IndexingIndicator(ProjectIndexingCubit* indexing, bool dark, QWidget* parent = nullptr);

    // What the footer and the tooltip say for a state (empty: nothing).
    static QString footerText(const IndexingState& state);
    static QString tooltipText(const IndexingState& state);

    QLabel* textLabel() const { return m_text; }
    QProgressBar* bar() const { return m_bar; }
    PulsingDot* dot() const { return m_dot; }
    QLabel* mark() const { return m_mark; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void render();

    QPointer<ProjectIndexingCubit> m_indexing;
    bool m_dark;
    PulsingDot* m_dot;
    QLabel* m_mark;
    QLabel* m_text;
    QProgressBar* m_bar;
};

// The 26-pixel strip under the body: a centre line and the index indicator at the right.
class FooterBar : public QWidget {
    Q_OBJECT
public:
    FooterBar(ProjectIndexingCubit* indexing, bool dark, QWidget* parent = nullptr);

    IndexingIndicator* indicator() const { return m_indicator; }
    QLabel* centreLine() const { return m_centre; }
    void setCentreText(const QString& text);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* m_centre;
    IndexingIndicator* m_indicator;
};

} // namespace ks::inline main
