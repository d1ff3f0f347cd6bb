// Fuzzes the remote file-system client's reply reader: the file list and the contents as a
// server would send them, read from memory. Storing, removing and the cache list are recorded
// in memory only, so nothing touches the disk.
#include "core/io/remote_filesystem_client.h"
#include "core/io/stream_peer.h"
#include "tests/fuzz/fuzz_support.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// A stream peer that serves a fixed byte block and then reports the connection closed.
class MemoryStreamPeer : public StreamPeer {
	const uint8_t *data;
	int size;
	int pos = 0;

public:
	MemoryStreamPeer(const uint8_t *p_data, int p_size) :
			data(p_data), size(p_size) {}
	Error put_data(const uint8_t *, int) override { return OK; }
	Error put_partial_data(const uint8_t *, int p_bytes, int &r_sent) override {
		r_sent = p_bytes;
		return OK;
	}
	Error get_data(uint8_t *p_buffer, int p_bytes) override {
		int got = 0;
		get_partial_data(p_buffer, p_bytes, got);
		return got == p_bytes ? OK : ERR_FILE_EOF;
	}
	Error get_partial_data(uint8_t *p_buffer, int p_bytes, int &r_received) override {
		r_received = std::max(0, std::min(p_bytes, size - pos));
		if (r_received > 0) {
			memcpy(p_buffer, data + pos, size_t(r_received));
		}
		pos += r_received;
		return OK;
	}
	int get_available_bytes() const override { return size - pos; }
};

class InMemoryClient : public RemoteFilesystemClient {
protected:
	Error _store_file(const String &p_path, const uint8_t *, uint64_t, uint64_t &r_modified_time) override {
		// The reader must never hand an unsafe path to storage.
		if (!is_safe_relative_path(p_path)) {
			__builtin_trap();
		}
		r_modified_time = 1;
		return OK;
	}
	Error _remove_file(const String &p_path) override {
		if (!is_safe_relative_path(p_path)) {
			__builtin_trap();
		}
		return OK;
	}
	Error _store_cache_file(const Vector<FileCache> &) override { return OK; }

public:
	Error run(StreamPeer &p_peer) { return _receive_files(p_peer, Vector<FileCache>()); }
};

} // namespace

// The class records of the peer's classes are made by its first object: make one before the
// first input, so they are not taken for a leak of that input.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	fuzz_setup_engine();
	Ref<MemoryStreamPeer> warm_up = Ref<MemoryStreamPeer>(memnew(MemoryStreamPeer(nullptr, 0)));
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (size > (1 << 20)) {
		return 0;
	}
	Ref<MemoryStreamPeer> peer = Ref<MemoryStreamPeer>(memnew(MemoryStreamPeer(data, int(size))));
	InMemoryClient client;
	client.run(*peer);
	return 0;
}
