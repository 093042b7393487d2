#pragma once
// Closed-form matting of one image region.
//
// The solver builds the matting Laplacian of the region's colours over 3x3
// windows, pins the known pixels to their targets with soft constraints and
// solves the sparse symmetric system (L + diag(c)) x = c t / 255 over the
// pixels near the unknown ones. The solution is written back as 8-bit alpha
// into the unknown pixels only.
//
// Two routes solve the system. The direct route factorises it (sparse
// Cholesky). The iterative route runs conjugate gradient preconditioned by an
// incomplete Cholesky factor, starting from an estimate of the alpha: the
// alpha map's own values when it already holds one (a finer pyramid level
// up-sampled from a solved coarser one), otherwise, for regions large enough
// to pay for it, the up-sampled solve of the same region at half size (itself
// solved the same way). It stops once the residual is small enough to keep the
// alpha within about 1% of the direct route's; a solve that does not get there
// within its iteration limit is finished by the direct route.
//
// One object serves one solve: construct it, set the public fields, call one
// solve entry, destroy it. It runs on the calling thread apart from the
// OpenMP loops of the assembly and of the iterative route, whose results do
// not depend on the thread count.
//
// Maps: the constraint map marks known pixels with 255 (0 = unknown); the
// alpha map holds the target of every known pixel and receives the result at
// the unknown ones. Colours are three 8-bit planes (red, green, blue) sharing
// one row step. Pixel (y, x) of a w x h region has the index y * w + x.
//
// Failures are thrown as ints: 130 solver arrays, 102/103 work images,
// 121..123 solver phases, 125 solver out of memory.
#include <cstdint>
#include <vector>

// Which route the engine's solves take (see MattingSolver).
// The engine takes Direct unless a ScopedMattingRoute says otherwise: side by
// side on photographs and 12-MP images the factorisation was faster than the
// iterations at the same accuracy, warm starts included; the iterative route
// holds less memory.
enum class MattingRoute {
    Direct,              // every solve factorises
    Iterative,           // every solve iterates
    // Solves whose alpha map already holds an estimate (the tiles of a fine
    // level) iterate from it; the others factorise.
    IterativeWhenWarm,
};

MattingRoute mattingRoute();
// Whether a solve takes the direct route under mattingRoute(), given whether
// its alpha map already holds an estimate.
bool mattingUsesDirect(bool alphaIsEstimate);

// Benchmarks and tests: every solve set up while the object lives follows
// `route`. Set it before a compute starts, not during one.
class ScopedMattingRoute {
public:
    explicit ScopedMattingRoute(MattingRoute route);
    ~ScopedMattingRoute();
    ScopedMattingRoute(const ScopedMattingRoute&) = delete;
    ScopedMattingRoute& operator=(const ScopedMattingRoute&) = delete;

private:
    MattingRoute previous_;
};

class MattingSolver {
public:
    // Variable number per pixel index (set for variables only).
    std::vector<int> varIndex;
    // Constraint weight and target of each variable.
    std::vector<std::uint8_t> varWeights;
    std::vector<std::uint8_t> varTargets;
    // true: direct sparse factorisation; false: the iterative route.
    bool useDirect = mattingUsesDirect(false);
    // Iterative route only: the alpha map's unknown pixels already hold an
    // estimate (up-sampled from a coarser level), so the solve starts from it
    // rather than from a half-size solve of its own.
    bool alphaIsEstimate = false;
    // Solution vector, alpha in 0..255 after a solve (variables + 8 entries).
    std::vector<float> solution;
    // Regularisation of the window colour covariance.
    double epsilon = 1e-7;
    // Trimap levels: at or below trimapLo a pixel is CUT, at or above
    // trimapHi KEEP (trimap entry only).
    std::uint8_t trimapLo = 0;
    std::uint8_t trimapHi = 255;
    // Sharpening strength after a trimap solve; above 0.2 it runs.
    float postWeight = 0.0f;

    // solveRegion's result when no window touches an unknown pixel.
    static constexpr int kNothingSolved = 4;

    MattingSolver() = default;
    MattingSolver(const MattingSolver&) = delete;
    MattingSolver& operator=(const MattingSolver&) = delete;

    // Solves the unknown pixels of a w x h region. Returns 0 when solved,
    // 4 when no window touches an unknown pixel (alpha unchanged).
    int solveRegion(unsigned char* const planes[3], int planeStep, int w, int h,
                    const unsigned char* constraint, int constraintStep,
                    unsigned char* alpha, int alphaStep);

    // Solves a trimap in place. With trimapHi - trimapLo < 255 the levels
    // are first stretched: t = max(t - trimapLo, 0) * k / 64 with
    // k = min(16320 / (trimapHi - trimapLo), 255), nearest with ties to even,
    // saturated. Then bytes 0 are CUT, 255 KEEP and the rest unknown. Regions
    // below 10 or above 25,000,000 pixels, or with trimapHi <= trimapLo, are
    // not solved. When postWeight > 0.2 the result is sharpened. Returns 0.
    int solveTrimap(unsigned char* const planes[3], int planeStep, int w, int h, unsigned char* trimap,
                    int trimapStep);

    // Number of variables of the last system (for reports and benchmarks).
    int variableCount() const { return lastVariables_; }

private:
    int lastVariables_ = 0;
    void releaseArrays();
    int solveTrimapCore(unsigned char* const planes[3], int planeStep, int w, int h, unsigned char* t, int tStep);
};

// Unsharp mask of an alpha map whose gain is largest where the alpha is
// locally flat (gain 1 where the 3x3 range is 255, about 1 + g where it is 0);
// bytes 0 and 255 keep their values, as do flat areas. Every scaled step
// rounds to nearest with ties to even and saturates.
void postSharpenAlpha(unsigned char* alpha, int step, int w, int h, float g);

// Per-phase timings of the solves run since the last reset, in seconds,
// summed over concurrent solves (benchmarks read them).
struct MattingTimings {
    double laplacian = 0;   // erosions, windows and assembly
    double solve = 0;       // factorisation and substitution, or the iterations
    long long iterations = 0;   // conjugate gradient steps of the iterative route
    int fallbacks = 0;          // iterative solves finished by the direct route
    long long variables = 0;
    int solves = 0;
    long long maxVariables = 0;
};
MattingTimings& mattingTimings();
