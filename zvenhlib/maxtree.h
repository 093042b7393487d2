#pragma once
// Max-tree (component tree of the upper level sets, 4-connectivity) of an
// 8-bit image, built by flooding with hierarchical queues, and area filters
// through it.
//
// A node is a connected component of {v >= level} at its own grey level; its
// area counts its own pixels and those of all its descendants. Nodes of level
// k are numbered from numPixelsBelowLevel[k], so pixel p belongs to node
// numPixelsBelowLevel[value(p)] + status[p].
#include <cstdint>

#include "zvutils/zvimg.h"

struct MaxTreeImage {
    std::uint64_t width;
    std::uint64_t height;
    std::uint8_t* pixels;  // width * height values, row-major, no padding
};

struct LevelQueue {
    std::uint64_t* slots;  // this level's part of one shared array
    std::uint64_t head;    // next slot to pop
    std::uint64_t tail;    // next free slot
};

// 256 queues over one shared array of N slots (owned by entry 0); level k's
// part starts at the number of pixels below k and holds one slot per pixel of
// value k, so no queue can overflow.
struct LevelQueues {
    LevelQueue level[256];
};

struct MaxTreeNode {
    std::uint64_t parent;  // the root is its own parent
    std::uint64_t area;
    std::uint8_t level;
    std::uint8_t newLevel;  // written by a filtering rule; 0 when a node is completed
};

struct MaxTree {
    std::int64_t* status;  // per pixel: the ordinal of its node within its level
    std::uint64_t* numPixelsBelowLevel;  // 256
    std::uint64_t* numNodesAtLevel;      // 256
    MaxTreeNode* nodes;                  // N slots; the completed nodes are numbered as above
};

// Null when memory runs out (nothing is then left allocated).
MaxTreeImage* newMaxTreeImage(std::uint64_t width, std::uint64_t height);
void freeMaxTreeImage(MaxTreeImage* image);
LevelQueues* newLevelQueues(std::uint64_t pixelCount, const std::uint64_t histogram[256]);
void freeLevelQueues(LevelQueues* queues);

// Neighbours of pixel p in the order right, up, left, down; returns how many
// (none for a width of 0).
int neighbours4(std::uint64_t width, std::uint64_t pixelCount, std::uint64_t p, std::uint64_t out[4]);

// Null when memory runs out.
MaxTree* MaxTreeCreate(const MaxTreeImage* image);
void freeMaxTree(MaxTree* tree);

// Direct rule: a node of area below lambda takes its parent's filtered level,
// a larger one keeps its own. The root is not visited and comes out as 0, as
// does every removed component whose removed ancestors reach the root.
void filterDirect(const MaxTree* tree, const MaxTreeImage* in, MaxTreeImage* out, std::uint64_t lambda);
// Subtractive rule: a kept node keeps its height above its parent (modulo 256),
// so a removal lowers the whole subtree above it; all levels come out lowered
// by the root's level.
void filterSubtractive(const MaxTree* tree, const MaxTreeImage* in, MaxTreeImage* out, std::uint64_t lambda);

// Area opening of an 8-bit image through the max-tree (direct rule).
class CMaxTreeFilter {
public:
    double minArea = 0;  // components below trunc(minArea) pixels are removed

    // Filters img's region (roiWidth x roiHeight) in place. Returns 0, or 7
    // with img unchanged when the tree or its image copies cannot be
    // allocated (or the region is empty).
    int areaOpen(IMG<unsigned char, 1>* img);
};
