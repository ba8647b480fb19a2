#pragma once

#include <QWidget>

namespace ks::inline ui {
class Dictation;
class IconButton;
class ProgressRing;
} // namespace ks::inline ui
class QLabel;

namespace ks::inline chat {

// The composer's microphone control in its three forms: a microphone, a red stop button with
// the running time while recording or listening, and a small progress ring while a clip is
// being transcribed.
class VoiceMicButton : public QWidget {
    Q_OBJECT
public:
    VoiceMicButton(Dictation* voice, QWidget* parent = nullptr);

    IconButton* button() const { return m_button; }
    QLabel* timeLabel() const { return m_time; }
    ProgressRing* ring() const { return m_ring; }
    void setGlyphSize(int px);

private:
    void refresh();

    Dictation* m_voice;
    IconButton* m_button;
    QLabel* m_time;
    ProgressRing* m_ring;
    int m_px = 20;
};

} // namespace ks::inline chat
