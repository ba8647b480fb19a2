#pragma once

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QWidget>

namespace ks::inline testing {

// What a window has on screen: whatever was copied or painted since it was drawn in full.
inline QImage onScreen(QWidget& window) {
    return QGuiApplication::primaryScreen()
        ->grabWindow(window.winId(), 0, 0, window.width(), window.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The same window painted anew from scratch: a test compares the two after every step.
inline QImage painted(QWidget& window) {
    return window.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace ks::inline testing
