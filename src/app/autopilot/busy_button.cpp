/*
 * Swaps a push button between its normal look and a busy one. Both setters only record their flag
 * and call apply, which works out the look from the two flags together, so their order does not
 * matter.
 */
#include "autopilot/busy_button.h"

#include "ui/progress_ring.h"

namespace ks::inline autopilot {

// Text and icon are read once here, and apply puts these back whenever the button is not busy.
BusyButton::BusyButton(QPushButton* button, QString busyText, bool textless)
    : QObject(button), m_button(button), m_text(button->text()), m_busyText(std::move(busyText)),
      m_icon(button->icon()), m_textless(textless) {}

void BusyButton::setBusy(bool busy) {
    m_busy = busy;
    apply();
}

void BusyButton::setBlocked(bool blocked) {
    m_blocked = blocked;
    apply();
}

void BusyButton::apply() {
    if (!m_button)
        return;
    m_button->setEnabled(!m_busy && !m_blocked);
    if (m_busy) {
        m_button->setIcon(QIcon());
        if (m_textless)
            m_button->setText(QString());
        else if (!m_busyText.isEmpty())
            m_button->setText(QStringLiteral("     ") + m_busyText);
        if (!m_ring) {
            m_ring = new ProgressRing(14, 2.0, m_button);
            m_ring->setObjectName(QStringLiteral("busyRing"));
        }
        const int x = m_textless ? (m_button->width() - m_ring->width()) / 2 : 12;
        m_ring->move(std::max(4, x), (m_button->height() - m_ring->height()) / 2);
        m_ring->show();
    } else {
        // Deleting null does nothing, and the QPointer then clears itself, so the next busy spell
        // makes a new ring.
        delete m_ring.data();
        m_button->setIcon(m_icon);
        m_button->setText(m_text);
    }
}

} // namespace ks::inline autopilot

#include "moc_busy_button.cpp"
