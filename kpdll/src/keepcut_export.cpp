/*
 * Passes the compute request straight through and returns its result unchanged.
 */
#include "kpdll/src/keepcut_export.h"

ZV_EXPORT int zvKeepCutToAlpha(KeepCutParams* params, int highQuality, float /*unused*/)
{
    return keepCutToAlpha(params, highQuality);
}
