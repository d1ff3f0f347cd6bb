// The remote debugger's frame encoder and incremental reader.

#include "core/debugger/remote_debugger_frame.h"

#include "core/errors/error_macros.h"
#include "core/io/marshalls.h"

#include <cstring>

// Encodes twice: the first pass has no buffer and only measures, the second writes after the
// prefix. A 300-byte payload gets the prefix bytes 44, 1, 0, 0 and a frame size of 304. On failure
// r_frame_size stays 0.
Error RemoteDebuggerFrame::encode(const Array &p_message, uint8_t *r_buffer, int p_buffer_size, int &r_frame_size) {
	r_frame_size = 0;
	int size = 0;
	Error err = encode_variant(p_message, nullptr, 0, size, false);
	if (err != OK) {
		return err;
	}
	// Tested before the first write, so an oversized message leaves the buffer untouched. A buffer
	// shorter than the prefix is refused too, since the right side is then negative.
	if (size > p_buffer_size - 4) {
		return ERR_OUT_OF_MEMORY;
	}
	r_buffer[0] = uint8_t(size & 0xFF);
	r_buffer[1] = uint8_t((size >> 8) & 0xFF);
	r_buffer[2] = uint8_t((size >> 16) & 0xFF);
	r_buffer[3] = uint8_t((size >> 24) & 0xFF);
	err = encode_variant(p_message, r_buffer + 4, size, size, false);
	if (err != OK) {
		return err;
	}
	r_frame_size = size + 4;
	return OK;
}

uint32_t RemoteDebuggerFrame::decode_length(const uint8_t *p_prefix) {
	return uint32_t(p_prefix[0]) | (uint32_t(p_prefix[1]) << 8) | (uint32_t(p_prefix[2]) << 16) | (uint32_t(p_prefix[3]) << 24);
}

RemoteDebuggerFrame::PayloadResult RemoteDebuggerFrame::decode_payload(const uint8_t *p_data, int p_size, Array &r_message) {
	Variant var;
	int read = 0;
	const Error err = decode_variant(var, p_data, p_size, &read, false);
	// Bytes left over after the value also make the payload invalid.
	if (read != p_size || err != OK) {
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Condition \"read != in_pos || err != OK\" is true. Continuing.");
		return PAYLOAD_UNDECODABLE;
	}
	if (var.get_type() != Variant::ARRAY) {
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Condition \"var.get_type() != Variant::ARRAY\" is true. Continuing.", "Malformed packet received, not an Array.");
		return PAYLOAD_NOT_ARRAY;
	}
	r_message = var;
	return PAYLOAD_MESSAGE;
}

RemoteDebuggerFrameReader::RemoteDebuggerFrameReader(int p_buffer_size) {
	in_buf.resize(p_buffer_size);
}

RemoteDebuggerFrameReader::Result RemoteDebuggerFrameReader::begin_payload(uint32_t p_length) {
	in_pos = 0;
	in_left = 0;
	// Compared as unsigned, so a huge length is refused here and can't turn negative in the int
	// conversion below.
	if (p_length > uint32_t(in_buf.size())) {
		ERROR_MSG(vformat("Remote debugger: Packet too large (%s > %s bytes). Disconnecting.", uitos(p_length), itos(in_buf.size())));
		return READ_TOO_LARGE;
	}
	if (p_length == 0) {
		// Reading the (absent) payload yields nothing, as a lost connection does.
		ERROR_MSG("Remote debugger: Connection lost while reading packet payload.");
		return READ_EMPTY;
	}
	in_left = int(p_length);
	return READ_MORE;
}

// p_read must not exceed payload_left(). Both counters are reset before decoding, so the reader is
// ready for the next prefix even if this payload is dropped.
RemoteDebuggerFrameReader::Result RemoteDebuggerFrameReader::payload_received(int p_read, Array &r_message) {
	in_left -= p_read;
	in_pos += p_read;
	if (in_left > 0) {
		return READ_MORE;
	}
	in_left = 0;
	const int size = in_pos;
	in_pos = 0;
	return RemoteDebuggerFrame::decode_payload(in_buf.ptr(), size, r_message) == RemoteDebuggerFrame::PAYLOAD_MESSAGE ? READ_MESSAGE : READ_DROPPED;
}

// Keeps its place between calls, so a prefix may arrive as 3 bytes and then 1. It returns after
// one frame even if input remains; the caller passes the rest, from r_used on, in another call.
RemoteDebuggerFrameReader::Result RemoteDebuggerFrameReader::push(const uint8_t *p_data, int p_size, int &r_used, Array &r_message) {
	r_used = 0;
	while (r_used < p_size) {
		if (in_left <= 0) {
			const int take = MIN(4 - prefix_have, p_size - r_used);
			memcpy(prefix + prefix_have, p_data + r_used, size_t(take));
			prefix_have += take;
			r_used += take;
			if (prefix_have < 4) {
				return READ_MORE;
			}
			// Reset before the length is judged, so the next prefix starts from its first byte.
			prefix_have = 0;
			const Result begun = begin_payload(RemoteDebuggerFrame::decode_length(prefix));
			if (begun != READ_MORE) {
				return begun;
			}
			continue;
		}
		const int take = MIN(in_left, p_size - r_used);
		memcpy(payload_ptr(), p_data + r_used, size_t(take));
		r_used += take;
		const Result got = payload_received(take, r_message);
		if (got != READ_MORE) {
			return got;
		}
	}
	return READ_MORE;
}
