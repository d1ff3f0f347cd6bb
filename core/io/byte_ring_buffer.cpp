// ByteRingBuffer: copies wrap at the end of the storage; positions are kept reduced by the mask.
#include "core/io/byte_ring_buffer.h"

#include <cstring>

// Bytes are queued between two positions that chase each other round the storage, and one slot
// stays unused so that equal positions can only mean empty. With size 8, read_pos 2 and write_pos
// 5, d is -3: 4 bytes are free and 3 are stored. write, read and peek clamp their count by these
// figures, then copy in at most two pieces.
int32_t ByteRingBuffer::space_left() const {
	const int32_t d = read_pos - write_pos;
	if (d < 0) {
		return size() + d - 1;
	}
	if (d == 0) {
		return size() - 1;
	}
	return d - 1;
}

void ByteRingBuffer::resize(int p_power) {
	const int32_t old_size = size();
	const int32_t new_size = int32_t(1) << p_power;
	const int32_t new_mask = new_size - 1;
	data.resize(uint32_t(new_size));
	// Growing from 8 to 16 with read_pos 6 and write_pos 2, bytes 0 and 1 move to 8 and 9 and
	// write_pos becomes 10, so the data runs unbroken from 6.
	if (new_size > old_size && read_pos > write_pos) {
		// The data wraps: move its head (the first write_pos bytes) behind the old end.
		for (int32_t i = 0; i < write_pos; i++) {
			data[uint32_t((old_size + i) & new_mask)] = data[uint32_t(i)];
		}
		write_pos = (old_size + write_pos) & new_mask;
	} else {
		read_pos &= new_mask;
		write_pos &= new_mask;
	}
	mask = new_mask;
}

int32_t ByteRingBuffer::write(const uint8_t *p_src, int32_t p_count) {
	const int32_t left = space_left();
	const int32_t n = p_count < left ? p_count : left;
	for (int32_t done = 0; done < n;) {
		// With size 8, write_pos 6 and 4 bytes to store, the first pass fills 6 and 7 and the
		// second fills 0 and 1.
		const int32_t chunk_end = size() - write_pos;
		const int32_t chunk = (n - done) < chunk_end ? (n - done) : chunk_end;
		memcpy(data.ptr() + write_pos, p_src + done, size_t(chunk));
		done += chunk;
		write_pos = (write_pos + chunk) & mask;
	}
	return n > 0 ? n : 0;
}

int32_t ByteRingBuffer::read(uint8_t *p_dst, int32_t p_count, bool p_advance) {
	const int32_t left = data_left();
	const int32_t n = p_count < left ? p_count : left;
	// The copy advances a local position, so a read without p_advance leaves the ring as it was.
	int32_t pos = read_pos;
	for (int32_t done = 0; done < n;) {
		const int32_t chunk_end = size() - pos;
		const int32_t chunk = (n - done) < chunk_end ? (n - done) : chunk_end;
		memcpy(p_dst + done, data.ptr() + pos, size_t(chunk));
		done += chunk;
		pos = (pos + chunk) & mask;
	}
	if (p_advance) {
		read_pos = pos;
	}
	return n > 0 ? n : 0;
}

int32_t ByteRingBuffer::peek(uint8_t *p_dst, int32_t p_offset, int32_t p_count) const {
	const int32_t left = data_left();
	int32_t n = p_count;
	if (left < p_offset + n) {
		n = left - p_offset;
		if (n <= 0) {
			return 0;
		}
	}
	int32_t pos = (read_pos + p_offset) & mask;
	for (int32_t done = 0; done < n;) {
		const int32_t chunk_end = size() - pos;
		const int32_t chunk = (n - done) < chunk_end ? (n - done) : chunk_end;
		memcpy(p_dst + done, data.ptr() + pos, size_t(chunk));
		done += chunk;
		pos = (pos + chunk) & mask;
	}
	return n;
}
