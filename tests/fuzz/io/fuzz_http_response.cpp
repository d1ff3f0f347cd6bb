// Fuzzes the HTTP client's response reading: the input (after two control bytes) is what a
// server sends back for one request, served in pieces over a stream given by set_connection;
// the header is parsed and the body read in whichever form it announces, to the end.
#include "core/io/http_client_tcp.h"
#include "tests/core/io/http_test_support.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	fuzz_setup_engine();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (size < 2) {
		return 0;
	}
	Ref<CannedPeer> peer;
	peer.instantiate();
	peer->piece = 1 + data[0];
	peer->eof_at_end = (data[1] & 1) != 0;
	peer->incoming.assign(reinterpret_cast<const char *>(data + 2), size - 2);

	HTTPClientTCP::make_default();
	Ref<HTTPClient> client(HTTPClient::create());
	// Blocking reads retry until bytes come: only with a stream that ends, or they would spin.
	client->set_blocking_mode((data[1] & 2) != 0 && peer->eof_at_end);
	client->set_connection(peer);
	const HTTPClient::Method method = (data[1] & 4) ? HTTPClient::METHOD_HEAD : HTTPClient::METHOD_GET;
	if (client->request(method, "/", Vector<String>(), nullptr, 0) != OK) {
		return 0;
	}
	for (int i = 0; i < 200000; i++) {
		const size_t before = peer->pos;
		const HTTPClient::Status status = client->get_status();
		if (status == HTTPClient::STATUS_REQUESTING) {
			client->poll();
		} else if (status == HTTPClient::STATUS_BODY) {
			client->read_response_body_chunk();
		} else {
			break;
		}
		if (peer->pos == before && peer->pos == peer->incoming.size() && !peer->eof_at_end) {
			break; // Waiting for bytes that will never come.
		}
	}
	List<String> headers;
	client->get_response_headers(&headers);
	return 0;
}
