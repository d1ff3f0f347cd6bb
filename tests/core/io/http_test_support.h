// A stream for HTTP client tests: it records what the client sends and serves a canned
// response in pieces of a chosen size, ending with the end of stream when asked.
#pragma once

#include "core/io/stream_peer.h"

#include <algorithm>
#include <cstring>
#include <string>

class CannedPeer : public StreamPeer {
	ZCLASS(CannedPeer, StreamPeer);

public:
	std::string sent;
	std::string incoming;
	size_t pos = 0;
	int piece = 1 << 30;
	bool eof_at_end = false;

	Error put_data(const uint8_t *p_data, int p_bytes) override {
		sent.append(reinterpret_cast<const char *>(p_data), size_t(p_bytes));
		return OK;
	}
	Error put_partial_data(const uint8_t *p_data, int p_bytes, int &r_sent) override {
		r_sent = p_bytes;
		return put_data(p_data, p_bytes);
	}
	Error get_data(uint8_t *p_buffer, int p_bytes) override {
		int got = 0;
		const Error err = get_partial_data(p_buffer, p_bytes, got);
		return err != OK ? err : (got == p_bytes ? OK : ERR_UNAVAILABLE);
	}
	Error get_partial_data(uint8_t *p_buffer, int p_bytes, int &r_received) override {
		r_received = int(std::min({ size_t(p_bytes), size_t(piece), incoming.size() - pos }));
		memcpy(p_buffer, incoming.data() + pos, size_t(r_received));
		pos += size_t(r_received);
		if (r_received == 0 && eof_at_end && p_bytes > 0) {
			return ERR_FILE_EOF;
		}
		return OK;
	}
	int get_available_bytes() const override { return int(incoming.size() - pos); }
};
