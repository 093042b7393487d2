/*
 * Turns the argument list into one HostOptions in two phases. The loop first handles options as
 * they come and collects bare words as positionals; the checks after it then decide whether the
 * positionals and outputs suit the chosen mode, so --batch may stand anywhere on the line. Default
 * output names are filled in last, once the image name is known. The first error ends the parse
 * with an empty result and its text in error.
 */
#include "hostoptions.h"

#include <QFileInfo>
#include <QStringList>

const char* const kHostUsage =
    "usage: zvhost IMAGE [TRIMAP] [-o MASK.png] [--cutout CUTOUT.png] [--pad N]\n"
    "              [--editor PROGRAM] [--fault guard|cut-mask|no-param|no-mask|no-image] [--hold-param-lock MS]\n"
    "       zvhost --batch IMAGE TRIMAP -o MASK.png [--cutout CUTOUT.png] [--draft] [--hardness G]\n"
    "              [--pad N] [--engine LIBRARY]\n"
    "       zvhost --help\n"
    "The editor mode hands IMAGE and TRIMAP (grey: 0 CUT, 255 KEEP, other COMPUTE) to the mask\n"
    "editor through shared memory and writes the mask it returns; --batch computes the mask with\n"
    "the engine directly, as the editor's Compute and OK would, without a display.\n";

namespace {

// Leaves value untouched when the text is not a whole number or lies outside low..high, both ends
// included, so a default survives a failed parse.
bool toInt(const QString& text, int low, int high, int& value)
{
    bool ok = false;
    const int parsed = text.toInt(&ok);
    if (!ok || parsed < low || parsed > high)
        return false;
    value = parsed;
    return true;
}

// Drops the folder and the last extension, so the result lands in the current directory and not
// beside the image: photos/cat.v2.jpg with -mask.png gives cat.v2-mask.png.
QString defaultOutput(const QString& image, const char* suffix)
{
    return QFileInfo(image).completeBaseName() + QLatin1String(suffix);
}

} // namespace

std::optional<HostOptions> parseHostOptions(const QStringList& arguments, QString& error)
{
    HostOptions options;
    QStringList positional;
    // Starts at 1 because argument 0 is the program name.
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        // Takes the next argument as this option's value. It captures i by reference and advances
        // it, so the loop does not see the value again as an argument of its own. The value is not
        // inspected: in "-o --batch" the mask path becomes "--batch".
        auto value = [&](QString& out) {
            if (i + 1 >= arguments.size()) {
                error = arg + QStringLiteral(" needs a value");
                return false;
            }
            out = arguments[++i];
            return true;
        };
        QString text;
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            // A fresh object discards what was parsed before it. Arguments are handled left to
            // right, so an error ahead of --help still wins, while anything after it goes unread.
            HostOptions help;
            help.help = true;
            return help;
        } else if (arg == QLatin1String("--batch")) {
            options.batch = true;
        } else if (arg == QLatin1String("--draft")) {
            options.draft = true;
        } else if (arg == QLatin1String("-o")) {
            if (!value(options.maskOut))
                return std::nullopt;
        } else if (arg == QLatin1String("--cutout")) {
            if (!value(options.cutoutOut))
                return std::nullopt;
        } else if (arg == QLatin1String("--editor")) {
            if (!value(options.editor))
                return std::nullopt;
        } else if (arg == QLatin1String("--engine")) {
            if (!value(options.engine))
                return std::nullopt;
        } else if (arg == QLatin1String("--hardness")) {
            // The message set here replaces the one from value(), so a missing number and a bad
            // number read the same to the user.
            if (!value(text) || !toInt(text, 0, 100, options.hardness)) {
                error = QStringLiteral("--hardness takes a number from 0 to 100");
                return std::nullopt;
            }
        } else if (arg == QLatin1String("--pad")) {
            if (!value(text) || !toInt(text, 0, 4096, options.rowPadding)) {
                error = QStringLiteral("--pad takes a number of bytes from 0 to 4096");
                return std::nullopt;
            }
        } else if (arg == QLatin1String("--hold-param-lock")) {
            if (!value(text) || !toInt(text, 0, 600000, options.holdParamLockMs)) {
                error = QStringLiteral("--hold-param-lock takes milliseconds");
                return std::nullopt;
            }
        } else if (arg == QLatin1String("--fault")) {
            // Faults can be combined by repeating the option, except the no-... ones: they share
            // omitChannel, so the last one given wins. mid(3) strips the prefix, turning
            // "no-param" into "param", the short name the session compares with.
            if (!value(text))
                return std::nullopt;
            if (text == QLatin1String("guard"))
                options.corruptGuard = true;
            else if (text == QLatin1String("cut-mask"))
                options.cutMask = true;
            else if (text == QLatin1String("no-param") || text == QLatin1String("no-mask") ||
                     text == QLatin1String("no-image"))
                options.omitChannel = text.mid(3);
            else {
                error = QStringLiteral("unknown fault: ") + text;
                return std::nullopt;
            }
        } else if (arg.startsWith(QLatin1Char('-')) && arg.size() > 1) {
            error = QStringLiteral("unknown option: ") + arg;
            return std::nullopt;
        } else {
            positional << arg;
        }
    }
    // Tested after the loop because the wording depends on --batch, which may follow the extra
    // words. mid(2) lists just the surplus ones.
    if (positional.size() > 2) {
        error = (options.batch ? QStringLiteral("--batch takes IMAGE and TRIMAP, nothing more: ")
                               : QStringLiteral("expected IMAGE and an optional TRIMAP, not also: ")) +
                positional.mid(2).join(QLatin1Char(' '));
        return std::nullopt;
    }
    if (options.batch) {
        // Everything batch mode still lacks, in one message.
        QStringList missing;
        if (positional.size() < 1)
            missing << QStringLiteral("IMAGE");
        if (positional.size() < 2)
            missing << QStringLiteral("TRIMAP");
        if (options.maskOut.isEmpty())
            missing << QStringLiteral("-o MASK.png");
        if (!missing.isEmpty()) {
            error = QStringLiteral("--batch needs IMAGE, TRIMAP and -o MASK.png (missing: ") +
                    missing.join(QStringLiteral(", ")) + QLatin1Char(')');
            return std::nullopt;
        }
    } else if (positional.isEmpty()) {
        error = QStringLiteral("expected IMAGE and an optional TRIMAP");
        return std::nullopt;
    }
    // Both branches above reject an empty list, so the first element exists here.
    options.image = positional[0];
    if (positional.size() == 2)
        options.trimap = positional[1];
    // Batch mode has already insisted on -o, so this default serves the editor mode.
    if (options.maskOut.isEmpty())
        options.maskOut = defaultOutput(options.image, "-mask.png");
    // Batch mode leaves the name empty, and an empty name means that no cutout is written.
    if (options.cutoutOut.isEmpty() && !options.batch)
        options.cutoutOut = defaultOutput(options.image, "-cutout.png");
    return options;
}
