// The coders' large working tables (match finders' hash chains and trees, context models'
// statistics) are reached at random over many MiB. With 4 KiB pages nearly every
// such lookup also misses the TLB, and the page walk costs about as much as the lookup's own cache
// miss; a 2 MiB page covers 512 times as much. Linux gives huge pages to memory that asks for them
// (transparent huge pages, in their usual "madvise" setting); elsewhere this is nothing.
#pragma once

#include <cstddef>

namespace lzcodec {

// Asks for huge pages under the `bytes` at `start`, if they are a table large enough to gain.
// A hint: a system that declines it leaves the same bytes on small pages.
void advise_huge_pages(void* start, std::size_t bytes);

}  // namespace lzcodec
