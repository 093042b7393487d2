/*
 * Edits the mask and keeps the undo history and the rendered view in step with it. setup must have
 * succeeded first, since the editing methods use mask and hist unchecked. An edit writes into the
 * mask within region(), takes a snapshot once the user's step is complete, and calls repaint,
 * which renders through makeViewImage and then emits updateView. The engine object gZvLib_p
 * supplies the drawing and compute functions and also holds state used here: the keep and cut
 * thresholds and the computed flag.
 */
#include "zvimagedata.h"

#include "zvdialogs.h"
#include "zveditorwindow.h"
#include "zvimproc.h"
#include "zvtrimaphist.h"


#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

namespace {

// Corners are inclusive, so a single pixel has left == right and is valid, while QRect() has right
// == -1 and is not.
bool isValid(const QRect& r)
{
    return r.left() <= r.right() && r.top() <= r.bottom();
}

// Growth of a Glimbrush box on each side: twice its extent, kept to 64..82.
int glimbrushGrowth(int extentMinusOne)
{
    // The argument is right - left, one less than the extent, hence the + 2. A box 36 pixels wide
    // passes 35 and grows by 72; one 10 wide would get 20 and is raised to 64; one 50 wide would
    // get 100 and is cut to 82.
    return std::clamp(2 * extentMinusOne + 2, 64, 82);
}

} // namespace

ZvImageData::ZvImageData(ZvEditorWindow* window) : QObject(nullptr), mainWindow(window) {}

ZvImageData::~ZvImageData()
{
    deallocImage();
}

void ZvImageData::deallocImage()
{
    // Deleting a QImage that wraps host memory leaves the host's bytes alone. The pointers are
    // nulled so that a repeated call does nothing and imageRect() becomes empty.
    delete image;
    image = nullptr;
    delete view;
    view = nullptr;
    delete mask;
    mask = nullptr;
    delete hist;
    hist = nullptr;
}

QRect ZvImageData::imageRect() const
{
    return image ? QRect(0, 0, image->width(), image->height()) : QRect();
}

QRect ZvImageData::region() const
{
    return isValid(roi) ? roi : imageRect();
}

int ZvImageData::setup(int width, int height, unsigned char* argb, int argbRowBytes, unsigned char* maskBytes,
                       int maskRowBytes)
{
    deallocImage();
    // Frees everything before it builds the text, so a failed setup leaves no half-bound model
    // behind.
    auto noMemory = [&](const char* what) {
        deallocImage();
        return std::string("not enough memory for ") + what + " of the " + std::to_string(width) + " x " +
               std::to_string(height) + " image";
    };
    // The toolkit reads 32-bit images a word at a time: host rows that do not
    // keep every pixel on a 4-byte boundary are copied into an image of our
    // own (the editor only reads the host's image).
    const bool wordAligned = argbRowBytes % 4 == 0 && reinterpret_cast<std::uintptr_t>(argb) % 4 == 0;
    if (wordAligned) {
        image = new QImage(argb, width, height, argbRowBytes, QImage::Format_ARGB32);
    } else {
        image = new QImage(width, height, QImage::Format_ARGB32);
        if (image->isNull())
            throw noMemory("a copy");
        // Copied row by row because the host's stride may differ from the copy's. The offset is
        // computed as ptrdiff_t since it can exceed an int: row 40000 at 80000 bytes per row
        // starts at 3.2 billion.
        for (int y = 0; y < height; ++y)
            std::memcpy(image->scanLine(y), argb + static_cast<std::ptrdiff_t>(y) * argbRowBytes,
                        4 * static_cast<std::size_t>(width));
    }
    view = new QImage(width, height, QImage::Format_ARGB32);
    if (view->isNull())
        throw noMemory("the view");
    // Wrapping writable bytes lets scanLine write into the host's mask; the constructor for const
    // bytes would detach to a private copy on the first write.
    mask = new QImage(maskBytes, width, height, maskRowBytes, QImage::Format_Indexed8);
    roi = QRect(QPoint(0, 0), QPoint(width - 1, height - 1));
    try {
        hist = new ZvTrimapHist(width, height);
    } catch (const std::bad_alloc&) {
        throw noMemory("the undo steps");
    }
    // Records the mask as the host delivered it, before any edit; hist must exist by now.
    historyRequest(1);
    makeViewImage(roi);
    return 0;
}

int ZvImageData::makeViewImage(QRect& rect)
{
    // Reversed corners are put in order first; a rectangle that is empty or misses the image
    // renders nothing.
    const QRect r = rect.normalized() & imageRect();
    if (r.isEmpty() || !view || view->isNull())
        return 0;
    const std::size_t rowBytes = 4 * static_cast<std::size_t>(r.width());
    // The photo is put back first because the engine below receives only the view and the mask;
    // without this it would work on pixels that already carry the previous tint.
    for (int y = r.top(); y <= r.bottom(); ++y)
        std::memcpy(view->scanLine(y) + 4 * r.left(), image->constScanLine(y) + 4 * r.left(), rowBytes);
    if (viewMode >= 1 && viewMode <= 5) {
        // The pointers start at the rectangle's top left corner while the strides stay those of
        // full rows. With left = 10 the view pointer moves 40 bytes and the mask pointer 10.
        gZvLib_p->showImageAlpha(view->scanLine(r.top()) + 4 * r.left(), static_cast<int>(view->bytesPerLine()),
                                 r.width(), r.height(), mask->scanLine(r.top()) + r.left(),
                                 static_cast<int>(mask->bytesPerLine()), gZvLib_p->keepThr, gZvLib_p->cutThr,
                                 viewMode, bgColor);
    }
    return 0;
}

void ZvImageData::repaint(QRect rect)
{
    // rect is a copy of our own, because updateView hands its receivers a non-const reference;
    // they get it unclipped.
    makeViewImage(rect);
    emit updateView(rect);
}

void ZvImageData::setRoi(QRect& rect)
{
    // A selection wholly outside the image becomes QRect(), which region() treats as no selection.
    const QRect clipped = rect & imageRect();
    roi = clipped.isEmpty() ? QRect() : clipped;
}

void ZvImageData::modeChange(QRect& rect, int mode)
{
    if (mode == viewMode)
        return;
    viewMode = mode;
    repaint(rect);
}

void ZvImageData::requestUpdate(QRect& rect)
{
    repaint(rect == QRect() ? imageRect() : rect);
}

void ZvImageData::setAlpha(int trValue)
{
    const unsigned char value = trValue == 1 ? 255 : trValue == 2 ? 127 : 0;
    const QRect g = region();
    for (int y = g.top(); y <= g.bottom(); ++y)
        std::memset(mask->scanLine(y) + g.left(), value, g.width());
    historyRequest(1);
    repaint(g);
}

void ZvImageData::drawAlphaLine(QPoint& p0, QPoint& p1, int width, int trValue)
{
    // Segments take no snapshot themselves; only this end code does, so a whole stroke is undone
    // in one step.
    if (width == -1) {
        historyRequest(1);
        return;
    }
    if (width < -1) {
        glimbrushCompute(p1);
        return;
    }
    const QRect g = region();
    // The one engine function that may be null: loading the engine does not fail when it is
    // missing.
    if (gZvLib_p->drawLine8u) {
        // The engine sees the region as its whole canvas, so points are made relative to it: (120,
        // 80) in a region starting at (100, 50) becomes (20, 30).
        gZvLib_p->drawLine8u(mask->scanLine(g.top()) + g.left(), static_cast<int>(mask->bytesPerLine()), g.width(),
                             g.height(), p0.x() - g.left(), p0.y() - g.top(), p1.x() - g.left(), p1.y() - g.top(),
                             width, static_cast<unsigned char>(trValue));
    }
    // The segment's bounds plus the brush's half width and 2 pixels to spare: width 5 from (10,
    // 20) to (30, 20) gives (3, 13) to (37, 27).
    const QRect dirty(QPoint(std::min(p0.x(), p1.x()) - width - 2, std::min(p0.y(), p1.y()) - width - 2),
                      QPoint(std::max(p0.x(), p1.x()) + width + 2, std::max(p0.y(), p1.y()) + width + 2));
    repaint(dirty & imageRect());
}

void ZvImageData::glimbrushCompute(QPoint p)
{
    QRect box = hist->changeRect(mask, p);
    // Without a valid box the stroke ends here, with neither a compute nor a snapshot.
    if (!isValid(box))
        return;
    // Both growths are taken before box changes. Columns 100 to 135 grow by 72 to 28 to 207, then
    // are cut to the mask.
    const int gx = glimbrushGrowth(box.right() - box.left());
    const int gy = glimbrushGrowth(box.bottom() - box.top());
    box.adjust(-gx, -gy, gx, gy);
    box &= mask->rect();

    // compute takes its area from roi, so the box stands in for the selection during the call;
    // localCompute makes the engine binding use a margin of 4 instead of 0.
    const QRect savedRoi = roi;
    roi = box;
    localCompute = true;
    compute(0);
    roi = savedRoi;
    localCompute = false;
}

void ZvImageData::drawAlphaFlood(QPoint& p, int trValue)
{
    const QRect g = region();
    if (!g.contains(p))
        return;
    // Receives x, y, width and height of the filled area, relative to the region. For a region at
    // (100, 50), {3, 4, 10, 20} repaints from (103, 54); a zero size means no snapshot and no
    // repaint.
    int changed[4] = {0, 0, 0, 0};
    gZvLib_p->floodFillAlpha(mask->scanLine(g.top()) + g.left(), static_cast<int>(mask->bytesPerLine()), g.width(),
                             g.height(), p.x() - g.left(), p.y() - g.top(), gZvLib_p->keepThr, gZvLib_p->cutThr,
                             static_cast<unsigned char>(trValue), 0, changed);
    if (changed[2] > 0 && changed[3] > 0) {
        historyRequest(1);
        repaint(QRect(g.left() + changed[0], g.top() + changed[1], changed[2], changed[3]) & g);
    }
}

void ZvImageData::setTrimapThreshold(int keepT, int cutT)
{
    // Values must lie in 0..255, as the cast keeps only the low 8 bits. Nothing is re-rendered
    // here; the next tint or fill uses them.
    gZvLib_p->keepThr = static_cast<unsigned char>(keepT);
    gZvLib_p->cutThr = static_cast<unsigned char>(cutT);
}

void ZvImageData::showComputeMessage(const QString& text)
{
    ZvDialogs::inform(text);
}

void ZvImageData::compute(int cmd)
{
    if (cmd != 0)
        return;
    QRect r = region();
    const int result = gZvLib_p->computeAlpha(r, image, mask, mainWindow, localCompute);
    if (result == kComputeTooFewMarks)
        showComputeMessage(tr("<h3>Cannot Compute</h3><p>Please make sure you have marked enough pixels as KEEP "
                              "(green) and CUT (red) in the selected region."));
    else if (result == kComputeRegionTooLarge || result == kComputeOutOfMemory)
        showComputeMessage(tr("<h3>Region Too Large</h3><p>The region to compute needs more memory than this "
                              "computer has. Please select a smaller region with the Selection tool (M) and "
                              "compute it, then compute the rest the same way, one region at a time."));
    else if (result == kComputeEngineError)
        showComputeMessage(tr("<h3>Unknow Engine Error</h3><p>Please contact Zarvo Labs support"));
    // Every outcome takes a snapshot, a refusal included: a Glimbrush compute
    // is also the end of its stroke, whose marks become an undo step of their
    // own.
    historyRequest(1);
    // Mode 0 shows the bare photo, so a changed mask would not alter the view.
    if (viewMode != 0)
        repaint(mask->rect());
}

void ZvImageData::historyRequest(int cmd)
{
    switch (cmd) {
    case 0:
        hist->clearAll();
        break;
    case 1:
        // The computed flag is stored with the mask, so that undo and redo can restore both
        // together.
        hist->add(mask, gZvLib_p && gZvLib_p->computed);
        break;
    case 2:
    case 3:
        if (cmd == 2 ? hist->undo(mask) : hist->redo(mask)) {
            // Undoing past the first compute leaves no computed mask: OK
            // reminds again, and redo brings the computed state back.
            if (gZvLib_p)
                gZvLib_p->computed = hist->currentComputed();
            repaint(imageRect());
        }
        break;
    default:
        break;
    }
    emit historyStatusChange(hist->status());
}
