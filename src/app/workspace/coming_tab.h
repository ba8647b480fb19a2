#pragma once

#include <QWidget>

namespace ks::inline workspace {

// The content of a tab whose own screen has not arrived yet: its glyph, its name and a line
// saying that it is coming, so the entry already leads somewhere.
class ComingTab : public QWidget {
    Q_OBJECT
public:
    ComingTab(char16_t icon, const QString& title, const QString& line, bool dark, QWidget* parent = nullptr);
};

} // namespace ks::inline workspace
