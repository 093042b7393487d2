#pragma once
// The undo ring: eight whole copies of the editor's 8-bit mask with three
// indices. The slot just after `oldest` is the oldest state that can be
// restored, `current` matches the mask, `newest` ends the redo chain; so the
// ring keeps the current state and up to six undo steps.
#include <QPoint>
#include <QRect>

class QImage;

class ZvTrimapHist {
public:
    ZvTrimapHist(int width, int height);
    ~ZvTrimapHist();
    ZvTrimapHist(const ZvTrimapHist&) = delete;
    ZvTrimapHist& operator=(const ZvTrimapHist&) = delete;

    void clearAll();
    // Records the mask as the new current snapshot; drops the redo chain and,
    // when the ring is full, the oldest snapshot. computed tells whether the
    // mask holds a finished compute at that point; undo and redo bring it
    // back with the snapshot (currentComputed).
    void add(QImage* mask, bool computed = false);
    // Steps back (forward) and copies that snapshot into the mask; false when
    // there is nothing to undo (redo).
    bool undo(QImage* mask);
    bool redo(QImage* mask);
    // Bit value 1: an undo is possible; bit value 2: a redo is possible.
    int status() const;
    bool currentComputed() const { return slotComputed[current]; }
    void clearRedos();
    // The box of the band of changed rows (mask versus current snapshot)
    // that contains p, p clamped into the mask; the null rectangle when
    // nothing changed there.
    QRect changeRect(QImage* mask, QPoint p) const;
    void copyIn(QImage* mask);
    void copyOut(QImage* mask) const;

    int getStride() const { return stride; }

private:
    int next(int i) const { return i + 1 > lastSlot ? 0 : i + 1; }
    int previous(int i) const { return i - 1 < firstSlot ? lastSlot : i - 1; }
    bool rowChanged(const unsigned char* snap, const unsigned char* row, int px, int& minLeft, int& maxRight) const;

    static constexpr int kSlotTable = 32;

    int width;
    int height;
    unsigned char* slotBuffers[kSlotTable];
    bool slotComputed[kSlotTable] = {};
    int stride;
    int firstSlot = 0;
    int lastSlot = 7;
    int oldest = 0;
    int current = 0;
    int newest = 0;
};
