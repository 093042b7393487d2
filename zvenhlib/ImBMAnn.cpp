#include "zvenhlib/ImBMAnn.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>

#include <flann/flann.hpp>

#include "platform/zvp_sysinfo.h"
#include "zvutils/DCT.h"

namespace zvbm {

// Squared L2 over the block features. A type of our own, so that the index
// construction below can draw its random choices from a generator of its
// own for this index alone.
struct FeatureL2 : flann::L2<float> {};

constexpr unsigned kIndexSeed = 0x5EED1234u;

// The generator of the index being built on this thread, re-seeded at the
// start of every construction: equal tiles give equal trees, and concurrent
// constructions share no state.
std::minstd_rand& splitSource()
{
    thread_local std::minstd_rand source(kIndexSeed);
    return source;
}

} // namespace zvbm

namespace flann {

// The library's construction and split choice, with the point-order shuffle
// and the choice among the highest-variance dimensions drawn from
// zvbm::splitSource() instead of a hardware random device and the C
// library's process-wide generator.
template <>
void KDTreeIndex<zvbm::FeatureL2>::buildIndexImpl()
{
    std::minstd_rand& source = zvbm::splitSource();
    source.seed(zvbm::kIndexSeed);
    std::vector<int> ind(size_);
    for (size_t i = 0; i < size_; ++i)
        ind[i] = int(i);
    mean_ = new DistanceType[veclen_];
    var_ = new DistanceType[veclen_];
    tree_roots_.resize(trees_);
    for (int i = 0; i < trees_; i++) {
        std::shuffle(ind.begin(), ind.end(), source);
        tree_roots_[i] = divideTree(&ind[0], int(size_));
    }
    delete[] mean_;
    delete[] var_;
    mean_ = var_ = nullptr;
}

template <>
int KDTreeIndex<zvbm::FeatureL2>::selectDivision(DistanceType* v)
{
    // Indices of the RAND_DIM largest values, largest first; of equal values
    // the earlier dimension ranks higher. Most nodes hold a handful of
    // points, so this runs about once per point and tree: the values ride
    // along with their indices instead of being looked up again.
    int num = 0;
    int topind[RAND_DIM];
    DistanceType topval[RAND_DIM];
    for (int i = 0; i < int(veclen_); ++i) {
        const DistanceType value = v[i];
        if (num == RAND_DIM && !(value > topval[RAND_DIM - 1]))
            continue;
        int j = num < RAND_DIM ? num++ : RAND_DIM - 1;
        while (j > 0 && value > topval[j - 1]) {
            topind[j] = topind[j - 1];
            topval[j] = topval[j - 1];
            --j;
        }
        topind[j] = i;
        topval[j] = value;
    }
    return topind[zvbm::splitSource()() % static_cast<unsigned>(num)];
}

// The library's search, with the branch heap and the visited-point set kept
// per thread and reused: the library allocates both afresh for every query
// (the heap with room for every point), which at a few thousand queries per
// tile costs more than the search and serialises threads in the allocator.
template <>
template <>
void KDTreeIndex<zvbm::FeatureL2>::getNeighbors<false>(ResultSet<DistanceType>& result, const ElementType* vec,
                                                       int maxCheck, float epsError) const
{
    struct Scratch {
        std::unique_ptr<Heap<BranchSt>> heap;
        std::size_t capacity = 0;
        DynamicBitset checked;
    };
    thread_local Scratch scratch;
    if (!scratch.heap || scratch.capacity != size_) {
        scratch.heap = std::make_unique<Heap<BranchSt>>(int(size_));
        scratch.capacity = size_;
        scratch.checked = DynamicBitset(size_);
    }
    Heap<BranchSt>* heap = scratch.heap.get();
    heap->clear();
    scratch.checked.reset();

    int checkCount = 0;
    for (int i = 0; i < trees_; ++i)
        searchLevel<false>(result, vec, tree_roots_[i], 0, checkCount, maxCheck, epsError, heap, scratch.checked);
    BranchSt branch;
    while (heap->popMin(branch) && (checkCount < maxCheck || !result.full()))
        searchLevel<false>(result, vec, branch.node, branch.mindist, checkCount, maxCheck, epsError, heap,
                           scratch.checked);
}

} // namespace flann

namespace {

// Orthonormal 4x4 DCT of the 16 samples, DC scaled.
inline void finishFeature(float* f, float dcScale)
{
    nDCT4x4(f);
    f[0] *= dcScale;
}

// Sum of squared differences of two 8x8 blocks, row by row, left to right.
inline float blockSsd(const GIMG<float>* tile, int ax, int ay, int bx, int by)
{
    float d = 0.0f;
    for (int r = 0; r < 8; ++r) {
        const float* a = tile->roiRow(ay + r) + ax;
        const float* b = tile->roiRow(by + r) + bx;
        for (int c = 0; c < 8; ++c) {
            const float e = a[c] - b[c];
            d += e * e;
        }
    }
    return d;
}

// Enters (position, distance) into a list sorted by distance when it beats
// the last entry; entries of equal distance stay ahead of it.
inline void insertSorted(int* pos, float* dist, int K, int p, float d)
{
    if (!(d < dist[K - 1]))
        return;
    int i = K - 1;
    while (i > 0 && dist[i - 1] > d) {
        pos[i] = pos[i - 1];
        dist[i] = dist[i - 1];
        --i;
    }
    pos[i] = p;
    dist[i] = d;
}

bool headerFitsTile(const BMResult& r, const GIMG<float>* tile)
{
    // The header is the caller's: its geometry is checked in 64 bits, and a
    // tile of more block positions than an int can name has no record.
    const std::int64_t spanX = std::int64_t{r.tileWidth} - r.blockSize, spanY = std::int64_t{r.tileHeight} - r.blockSize;
    return r.tileWidth == tile->roiWidth && r.tileHeight == tile->roiHeight && r.nx == spanX + 1 &&
           r.ny == spanY + 1 && r.nx > 0 && r.ny > 0 && r.step > 0 && r.K > 0 &&
           std::int64_t{r.nx} * r.ny <= std::numeric_limits<int>::max() && r.refCols == spanX / r.step + 1 &&
           r.refRows == spanY / r.step + 1 &&
           r.positions.size() == static_cast<std::size_t>(r.referenceCount()) * r.K &&
           r.distances.size() == r.positions.size();
}

} // namespace

CImBMAnn::CImBMAnn(int trees, int checks, float dcScale) : trees_(trees), checks_(checks), dcScale_(dcScale) {}

bool CImBMAnn::setGeometry(const BMResult& r)
{
    if (r.nx == nx_ && r.ny == ny_ && r.blockSize == blockSize_ && r.step == step_ && !features_.empty())
        return false;
    nx_ = r.nx;
    ny_ = r.ny;
    blockSize_ = r.blockSize;
    step_ = r.step;
    allocFeatures();
    return true;
}

void CImBMAnn::allocFeatures()
{
    const std::size_t positions = static_cast<std::size_t>(nx_) * ny_;
    features_.assign(positions * kFeatureSize, 0.0f);
    const std::size_t refs = step_ > 0 ? static_cast<std::size_t>(nx_ / step_ + 1) * (ny_ / step_ + 1) : 0;
    referenceFeatures_.assign(refs * kFeatureSize, 0.0f);
}

void CImBMAnn::computeFeatures(const GIMG<float>* tile)
{
    const int W = tile->roiWidth, H = tile->roiHeight;
    if (W < 8 || H < 8)
        return;
    if (nx_ != W - 7 || ny_ != H - 7 || blockSize_ != 8) {
        nx_ = W - 7;
        ny_ = H - 7;
        blockSize_ = 8;
        allocFeatures();
    }
    // Means of the 2x2 cells starting at every pixel; the last row and column
    // are never read by a feature.
    GIMG<float> means(W, H);
    for (int y = 0; y + 1 < H; ++y) {
        const float* a = tile->roiRow(y);
        const float* b = tile->roiRow(y + 1);
        float* m = means.row(y);
#pragma omp simd
        for (int x = 0; x < W - 1; ++x)
            m[x] = (((a[x] + a[x + 1]) + b[x]) + b[x + 1]) * 0.25f;
        m[W - 1] = a[W - 1];
    }
    for (int x = 0; x < W; ++x)
        means.row(H - 1)[x] = tile->roiRow(H - 1)[x];

    for (int y = 0; y < ny_; ++y)
        for (int x = 0; x < nx_; ++x) {
            float* f = features_.data() + (static_cast<std::size_t>(y) * nx_ + x) * kFeatureSize;
            for (int b = 0; b < 4; ++b) {
                const float* m = means.row(y + 2 * b) + x;
                for (int a = 0; a < 4; ++a)
                    f[4 * b + a] = m[2 * a];
            }
            finishFeature(f, dcScale_);
        }
}

void CImBMAnn::computeFeatures4x4(const GIMG<float>* image)
{
    const int W = image->roiWidth, H = image->roiHeight;
    if (W < 4 || H < 4)
        return;
    if (nx_ != W - 3 || ny_ != H - 3 || blockSize_ != 4) {
        nx_ = W - 3;
        ny_ = H - 3;
        blockSize_ = 4;
        allocFeatures();
    }
    for (int y = 0; y < ny_; ++y)
        for (int x = 0; x < nx_; ++x) {
            float* f = features_.data() + (static_cast<std::size_t>(y) * nx_ + x) * kFeatureSize;
            for (int b = 0; b < 4; ++b) {
                const float* s = image->roiRow(y + b) + x;
                for (int a = 0; a < 4; ++a)
                    f[4 * b + a] = s[a];
            }
            finishFeature(f, dcScale_);
        }
}

bool CImBMAnn::forestFits(int trees, long long positions)
{
    if (trees < 1 || positions < 0)
        return false;
    // Unknown memory: what a small machine has.
    constexpr std::uint64_t kAssumedMemory = std::uint64_t(4) << 30;
    const std::uint64_t known = zvp::machineMemoryBytes();
    const std::uint64_t memory = known != 0 ? known : kAssumedMemory;
    if (static_cast<std::uint64_t>(positions) > memory / kForestBytesPerPosition)
        return false;
    const std::uint64_t perTree = static_cast<std::uint64_t>(positions) * kForestBytesPerPosition + kForestBytesPerTree;
    return static_cast<std::uint64_t>(trees) <= memory / perTree;
}

int CImBMAnn::proc(const GIMG<float>* tile, BMResult* result)
{
    if ((result->blockSize != 8 && result->blockSize != 4) || !headerFitsTile(*result, tile) ||
        static_cast<long long>(result->nx) * result->ny < result->K ||
        !forestFits(trees_, static_cast<long long>(result->nx) * result->ny))
        return 0;
    setGeometry(*result);
    if (blockSize_ == 8)
        computeFeatures(tile);
    else
        computeFeatures4x4(tile);

    const int K = result->K;
    const int references = result->referenceCount();
    for (int r = 0; r < references; ++r) {
        const float* f =
            features_.data() +
            (static_cast<std::size_t>(result->referenceY(r)) * nx_ + result->referenceX(r)) * kFeatureSize;
        std::copy(f, f + kFeatureSize, referenceFeatures_.data() + static_cast<std::size_t>(r) * kFeatureSize);
    }

    flann::Matrix<float> data(features_.data(), static_cast<std::size_t>(nx_) * ny_, kFeatureSize);
    flann::KDTreeIndex<zvbm::FeatureL2> index(data, flann::KDTreeIndexParams(trees_));
    index.buildIndex();

    const flann::SearchParams search(checks_ < 0 ? flann::FLANN_CHECKS_UNLIMITED : checks_, 0.0f, true);
    flann::KNNResultSet<float> found(K);
    std::vector<std::size_t> indices(K);
    for (int r = 0; r < references; ++r) {
        found.clear();
        index.findNeighbors(found, referenceFeatures_.data() + static_cast<std::size_t>(r) * kFeatureSize, search);
        float* dist = result->matchDistances(r);
        found.copy(indices.data(), dist, K, true);
        int* pos = result->matchPositions(r);
        for (int k = 0; k < K; ++k)
            pos[k] = static_cast<int>(indices[k]);
    }
    return 1;
}

int downsample2x2(const GIMG<float>* src, GIMG<float>* dst)
{
    for (int y = 0; y < dst->roiHeight; ++y) {
        const float* a = src->roiRow(2 * y);
        const float* b = src->roiRow(2 * y + 1);
        float* d = dst->roiRow(y);
#pragma omp simd
        for (int x = 0; x < dst->roiWidth; ++x)
            d[x] = (((a[2 * x] + a[2 * x + 1]) + b[2 * x]) + b[2 * x + 1]) * 0.25f;
    }
    return 1;
}

int halfResBlockMatch(const BMParams& params, const GIMG<float>* tile, BMResult* result)
{
    if (result->blockSize != 8 || result->K != 8 || result->step != 4 || !headerFitsTile(*result, tile) ||
        params.neighbours < 1)
        return 0;
    const int w = tile->roiWidth / 2, h = tile->roiHeight / 2;
    // The half-resolution search refuses more neighbours than block
    // positions, and a forest that does not fit; refused here, before a
    // working set is sized by them.
    const long long halfPositions = static_cast<long long>(std::max(w - 3, 0)) * std::max(h - 3, 0);
    if (params.neighbours > halfPositions || !CImBMAnn::forestFits(params.trees, halfPositions))
        return 0;
    BMResult half;
    half.configure(w, h, 4, 2, params.neighbours);
    if (half.refCols != result->refCols || half.refRows != result->refRows)
        return 0;

    GIMG<float> small(w, h);
    downsample2x2(tile, &small);
    {
        CImBMAnn matcher(params.trees, params.checks, 0.5f);
        if (!matcher.proc(&small, &half))
            return 0;
    }

    const int K = result->K, nx = result->nx, ny = result->ny, halfNx = half.nx;
    for (int r = 0; r < result->referenceCount(); ++r) {
        const int rx = result->referenceX(r), ry = result->referenceY(r);
        int* pos = result->matchPositions(r);
        float* dist = result->matchDistances(r);
        for (int k = 0; k < K; ++k) {
            pos[k] = 0;
            dist[k] = 1.0e30f;
        }
        const int* halfPos = half.matchPositions(r);
        for (int m = 0; m < half.K; ++m) {
            const int u = halfPos[m] % halfNx, v = halfPos[m] / halfNx;
            const int x = 2 * u, y = 2 * v;
            const bool right = x < nx - 1, down = y < ny - 1;
            const int candidates[4][2] = {{x, y}, {x + 1, y}, {x, y + 1}, {x + 1, y + 1}};
            const bool valid[4] = {true, right, down, right && down};
            for (int c = 0; c < 4; ++c) {
                if (!valid[c])
                    continue;
                const int cx = candidates[c][0], cy = candidates[c][1];
                insertSorted(pos, dist, K, cy * nx + cx, blockSsd(tile, rx, ry, cx, cy));
            }
        }
    }
    return 1;
}
