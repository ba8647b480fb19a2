#pragma once

#include <QFrame>
#include <QString>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace ks::inline vision {

struct VisionLook;

// The frame of every card of the vision panel: a rounded card with a faint outline, a header
// with the title, an optional muted subtitle and controls at its right end, then the body.
class VisionSectionCard : public QFrame {
    Q_OBJECT
public:
    VisionSectionCard(const QString& title, const QString& subtitle, const VisionLook& look,
                      QWidget* parent = nullptr);

    QLabel* titleLabel() const { return m_title; }
    QLabel* subtitleLabel() const { return m_subtitle; }
    // Controls at the header's right end, in the order added.
    void addTrailing(QWidget* control);
    QVBoxLayout* body() const { return m_body; }

private:
    QLabel* m_title;
    QLabel* m_subtitle;
    QHBoxLayout* m_header;
    QVBoxLayout* m_body;
};

} // namespace ks::inline vision
