// Copies of caller data in locked blocks of the movable global heap, as the text details and the
// display list keep them.
#pragma once

#include <cstddef>

namespace klv::riff {

// Makes block a locked global block of exactly size bytes (size > 0) holding a copy of data,
// resizing the block it already names. data may lie inside that block. On failure block and its
// contents are unchanged and false is returned.
bool copy_into_block(void*& block, const void* data, size_t size);

// Resizes a locked global block (new bytes zero); it may move. On failure null is returned and
// the old block stays locked at its address.
void* resize_locked_block(void* block, size_t size);

// Frees a block made by copy_into_block (null is ignored) and clears the pointer.
void free_block(void*& block);

} // namespace klv::riff
