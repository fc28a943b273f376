/*
 * Each release works out the mapped length again from the byte count, since nothing is stored
 * beside the block, so a caller must hand back the size it asked for. On Linux both pairs rest on
 * private anonymous mappings and share one way of unmapping; elsewhere they use aligned operator
 * new and calloc. Trimming the allocator's heap stands apart from both.
 */
#include "common/exact_arithmetic.h"

#include "common/memory.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace turvek {

namespace {

#if defined(__linux__)
constexpr std::uintptr_t huge_page = std::uintptr_t{2} << 20;

// Whole pages, at least one: a mapping of no bytes is refused.
std::size_t mapped_length(std::size_t bytes) {
  // With 4096-byte pages, 1 and 4096 bytes both give 4096, and 4097 gives 8192.
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return (std::max<std::size_t>(bytes, 1) + page - 1) / page * page;
}

void unmap(void* data, std::size_t bytes) noexcept { ::munmap(data, mapped_length(bytes)); }
#else
constexpr std::align_val_t fallback_alignment{64};
#endif

}  // namespace

void* allocate_large_block(std::size_t bytes) {
#if defined(__linux__)
  // Mapped one huge page longer, then cut to start on a huge page: the
  // system places a mapping on any page.
  const std::size_t length = mapped_length(bytes);
  void* mapped = ::mmap(nullptr, length + huge_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  // Rounds up to a multiple of 2 MB: a start of 0x201000 gives 0x400000, and the 0x1ff000 bytes in
  // front go back. The extra huge page ensures that length bytes still follow.
  const std::uintptr_t first = (start + huge_page - 1) & ~(huge_page - 1);
  if (first > start) ::munmap(mapped, first - start);
  const std::uintptr_t end = start + length + huge_page;
  // Leaves exactly length bytes from first, the range that the release unmaps.
  if (end > first + length) ::munmap(reinterpret_cast<void*>(first + length), end - (first + length));
#if defined(MADV_HUGEPAGE)
  // Rounded down, so a partial last huge page gets no advice.
  const std::uintptr_t last = (first + length) & ~(huge_page - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<void*>(first);
#else
  return ::operator new(bytes, fallback_alignment);
#endif
}

void release_large_block(void* data, std::size_t bytes) noexcept {
#if defined(__linux__)
  unmap(data, bytes);
#else
  ::operator delete(data, fallback_alignment);
  (void)bytes;
#endif
}

void* allocate_zeroed_pages(std::size_t bytes) {
#if defined(__linux__)
  void* mapped = ::mmap(nullptr, mapped_length(bytes), PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  return mapped;
#else
  // calloc may return null for zero bytes, which would pass for a failure below.
  void* room = std::calloc(bytes == 0 ? 1 : bytes, 1);
  if (room == nullptr) throw std::bad_alloc();
  return room;
#endif
}

void release_zeroed_pages(void* data, std::size_t bytes) noexcept {
#if defined(__linux__)
  unmap(data, bytes);
#else
  std::free(data);
  (void)bytes;
#endif
}

void give_back_free_memory() noexcept {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace turvek
