/*
 * Builds the two optional set-up items from what their services report. Each builder coroutine
 * fills in the fixed texts, waits for its service's check, turns the state into a status and a
 * detail, and attaches the action that would install the item. items() runs both builders and
 * returns them in a fixed order, and outstanding() filters that list. Nothing is cached, so a
 * caller that wants current statuses asks again.
 */
#include "onboarding/setup_registry.h"

#include "onboarding/engine_setup_gate.h"
#include "services/engine_setup_service.h"
#include "shared/icon_glyphs.h"
#include "updates_state/coder_tools_service.h"

#include <QPointer>

namespace ks::inline onboarding {

namespace {
constexpr char32_t kTree = IconGlyph::accountTree;
constexpr char32_t kSetupRegistryServer = IconGlyph::dns;

// The parameters are taken by value because the coroutine's frame must still hold them after the
// check has suspended it.
QCoro::Task<SetupItem> coderItem(QPointer<CoderToolsService> service,
                                 std::function<QCoro::Task<bool>(QWidget*, CoderToolsService&)> install) {
    SetupItem item;
    item.id = QStringLiteral("coder-tools");
    item.title = QStringLiteral("Code intelligence");
    item.description = QStringLiteral(
        "Let the agent find symbols, callers and errors in your code instead of searching it as text.");
    item.consequence = QStringLiteral("Coding still works — the agent falls back to text search.");
    item.icon = kTree;
    // Stands when there is no service to ask, so a null service ends in the unsupported case
    // below.
    CoderToolsState state = CoderToolsState::unsupported;
    if (service) {
        auto check = service->check();
        state = co_await std::move(check);
    }
    switch (state) {
    case CoderToolsState::ready:
        item.status = SetupStatus::done;
        item.detail = QStringLiteral("Ready");
        break;
    case CoderToolsState::notInstalled:
        item.status = SetupStatus::pending;
        item.detail = QStringLiteral("About 15 MB");
        break;
    case CoderToolsState::unsupported:
        item.status = SetupStatus::unavailable;
        item.detail = QStringLiteral("Not available for this platform yet");
        break;
    }
    // Runs long after this function has returned, when the user asks for the item, so the service
    // is tested again. False means that nothing was set up.
    item.action = [service, install](QWidget* context) -> QCoro::Task<bool> {
        if (!service || !install)
            co_return false;
        auto flow = install(context, *service);
        co_return co_await std::move(flow);
    };
    co_return item;
}

QCoro::Task<SetupItem> sandboxItem() {
    SetupItem item;
    item.id = QStringLiteral("sandbox");
    item.title = QStringLiteral("Run things on this computer");
    item.description =
        QStringLiteral("Generate video, audio and images, run scripts, and read documents — all on your "
                       "own machine, so your files never leave it.");
    item.consequence = QStringLiteral("Chat, projects and coding still work.");
    item.icon = kSetupRegistryServer;
    QPointer<EngineSetupService> service(&EngineSetupService::instance());
    auto check = service->check();
    const EngineState state = co_await std::move(check);
    switch (state) {
    case EngineState::ready:
        item.status = SetupStatus::done;
        item.detail = QStringLiteral("Ready");
        break;
    // Missing here does not by itself mean work for the user: the item is pending only if a start
    // was tried and failed, and counts as done otherwise.
    case EngineState::sandboxMissing:
        // A stopped sandbox starts without asking; one whose start failed waits for the user.
        if (service && service->sandboxStartFailed()) {
            item.status = SetupStatus::pending;
            item.detail = QStringLiteral("Did not start");
        } else {
            item.status = SetupStatus::done;
            item.detail = QStringLiteral("Ready");
        }
        break;
    case EngineState::engineMissing:
        item.status = SetupStatus::pending;
        item.detail = QStringLiteral("About 1 GB");
        break;
    // Still pending although the install has gone far, so the item keeps its place in the count
    // until the restart is behind it.
    case EngineState::rebootRequired:
        item.status = SetupStatus::pending;
        item.detail = QStringLiteral("Needs a restart to finish");
        break;
    case EngineState::unsupported:
        item.status = SetupStatus::unavailable;
        item.detail = QStringLiteral("Not supported on this system");
        break;
    // A check without an answer is unavailable rather than pending, so no set-up is offered on a
    // guess.
    case EngineState::unknown:
        item.status = SetupStatus::unavailable;
        item.detail = QStringLiteral("Could not be checked");
        break;
    }
    item.action = [](QWidget* context) -> QCoro::Task<bool> {
        auto flow = EngineSetupGate::ensureInstalled(context);
        co_return co_await std::move(flow);
    };
    co_return item;
}
} // namespace

QCoro::Task<QList<SetupItem>> SetupRegistry::items(CoderToolsSetup coderTools) {
    // Both checks start at once and run side by side.
    auto coder = coderItem(QPointer<CoderToolsService>(coderTools.service), std::move(coderTools.install));
    auto sandbox = sandboxItem();
    // The order of the waits fixes the order of the list, not of the work. If the first check
    // takes 2 seconds and the second 3, the list is ready after about 3, not 5.
    SetupItem first = co_await std::move(coder);
    SetupItem second = co_await std::move(sandbox);
    co_return QList<SetupItem>{std::move(first), std::move(second)};
}

QCoro::Task<QList<SetupItem>> SetupRegistry::outstanding(CoderToolsSetup coderTools) {
    auto all = items(std::move(coderTools));
    const QList<SetupItem> list = co_await std::move(all);
    QList<SetupItem> out;
    for (const SetupItem& item : list) {
        // Unavailable items stay in: with code intelligence unavailable and the sandbox ready the
        // result has one entry, though none that can be started.
        if (item.status != SetupStatus::done)
            out << item;
    }
    co_return out;
}

} // namespace ks::inline onboarding
