#pragma once

#include "core/ui_engine_api.h"

#include <QStringList>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ks::inline testing {

class RecordingWin32;

// A stand-in for the UI engine: it logs what the host asks of it, makes its view as a window
// of the recording Win32, lets a test decide which top-level messages it handles, and draws a
// frame only when the test says so, so that a test can look at the window before it.
class FakeUiEngine final : public ks::UiEngineApi {
public:
    explicit FakeUiEngine(RecordingWin32& win32);
    ~FakeUiEngine() override;

    enum class Start { Works, NoController, NoEngine, NoView };
    Start start = Start::Works;
    unsigned dpi = 96;
    // Messages the engine's top-level hook handles, with the result it gives.
    std::map<ks::Message, ks::LResult> handles;

    QStringList log;
    QStringList calls(const QString& prefix) const;
    // The messages offered to the top-level hook, as "WM_SIZE".
    QStringList offered;
    std::optional<ks::EngineProject> project;
    ks::WindowHandle view = nullptr;
    bool controllerAlive() const { return m_controllerAlive; }

    // One frame: the callbacks waiting for it run after it.
    void produceFrame();

    // The registrar handed out for a plug-in name, and the name of a registrar.
    KsAppRegistrar* registrarNamed(const std::string& name) const;
    std::string nameOfRegistrar(KsAppRegistrar* registrar) const;

    // UiEngineApi
    unsigned monitorDpi(ks::MonitorHandle monitor) override;
    KsAppViewController* createViewController(int width, int height,
                                              const ks::EngineProject& project) override;
    void releaseViewController(KsAppViewController* controller) override;
    KsAppEngine* controllerEngine(KsAppViewController* controller) override;
    KsAppView* controllerView(KsAppViewController* controller) override;
    ks::WindowHandle viewNativeWindow(KsAppView* view) override;
    std::optional<ks::LResult> handleTopLevelMessage(KsAppViewController* controller, ks::WindowHandle window,
                                                     ks::Message message, ks::WParam wparam,
                                                     ks::LParam lparam) override;
    void redrawNow(KsAppViewController* controller) override;
    KsAppRegistrar* registrarForPlugin(KsAppEngine* engine, const char* pluginName) override;
    void runAfterNextFrame(KsAppEngine* engine, void (*callback)(void*), void* userData) override;
    void reloadSystemFonts(KsAppEngine* engine) override;
    void resyncOutputStreams() override;

private:
    KsAppViewController* controllerHandle();
    KsAppEngine* engineHandle();
    KsAppView* viewHandle();

    RecordingWin32& m_win32;
    bool m_controllerAlive = false;
    int m_controllers = 0;
    char m_tokens[3] = {}; // addresses that stand for the controller, engine and view
    std::deque<std::string> m_registrarNames;
    std::vector<std::pair<void (*)(void*), void*>> m_afterNextFrame;
};

} // namespace ks::inline testing
