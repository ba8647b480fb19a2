#pragma once

#include <QFrame>

namespace ks::inline settings {

// A full-width rounded card in the theme's card colour with a hairline border, around one
// block of a settings section.
class SettingsCard : public QFrame {
    Q_OBJECT
public:
    explicit SettingsCard(QWidget* child, QWidget* parent = nullptr);
};

} // namespace ks::inline settings
