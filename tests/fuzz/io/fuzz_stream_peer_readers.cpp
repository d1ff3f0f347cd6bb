// Fuzzes the typed readers of StreamPeer over a StreamPeerBuffer holding the input: each step
// takes one selector byte and runs that reader (integers, floats, strings with lengths the
// input announces, encoded values), in either byte order, until the bytes run out.
#include "core/io/stream_peer.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	fuzz_setup_engine();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	Ref<StreamPeerBuffer> spb;
	spb.instantiate();
	Vector<uint8_t> bytes;
	bytes.resize(int64_t(size));
	for (size_t i = 0; i < size; i++) {
		bytes.ptrw()[i] = data[i];
	}
	spb->set_data_array(bytes);
	int steps = 0;
	while (spb->get_available_bytes() > 0 && steps++ < 10000) {
		const uint8_t op = spb->get_u8();
		spb->set_big_endian((op & 0x80) != 0);
		switch (op & 0x0F) {
			case 0:
				spb->get_16();
				break;
			case 1:
				spb->get_u32();
				break;
			case 2:
				spb->get_64();
				break;
			case 3:
				spb->get_half();
				break;
			case 4:
				spb->get_float();
				break;
			case 5:
				spb->get_double();
				break;
			case 6:
				spb->get_string();
				break;
			case 7:
				spb->get_utf8_string();
				break;
			case 8:
				spb->get_var(false);
				break;
			case 9:
				spb->get_string(spb->get_u8());
				break;
			case 10:
				spb->get_utf8_string(spb->get_u8());
				break;
			default:
				spb->get_8();
				break;
		}
	}
	return 0;
}
