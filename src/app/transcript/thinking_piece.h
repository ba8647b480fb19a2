#pragma once

#include <QLabel>
#include <QList>
#include <memory>
#include <utility>

class QTextDocument;

namespace ks::inline transcript {

// One piece of the reasoning text: selectable, word-wrapped, plain. A selectable label answers
// every height question by laying its whole text out at the width asked and then again at its
// own width; the scroll area around the pieces asks on every change, at more than one width.
// This one answers from a copy of its document laid out once per text and width, and keeps the
// answers until its text or font changes.
class ThinkingPiece : public QLabel {
public:
    explicit ThinkingPiece(QWidget* parent = nullptr);
    ~ThinkingPiece() override;

    void setPieceText(const QString& text);
    int heightForWidth(int width) const override;
    // A word-wrapped label searches for its best width by laying its text out several times;
    // the pieces always take the width they are given, so their height at that width will do.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int measure(int width) const;

    mutable QList<std::pair<int, int>> m_heights;
    mutable std::unique_ptr<QTextDocument> m_measure;
    mutable bool m_measureStale = true;
};

} // namespace ks::inline transcript
