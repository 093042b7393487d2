/*
 * Runs the compute from files to files in one pass: load the image and trimap into padded host
 * buffers, bind an engine, compute over the full rectangle, scale the result with the two hardness
 * thresholds, then write the PNGs. The mask buffer carries the trimap in and the result out, so
 * its contents change meaning halfway through. Exit codes separate the stages: 1 for reading or
 * writing files, 3 for binding the engine, 4 for the compute.
 */
#include "hostbatch.h"

#include "editor/zveditorwindow.h"
#include "editor/zvimproc.h"
#include "hostimages.h"

#include <QImage>
#include <QTextStream>

#include <unistd.h>

#include <cstdio>
#include <memory>

namespace {

void fail(const QString& text)
{
    std::fprintf(stderr, "zvhost: %s\n", text.toLocal8Bit().constData());
}

// Shows the engine's progress on a terminal, in steps of ten percent.
struct ConsoleProgress : ZvEditorWindow {
    // Starts below any real tenth, so the first report prints even at 0%.
    int lastTenth = -1;
    void doProgressProc(long done, long total) override
    {
        // A zero total would divide by zero below, and the carriage returns would clutter a log
        // when stderr is redirected.
        if (total <= 0 || !::isatty(STDERR_FILENO))
            return;
        // Integer division rounds down: 45 of 120 gives 450 / 120 = 3, shown as 30%. Repeated
        // reports within the same tenth print nothing.
        const int tenth = static_cast<int>(10 * done / total);
        if (tenth != lastTenth) {
            lastTenth = tenth;
            std::fprintf(stderr, "\rcomputing %3d%%%s", 10 * tenth, done >= total ? "\n" : "");
        }
    }
    void doProgressWaiting() override {}
    bool spaceKey(bool) override { return false; }
};

} // namespace

int runBatch(const HostOptions& options)
{
    QString error;
    HostBuffer argb, mask;
    // The image must load first, because its width and height are what the trimap is checked
    // against.
    if (!loadArgb(options.image, options.rowPadding, argb, error) ||
        !loadTrimap(options.trimap, argb.width, argb.height, options.rowPadding, mask, error)) {
        fail(error);
        return 1;
    }

    std::unique_ptr<ZvImProc> binding;
    try {
        binding = options.engine.isEmpty() ? std::make_unique<ZvImProc>() : std::make_unique<ZvImProc>(options.engine);
    } catch (const char* text) {
        fail(QStringLiteral("engine: %1").arg(QString::fromUtf8(text)));
        return 3;
    }
    binding->hq = !options.draft;
    // The default hardness 10 gives keepThr 245 and cutThr 5; 100 gives 155 and 50. Over the
    // parser's range of 0 to 100, keepThr therefore stays above cutThr.
    binding->keepThr = static_cast<unsigned char>(255 - options.hardness);
    binding->cutThr = static_cast<unsigned char>(options.hardness / 2);

    // Both QImages wrap the host buffers without copying, so argb and mask must outlive them and
    // must not be resized while they are in use. The explicit rowBytes lets Qt step over the
    // padding.
    QImage image(argb.bytes.data(), argb.width, argb.height, argb.rowBytes, QImage::Format_ARGB32);
    QImage maskImage(mask.bytes.data(), mask.width, mask.height, mask.rowBytes, QImage::Format_Indexed8);
    QRect whole(0, 0, argb.width, argb.height);
    ConsoleProgress progress;
    int result = kComputeEngineError;
    try {
        result = binding->computeAlpha(whole, &image, &maskImage, &progress, false);
    } catch (const char* text) {
        // No thread for the engine to run on (ZvEngineRun): nothing was computed.
        fail(QStringLiteral("cannot compute: %1").arg(QString::fromUtf8(text)));
        return 4;
    }
    if (result == kComputeTooFewMarks) {
        fail(QStringLiteral("cannot compute: the trimap has too few KEEP or CUT pixels"));
        return 4;
    }
    if (result == kComputeRegionTooLarge) {
        fail(QStringLiteral("cannot compute: the image is too large for this computer's memory"));
        return 4;
    }
    if (result == kComputeOutOfMemory) {
        // Nothing is wrong with the engine: the compute did not fit in the
        // memory left to it.
        fail(options.draft ? QStringLiteral("cannot compute: there was not enough memory for this photo; close other "
                                            "programs or use a smaller image")
                           : QStringLiteral("cannot compute: there was not enough memory for this photo; close other "
                                            "programs, or use --draft or a smaller image"));
        return 4;
    }
    if (result != kComputeDone || !binding->computed) {
        fail(QStringLiteral("the engine failed to compute the mask"));
        return 4;
    }
    binding->scaleAlpha(mask.row(0), mask.rowBytes, mask.width, mask.height, binding->keepThr, binding->cutThr, 1);

    // The mask goes first, so a cutout that cannot be written still leaves the finished mask on
    // disk.
    if (!writeMaskPng(mask, options.maskOut, error) ||
        (!options.cutoutOut.isEmpty() && !writeCutoutPng(argb, mask, options.cutoutOut, error))) {
        fail(error);
        return 1;
    }
    std::printf("mask: %s\n", options.maskOut.toLocal8Bit().constData());
    if (!options.cutoutOut.isEmpty())
        std::printf("cutout: %s\n", options.cutoutOut.toLocal8Bit().constData());
    return 0;
}
