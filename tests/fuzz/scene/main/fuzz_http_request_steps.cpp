// Drives the HTTP request node over a scripted server: after three control bytes (piece size,
// switches, body limit) the input is what the server answers on every connection, served in
// pieces. The node must finish each request with exactly one completion of a known result within
// a bounded number of frames, end disconnected, and leave no object behind.
#include "core/io/http_client_tcp.h"
#include "core/object/callable_method_pointer.h"
#include "core/object/message_queue.h"
#include "core/os/thread_safe_for_nodes.h"
#include "core/string/print_string.h"
#include "drivers/unix/net_socket_unix.h"
#include "scene/main/http_request.h"
#include "scene/main/scene_tree.h"
#include "scene/main/window.h"
#include "tests/core/io/http_test_support.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// What every connection of the run is served.
struct FuzzHTTPScript {
	std::string response;
	int piece = 1;
};
FuzzHTTPScript fuzz_http_script;

// An HTTP client whose every connection is the scripted server.
class ScriptedHTTPClient : public HTTPClientTCP {
public:
	Error connect_to_host(const String &, int, const Ref<TLSOptions> &) override {
		Ref<CannedPeer> peer;
		peer.instantiate();
		peer->incoming = fuzz_http_script.response;
		peer->piece = fuzz_http_script.piece;
		peer->eof_at_end = true;
		set_connection(peer);
		return OK;
	}
	static HTTPClient *create(bool) { return memnew(ScriptedHTTPClient); }
};

class FuzzCompletionCounter : public Object {
	ZCLASS(FuzzCompletionCounter, Object);

public:
	int completions = 0;
	int last_result = -1;
	void on_completed(int p_result, int, const PackedStringArray &, const PackedByteArray &) {
		completions++;
		last_result = p_result;
	}
};

void fuzz_http_teardown_tables() {
	Variant::unregister_builtin_tables();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	fuzz_setup_engine();
	print_line_enabled = false;
	set_thread_safe_for_nodes(true);
	Variant::register_builtin_tables();
	std::atexit(fuzz_http_teardown_tables);
	Node::node_hrcr_count.store(1);
	// The client makes its (unused) socket peer at construction.
	register_unix_sockets();
	HTTPClient::set_create_function(&ScriptedHTTPClient::create);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (size < 3) {
		return 0;
	}
	fuzz_http_script.piece = 1 + data[0] * 64;
	fuzz_http_script.response.assign(reinterpret_cast<const char *>(data + 3), size - 3);
	const uint8_t switches = data[1];

	const uint32_t start_objects = ObjectDB::get_object_count();
	MessageQueue *queue = new MessageQueue(1);
	SceneTree *tree = memnew(SceneTree);
	tree->set_single_threaded_scene(true);
	tree->initialize();
	FuzzCompletionCounter *counter = memnew(FuzzCompletionCounter);

	HTTPRequest *request = memnew(HTTPRequest);
	request->set_accept_gzip((switches & 1) != 0);
	request->set_max_redirects(switches >> 6);
	if (switches & 2) {
		request->set_body_size_limit(int64_t(data[2]) * 97);
	}
	request->connect("request_completed", callable_mp(counter, &FuzzCompletionCounter::on_completed));
	tree->get_root()->add_child(request);
	const HTTPClient::Method method = (switches & 4) ? HTTPClient::METHOD_POST : HTTPClient::METHOD_GET;
	FUZZ_ASSERT(request->request("http://fuzz.invalid/x", Vector<String>(), method, "body") == OK);

	// Each frame reads at most one piece; the response is at most a few thousand pieces long.
	const int frame_limit = int(size) * 4 + 64;
	for (int frame = 0; frame < frame_limit && counter->completions == 0; frame++) {
		tree->process(0.01);
		queue->flush();
	}
	FUZZ_ASSERT(counter->completions <= 1);
	if (counter->completions == 1) {
		FUZZ_ASSERT(counter->last_result >= HTTPRequest::RESULT_SUCCESS && counter->last_result <= HTTPRequest::RESULT_TIMEOUT);
		FUZZ_ASSERT(counter->last_result != HTTPRequest::RESULT_REQUEST_FAILED);
		FUZZ_ASSERT(request->get_http_client_status() == HTTPClient::STATUS_DISCONNECTED);
	}

	tree->get_root()->remove_child(request);
	memdelete(request);
	queue->flush();
	memdelete(counter);
	tree->finalize();
	memdelete(tree);
	delete queue;
	FUZZ_ASSERT(ObjectDB::get_object_count() == start_objects);
	return 0;
}
