#include "shared/debug_log.h"

#include <QByteArray>
#include <QDebug>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <map>
#include <memory>

namespace ks::inline shared {

namespace {
bool g_capturing = false;
QStringList g_captured;

// One logging category per component, named after the line's bracketed prefix
// ("[ChatCubit] …" goes to "ks.ChatCubit"), so that QT_LOGGING_RULES can quiet or single out
// a component ("ks.KsAiApis.debug=false"). Lines without a prefix go to "ks.app".
struct Category {
    QByteArray name;
    std::unique_ptr<QLoggingCategory> category;
};

// Lines can come from worker threads too.
const QLoggingCategory& categoryOf(const QString& text) {
    static QMutex mutex;
    static std::map<QString, Category> categories;
    QMutexLocker lock(&mutex);
    QString component = QStringLiteral("app");
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype end = text.indexOf(QLatin1Char(']'));
        if (end > 1 && end <= 40)
            component = text.mid(1, end - 1);
    }
    auto it = categories.find(component);
    if (it == categories.end()) {
        Category made;
        made.name = "ks." + component.toLatin1();
        it = categories.emplace(component, std::move(made)).first;
        // The category keeps a pointer to its name: the name lives in the map node beside it.
        it->second.category = std::make_unique<QLoggingCategory>(it->second.name.constData());
    }
    return *it->second.category;
}
} // namespace

namespace DebugLog {
void line(const QString& text) {
    if (g_capturing)
        g_captured.append(text);
    // The category decides whether the line is written; the line itself stays as it is.
    if (categoryOf(text).isDebugEnabled())
        qDebug().noquote() << text;
}

void startCapture() {
    g_capturing = true;
    g_captured.clear();
}

QStringList captured() {
    return g_captured;
}

void stopCapture() {
    g_capturing = false;
    g_captured.clear();
}
} // namespace DebugLog

} // namespace ks::inline shared
