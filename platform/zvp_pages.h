#pragma once
// Page-level hints for large, long-lived work buffers.
#include <cstddef>

namespace zvp {

// Asks the system to back the whole pages inside [p, p + bytes) with huge
// pages where it can, so that first touching a large buffer costs a few
// hundred page faults instead of hundreds of thousands. A hint only: does
// nothing for small ranges or where the system offers no such pages.
void adviseHugePages(void* p, std::size_t bytes);

}  // namespace zvp
