// FastLZ: a small LZ77 codec reading and writing the published FastLZ stream format, levels 1 and 2.
// The compression service's FastLZ mode calls the two entry points below; the stream carries its
// level in the top three bits of its first byte (0 for level 1, 1 for level 2).
#pragma once

#include <cstdint>

namespace fastlz {

// Compresses p_length bytes (at least 16 are expected) into p_output, which must hold
// max(66, p_length + p_length * 6 / 100) bytes. Level 1 below 65,536 input bytes, level 2 from
// there. Returns the compressed length, or 0 for a negative length.
int compress(const void *p_input, int p_length, void *p_output);

// Compresses at an explicit level (1 or 2); other levels give 0.
int compress_level(int p_level, const void *p_input, int p_length, void *p_output);

// Decodes a stream of p_length bytes into at most p_maxout bytes. Returns the decoded length,
// or 0 when the stream is malformed, names an unknown level or would write past p_maxout.
// Never reads outside the input nor writes outside the output.
int decompress(const void *p_input, int p_length, void *p_output, int p_maxout);

} // namespace fastlz
