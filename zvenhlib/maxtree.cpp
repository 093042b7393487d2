/*
 * Builds a max-tree of an 8-bit image and filters the image by component area. MaxTreeCreate
 * counts the grey levels, lays out one queue per level and starts floodLevel at a pixel of the
 * lowest value; the recursion climbs into brighter components, completes them and hands their
 * areas down to the darker ones. filterWith then visits the nodes from dark to bright, gives each
 * a new level and maps pixels to nodes. areaOpen runs the whole sequence on copies and writes the
 * image last.
 */
#include "zvenhlib/maxtree.h"

#include <cstring>

#include "platform/zvp_alloc.h"
#include "platform/zvp_convert.h"

namespace {

// count x size bytes from the system allocator, or null (also when the size
// overflows).
void* uninitialised(std::uint64_t count, std::uint64_t size)
{
    // Dividing first detects an overflowing product without computing it.
    if (count != 0 && size > UINT64_MAX / count)
        return nullptr;
    const std::uint64_t bytes = count * size;
    // At least one byte is requested, so null can only mean failure.
    return zvp::systemMalloc(bytes ? bytes : 1);
}

void* zeroed(std::uint64_t count, std::uint64_t size)
{
    void* p = uninitialised(count, size);
    if (p)
        std::memset(p, 0, count * size);
    return p;
}

// State of one construction, passed to the recursive flooding step.
struct Flood {
    MaxTree* tree;
    LevelQueues* queues;
    std::uint8_t* levelFlag;  // 256
    const MaxTreeImage* image;
};

// Completes one node of level h and returns the next lower level with pending pixels, or -1 when
// there is none. Area goes in and out through the pointer: it starts with the pixels of brighter
// nodes already completed below this one in the tree. For the row 1 3 2, level 3 ends with area 1
// and returns 2, level 2 continues from 1 to area 2 and returns 1, and the root reaches 3. Nested
// calls always have a higher h, so the depth is at most 256.
int floodLevel(Flood& f, int h, std::uint64_t* area)
{
    MaxTree* t = f.tree;
    const std::uint8_t* px = f.image->pixels;
    const std::uint64_t w = f.image->width;
    const std::uint64_t n = w * f.image->height;
    LevelQueue& qh = f.queues->level[h];
    std::uint64_t a = *area;
    while (qh.head != qh.tail) {
        const std::uint64_t p = qh.slots[qh.head++];
        ++a;
        // The count rises only when the node is completed, so until then it is the ordinal of the
        // open node.
        t->status[p] = static_cast<std::int64_t>(t->numNodesAtLevel[h]);
        std::uint64_t nb[4];
        const int count = neighbours4(w, n, p, nb);
        for (int i = 0; i < count; ++i) {
            const std::uint64_t q = nb[i];
            // Status is -1 for unseen, -2 for queued and 0 or more once popped. Marking at the
            // push keeps a pixel from being queued twice, which would overrun its level's slots.
            if (t->status[q] != -1)
                continue;
            const int vq = px[q];
            LevelQueue& qq = f.queues->level[vq];
            qq.slots[qq.tail++] = q;
            t->status[q] = -2;
            f.levelFlag[vq] = 1;
            // A brighter neighbour is flooded at once, before the rest of this level. The loop
            // works down through the levels between; h is still flagged, so no call returns a
            // level below it.
            if (vq > h) {
                std::uint64_t child = 0;
                int m = vq;
                do {
                    m = floodLevel(f, m, &child);
                } while (m != h);
                a += child;
            }
        }
    }
    // Closing the node moves the count on, so the next component of level h gets a new ordinal.
    t->numNodesAtLevel[h] += 1;
    int m = h - 1;
    while (m >= 0 && !f.levelFlag[m])
        --m;
    std::uint64_t node, parent;
    if (m >= 0) {
        // Level h was just counted, hence the - 1; the parent at level m is still open and
        // uncounted, so its index needs none.
        node = t->numPixelsBelowLevel[h] + t->numNodesAtLevel[h] - 1;
        parent = t->numPixelsBelowLevel[m] + t->numNodesAtLevel[m];
    } else {
        // Only the lowest level finds nothing flagged below it. No pixels lie below that level, so
        // the root is node 0.
        node = t->numPixelsBelowLevel[h];
        parent = node;
    }
    t->nodes[node].parent = parent;
    t->nodes[node].area = a;
    t->nodes[node].level = static_cast<std::uint8_t>(h);
    t->nodes[node].newLevel = 0;
    f.levelFlag[h] = 0;
    *area = a;
    return m;
}

template <class Rule>
void filterWith(const MaxTree* tree, const MaxTreeImage* in, MaxTreeImage* out, Rule&& keptLevel,
                std::uint64_t lambda)
{
    MaxTreeNode* nodes = tree->nodes;
    // Ascending levels ensure that a parent's newLevel is final before its children read it. The
    // results are stored in the tree's nodes, so one tree must not be filtered by two threads at
    // once.
    for (int k = 0; k < 256; ++k)
        for (std::uint64_t j = 0; j < tree->numNodesAtLevel[k]; ++j) {
            const std::uint64_t idx = tree->numPixelsBelowLevel[k] + j;
            const std::uint64_t par = nodes[idx].parent;
            if (idx == par)
                continue;
            // An area equal to lambda is kept. For the row 1 3 2 and lambda 2, the direct rule
            // gives 0 2 2 and the subtractive rule 0 1 1.
            nodes[idx].newLevel = nodes[idx].area < lambda ? nodes[par].newLevel : keptLevel(nodes[idx], nodes[par]);
        }
    const std::uint64_t n = in->width * in->height;
    for (std::uint64_t i = 0; i < n; ++i)
        out->pixels[i] = nodes[tree->numPixelsBelowLevel[in->pixels[i]] + tree->status[i]].newLevel;
}

}  // namespace

MaxTreeImage* newMaxTreeImage(std::uint64_t width, std::uint64_t height)
{
    MaxTreeImage* img = static_cast<MaxTreeImage*>(zeroed(1, sizeof(MaxTreeImage)));
    if (!img)
        return nullptr;
    img->width = width;
    img->height = height;
    // The pixels are left unset for the caller to fill; passing width and height separately lets
    // the overflow check cover their product.
    img->pixels = static_cast<std::uint8_t*>(uninitialised(width, height));
    if (!img->pixels) {
        zvp::systemFree(img);
        return nullptr;
    }
    return img;
}

void freeMaxTreeImage(MaxTreeImage* image)
{
    if (!image)
        return;
    zvp::systemFree(image->pixels);
    zvp::systemFree(image);
}

LevelQueues* newLevelQueues(std::uint64_t pixelCount, const std::uint64_t histogram[256])
{
    LevelQueues* q = static_cast<LevelQueues*>(zeroed(1, sizeof(LevelQueues)));
    if (!q)
        return nullptr;
    // Every slot is written by its push before a pop reads it.
    std::uint64_t* slots = static_cast<std::uint64_t*>(uninitialised(pixelCount, sizeof(std::uint64_t)));
    if (!slots) {
        zvp::systemFree(q);
        return nullptr;
    }
    std::uint64_t start = 0;
    for (int k = 0; k < 256; ++k) {
        // With 3 pixels of value 0 and 2 of value 1, levels 0, 1 and 2 start at slots 0, 3 and 5.
        q->level[k].slots = slots + start;
        start += histogram[k];
    }
#pragma omp parallel for schedule(static) if (pixelCount > 65536)
    for (int k = 0; k < 256; ++k)
        q->level[k].head = q->level[k].tail = 0;
    return q;
}

void freeLevelQueues(LevelQueues* queues)
{
    if (!queues)
        return;
    // Level 0 starts at slot 0, so its pointer is the address of the whole allocation.
    zvp::systemFree(queues->level[0].slots);
    zvp::systemFree(queues);
}

int neighbours4(std::uint64_t width, std::uint64_t pixelCount, std::uint64_t p, std::uint64_t out[4])
{
    // An image of no columns has no pixel p, and no column to take p modulo.
    if (width == 0)
        return 0;
    int n = 0;
    const std::uint64_t x = p % width;
    // The column tests stop a step from wrapping into the next or previous row. With width 3 and 6
    // pixels, p = 2 has only left 1 and down 5.
    if (x < width - 1)
        out[n++] = p + 1;
    if (p >= width)
        out[n++] = p - width;
    if (x > 0)
        out[n++] = p - 1;
    if (p + width < pixelCount)
        out[n++] = p + width;
    return n;
}

MaxTree* MaxTreeCreate(const MaxTreeImage* image)
{
    const std::uint64_t n = image->width * image->height;
    if (n == 0)
        return nullptr;
    // Cleared so that freeMaxTree finds null, not garbage, in members whose allocation failed.
    MaxTree* t = static_cast<MaxTree*>(zeroed(1, sizeof(MaxTree)));
    if (!t)
        return nullptr;
    // The large arrays are not cleared: every status is set below, and every
    // node the filters read is written in full when it is completed (the
    // page-touching of a clear costs as much as the flooding itself).
    t->status = static_cast<std::int64_t*>(uninitialised(n, sizeof(std::int64_t)));
    t->numPixelsBelowLevel = static_cast<std::uint64_t*>(zeroed(256, sizeof(std::uint64_t)));
    t->numNodesAtLevel = static_cast<std::uint64_t*>(zeroed(256, sizeof(std::uint64_t)));
    t->nodes = static_cast<MaxTreeNode*>(uninitialised(n, sizeof(MaxTreeNode)));
    if (!t->status || !t->numPixelsBelowLevel || !t->numNodesAtLevel || !t->nodes) {
        freeMaxTree(t);
        return nullptr;
    }
    for (std::uint64_t i = 0; i < n; ++i)
        t->status[i] = -1;
    std::uint64_t histogram[256] = {};
    for (std::uint64_t i = 0; i < n; ++i)
        ++histogram[image->pixels[i]];
    for (int k = 1; k < 256; ++k)
        t->numPixelsBelowLevel[k] = t->numPixelsBelowLevel[k - 1] + histogram[k - 1];
    LevelQueues* queues = newLevelQueues(n, histogram);
    if (!queues) {
        freeMaxTree(t);
        return nullptr;
    }
    // There is at least one pixel, so both searches end. At the lowest level the whole image is
    // one connected component, so a single flood reaches all pixels.
    int minimum = 0;
    while (histogram[minimum] == 0)
        ++minimum;
    std::uint64_t start = 0;
    while (image->pixels[start] != minimum)
        ++start;
    std::uint8_t levelFlag[256] = {};
    t->status[start] = -2;
    levelFlag[minimum] = 1;
    LevelQueue& q = queues->level[minimum];
    q.slots[q.tail++] = start;
    Flood f{t, queues, levelFlag, image};
    std::uint64_t area = 0;
    floodLevel(f, minimum, &area);
    freeLevelQueues(queues);
    return t;
}

void freeMaxTree(MaxTree* tree)
{
    if (!tree)
        return;
    zvp::systemFree(tree->nodes);
    zvp::systemFree(tree->numNodesAtLevel);
    zvp::systemFree(tree->numPixelsBelowLevel);
    zvp::systemFree(tree->status);
    zvp::systemFree(tree);
}

void filterDirect(const MaxTree* tree, const MaxTreeImage* in, MaxTreeImage* out, std::uint64_t lambda)
{
    filterWith(tree, in, out, [](const MaxTreeNode& node, const MaxTreeNode&) { return node.level; }, lambda);
}

void filterSubtractive(const MaxTree* tree, const MaxTreeImage* in, MaxTreeImage* out, std::uint64_t lambda)
{
    filterWith(
        tree, in, out,
        [](const MaxTreeNode& node, const MaxTreeNode& parent) {
            return static_cast<std::uint8_t>(parent.newLevel + node.level - parent.level);
        },
        lambda);
}

int CMaxTreeFilter::areaOpen(IMG<unsigned char, 1>* img)
{
    const int w = img->roiWidth, h = img->roiHeight;
    // Tested before the sizes become unsigned, where a negative one would turn huge.
    if (w <= 0 || h <= 0)
        return 7;
    MaxTreeImage* copy = newMaxTreeImage(w, h);
    MaxTreeImage* result = copy ? newMaxTreeImage(w, h) : nullptr;
    MaxTree* tree = result ? (zvp::copy(img->roi, img->step, copy->pixels, w, zvp::Size{w, h}), MaxTreeCreate(copy))
                           : nullptr;
    if (!tree) {
        freeMaxTreeImage(result);
        freeMaxTreeImage(copy);
        return 7;
    }
    // Converting a double beyond the 64-bit range is undefined, so large values saturate; negative
    // ones and NaN give 0, which removes nothing. 25.7 becomes 25.
    const std::uint64_t lambda =
        minArea > 0 ? (minArea < 1.8e19 ? static_cast<std::uint64_t>(minArea) : UINT64_MAX) : 0;
    filterDirect(tree, copy, result, lambda);
    freeMaxTree(tree);
    zvp::copy(static_cast<const unsigned char*>(result->pixels), w, img->roi, img->step, zvp::Size{w, h});
    freeMaxTreeImage(result);
    freeMaxTreeImage(copy);
    return 0;
}
