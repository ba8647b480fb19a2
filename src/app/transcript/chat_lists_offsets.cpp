/*
 * Row heights are held as partial sums in a 1-based Fenwick tree that reset builds and setHeight,
 * offsetOf and rowAt then walk.
 */
#include "transcript/chat_lists_offsets.h"

namespace ks::inline transcript {

void ChatListsOffsets::reset(const std::vector<int>& heights) {
    m_heights = heights;
    const std::size_t n = heights.size();
    m_tree.assign(n + 1, 0);
    m_total = 0;
    for (std::size_t i = 1; i <= n; ++i) {
        m_tree[i] += heights[i - 1];
        m_total += heights[i - 1];
        // The lowest set bit of i is added: node 6 covers rows 4 and 5 and feeds node 8.
        const std::size_t parent = i + (i & (~i + 1));
        if (parent <= n)
            m_tree[parent] += m_tree[i];
    }
    m_topBit = 1;
    while (std::size_t(m_topBit) * 2 <= n)
        m_topBit *= 2;
}

void ChatListsOffsets::setHeight(int row, int height) {
    const int delta = height - m_heights[std::size_t(row)];
    if (delta == 0)
        return;
    m_heights[std::size_t(row)] = height;
    m_total += delta;
    // Only nodes whose range includes the row take the difference.
    for (std::size_t i = std::size_t(row) + 1; i < m_tree.size(); i += i & (~i + 1))
        m_tree[i] += delta;
}

int ChatListsOffsets::offsetOf(int row) const {
    int sum = 0;
    // For row 6, node 6 then node 4 are summed; row == size() gives the total.
    for (std::size_t i = std::size_t(row); i > 0; i -= i & (~i + 1))
        sum += m_tree[i];
    return sum;
}

int ChatListsOffsets::rowAt(int y) const {
    if (y < 0)
        return 0;
    // The longest run of rows whose heights add up to no more than y.
    std::size_t pos = 0;
    int rest = y;
    for (std::size_t step = std::size_t(m_topBit); step > 0; step /= 2) {
        const std::size_t next = pos + step;
        // Heights 10, 20, 30 with y = 30 give row 2: equality steps past a row ending at y.
        if (next < m_tree.size() && m_tree[next] <= rest) {
            pos = next;
            rest -= m_tree[next];
        }
    }
    return int(pos);
}

} // namespace ks::inline transcript
