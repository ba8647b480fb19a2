/*
 * Plays the UI engine from memory: calls are logged, handles are addresses of its own members, and
 * the start setting picks which step of start-up yields null. Creating the controller makes the
 * view as a window of the recording Win32, and releasing it drops the frame callbacks still
 * waiting. Callbacks queued by runAfterNextFrame run only when a test calls produceFrame while the
 * controller is alive.
 */
#include "fake_ui_engine.h"

#include "recording_win32.h"

namespace ks::inline testing {

FakeUiEngine::FakeUiEngine(RecordingWin32& win32) : m_win32(win32) {}

FakeUiEngine::~FakeUiEngine() = default;

QStringList FakeUiEngine::calls(const QString& prefix) const {
    QStringList found;
    for (const QString& line : log)
        if (line.startsWith(prefix))
            found << line;
    return found;
}

KsAppViewController* FakeUiEngine::controllerHandle() {
    // The address is only an identity to compare: it points at a char, so nothing may read through
    // the handle.
    return reinterpret_cast<KsAppViewController*>(&m_tokens[0]);
}

KsAppEngine* FakeUiEngine::engineHandle() {
    return reinterpret_cast<KsAppEngine*>(&m_tokens[1]);
}

KsAppView* FakeUiEngine::viewHandle() {
    return reinterpret_cast<KsAppView*>(&m_tokens[2]);
}

unsigned FakeUiEngine::monitorDpi(MonitorHandle) {
    log << QStringLiteral("monitorDpi");
    return dpi;
}

KsAppViewController* FakeUiEngine::createViewController(int width, int height, const EngineProject& given) {
    log << QStringLiteral("createViewController(%1, %2)").arg(width).arg(height);
    project = given;
    if (start == Start::NoController)
        return nullptr;
    ++m_controllers;
    m_controllerAlive = true;
    // With NoEngine the view window is still made; with NoView neither the window nor the view
    // handle exists, though the controller does.
    if (start != Start::NoView)
        view = m_win32.addForeignWindow(Size{width, height});
    return controllerHandle();
}

void FakeUiEngine::releaseViewController(KsAppViewController* controller) {
    log << QStringLiteral("releaseViewController(%1)")
               .arg(controller == controllerHandle() ? "controller" : "?");
    m_controllerAlive = false;
    m_afterNextFrame.clear();
}

KsAppEngine* FakeUiEngine::controllerEngine(KsAppViewController*) {
    return start == Start::NoEngine ? nullptr : engineHandle();
}

KsAppView* FakeUiEngine::controllerView(KsAppViewController*) {
    return start == Start::NoView ? nullptr : viewHandle();
}

WindowHandle FakeUiEngine::viewNativeWindow(KsAppView* requested) {
    return requested == viewHandle() ? view : nullptr;
}

std::optional<LResult> FakeUiEngine::handleTopLevelMessage(KsAppViewController*, WindowHandle,
                                                           Message message, WParam, LParam) {
    offered << RecordingWin32::messageName(message);
    const auto found = handles.find(message);
    // Nothing set for the message means the engine declines it; a set result, even 0, means it is
    // handled.
    if (found == handles.end())
        return std::nullopt;
    return found->second;
}

void FakeUiEngine::redrawNow(KsAppViewController*) {
    log << QStringLiteral("redrawNow");
}

KsAppRegistrar* FakeUiEngine::registrarForPlugin(KsAppEngine* engine, const char* pluginName) {
    log << QStringLiteral("registrarForPlugin(%1)").arg(pluginName);
    if (engine != engineHandle())
        return nullptr;
    // A deque's emplace_back leaves its elements where they are, so registrars handed out earlier
    // stay valid as pointers to their names. A repeated name gets a second registrar, and
    // registrarNamed finds the first.
    m_registrarNames.emplace_back(pluginName);
    return reinterpret_cast<KsAppRegistrar*>(&m_registrarNames.back());
}

KsAppRegistrar* FakeUiEngine::registrarNamed(const std::string& name) const {
    for (const std::string& registered : m_registrarNames)
        if (registered == name)
            return reinterpret_cast<KsAppRegistrar*>(const_cast<std::string*>(&registered));
    return nullptr;
}

std::string FakeUiEngine::nameOfRegistrar(KsAppRegistrar* registrar) const {
    for (const std::string& registered : m_registrarNames)
        if (reinterpret_cast<KsAppRegistrar*>(const_cast<std::string*>(&registered)) == registrar)
            return registered;
    return "(unknown registrar)";
}

void FakeUiEngine::runAfterNextFrame(KsAppEngine*, void (*callback)(void*), void* userData) {
    log << QStringLiteral("runAfterNextFrame");
    m_afterNextFrame.emplace_back(callback, userData);
}

void FakeUiEngine::produceFrame() {
    if (!m_controllerAlive)
        return;
    // The list is emptied before the callbacks run: one that asks for another frame waits for the
    // next produceFrame, and one that releases the controller does not clear the list being
    // walked.
    for (const auto& [callback, userData] : std::exchange(m_afterNextFrame, {}))
        callback(userData);
}

void FakeUiEngine::reloadSystemFonts(KsAppEngine* engine) {
    log << QStringLiteral("reloadSystemFonts(%1)").arg(engine == engineHandle() ? "engine" : "?");
}

void FakeUiEngine::resyncOutputStreams() {
    log << QStringLiteral("resyncOutputStreams");
}

} // namespace ks::inline testing
