#pragma once
// Small helpers shared by the benchmarks that drive the engine library
// through its exports, as the editor and the host do.
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace benchkit {

// Median wall time in milliseconds of `runs` calls of op, each after a call of
// prepare (which is not timed): the median shrugs off a busy machine's outliers.
inline double medianMs(int runs, const std::function<void()>& prepare, const std::function<void()>& op)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        prepare();
        const auto t0 = std::chrono::steady_clock::now();
        op();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// An export of the loaded engine by name, or null (said on stderr).
template <class Fn>
Fn symbol(void* lib, const char* name)
{
    void* p = dlsym(lib, name);
    if (!p) std::fprintf(stderr, "missing export %s\n", name);
    return reinterpret_cast<Fn>(p);
}

// The built engine library, loaded as the editor loads it, or null (said on
// stderr).
inline void* openEngine()
{
    void* lib = dlopen(ZV_ENGINE_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        std::fprintf(stderr, "cannot load %s: %s\n", ZV_ENGINE_PATH, dlerror());
    return lib;
}

}  // namespace benchkit
