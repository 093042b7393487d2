#pragma once
// Resolves engine exports by name from the built engine library, the way the
// editor binds them, so the tests exercise the exported symbols themselves.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace trimaptest {

inline void* engineHandle()
{
    static void* handle = dlopen(ZV_ENGINE_PATH, RTLD_NOW | RTLD_LOCAL);
    return handle;
}

template <class Fn>
Fn resolve(const char* name)
{
    void* handle = engineHandle();
    if (!handle) ADD_FAILURE() << "cannot load " << ZV_ENGINE_PATH << ": " << dlerror();
    void* sym = handle ? dlsym(handle, name) : nullptr;
    if (!sym) ADD_FAILURE() << "engine does not export " << name;
    return reinterpret_cast<Fn>(sym);
}

// An 8-bit raster with padded rows, so that stride handling is exercised.
struct Plane {
    int width, height, step;
    std::vector<unsigned char> bytes;
    Plane(int w, int h, unsigned char fill = 0, int pad = 5)
        : width(w), height(h), step(w + pad), bytes(std::size_t(step) * (h > 0 ? h : 1), fill) {}
    unsigned char* data() { return bytes.data(); }
    unsigned char& at(int x, int y) { return bytes[std::size_t(y) * step + x]; }
    unsigned char* row(int y) { return &at(0, y); }
};

}  // namespace trimaptest
