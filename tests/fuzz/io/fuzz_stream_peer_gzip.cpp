// Fuzzes gzip and deflate stream decompression through StreamPeerGZIP, fed in uneven pieces
// and drained as it goes. The first byte picks the wrapper.
#include "core/io/stream_peer_gzip.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdint>

// The StringName table and the main-thread mark, before the first input: the class records that
// the first object of each class makes are then kept (and freed at exit) instead of dropped.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	fuzz_setup_engine();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (size < 1) {
		return 0;
	}
	Ref<StreamPeerGZIP> peer;
	peer.instantiate();
	if (peer->start_decompression((data[0] & 1) != 0, 4096) != OK) {
		return 0;
	}
	size_t pos = 1;
	uint8_t out[2048];
	int rounds = 0;
	while (pos < size && rounds++ < 100000) {
		const int piece = int(size - pos < 97 ? size - pos : 97);
		int sent = 0;
		if (peer->put_partial_data(data + pos, piece, sent) != OK) {
			break;
		}
		pos += size_t(sent);
		int got = 0;
		peer->get_partial_data(out, sizeof(out), got);
		if (sent == 0 && got == 0) {
			break;
		}
	}
	return 0;
}
