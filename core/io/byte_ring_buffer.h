// ByteRingBuffer: a power-of-two ring of bytes for streams that produce and consume at different
// rates (the gzip stream peer, packet streams). Empty when read == write, so it holds at most
// size - 1 bytes; space_left() + data_left() == size - 1 always.
#pragma once

#include "core/templates/local_vector.h"

#include <cstdint>

class ByteRingBuffer {
	LocalVector<uint8_t> data;
	int32_t read_pos = 0;
	int32_t write_pos = 0;
	int32_t mask = 0;

public:
	int32_t size() const { return mask + 1; }
	int32_t space_left() const;
	int32_t data_left() const { return size() - space_left() - 1; }
	// Makes the size 2^p_power. Growing keeps wrapped data in order; shrinking a ring that holds
	// data loses it.
	void resize(int p_power);
	// Appends min(p_count, space_left()) bytes; returns that count.
	int32_t write(const uint8_t *p_src, int32_t p_count);
	// Copies min(p_count, data_left()) bytes out; consumes them only when p_advance.
	int32_t read(uint8_t *p_dst, int32_t p_count, bool p_advance = true);
	// Copies up to p_count bytes starting p_offset bytes after the read position; consumes nothing.
	int32_t peek(uint8_t *p_dst, int32_t p_offset, int32_t p_count) const;
	// Empties the ring (both positions to 0).
	void clear() { read_pos = write_pos = 0; }

	ByteRingBuffer() { data.resize(1); }
};
