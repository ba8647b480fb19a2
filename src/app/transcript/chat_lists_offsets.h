#pragma once

#include <cstddef>
#include <vector>

namespace ks::inline transcript {

// The heights of the transcript's rows as a Fenwick tree: a row's offset, the row at an offset
// and a height change each cost O(log n), so a long transcript scrolls without passing over
// every row.
class ChatListsOffsets {
public:
    // Starts again from these heights (O(n)).
    void reset(const std::vector<int>& heights);
    int size() const { return int(m_heights.size()); }
    int height(int row) const { return m_heights[size_t(row)]; }
    void setHeight(int row, int height);
    // The sum of the heights of the rows before `row`.
    int offsetOf(int row) const;
    int total() const { return m_total; }
    // The first row whose bottom lies below `y` (its offset plus height > y); size() past the end.
    int rowAt(int y) const;

private:
    std::vector<int> m_heights;
    std::vector<int> m_tree; // 1-based partial sums
    int m_total = 0;
    int m_topBit = 0;
};

} // namespace ks::inline transcript
