#pragma once

#include "shared/machine_service.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <memory>
#include <type_traits>
#include <typeindex>
#include <vector>

namespace ks::inline shared {

// The application's own services and process-wide objects, owned in one place. The shell makes
// one at start and it lives as long as the program: the machine services (window manager,
// tray and close behaviour, client context, callback server, desktop bridge, sandbox probe,
// update schedule, and those later areas add), the diagram renderer, and the notifiers the
// application broadcasts through. Each is made on first use and destroyed with it, the last
// made first.
//
// The process-wide faces (`McpServerService::instance()`, `FocusNav::instance()`, …) forward
// to the current one. Tests make their own (TestEnv does), so no test sees another's state.
class AppServices : public QObject {
    Q_OBJECT
public:
    explicit AppServices(QObject* parent = nullptr);
    ~AppServices() override;

    // The one made last and still alive; a program that made none gets one on first use.
    static AppServices& current();

    // The object of type T, made on first use with `T(AppServices&)` when T has such a
    // constructor, otherwise with `T()`.
    template <typename T> T& get();
    // The object of type T when it exists.
    template <typename T> T* find() const;
    // Installs the object of type T in place of any earlier one (tests' fakes, a clock of
    // their own); gives it back.
    template <typename T> T& put(std::unique_ptr<T> object);

    // Destroys the object of type T, if any; the next `get` makes a new one.
    template <typename T> void remove() { removeEntry(std::type_index(typeid(T))); }

    // The machine services made so far, in the order they were made.
    std::vector<MachineService*> machineServices() const;
    // Stops every machine service, the last made first.
    QCoro::Task<void> stopMachineServices();

private:
    struct Entry {
        std::type_index type;
        std::shared_ptr<void> object;
        MachineService* machine = nullptr;
    };

    void* findEntry(std::type_index type) const;
    void* addEntry(Entry entry);
    void removeEntry(std::type_index type);

    std::vector<Entry> m_entries;
    AppServices* m_previous = nullptr;
};

template <typename T> T* AppServices::find() const {
    return static_cast<T*>(findEntry(std::type_index(typeid(T))));
}

template <typename T> T& AppServices::put(std::unique_ptr<T> object) {
    MachineService* machine = nullptr;
    if constexpr (std::is_base_of_v<MachineService, T>)
        machine = object.get();
    return *static_cast<T*>(
        addEntry(Entry{std::type_index(typeid(T)), std::shared_ptr<T>(std::move(object)), machine}));
}

template <typename T> T& AppServices::get() {
    if (T* existing = find<T>())
        return *existing;
    if constexpr (std::is_constructible_v<T, AppServices&>)
        return put(std::make_unique<T>(*this));
    else
        return put(std::make_unique<T>());
}

} // namespace ks::inline shared
