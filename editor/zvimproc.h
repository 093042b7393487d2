#pragma once
// The engine binding: the editor loads the engine library at run time and
// keeps the six entry points it needs here, together with the compute state
// that the main window and the trimap model share (computed, draft/high
// quality, the two hardness thresholds).
#include <QRect>
#include <QString>

class QImage;
class QLibrary;
class ZvEditorWindow;

// The engine's progress callback: (done, total, user) -> int.
typedef int (*ZvProgressProc)(int done, int total, void* user);

// The engine's compute request (field order and types are the engine's).
struct KeepCutParams {
    unsigned char* image;  // 32-bit pixels, bytes blue, green, red, unused
    int imageStride;
    unsigned char* trimap;  // 8-bit trimap, written in place
    int trimapStride;
    int width;
    int height;
    int left;
    int top;
    int roiWidth;
    int roiHeight;
    int margin;  // context margin; 0 lets the engine find the undecided area
    ZvProgressProc progress;
    void* user;
};

// Entry points of the engine library.
typedef int (*ZvShowImageAlphaFn)(unsigned char* view, int viewStep, int width, int height, unsigned char* mask,
                                  int maskStep, unsigned char keepThr, unsigned char cutThr, int viewMode,
                                  unsigned char* bgColor);
typedef int (*ZvMaskBBoxFn)(int sampleSize, const void* region, int step, int width, int height, int* left,
                            int* boxWidth, int* top, int* boxHeight);
typedef int (*ZvKeepCutToAlphaFn)(KeepCutParams* params, int highQuality, float unused);
typedef int (*ZvFloodFillAlphaFn)(unsigned char* region, int step, int width, int height, int seedX, int seedY,
                                  unsigned char keepThr, unsigned char cutThr, unsigned char toolCode,
                                  int connectivity, int* changedBox);
typedef int (*ZvDrawLine8uFn)(unsigned char* region, int step, int width, int height, int x0, int y0, int x1,
                              int y1, int halfWidth, unsigned char toolCode);
typedef int (*ZvScaleAlphaFn)(unsigned char* mask, int step, int width, int height, unsigned char keepThr,
                              unsigned char cutThr, int protect);

// Results of computeAlpha, as the trimap model reacts to them.
enum ZvComputeResult : int {
    kComputeDone = 0,        // alpha computed (or nothing asked)
    kComputeEngineError = 1, // "Unknow Engine Error" box
    kComputeTooFewMarks = 3, // "Cannot Compute" box
    kComputeRegionTooLarge = 4, // "Region Too Large" box: what to do instead
};

class ZvImProc {
public:
    // Loads "zviparvex20" from the program's own folder, else by base name
    // through the loader's usual search, and resolves the entry points.
    // Throws a text (const char*) when the library or a required entry point
    // is missing.
    ZvImProc();
    // Loads the engine from the given file (tests use stand-in engines).
    explicit ZvImProc(const QString& libraryPath);
    ~ZvImProc();
    ZvImProc(const ZvImProc&) = delete;
    ZvImProc& operator=(const ZvImProc&) = delete;

    // Computes alpha for region (image pixels, inclusive corners, clipped to
    // the mask) with the engine, in place in the host mask. local selects the
    // Glimbrush's context margin (4) instead of none. window receives the
    // progress and always a final (100, 100). Returns a ZvComputeResult; an
    // invalid region (left > right or top > bottom) calls nothing and gives 0.
    int computeAlpha(QRect& region, QImage* image, QImage* mask, ZvEditorWindow* window, bool local);

    QLibrary* library = nullptr;
    bool computed = false;  // the mask holds a finished compute; set by a done compute, follows undo and redo
    bool hq = false;        // high quality when true, draft when false
    unsigned char keepThr = 255;
    unsigned char cutThr = 0;
    ZvMaskBBoxFn maskBBox = nullptr;
    ZvKeepCutToAlphaFn keepCutToAlpha = nullptr;
    ZvFloodFillAlphaFn floodFillAlpha = nullptr;
    ZvDrawLine8uFn drawLine8u = nullptr;  // may be missing: the brush then paints nothing
    ZvShowImageAlphaFn showImageAlpha = nullptr;
    ZvScaleAlphaFn scaleAlpha = nullptr;

private:
    void load(const QStringList& candidates);
};

// The editor's progress callback: forwards to the ZvEditorWindow in user and
// returns 1 (it never stops the engine).
int progProc(int done, int total, void* user);

// The process-wide binding, created and deleted by main.
extern ZvImProc* gZvLib_p;
