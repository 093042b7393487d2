#pragma once
// The engine binding: the editor loads the engine library at run time and
// keeps the six entry points it needs here, together with the compute state
// that the main window and the trimap model share (computed, draft/high
// quality, the two hardness thresholds).
#include <QRect>
#include <QString>

// The engine's entry points, declared once for the engine and its callers.
#include "kpdll/src/drawline_export.h"
#include "kpdll/src/floodfill_export.h"
#include "kpdll/src/hardness_export.h"
#include "kpdll/src/keepcut_export.h"
#include "kpdll/src/maskbbox_export.h"
#include "kpdll/src/preview_export.h"

class QImage;
class QLibrary;
class ZvEditorWindow;

// The engine's progress callback: (done, total, user) -> int.
using ZvProgressProc = ProgressCallback;

// Results of computeAlpha, as the trimap model reacts to them.
enum ZvComputeResult : int {
    kComputeDone = 0,        // alpha computed (or nothing asked)
    kComputeEngineError = 1, // "Unknow Engine Error" box
    kComputeTooFewMarks = 3, // "Cannot Compute" box
    kComputeRegionTooLarge = 4, // "Region Too Large" box: what to do instead
    kComputeOutOfMemory = 5,    // memory ran out during the compute: the same box
};

class ZvImProc {
public:
    // Loads "zviparvex20" from the program's own folder, else by base name
    // through the loader's usual search, and resolves the entry points.
    // Throws a text (const char*) when the library or a required entry point
    // is missing. When an engine file exists but the loader refuses it, the
    // text goes on with the loader's reason; it stays valid until the next
    // refused load on the same thread.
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
    // The engine runs on a worker thread (ZvEngineRun): the call returns when
    // it has finished, the event loop running and user input discarded
    // meanwhile.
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

// The editor's progress callback: hands the figure to the ZvEditorWindow in
// user on the GUI thread (ZvEngineRun::postProgress) and returns 1 (it never
// stops the engine).
int progProc(int done, int total, void* user);

// The process-wide binding, created and deleted by main.
extern ZvImProc* gZvLib_p;
