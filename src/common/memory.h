// Large blocks that are written whole right after they are made.
#pragma once

#include <cstddef>

namespace turvek {

// Asks the system to back the whole 2 MB pages inside [data, data + bytes)
// with huge pages where it can: one page fault instead of 512 as the block
// is first written, and fewer address translations for the kernels that
// stream through it. Only advice: nothing changes where the system declines.
// Meant for blocks that are written whole, where a huge page takes no
// memory that small ones would not.
void advise_huge_pages(void* data, std::size_t bytes);

}  // namespace turvek
