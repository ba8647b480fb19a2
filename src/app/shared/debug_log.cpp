#include "shared/debug_log.h"

#include <QDebug>

namespace {
bool g_capturing = false;
QStringList g_captured;
} // namespace

namespace DebugLog {
void line(const QString& text) {
    if (g_capturing)
        g_captured.append(text);
    qDebug().noquote() << text;
}

void startCapture() {
    g_capturing = true;
    g_captured.clear();
}

QStringList captured() { return g_captured; }

void stopCapture() {
    g_capturing = false;
    g_captured.clear();
}
} // namespace DebugLog
