// StreamPeerGZIP: a stream peer that compresses or decompresses a gzip or zlib-wrapped deflate
// stream piece by piece. Bytes put into it run through zlib; the output collects in a ring
// buffer from which the same object's get operations read.
#pragma once

#include "core/io/byte_ring_buffer.h"
#include "core/io/stream_peer.h"
#include "core/templates/vector.h"

class StreamPeerGZIP : public StreamPeer {
	ZCLASS(StreamPeerGZIP, StreamPeer);

	void *ctx = nullptr; // z_stream; null while idle
	bool compressing = true;
	bool finished = false; // compression reached the end of its stream
	ByteRingBuffer rb;
	Vector<uint8_t> buffer; // staging area for zlib's output

	Error _start(bool p_compress, bool p_use_deflate, int p_buffer_size);
	// One zlib call over p_src into p_dst; reports input consumed and output produced.
	Error _process(uint8_t *p_dst, int p_dst_size, const uint8_t *p_src, int p_src_size, int &r_consumed, int &r_out, bool p_close);

protected:
	static void _bind_methods();

public:
	// use_deflate: zlib wrapper (window bits 15) instead of gzip (31). The ring buffer holds
	// the smallest power of two not below p_buffer_size, less one byte.
	Error start_compression(bool p_use_deflate = false, int p_buffer_size = 65535);
	Error start_decompression(bool p_use_deflate = false, int p_buffer_size = 65535);
	// Ends a compression stream. When the ring buffer fills before the whole tail is out, it
	// returns ERR_OUT_OF_MEMORY with nothing lost: drain it and call finish again.
	Error finish();
	void clear();

	Error put_data(const uint8_t *p_data, int p_bytes) override;
	Error put_partial_data(const uint8_t *p_data, int p_bytes, int &r_sent) override;
	Error get_data(uint8_t *p_buffer, int p_bytes) override;
	Error get_partial_data(uint8_t *p_buffer, int p_bytes, int &r_received) override;
	int get_available_bytes() const override { return rb.data_left(); }

	StreamPeerGZIP() {}
	~StreamPeerGZIP() override;
};
