#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <vector>

class QWidget;

namespace ks::inline ui {

// One frame tick for a whole window. A view whose data changed asks for the next frame and
// is called once in it: many changes within one frame (a burst of streamed tokens, a state
// change heard by several views) cost each view one layout, and Qt paints them together.
class FrameClock : public QObject {
    Q_OBJECT
public:
    static constexpr int kFrameMs = 16;

    explicit FrameClock(QObject* parent = nullptr);

    // The clock of the widget's window, made on first use.
    static FrameClock* of(QWidget* widget);
    // Calls `tick` on the next frame of the widget's window (once, however often asked
    // before then; a later request replaces the callback).
    static void schedule(QWidget* widget, std::function<void()> tick);

    void request(QObject* receiver, std::function<void()> tick);
    // Drops the receiver's pending request.
    void cancel(QObject* receiver);
    bool isPending(const QObject* receiver) const;
    // Frames run so far.
    int frames() const { return m_frames; }

private:
    void runFrame();

    struct Due {
        QPointer<QObject> receiver;
        std::function<void()> tick;
    };
    QTimer m_timer;
    std::vector<Due> m_due;
    int m_frames = 0;
};

} // namespace ks::inline ui
