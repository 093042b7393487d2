#include "zvimproc.h"

#include "zveditorwindow.h"
#include "zvenginerun.h"
#include "zvtrace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLibrary>
#include <QtGlobal>

#include "zvutils/zvimg.h"

ZvImProc* gZvLib_p = nullptr;

namespace {

void trace(const char* label, const char* value)
{
    if (gZvTrace_p)
        gZvTrace_p->put(label, value);
}

// The engine returns a code c thrown inside it as c - 1000. These are the
// ones that mean memory ran out during the compute: an image buffer, the
// sparse solver's own out-of-memory report and the solver's arrays. Anything
// else thrown, std::bad_alloc included, comes back as -1000, which says
// nothing about its cause.
bool outOfMemoryResult(int engineResult)
{
    constexpr int kThrown = -1000;
    return engineResult == kThrown + zvcode::kImageAlloc || engineResult == kThrown + zvcode::kSolverOutOfMemory ||
           engineResult == kThrown + zvcode::kSolverArrays;
}

// Maps the engine's compute result to the editor's: only 0 is a success;
// 1 means too few marks; 3 a region too large for the memory budget and an
// out-of-memory failure, both of which the user can do something about;
// everything else is an engine error.
int mapEngineResult(int engineResult)
{
    switch (engineResult) {
    case 0:
        return kComputeDone;
    case 1:
        return kComputeTooFewMarks;
    case 3:
        return kComputeRegionTooLarge;
    default:
        return outOfMemoryResult(engineResult) ? kComputeOutOfMemory : kComputeEngineError;
    }
}

} // namespace

ZvImProc::ZvImProc()
{
    QStringList candidates;
    if (QCoreApplication::instance())
        candidates << QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libzviparvex20.so"));
    candidates << QStringLiteral("zviparvex20");
    load(candidates);
}

ZvImProc::ZvImProc(const QString& libraryPath)
{
    load(QStringList{libraryPath});
}

ZvImProc::~ZvImProc()
{
    delete library;
}

void ZvImProc::load(const QStringList& candidates)
{
    trace("ZQ-ZvImProc() - load library", "begin");
    // The engine runs its BLAS on one thread (it pins it when it solves). The
    // BLAS thread pool that would start with the library only takes threads
    // and, with its buffers, about a gigabyte of address space that a large
    // photo's session needs, and it cannot end the process cleanly when one
    // of its threads failed to start. A setting of the user's stays.
    if (!qEnvironmentVariableIsSet("OPENBLAS_NUM_THREADS"))
        qputenv("OPENBLAS_NUM_THREADS", "1");
    // Why the loader refused an engine file that is there (a damaged file, no
    // room to map it under an address-space cap): the user can act on that,
    // unlike on a missing engine.
    QString refusal;
    for (const QString& candidate : candidates) {
        const bool isFile = candidate.contains(QLatin1Char('/'));
        if (!isFile || QFile::exists(candidate)) {
            library = new QLibrary(candidate);
            if (library->load())
                break;
            if (isFile && refusal.isEmpty())
                refusal = library->errorString();
            delete library;
            library = nullptr;
        }
    }
    if (library == nullptr) {
        if (refusal.isEmpty())
            throw "cannot load image processing engine";
        // The caller gets a text like every other load failure; it has to
        // outlive this frame.
        static thread_local QByteArray text;
        text = QByteArrayLiteral("cannot load image processing engine: ") + refusal.toLocal8Bit();
        throw text.constData();
    }

    showImageAlpha = reinterpret_cast<ZvShowImageAlphaFn>(library->resolve("zvShowImageAlpha"));
    maskBBox = reinterpret_cast<ZvMaskBBoxFn>(library->resolve("zvMaskBBox"));
    keepCutToAlpha = reinterpret_cast<ZvKeepCutToAlphaFn>(library->resolve("zvKeepCutToAlpha"));
    floodFillAlpha = reinterpret_cast<ZvFloodFillAlphaFn>(library->resolve("zvFloodFillAlpha"));
    drawLine8u = reinterpret_cast<ZvDrawLine8uFn>(library->resolve("zvDrawLine8u"));
    scaleAlpha = reinterpret_cast<ZvScaleAlphaFn>(library->resolve("zvScaleAlpha"));

    const char* missing = !showImageAlpha   ? "Failed to get zvShowImageAlpha function!"
                          : !maskBBox       ? "Failed to get zvMaskBBox function!"
                          : !keepCutToAlpha ? "Failed to get MaskAlpha function!"
                          : !floodFillAlpha ? "Failed to get zvFloodFill function!"
                          : !scaleAlpha     ? "Failed to get zvScaleAlpha function!"
                                            : nullptr;
    if (missing) {
        // The destructor does not run for a throwing constructor.
        delete library;
        library = nullptr;
        throw missing;
    }
    trace("ZQ-ZvImProc() - load library", "end");
}

int ZvImProc::computeAlpha(QRect& region, QImage* image, QImage* mask, ZvEditorWindow* window, bool local)
{
    if (region.left() > region.right() || region.top() > region.bottom())
        return kComputeDone;
    const QRect r = region & mask->rect();
    if (r.isEmpty())
        return kComputeDone;

    KeepCutParams params;
    params.image = image->bits();
    params.imageStride = static_cast<int>(image->bytesPerLine());
    params.trimap = mask->bits();
    params.trimapStride = static_cast<int>(mask->bytesPerLine());
    params.width = image->width();
    params.height = image->height();
    params.left = r.left();
    params.top = r.top();
    params.roiWidth = r.right() + 1 - r.left();
    params.roiHeight = r.bottom() + 1 - r.top();
    params.margin = local ? 4 : 0;
    params.progress = progProc;
    params.user = window;

    // On a worker thread: the window keeps painting and discards input until
    // the engine has returned.
    const ZvKeepCutToAlphaFn compute = keepCutToAlpha;
    const int highQuality = hq ? 1 : 0;
    const int engineResult =
        ZvEngineRun::call([&params, compute, highQuality] { return compute(&params, highQuality, 0.0f); }, window);
    if (window)
        window->doProgressProc(100, 100);
    if (engineResult == 0)
        computed = true;
    return mapEngineResult(engineResult);
}

int progProc(int done, int total, void* user)
{
    // Called on the engine's threads, inside its progress lock: hand the
    // figure to the GUI thread and return at once.
    ZvEngineRun::postProgress(static_cast<ZvEditorWindow*>(user), done, total);
    return 1;
}
