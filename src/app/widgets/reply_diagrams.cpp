/*
 * Holds the one diagram factory of the process in a function-local static, empty until setFactory
 * fills it.
 */
#include "widgets/reply_diagrams.h"

namespace ks::inline widgets {

namespace ReplyDiagrams {
namespace {
Factory& slot() {
    static Factory f;
    return f;
}
} // namespace
void setFactory(Factory factory) {
    slot() = std::move(factory);
}
const Factory& factory() {
    return slot();
}
} // namespace ReplyDiagrams

} // namespace ks::inline widgets
