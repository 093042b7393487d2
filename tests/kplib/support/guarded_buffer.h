#pragma once
// A byte buffer that ends exactly where an inaccessible page begins, so a
// routine that reads (or writes) one byte past its end crashes the test.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace kptest {

class GuardedBuffer {
public:
    explicit GuardedBuffer(std::size_t bytes) : bytes_(bytes)
    {
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        usable_ = (bytes + page - 1) / page * page;
        total_ = usable_ + page;
        void* p = mmap(nullptr, total_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::runtime_error("mmap failed");
        base_ = static_cast<std::uint8_t*>(p);
        if (mprotect(base_ + usable_, page, PROT_NONE) != 0)
            throw std::runtime_error("mprotect failed");
        data_ = base_ + usable_ - bytes;
        std::memset(data_, 0, bytes);
    }
    ~GuardedBuffer() { munmap(base_, total_); }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    std::uint8_t* data() { return data_; }
    std::size_t size() const { return bytes_; }

private:
    std::size_t bytes_ = 0, usable_ = 0, total_ = 0;
    std::uint8_t* base_ = nullptr;
    std::uint8_t* data_ = nullptr;
};

// A host image of W x H pixels of `pixelBytes` bytes with rows rowBytes
// apart, whose last row ends at the guard page (no padding after it).
struct GuardedHost {
    GuardedHost(int W, int H, int pixelBytes, int rowBytes)
        : W(W), H(H), rowBytes(rowBytes),
          buffer(static_cast<std::size_t>(rowBytes) * (H - 1) + static_cast<std::size_t>(W) * pixelBytes)
    {
    }
    std::uint8_t* row(int y) { return buffer.data() + static_cast<std::ptrdiff_t>(y) * rowBytes; }
    int W, H, rowBytes;
    GuardedBuffer buffer;
};

}  // namespace kptest
