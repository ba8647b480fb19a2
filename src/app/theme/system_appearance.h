#pragma once

#include "shared/app_services.h"

#include <QObject>

namespace ks::inline theme {

// Whether the desktop is set to a dark appearance. Qt 6.4 offers no colour-scheme hint, so
// the answer is read from the platform palette's window colour, and read again when the
// platform reports a theme change.
class SystemAppearance : public QObject {
    Q_OBJECT
public:
    static SystemAppearance& instance() { return AppServices::current().get<SystemAppearance>(); }
    SystemAppearance();
    ~SystemAppearance() override;

    bool isDark() const { return m_dark; }
    // Tests (and the platform sampling) set the answer; emits `changed` when it differs.
    void setDark(bool dark);
    // Reads the platform palette again. Our own application palette is taken off for the
    // moment of the reading and put back, so it never counts as the desktop's choice.
    void resample();

Q_SIGNALS:
    void changed(bool dark);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static bool platformPaletteIsDark();

    bool m_dark = false;
    bool m_resamplePending = false;
};

} // namespace ks::inline theme
