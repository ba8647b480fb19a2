#pragma once

#include <QObject>

namespace ks::inline shared {

// Base of every state holder: one immutable state value, replaced as a whole.
class CubitBase : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool isClosed() const { return m_closed; }
    // A closed holder ignores further emissions, so late async results cannot resurrect it.
    void close() { m_closed = true; }

Q_SIGNALS:
    void stateChanged();

protected:
    bool m_closed = false;
};

template <typename S> class Cubit : public CubitBase {
public:
    explicit Cubit(S initial, QObject* parent = nullptr) : CubitBase(parent), m_state(std::move(initial)) {}

    const S& state() const { return m_state; }

    // Every emission counts as a change; screens rebuild on each.
    void emitState(S next) {
        if (m_closed)
            return;
        m_state = std::move(next);
        Q_EMIT stateChanged();
    }

private:
    S m_state;
};

} // namespace ks::inline shared
