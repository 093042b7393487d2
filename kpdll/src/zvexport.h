#pragma once
// Marks a plain-C entry point of the engine library. Everything else in the
// library is built with hidden visibility, so these are the only symbols a
// caller can resolve by name.
//
// Each export is declared once, in its header here, and its pointer type
// (ZvXxxFn) is taken from that declaration: the editor's binding, the tests
// and the benchmarks resolve the exports through these types, so no caller
// can drift from the engine's own signature.
#define ZV_EXPORT extern "C" __attribute__((visibility("default")))
