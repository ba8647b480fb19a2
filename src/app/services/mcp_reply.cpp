#include "services/mcp_reply.h"

#include <algorithm>
#include <numeric>
#include <string_view>
#include <type_traits>
#include <vector>

namespace ks::inline services {

namespace {

using Members = Json::object_t;
using MemberList = std::vector<Members::value_type, Members::allocator_type>;

bool stopped(const std::atomic<bool>* cancelled) {
    return cancelled && cancelled->load(std::memory_order_relaxed);
}

// The first pass: what the message's top-level "id", "result" and "error" are, and whether the
// text is JSON at all, without keeping any value. A member named twice counts as its last
// occurrence, as it would in the built message.
class Shape {
public:
    enum class Kind { absent, null, object, other };

    Shape(qint64 id, const std::atomic<bool>* cancelled) : m_id(id), m_cancelled(cancelled) {}

    bool readable() const { return m_ended && !m_failed; }
    bool ours() const { return m_ours; }
    Kind result() const { return m_result; }
    Kind error() const { return m_error; }
    int resultCount() const { return m_resultCount; }
    int errorCount() const { return m_errorCount; }

    bool null() { return value(Kind::null, nullptr); }
    bool boolean(bool v) { return value(Kind::other, v); }
    bool number_integer(Json::number_integer_t v) { return value(Kind::other, v); }
    bool number_unsigned(Json::number_unsigned_t v) { return value(Kind::other, v); }
    bool number_float(Json::number_float_t v, const Json::string_t&) { return value(Kind::other, v); }
    bool string(Json::string_t&) { return value(Kind::other, nullptr); }
    bool binary(Json::binary_t&) { return value(Kind::other, nullptr); }
    bool start_object(std::size_t) {
        if (m_depth == 0)
            m_topObject = true;
        else if (!value(Kind::object, nullptr))
            return false;
        return open();
    }
    bool start_array(std::size_t) { return m_depth > 0 && value(Kind::other, nullptr) && open(); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(Json::string_t& name) {
        if (m_depth != 1)
            return live();
        m_member = name == "id"       ? Member::id
                   : name == "result" ? Member::result
                   : name == "error"  ? Member::error
                                      : Member::other;
        m_resultCount += m_member == Member::result ? 1 : 0;
        m_errorCount += m_member == Member::error ? 1 : 0;
        return live();
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        m_failed = true;
        return false;
    }

private:
    enum class Member { other, id, result, error };

    // A value begins at the current depth; `number` is what an id would be compared with.
    template <typename T> bool value(Kind kind, T number) {
        if (m_depth == 0) // a message that is not an object answers nothing
            return fail();
        if (m_depth == 1) {
            switch (std::exchange(m_member, Member::other)) {
            case Member::id:
                if constexpr (std::is_arithmetic_v<T> && !std::is_same_v<T, bool>)
                    m_ours = Json(number) == Json(m_id);
                else
                    m_ours = false;
                break;
            case Member::result:
                m_result = kind;
                break;
            case Member::error:
                m_error = kind;
                break;
            case Member::other:
                break;
            }
        }
        return live();
    }
    bool open() { return ++m_depth <= json::kMaxDepth ? live() : fail(); }
    bool close() {
        if (--m_depth == 0)
            m_ended = m_topObject;
        return live();
    }
    bool live() { return !stopped(m_cancelled) || fail(); }
    bool fail() {
        m_failed = true;
        return false;
    }

    qint64 m_id;
    const std::atomic<bool>* m_cancelled;
    int m_depth = 0;
    bool m_topObject = false;
    bool m_ended = false;
    bool m_failed = false;
    Member m_member = Member::other;
    bool m_ours = false;
    Kind m_result = Kind::absent;
    Kind m_error = Kind::absent;
    int m_resultCount = 0;
    int m_errorCount = 0;
};

// Gives an object whose keys were appended as they came the shape the parser gives it: a key
// named twice stays where it first came, with the value it was given last. Appending without
// looking keeps a large object linear to build; this sorts only when there are keys to compare.
void settleKeys(Members& members) {
    MemberList& list = members;
    if (list.size() < 2)
        return;
    if (list.size() <= 8) {
        bool twice = false;
        for (std::size_t i = 0; i < list.size() && !twice; ++i)
            for (std::size_t j = i + 1; j < list.size() && !twice; ++j)
                twice = list[i].first == list[j].first;
        if (!twice)
            return;
    }
    std::vector<std::size_t> order(list.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return list[a].first < list[b].first; });
    std::vector<bool> dropped(list.size(), false);
    bool any = false;
    for (std::size_t i = 0; i < order.size();) {
        std::size_t j = i + 1;
        while (j < order.size() && list[order[j]].first == list[order[i]].first)
            ++j;
        if (j - i > 1) {
            list[order[i]].second = std::move(list[order[j - 1]].second);
            for (std::size_t k = i + 1; k < j; ++k)
                dropped[order[k]] = true;
            any = true;
        }
        i = j;
    }
    if (!any)
        return;
    Members settled;
    MemberList& kept = settled;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (!dropped[i])
            kept.emplace_back(list[i].first, std::move(list[i].second));
    members = std::move(settled);
}

// The second pass: builds the `occurrence`-th value of the top-level member `name` and nothing
// else; of that value's own members, only `only` when one is named.
class Builder {
public:
    Builder(std::string_view name, int occurrence, std::string_view only, const std::atomic<bool>* cancelled)
        : m_name(name), m_occurrence(occurrence), m_only(only), m_cancelled(cancelled) {}

    bool built() const { return m_built; }
    Json take() { return std::move(m_value); }

    bool null() { return scalar(Json(nullptr)); }
    bool boolean(bool v) { return scalar(Json(v)); }
    bool number_integer(Json::number_integer_t v) { return scalar(Json(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return scalar(Json(v)); }
    bool number_float(Json::number_float_t v, const Json::string_t&) { return scalar(Json(v)); }
    bool string(Json::string_t& v) { return scalar(Json(std::move(v))); }
    bool binary(Json::binary_t&) { return scalar(Json()); }
    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(Json::string_t& name) {
        if (m_depth == 1) {
            m_capture = name == m_name && ++m_seen == m_occurrence;
        } else if (keeping()) {
            m_key = std::move(name);
            // The value's own members other than the one asked for are read past.
            m_skipNext = m_open.size() == 1 && !m_only.empty() && m_key != m_only;
        }
        return live();
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    // Whether the current depth is inside the value being built.
    bool keeping() const { return !m_open.empty() && m_skipDepth == 0; }

    // Where a value that begins now goes: the slot it fills, or none when it is not kept.
    Json* place(Json value) {
        if (m_skipDepth != 0)
            return nullptr;
        if (m_open.empty()) {
            if (m_depth != 1 || !std::exchange(m_capture, false))
                return nullptr;
            m_value = std::move(value);
            m_built = true;
            return &m_value;
        }
        if (std::exchange(m_skipNext, false))
            return nullptr;
        Json& parent = *m_open.back();
        if (parent.is_array()) {
            Json::array_t& items = parent.get_ref<Json::array_t&>();
            items.push_back(std::move(value));
            return &items.back();
        }
        MemberList& members = parent.get_ref<Members&>();
        members.emplace_back(std::move(m_key), std::move(value));
        return &members.back().second;
    }
    bool scalar(Json value) {
        place(std::move(value));
        return live();
    }
    bool open(Json container) {
        if (m_depth == 0) { // the message itself
            m_depth = 1;
            return live();
        }
        Json* slot = place(std::move(container));
        ++m_depth;
        if (slot)
            m_open.push_back(slot);
        else if (m_skipDepth == 0 && !m_open.empty())
            m_skipDepth = m_depth;
        return live();
    }
    bool close() {
        if (m_skipDepth == m_depth)
            m_skipDepth = 0;
        else if (keeping()) {
            if (m_open.back()->is_object())
                settleKeys(m_open.back()->get_ref<Members&>());
            m_open.pop_back();
        }
        --m_depth;
        return live();
    }
    bool live() const { return !stopped(m_cancelled); }

    std::string_view m_name;
    int m_occurrence;
    std::string_view m_only;
    const std::atomic<bool>* m_cancelled;
    int m_depth = 0;
    int m_seen = 0;
    bool m_capture = false;
    bool m_skipNext = false;
    int m_skipDepth = 0; // the depth of a container inside the value that is read past
    std::string m_key;
    std::vector<Json*> m_open; // the containers of the value being built, innermost last
    Json m_value;
    bool m_built = false;
};

Json build(QByteArrayView data, std::string_view name, int occurrence, std::string_view only,
           const std::atomic<bool>* cancelled, bool* built) {
    Builder builder(name, occurrence, only, cancelled);
    Json::sax_parse(data.begin(), data.end(), &builder);
    *built = builder.built() && !stopped(cancelled);
    return builder.take();
}

} // namespace

McpReply McpReply::read(QByteArrayView data, qint64 id, const std::atomic<bool>* cancelled) {
    McpReply reply;
    Shape shape(id, cancelled);
    Json::sax_parse(data.begin(), data.end(), &shape);
    if (!shape.readable() || !shape.ours())
        return reply;
    bool built = false;
    if (shape.result() != Shape::Kind::absent) {
        // A result of another kind (null included) makes the message one to pass over.
        if (shape.result() != Shape::Kind::object)
            return reply;
        reply.result = build(data, "result", shape.resultCount(), {}, cancelled, &built);
        if (built)
            reply.kind = Kind::result;
        return reply;
    }
    Json message;
    switch (shape.error()) {
    case Shape::Kind::object: {
        const Json error = build(data, "error", shape.errorCount(), "message", cancelled, &built);
        if (!built)
            return reply;
        message = error.value("message", Json());
        break;
    }
    case Shape::Kind::absent:
    case Shape::Kind::null:
        break;
    case Shape::Kind::other:
        return reply;
    }
    reply.kind = Kind::error;
    reply.message = message.is_null() ? QStringLiteral("RPC error") : json::textForm(message);
    return reply;
}

} // namespace ks::inline services
