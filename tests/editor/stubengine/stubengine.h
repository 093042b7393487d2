#pragma once
// Control interface of the stand-in engine that the editor tests load in
// place of the real one. It records the calls the editor makes and answers
// the compute with the result the test chose, so the tests can show engine
// answers (failures above all) that the real engine cannot be made to give
// on demand.
#include "zvimproc.h"

extern "C" {
// What zvKeepCutToAlpha returns, and the byte it writes into every region
// pixel of the trimap when it returns 0 (a stand-in "alpha").
void stubSetKeepCutResult(int result, unsigned char alpha);
// Progress calls zvKeepCutToAlpha makes before it returns: (i, steps, user)
// for i = 1..steps.
void stubSetProgressSteps(int steps);
// Milliseconds zvKeepCutToAlpha waits, silent, between progress figures
// (before the first, between two, after the last): a factorisation that
// reports nothing.
void stubSetKeepCutPause(int ms);
// 1 when the last zvKeepCutToAlpha ran on the thread that called
// stubReset (the test's, which is the GUI thread), 0 when on another.
int stubKeepCutThreadWasCaller();
int stubKeepCutCalls();
KeepCutParams stubLastKeepCut();
int stubLastHighQuality();
void stubReset();
}
