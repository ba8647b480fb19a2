#include "main/app_main.h"

#include "api/backend_session.h"
#include "api/project_api.h"
#include "chat/chat_pinned_folder.h"
#include "chat_state/chat_cubit.h"
#include "home_state/workspace_file_opener.h"
#include "main/app_startup_services.h"
#include "main/chat_screens.h"
#include "main/desktop_home_layout.h"
#include "main/startup_probe.h"
#include "main/startup_sequence.h"
#include "project/host_files.h"
#include "project/repo_browser_panel.h"
#include "services/window_manager.h"
#include "shared/app_services.h"
#include "shared/cubit.h"
#include "shared/debug_log.h"
#include "shared/errors.h"
#include "ui/plain_tool_tips.h"
#include "widgets/mermaid_renderer.h"
#include "widgets/reply_diagrams.h"

#include <QApplication>
#include <QTimer>

#ifdef KS_HAS_FONTCONFIG
#include <fontconfig/fontconfig.h>
#include <thread>
#endif

namespace ks::inline main {

namespace {

// When the window manager itself fails, there is no window to show anything in: the
// failure is logged and the program ends.
QCoro::Task<void> startUp(StartupServices& services) {
    try {
        co_await StartupSequence::run(services);
    } catch (const std::exception& e) {
        DebugLog::line("[main]", QStringLiteral("Start-up failed: ") + errorText(e));
        QCoreApplication::exit(1);
    }
}

// The project's files at the left of the main window: the project area builds them, the shell
// decides where they go.
void installProjectFileViews() {
    DesktopHomeLayout::setFilesPanelFactory([](const Project& project, bool dark, ChatCubit* chat,
                                               BackendSession& backend, QWidget* parent) -> QWidget* {
        RepoBrowserPanel::Inputs inputs;
        inputs.project = project;
        inputs.dark = dark;
        inputs.onOpenFile = [](const QString& path) { WorkspaceFileOpener::instance().open(path); };
        // The chat of the window the panel goes into takes "Set as agent workspace".
        PinnedFolder* pinned = chat ? chatPinnedFolder(chat, parent) : nullptr;
        ProjectApi* projects = &backend.client<ProjectApi>();
        auto* panel = new RepoBrowserPanel(
            std::move(inputs), HostFiles::hostFilesFolder(), pinned,
            [projects](QString projectId) { return projects->listCodeRepos(projectId); }, parent);
        QObject::connect(&WorkspaceFileOpener::instance(), &WorkspaceFileOpener::onOpen, panel,
                         [panel](const QString& path) { panel->setSelectedFilePath(path); });
        return panel;
    });
}

} // namespace

int appMain(int argc, char** argv) {
#ifdef KS_HAS_FONTCONFIG
    // The first frame has text, and reading the font configuration (some sixty files) takes
    // several milliseconds. Nothing of the toolkit is needed for it, so it is read beside the
    // toolkit's own start (the display connection), and ready when the first text is measured.
    std::jthread fontConfig([] { FcInit(); });
#endif
    // No shared GL context at start: creating one loads the GL driver (~85 ms before the
    // first frame under a software renderer). It is made just before the web engine loads.
    QApplication app(argc, argv);
#ifdef KS_HAS_FONTCONFIG
    fontConfig.join();
#endif
    PlainToolTips::install();
    // The application's own services, before anything asks for one, for as long as the
    // message loop runs.
    AppServices owned;
    // Mermaid code blocks of replies become diagrams; the first one starts the diagram engine,
    // so a session that shows none never pays for it.
    ReplyDiagrams::setFactory([](const QString& source, bool dark, QWidget* parent) -> QWidget* {
        return MermaidRenderer::forCodeBlock(source, dark, parent);
    });
    installProjectFileViews();
    registerChatScreens();
    StartupProbe::installIfRequested();
    // Destroying the main window (the orderly quit) ends the message loop.
    QObject::connect(&owned.get<WindowManager>(), &WindowManager::windowDestroyed, &app,
                     [] { QCoreApplication::exit(0); });
    AppStartupServices services(owned);
    // From inside the message loop, so that a failure can end it.
    QTimer::singleShot(0, &app, [&services] { startUp(services); });
    return app.exec();
}

} // namespace ks::inline main
