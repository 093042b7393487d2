#pragma once
// zvKeepCutToAlpha: the engine's compute entry for a painted trimap (see
// zvmasklib/keepcutrequest.h for the block, the behaviour and the results).
// The third argument is not read.
#include "kpdll/src/zvexport.h"
#include "zvmasklib/keepcutrequest.h"

ZV_EXPORT int zvKeepCutToAlpha(KeepCutParams* params, int highQuality, float unused);

using ZvKeepCutToAlphaFn = decltype(&zvKeepCutToAlpha);
