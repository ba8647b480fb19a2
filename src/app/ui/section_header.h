#pragma once

#include <QWidget>

namespace ks::inline settings {

// The header above each block of a settings section: the icon in the primary colour and the
// title in bold on one line, the subtitle small and muted below it, then a divider.
class SectionHeader : public QWidget {
    Q_OBJECT
public:
    SectionHeader(char32_t icon, const QString& title, const QString& subtitle, QWidget* parent = nullptr);
};

} // namespace ks::inline settings
