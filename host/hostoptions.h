#pragma once
// Command line of the stand-in host.
#include <QString>

#include <optional>

struct HostOptions {
    bool help = false;    // --help or -h: print the usage and do nothing else
    bool batch = false;
    QString image;
    QString trimap;       // optional in the editor mode: all COMPUTE when empty
    QString maskOut;      // 8-bit grey PNG of the final mask
    QString cutoutOut;    // RGBA PNG, alpha = mask
    bool draft = false;   // batch: draft quality instead of high quality
    int hardness = 10;    // batch: mask hardness g, 0..100
    int rowPadding = 0;   // extra bytes at the end of every image and mask row
    QString editor;       // editor program; default: zarvoparvex beside zvhost
    QString engine;       // batch: engine library file; default: the editor's search
    // Test faults of the editor mode.
    bool corruptGuard = false;  // change one image guard byte before the start
    bool cutMask = false;       // cut the mask's data file to half before the start
    QString omitChannel;        // "param", "mask" or "image": not created
    int holdParamLockMs = 0;    // keep the parameter lock this long after the start
};

// Parses argv; on a usage error returns nothing and sets error. --help or -h
// returns options with only `help` set, whatever follows it.
std::optional<HostOptions> parseHostOptions(const QStringList& arguments, QString& error);

extern const char* const kHostUsage;
