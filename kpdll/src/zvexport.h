#pragma once
// Marks a plain-C entry point of the engine library. Everything else in the
// library is built with hidden visibility, so these are the only symbols a
// caller can resolve by name.
#define ZV_EXPORT extern "C" __attribute__((visibility("default")))
