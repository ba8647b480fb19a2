#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <typeindex>

namespace ks::inline ui {

// Holders provided to a widget subtree. The providing widget owns them; lazy providers
// create their holder on the first lookup that reaches them.
class ProviderSet : public QObject {
    Q_OBJECT
public:
    explicit ProviderSet(QWidget* host);

    static ProviderSet* of(const QWidget* w);
    static ProviderSet* ensure(QWidget* host);

    template <typename T> void provideLazy(std::function<T*(QObject* owner)> factory) {
        m_factories[std::type_index(typeid(T))] = [factory](QObject* owner) -> QObject* {
            return factory(owner);
        };
    }
    template <typename T> void provide(T* holder) {
        holder->setParent(this);
        m_instances[std::type_index(typeid(T))] = holder;
    }
    template <typename T> T* find() {
        auto key = std::type_index(typeid(T));
        auto it = m_instances.find(key);
        if (it != m_instances.end() && it->second)
            return static_cast<T*>(it->second.data());
        auto f = m_factories.find(key);
        if (f == m_factories.end())
            return nullptr;
        QObject* made = f->second(this);
        m_instances[key] = made;
        return static_cast<T*>(made);
    }
    template <typename T> bool hasCreated() const {
        auto it = m_instances.find(std::type_index(typeid(T)));
        return it != m_instances.end() && it->second;
    }

private:
    std::map<std::type_index, std::function<QObject*(QObject*)>> m_factories;
    std::map<std::type_index, QPointer<QObject>> m_instances;
};

// The nearest holder of type T provided at or above the widget, or null.
template <typename T> T* lookup(const QWidget* from) {
    for (const QWidget* w = from; w; w = w->parentWidget()) {
        if (ProviderSet* set = ProviderSet::of(w)) {
            if (T* found = set->find<T>())
                return found;
        }
    }
    return nullptr;
}

} // namespace ks::inline ui
