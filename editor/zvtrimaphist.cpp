/*
 * Keeps mask snapshots in a ring of equal buffers and serves undo and redo by moving indices and
 * copying one slot back. The starting state has to be added first, since undo can only return to a
 * recorded snapshot. status decides whether undo and redo may move. changeRect compares the mask
 * with the current slot, so it has to run before add records the change. Masks must be 8-bit and
 * at least width by height, as no size is checked here.
 */
#include "zvtrimaphist.h"

#include <QImage>

#include <algorithm>
#include <cstring>

ZvTrimapHist::ZvTrimapHist(int width_, int height_) : width(width_), height(height_)
{
    // Rounds the width up to a multiple of 4: 10 becomes 8, then 12, while 12 stays.
    stride = (width / 4) * 4;
    if (stride < width)
        stride += 4;
    // Nulls every entry first, so the cleanup below can delete the whole table even when an
    // allocation fails halfway.
    std::fill(std::begin(slotBuffers), std::end(slotBuffers), nullptr);
    const std::size_t slotBytes = static_cast<std::size_t>(std::max(height, 0)) * std::max(stride, 0);
    try {
        for (int i = firstSlot; i <= lastSlot; ++i)
            slotBuffers[i] = new unsigned char[slotBytes];
    } catch (...) {
        for (unsigned char*& slot : slotBuffers)
            delete[] slot;
        throw;
    }
    clearAll();
}

ZvTrimapHist::~ZvTrimapHist()
{
    for (unsigned char*& slot : slotBuffers) {
        delete[] slot;
        slot = nullptr;
    }
}

void ZvTrimapHist::clearAll()
{
    oldest = current = newest = 0;
}

void ZvTrimapHist::copyIn(QImage* mask)
{
    if (current < firstSlot || current > lastSlot || height < 1)
        return;
    // Goes row by row because the image's line length may differ from stride.
    for (int y = 0; y < height; ++y)
        std::memcpy(slotBuffers[current] + static_cast<std::size_t>(y) * stride, mask->constScanLine(y), width);
}

void ZvTrimapHist::copyOut(QImage* mask) const
{
    if (current < firstSlot || current > lastSlot || height < 1)
        return;
    for (int y = 0; y < height; ++y)
        std::memcpy(mask->scanLine(y), slotBuffers[current] + static_cast<std::size_t>(y) * stride, width);
}

void ZvTrimapHist::add(QImage* mask, bool computed)
{
    // After clearAll, seven adds fill slots 1 to 7. The eighth wraps to slot 0, meets oldest and
    // pushes it to 1, which gives up the snapshot in slot 1.
    current = next(current);
    if (current == oldest)
        oldest = next(current);
    newest = current;
    slotComputed[current] = computed;
    copyIn(mask);
}

int ZvTrimapHist::status() const
{
    if (oldest == current)
        return 0;
    int bits = 0;
    if (current != newest)
        bits += 2;
    // The slot after oldest is the first state, with nothing before it: one add gives current 1
    // and no undo, a second makes undo possible.
    if (next(oldest) != current)
        bits += 1;
    return bits;
}

bool ZvTrimapHist::undo(QImage* mask)
{
    if (!(status() & 1))
        return false;
    current = previous(current);
    // Overwrites the mask, so edits made since the last add are lost.
    copyOut(mask);
    return true;
}

bool ZvTrimapHist::redo(QImage* mask)
{
    if (!(status() & 2))
        return false;
    current = next(current);
    copyOut(mask);
    return true;
}

void ZvTrimapHist::clearRedos()
{
    newest = current < 0 ? 0 : current;
}

bool ZvTrimapHist::rowChanged(const unsigned char* snap, const unsigned char* row, int px, int& minLeft,
                              int& maxRight) const
{
    // Scans inwards from both ends and stops just past px. With width 10, px 5 and a difference
    // only at column 7, left ends at 6 and right at 7.
    int left = 0;
    while (left <= px && snap[left] == row[left])
        ++left;
    int right = width - 1;
    while (right >= px && snap[right] == row[right])
        --right;
    const bool changed = left <= px || right >= px;
    minLeft = std::min(minLeft, left);    // px + 1 when nothing differs up to px
    maxRight = std::max(maxRight, right); // px - 1 when nothing differs from px on
    return changed;
}

QRect ZvTrimapHist::changeRect(QImage* mask, QPoint p) const
{
    if (current < firstSlot || current > lastSlot || width < 1 || height < 1)
        return QRect();
    const int px = std::clamp(p.x(), 0, width - 1);
    const int py = std::clamp(p.y(), 0, height - 1);
    const unsigned char* snapshot = slotBuffers[current];
    auto snapRow = [&](int y) { return snapshot + static_cast<std::size_t>(y) * stride; };

    int minLeft = width, maxRight = 0;
    int top = 0;
    // Walks up from py to the first unchanged row; if there is none, top stays 0. The loop below
    // does the same downwards.
    for (int y = py; y >= 0; --y) {
        if (!rowChanged(snapRow(y), mask->constScanLine(y), px, minLeft, maxRight)) {
            top = y + 1;
            break;
        }
    }
    int bottom = height - 1;
    for (int y = py; y < height; ++y) {
        if (!rowChanged(snapRow(y), mask->constScanLine(y), px, minLeft, maxRight)) {
            bottom = y - 1;
            break;
        }
    }
    const int left = std::clamp(minLeft, 0, width - 1);
    // An unchanged row py gives top = py + 1 and bottom = py - 1, hence the null rectangle.
    if (maxRight < left || bottom < top)
        return QRect();
    return QRect(QPoint(left, top), QPoint(maxRight, bottom)).normalized();
}
