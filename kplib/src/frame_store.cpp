#include "kplib/src/frame_store.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "kplib/src/frame_errors.h"
#include "kplib/src/host_frames.h"
#include "kplib/src/row_access.h"
#include "platform/zvp_sysinfo.h"

namespace kp {
namespace {

bool indexInRange(int index, int count) { return index >= 0 && index < count; }

}  // namespace

int FrameStore::init(int w, int h, int n, int fieldMode)
{
    if (w < 0 || h < 0 || n < 0)
        throw std::invalid_argument("FrameStore::init: negative frame size or slot count");
    // Three slot arrays of one pointer a slot: a count whose arrays alone
    // exceed the memory this process may use is a failed allocation, refused
    // before the store in use is touched (INT_MAX slots began 48 GiB of
    // arrays).
    const std::uint64_t arrayBytes = 3 * static_cast<std::uint64_t>(n) * sizeof(std::unique_ptr<Plane8u>);
    const std::uint64_t usable = zvp::usableMemoryBytes();
    if (usable != 0 && arrayBytes > usable)
        throw MemoryException();
    destroy();
    mode = fieldMode;
    width = w;
    height = h;
    halfWidth = w / 2;
    halfHeight = h / 2;
    planes0.resize(static_cast<std::size_t>(n));
    planes1.resize(static_cast<std::size_t>(n));
    planes2.resize(static_cast<std::size_t>(n));
    count = n;
    return 0;
}

void FrameStore::destroy()
{
    // The vectors' storage goes too, as the slot arrays do.
    std::vector<std::unique_ptr<Plane8u>>().swap(planes0);
    std::vector<std::unique_ptr<Plane8u>>().swap(planes1);
    std::vector<std::unique_ptr<Plane8u>>().swap(planes2);
    mode = count = width = height = halfWidth = halfHeight = 0;
}

int FrameStore::storeRGB(int index, const ImageC3<std::uint8_t>& image)
{
    if (!indexInRange(index, count) || image.width != width || image.height != height)
        return 0;
    if (image.data == nullptr && width > 0 && height > 0)
        return 0;

    const std::size_t slot = static_cast<std::size_t>(index);
    if (!planes0[slot]) {
        // All three planes exist before any is put in the slot, so a failed
        // allocation leaves the slot empty and frees the ones already made.
        auto y = std::make_unique<Plane8u>(width, height);
        auto u = std::make_unique<Plane8u>(width, height);
        auto v = std::make_unique<Plane8u>(width, height);
        planes0[slot] = std::move(y);
        planes1[slot] = std::move(u);
        planes2[slot] = std::move(v);
    }

    Plane8u& py = *planes0[slot];
    Plane8u& pu = *planes1[slot];
    Plane8u& pv = *planes2[slot];
    const int w = width;
#pragma omp parallel for schedule(static) if (isLargeWork(width, height))
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* s = image.row(y);
        std::uint8_t* dy = py.row(y);
        std::uint8_t* du = pu.row(y);
        std::uint8_t* dv = pv.row(y);
        for (int x = 0; x < w; ++x) {
            std::uint8_t o[3];
            rgbToYuvPixel_8u(s[3 * x], s[3 * x + 1], s[3 * x + 2], o);
            dy[x] = o[0];
            du[x] = o[1];
            dv[x] = o[2];
        }
    }
    return 1;
}

int FrameStore::extractField(const Plane8u& source, int field, Plane8u& destination) const
{
    // Source row of destination row i: i (progressive) or 2i + parity.
    int rows = 0, step = 1, parity = 0;
    switch (mode) {
    case 0:
        rows = height;
        break;
    case 1:
    case 2:
        if (field != 0 && field != 1)
            return 0;
        rows = halfHeight;
        step = 2;
        parity = (mode == 1) ? field : 1 - field;
        break;
    default:
        return 0;
    }
    if (source.width < width || source.height < height)
        return 0;
    if (source.data == nullptr && width > 0 && height > 0)
        return 0;

    const auto copyRows = [&](Plane8u& dst) {
        for (int i = 0; i < rows && width > 0; ++i)
            std::memcpy(dst.row(i), source.row(step * i + parity), static_cast<std::size_t>(width));
    };
    if (destination.width == width && destination.height == rows) {
        // A source that is its own destination at this size is a
        // progressive frame already in place.
        if (&source != &destination)
            copyRows(destination);
    } else {
        // Filled before it replaces the destination, which may be the source.
        Plane8u fresh(width, rows);
        copyRows(fresh);
        destination = std::move(fresh);
    }
    return 1;
}

const FrameStore::Plane8u* FrameStore::plane(int channel, int index) const
{
    if (!indexInRange(index, count))
        return nullptr;
    const std::size_t slot = static_cast<std::size_t>(index);
    switch (channel) {
    case 0:
        return planes0[slot].get();
    case 1:
        return planes1[slot].get();
    case 2:
        return planes2[slot].get();
    default:
        return nullptr;
    }
}

}  // namespace kp
