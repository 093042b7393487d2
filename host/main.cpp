// zvhost: a stand-in for the host plug-in. It hands an image file and a
// trimap to the mask editor through the shared-memory exchange and writes
// back the mask and the cut-out, or (--batch) computes them with the engine
// directly, without a display.
#include "hostbatch.h"
#include "hostoptions.h"
#include "hostsession.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString error;
    const std::optional<HostOptions> options = parseHostOptions(QCoreApplication::arguments(), error);
    if (!options) {
        std::fprintf(stderr, "zvhost: %s\n%s", error.toLocal8Bit().constData(), kHostUsage);
        return 64;
    }
    if (options->help) {
        std::fputs(kHostUsage, stdout);
        return 0;
    }
    std::fflush(stdout);
    const int code = options->batch ? runBatch(*options) : runEditorSession(*options);
    std::fflush(stdout);
    return code;
}
