/*
 * Mirrors the state of a Dictation object in a button, a time label and a ring. A click goes
 * straight to that object, and its changed signal brings the new state back through refresh, so
 * the button never switches its own look. A theme change takes the same path.
 */
#include "chat/voice_mic_button.h"

#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "ui/dictation.h"
#include "ui/icon_button.h"
#include "ui/progress_ring.h"
#include "ui/text_label.h"

#include <QHBoxLayout>
#include <QLabel>

namespace ks::inline chat {

// The voice object must not be null: it is connected here and read by the first refresh.
VoiceMicButton::VoiceMicButton(Dictation* voice, QWidget* parent)
    : QWidget(parent), m_voice(voice),
      m_button(new IconButton(glyph::mic, QStringLiteral("Speak instead of typing"), this)),
      m_time(new TextLabel(this)), m_ring(new ProgressRing(18, 2.0, this)) {
    setObjectName(QStringLiteral("voiceMic"));
    m_button->setObjectName(QStringLiteral("micButton"));
    m_time->setObjectName(QStringLiteral("voiceElapsed"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(m_ring);
    row->addWidget(m_button);
    row->addWidget(m_time);
    connect(m_button, &QToolButton::clicked, m_voice, &Dictation::_onMicTap);
    connect(m_voice, &Dictation::changed, this, &VoiceMicButton::refresh);
    connect(&AppliedTheme::instance(), &AppliedTheme::changed, this, &VoiceMicButton::refresh);
    refresh();
}

// The size is kept because each refresh passes it on together with the colours.
void VoiceMicButton::setGlyphSize(int px) {
    m_px = px;
    refresh();
}

// Sets all three children from the current state, so it can run at any time and in any order.
// Transcribing wins over running: with both true only the ring shows. While recording alone, the
// stop button and the time show.
void VoiceMicButton::refresh() {
    const bool isDark = AppliedTheme::instance().isDark();
    const bool busy = m_voice->transcribing();
    const bool running = m_voice->recording() || m_voice->listening();
    // While a clip is transcribed the ring stands in for the button and offers no action.
    m_ring->setVisible(busy);
    m_button->setVisible(!busy);
    m_time->setVisible(running && !busy);
    if (running) {
        const QColor red = AppTheme::errorColor(isDark);
        m_button->setGlyph(glyph::stop);
        m_button->setToolTip(QStringLiteral("Stop"));
        m_button->setAccessibleName(QStringLiteral("Stop"));
        m_button->setColors(red, AppTheme::withAlpha(red, 0.14), m_px);
        // The text moves on only when refresh runs, so the running time depends on the changed
        // signal.
        m_time->setText(Dictation::elapsedText(m_voice->elapsed()));
        m_time->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;").arg(AppTheme::css(red)));
    } else {
        m_button->setGlyph(glyph::mic);
        m_button->setToolTip(QStringLiteral("Speak instead of typing"));
        m_button->setAccessibleName(QStringLiteral("Speak instead of typing"));
        m_button->setColors(AppTheme::iconMuted(isDark), QColor(), m_px);
    }
}

} // namespace ks::inline chat

#include "moc_voice_mic_button.cpp"
