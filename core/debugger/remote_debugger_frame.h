// The remote debugger's wire format: every message is one frame, a 4-byte little-endian payload
// length followed by one Array in the engine's binary value encoding (objects never decoded).
// The encoder writes a frame into a caller's buffer; the reader rebuilds messages from bytes
// that arrive in pieces, with the payload bounded by its buffer.
#pragma once

#include "core/errors/error_list.h"
#include "core/templates/vector.h"
#include "core/variant/array.h"

class RemoteDebuggerFrame {
public:
	// The outgoing buffer: a payload may take its size less the 4-byte prefix.
	static constexpr int OUT_BUFFER_SIZE = 8388608;
	// The largest incoming payload; a longer announced length closes the connection.
	static constexpr int IN_BUFFER_SIZE = 8388612;

	// Writes the frame of p_message into r_buffer (p_buffer_size bytes). ERR_OUT_OF_MEMORY when
	// the payload would exceed p_buffer_size - 4, the encoder's error when it cannot encode.
	static Error encode(const Array &p_message, uint8_t *r_buffer, int p_buffer_size, int &r_frame_size);
	// The payload length of a 4-byte prefix.
	static uint32_t decode_length(const uint8_t *p_prefix);

	enum PayloadResult {
		PAYLOAD_MESSAGE,
		PAYLOAD_UNDECODABLE, // does not decode, or decodes from fewer bytes than it has
		PAYLOAD_NOT_ARRAY,
	};
	// Decodes one payload into r_message, reporting the two dropped kinds.
	static PayloadResult decode_payload(const uint8_t *p_data, int p_size, Array &r_message);
};

// Rebuilds frames from a byte stream. The TCP transport drives the steps itself (it reads the
// prefix only once all 4 bytes are there); push() does the same for bytes already in memory.
class RemoteDebuggerFrameReader {
	Vector<uint8_t> in_buf; // allocated once, reused for every frame
	int in_left = 0; // payload bytes still to come; 0 between frames
	int in_pos = 0; // payload bytes received
	uint8_t prefix[4] = {};
	int prefix_have = 0;

public:
	enum Result {
		READ_MORE, // nothing complete yet
		READ_MESSAGE, // r_message holds a message
		READ_DROPPED, // a complete frame was reported and dropped; the stream goes on
		READ_TOO_LARGE, // the announced length exceeds the buffer: the stream must close
		READ_EMPTY, // a zero length: no payload can follow, the stream must close
	};

	bool is_in_payload() const { return in_left > 0; }
	int get_buffer_size() const { return in_buf.size(); }
	// Starts a payload of p_length bytes; READ_MORE, or one of the two closing results (reported).
	Result begin_payload(uint32_t p_length);
	// Where the next payload bytes go, and how many may go there.
	uint8_t *payload_ptr() { return in_buf.ptrw() + in_pos; }
	int payload_left() const { return in_left; }
	// Accounts p_read bytes written at payload_ptr(); decodes when the payload is complete.
	Result payload_received(int p_read, Array &r_message);

	// Consumes bytes from p_data until one frame completes or the bytes run out; r_used tells
	// how many were taken. After a closing result the reader must not be fed again.
	Result push(const uint8_t *p_data, int p_size, int &r_used, Array &r_message);

	explicit RemoteDebuggerFrameReader(int p_buffer_size = RemoteDebuggerFrame::IN_BUFFER_SIZE);
};
