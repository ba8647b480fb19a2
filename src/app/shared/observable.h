#pragma once

#include <QObject>
#include <QString>
#include <optional>

namespace ks::inline shared {

// A value that tells its listeners when it changes; setting an equal value tells nobody.
class ObservableBase : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void changed();
};

template <typename T> class Observable : public ObservableBase {
public:
    explicit Observable(T initial = T{}, QObject* parent = nullptr)
        : ObservableBase(parent), m_value(std::move(initial)) {}

    const T& value() const { return m_value; }
    void set(T next) {
        if (next == m_value)
            return;
        m_value = std::move(next);
        Q_EMIT changed();
    }

private:
    T m_value;
};

using ObservableText = Observable<std::optional<QString>>;

} // namespace ks::inline shared
