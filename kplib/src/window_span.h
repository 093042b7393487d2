#pragma once
// Where a window of `length` samples starting at `pos` meets a line of
// `total` samples: the part inside is copied, the rest replicates the
// nearest copied sample. A window wholly outside still takes the nearest
// edge sample, so every window position gives a fully written result.
#include <algorithm>

namespace kp {

struct WindowSpan {
    int left;     // leading samples that replicate the first copied one
    int count;    // copied samples, from source index `first`
    int right;    // trailing samples that replicate the last copied one
    int first;    // source index of the first copied sample
};

// Requires total > 0 and length > 0.
inline WindowSpan windowSpan(int pos, int length, int total)
{
    const long long a = std::max<long long>(0, -static_cast<long long>(pos));
    const long long b = std::min<long long>(length, static_cast<long long>(total) - pos);
    if (a < b)
        return WindowSpan{static_cast<int>(a), static_cast<int>(b - a), static_cast<int>(length - b),
                          static_cast<int>(pos + a)};
    if (pos >= total)  // wholly after the line: everything takes its last sample
        return WindowSpan{0, 1, length - 1, total - 1};
    return WindowSpan{length - 1, 1, 0, 0};  // wholly before it: its first sample
}

// Source row of window row i (nearest row of the line), summed in 64 bits so
// that a window far outside the line cannot wrap back into it.
inline int windowRow(int pos, int i, int total)
{
    return static_cast<int>(std::clamp<long long>(static_cast<long long>(pos) + i, 0, total - 1));
}

// Fills the pads of one window row whose copied part is already in place.
template <class T>
inline void fillRowPads(T* row, const WindowSpan& s)
{
    std::fill(row, row + s.left, row[s.left]);
    const int last = s.left + s.count - 1;
    std::fill(row + last + 1, row + last + 1 + s.right, row[last]);
}

}  // namespace kp
