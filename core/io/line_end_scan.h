// The scan every line reader of the file accesses shares: where the next line ends. A line ends at
// an LF, a CR or a zero byte, whichever comes first.
#pragma once

#include <cstdint>

// The first LF, CR or zero byte in [p_from, p_from + p_count), or null when there is none. With
// r_ascii, also whether every byte before it (before the range's end when there is none) is
// below 0x80.
const uint8_t *find_line_end(const uint8_t *p_from, uint64_t p_count, bool *r_ascii = nullptr);
