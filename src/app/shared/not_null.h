#pragma once

#include <QtGlobal>
#include <cstddef>

namespace ks::inline shared {

// A pointer that is never null: the type of a dependency an object cannot work without. It is
// made from a reference or from a pointer checked on the spot, so "no holder" is caught where
// it is handed over, not deep inside the first call that needs it. An optional dependency stays
// a plain pointer (or std::optional), and its type then says it may be missing.
template <typename T> class NotNull {
public:
    // NOLINTNEXTLINE(google-explicit-constructor): a reference is the usual way to hand one in.
    NotNull(T& object) : m_ptr(&object) {}
    explicit NotNull(T* object) : m_ptr(object) { Q_ASSERT_X(object, "NotNull", "null dependency"); }
    NotNull(std::nullptr_t) = delete;
    template <typename U>
    // NOLINTNEXTLINE(google-explicit-constructor): a holder converts to its base, as pointers do.
    NotNull(NotNull<U> other) : m_ptr(other.get()) {}

    T* get() const { return m_ptr; }
    T* operator->() const { return m_ptr; }
    T& operator*() const { return *m_ptr; }
    // NOLINTNEXTLINE(google-explicit-constructor): reads as the pointer it stands for.
    operator T*() const { return m_ptr; }

private:
    T* m_ptr;
};

// A dependency an object works without: the type says that it may be missing.
template <typename T> using MaybeNull = T*;

} // namespace ks::inline shared
