#pragma once

#include <QColor>
#include <QToolButton>

namespace ks::inline ui {

// A flat button that shows one glyph of the icon font, with a tooltip; keyboard-focusable
// and pressed with Space like any button.
class IconButton : public QToolButton {
    Q_OBJECT
public:
    IconButton(char16_t glyph, const QString& tooltip, QWidget* parent = nullptr);

    void setGlyph(char16_t glyph);
    // Glyph colour and an optional fill (invalid: transparent); `px` is the glyph size.
    void setColors(const QColor& fg, const QColor& fill = QColor(), int px = 20);
};

// Glyph code points of the icon font used by the chat screens.
namespace glyph {
inline constexpr char16_t send = 0xe163;
inline constexpr char16_t stop = 0xe047;
inline constexpr char16_t attach = 0xe226;
inline constexpr char16_t mic = 0xe029;
inline constexpr char16_t tune = 0xe429;
inline constexpr char16_t close = 0xe5cd;
inline constexpr char16_t folder = 0xe2c7;
inline constexpr char16_t school = 0xe80c;
inline constexpr char16_t clipboard = 0xe85d; // assignment
inline constexpr char16_t chat = 0xe0b7;
inline constexpr char16_t cloud = 0xe2bd;
inline constexpr char16_t model = 0xe30d; // memory
inline constexpr char16_t memory = 0xe322;
inline constexpr char16_t check = 0xe5ca;
inline constexpr char16_t sparkle = 0xe65f; // auto_awesome
inline constexpr char16_t error = 0xe000;
inline constexpr char16_t key = 0xe73c;
inline constexpr char16_t pin = 0xf10d; // push_pin
inline constexpr char16_t copy = 0xe14d;
inline constexpr char16_t del = 0xe872;
inline constexpr char16_t unfold = 0xe5d7;  // unfold_more
inline constexpr char16_t fold = 0xe5d6;    // unfold_less
inline constexpr char16_t thought = 0xe90f; // psychology
inline constexpr char16_t expand = 0xe5cf;
inline constexpr char16_t collapse = 0xe5ce;
inline constexpr char16_t radioOn = 0xe837;
inline constexpr char16_t radioOff = 0xe836;
inline constexpr char16_t download = 0xe2c4; // file_download
inline constexpr char16_t openInNew = 0xe89e;
inline constexpr char16_t explore = 0xe87a; // web search
inline constexpr char16_t map = 0xe55b;
inline constexpr char16_t checkCircle = 0xe86c;
inline constexpr char16_t zoomIn = 0xe8ff;
inline constexpr char16_t brokenImage = 0xe3ad;
inline constexpr char16_t videocam = 0xe04b;
inline constexpr char16_t musicNote = 0xe405;
inline constexpr char16_t pdf = 0xe415;      // picture_as_pdf
inline constexpr char16_t document = 0xe873; // description
inline constexpr char16_t archive = 0xe149;
inline constexpr char16_t code = 0xe86f;
inline constexpr char16_t tableChart = 0xe265;
inline constexpr char16_t article = 0xe8d2; // subject
inline constexpr char16_t file = 0xe24d;    // insert_drive_file
inline constexpr char16_t chevronLeft = 0xe5cb;
inline constexpr char16_t chevronRight = 0xe5cc;
} // namespace glyph

} // namespace ks::inline ui
