#include "platform/memory.h"

#include <cstdlib>  // defines __GLIBC__ on the GNU C library

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// Blocks from this size on get memory of their own from the system. A fixed value
// also keeps the C library from moving the limit.
constexpr int kOwnMappingBytes = 256 * 1024;

}  // namespace

void return_large_blocks_at_once() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
#endif
}

void give_back_free_memory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}
