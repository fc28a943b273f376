// Large blocks that are written whole right after they are made, and
// zeroed room of which only a few pages are ever written.
#pragma once

#include <cstddef>
#include <utility>

namespace turvek {

// Room for a large block, mapped from the system on its own and given back
// to it when released, whatever the allocator's thresholds: a block freed
// inside the allocator's heap would stay resident until the heap's end is
// trimmed, and its huge-page advice would stay with that part of the heap.
// The whole 2 MB pages of the block are asked to be huge pages (one page
// fault instead of 512 as it is first written, fewer address translations
// for the kernels that stream through it); where the system declines, or
// has no such mapping, nothing else changes. The block is aligned to at
// least 64 bytes. Throws std::bad_alloc when there is no room.
void* allocate_large_block(std::size_t bytes);
// Gives back a block of allocate_large_block with the same size.
void release_large_block(void* data, std::size_t bytes) noexcept;

// Room of bytes that reads as zeros, mapped from the system on its own with
// no huge-page advice: only the pages that are written take memory, however
// the allocator's heap stands (calloc clears reused heap memory, which then
// is resident whole). Given back to the system when released. Throws
// std::bad_alloc when there is no room.
void* allocate_zeroed_pages(std::size_t bytes);
// Gives back room of allocate_zeroed_pages with the same size.
void release_zeroed_pages(void* data, std::size_t bytes) noexcept;

// Gives the free room inside the allocator's heaps back to the system:
// glibc keeps what was freed there resident until the heap is trimmed, and
// a block freed in the middle of a heap is never trimmed on its own. Does
// nothing with other allocators.
void give_back_free_memory() noexcept;

// Room of bytes that owns itself, made and given back by one of the pairs
// above.
template <void* (*Allocate)(std::size_t), void (*Release)(void*, std::size_t) noexcept>
class owned_room {
 public:
  owned_room() = default;
  explicit owned_room(std::size_t bytes) : data_(static_cast<char*>(Allocate(bytes))), size_(bytes) {}
  owned_room(owned_room&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  owned_room& operator=(owned_room&& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    return *this;
  }
  owned_room(const owned_room&) = delete;
  owned_room& operator=(const owned_room&) = delete;
  ~owned_room() {
    if (data_ != nullptr) Release(data_, size_);
  }
  char* data() const { return data_; }
  std::size_t size() const { return size_; }
  explicit operator bool() const { return data_ != nullptr; }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
};

using large_block = owned_room<allocate_large_block, release_large_block>;
using zeroed_block = owned_room<allocate_zeroed_pages, release_zeroed_pages>;

}  // namespace turvek
