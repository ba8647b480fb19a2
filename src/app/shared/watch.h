#pragma once

#include "shared/cubit.h"

#include <QObject>
#include <memory>
#include <type_traits>
#include <utility>

namespace ks::inline shared {

// Calls `slot` when the part of a holder that `projection` picks has changed since the last
// call, and never on emissions that leave that part as it was: a composer watching the
// sending flags does not rebuild for every streamed token. The projection takes the holder
// and returns a value with ==; it runs on every emission, so keep it small.
template <typename Holder, typename Projection, typename Slot>
QMetaObject::Connection watch(Holder* holder, Projection projection, QObject* context, Slot slot) {
    using Value = std::decay_t<std::invoke_result_t<Projection&, const Holder&>>;
    auto last = std::make_shared<Value>(projection(std::as_const(*holder)));
    return QObject::connect(
        holder, &CubitBase::stateChanged, context,
        [holder, projection = std::move(projection), slot = std::move(slot), last]() mutable {
            Value now = projection(std::as_const(*holder));
            if (now == *last)
                return;
            *last = std::move(now);
            slot();
        });
}

} // namespace ks::inline shared
