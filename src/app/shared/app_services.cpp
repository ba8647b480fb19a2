#include "shared/app_services.h"

#include <QPointer>

namespace ks::inline shared {

namespace {
// The face every process-wide accessor forwards through: the services made last.
AppServices* g_current = nullptr;
} // namespace

AppServices::AppServices(QObject* parent) : QObject(parent), m_previous(g_current) {
    setObjectName(QStringLiteral("appServices"));
    g_current = this;
}

AppServices::~AppServices() {
    // The last made first: later objects may lean on earlier ones. One made while the others
    // go (a destructor asking for it) goes as well.
    while (!m_entries.empty()) {
        std::shared_ptr<void> last = std::move(m_entries.back().object);
        m_entries.pop_back();
        last.reset();
    }
    // Out of the chain of live services, wherever in it this one stands.
    if (g_current == this) {
        g_current = m_previous;
    } else {
        for (AppServices* later = g_current; later; later = later->m_previous) {
            if (later->m_previous == this) {
                later->m_previous = m_previous;
                break;
            }
        }
    }
}

AppServices& AppServices::current() {
    if (!g_current) {
        // A program without a shell (a benchmark, a probe) gets services that last as long as
        // the process.
        new AppServices();
    }
    return *g_current;
}

void* AppServices::findEntry(std::type_index type) const {
    for (const Entry& e : m_entries)
        if (e.type == type)
            return e.object.get();
    return nullptr;
}

void* AppServices::addEntry(Entry entry) {
    for (Entry& e : m_entries) {
        if (e.type == entry.type) {
            // Replaced in place, so that it keeps its turn; the earlier one goes after.
            std::swap(e, entry);
            return e.object.get();
        }
    }
    m_entries.push_back(std::move(entry));
    return m_entries.back().object.get();
}

void AppServices::removeEntry(std::type_index type) {
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->type == type) {
            std::shared_ptr<void> gone = std::move(it->object);
            m_entries.erase(it);
            return;
        }
    }
}

std::vector<MachineService*> AppServices::machineServices() const {
    std::vector<MachineService*> out;
    for (const Entry& e : m_entries)
        if (e.machine)
            out.push_back(e.machine);
    return out;
}

QCoro::Task<void> AppServices::stopMachineServices() {
    QPointer<AppServices> self(this);
    const std::vector<MachineService*> services = machineServices();
    for (auto it = services.rbegin(); it != services.rend(); ++it) {
        if (!self)
            co_return;
        co_await (*it)->stop();
    }
}

} // namespace ks::inline shared

#include "moc_app_services.cpp"
