// A 256 MiB download from a loopback http.server (plain, and gzip-encoded), by the HTTP request
// node driven one step per frame and on its worker thread, beside libcurl (in-process, the body
// gathered in memory as the node gathers it) and the curl program (writing to /dev/null). Each
// iteration is one whole request. Results: bench_http_request.results.md.

#include "bench/bench_support.h"
#include "core/config/engine.h"
#include "core/config/project_settings.h"
#include "core/core_registration/register_core_types.h"
#include "core/object/callable_method_pointer.h"
#include "core/object/message_queue.h"
#include "core/object/worker_thread_pool.h"
#include "core/os/thread_safe_for_nodes.h"
#include "drivers/unix/net_socket_unix.h"
#include "platform/linux/os_linux.h"
#include "scene/main/http_request.h"
#include "scene/main/scene_tree.h"
#include "scene/main/window.h"
#include "scene/register_scene_types.h"

#include <curl/curl.h>

#include <cstdio>
#include <string>

namespace {

// Both the length asked of the server in the n query parameter and the length each in-process
// download is checked against, so the two cannot drift apart.
constexpr int64_t BODY_SIZE = 256 * 1024 * 1024;
// Stays 0 until start_engine reads the port the server prints; url_of uses it at call time, so no
// URL may be built before then.
int server_port = 0;
// Kept open for the whole run: finish_engine needs it for pclose, which waits for the server
// process to exit.
FILE *server_pipe = nullptr;
Engine *bench_engine = nullptr;
ProjectSettings *bench_settings = nullptr;
MessageQueue *bench_queue = nullptr;
OS_Linux *bench_os = nullptr;

std::string url_of(const char *p_route) {
	return "http://127.0.0.1:" + std::to_string(server_port) + p_route + "?n=" + std::to_string(BODY_SIZE);
}

// Receives the node's request_completed signal and keeps the outcome in plain fields, which the
// loop in run_node polls.
class BenchCompletion : public Object {
	ZCLASS(BenchCompletion, Object);

public:
	bool done = false;
	int result = -1;
	int64_t size = 0;
	// Keeps only the body's length, which is enough to check the download without holding on to
	// 256 MiB between iterations.
	void on_completed(int p_result, int, const PackedStringArray &, const PackedByteArray &p_body) {
		done = true;
		result = p_result;
		size = p_body.size();
	}
};

// Tree, node and receiver are built once, outside the timed loop, and the same node serves each
// iteration. p_threads only changes the node's mode; the loop that drives the tree is the same
// either way.
void run_node(benchmark::State &state, const char *p_route, bool p_threads) {
	SceneTree *tree = memnew(SceneTree);
	tree->initialize();
	BenchCompletion *completion = memnew(BenchCompletion);
	HTTPRequest *request = memnew(HTTPRequest);
	request->set_use_threads(p_threads);
	request->connect("request_completed", callable_mp(completion, &BenchCompletion::on_completed));
	tree->get_root()->add_child(request);
	const String url = String(url_of(p_route).c_str());
	for (auto _ : state) {
		// Cleared before the request starts; a flag left over from the previous iteration would
		// end the wait at once and check the old result.
		completion->done = false;
		request->request(url);
		// Steps the tree without sleeping between frames, so no frame-rate delay enters the
		// measured time. The flush runs the calls queued during the step. There is no timeout: the
		// loop ends only when on_completed has run.
		while (!completion->done) {
			tree->process(0.0);
			MessageQueue::get_main_singleton()->flush();
		}
		// The size test applies to both routes, so a gzip body must arrive decoded to its full
		// 268435456 bytes to pass.
		if (completion->result != HTTPRequest::RESULT_SUCCESS || completion->size != BODY_SIZE) {
			state.SkipWithError("the download failed");
			break;
		}
	}
	// Counts decoded bytes, so the gzip rows give the rate of body produced, not of bytes sent
	// over the socket.
	state.SetBytesProcessed(state.iterations() * BODY_SIZE);
	// The node leaves the tree before it is deleted, and the tree is finalized last, once nothing
	// of the benchmark is attached to it.
	tree->get_root()->remove_child(request);
	memdelete(request);
	memdelete(completion);
	tree->finalize();
	memdelete(tree);
}

void BM_NodePerFramePlain(benchmark::State &state) {
	run_node(state, "/bytes", false);
}
void BM_NodePerFrameGzip(benchmark::State &state) {
	run_node(state, "/gzip", false);
}
void BM_NodeThreadedPlain(benchmark::State &state) {
	run_node(state, "/bytes", true);
}
void BM_NodeThreadedGzip(benchmark::State &state) {
	run_node(state, "/gzip", true);
}

// libcurl takes any return value other than the number of bytes offered as a write error and
// aborts the transfer, so the full product is returned.
size_t gather_body(char *p_data, size_t p_size, size_t p_count, void *p_user) {
	std::string *body = static_cast<std::string *>(p_user);
	body->append(p_data, p_size * p_count);
	return p_size * p_count;
}

// The node's read size: one piece per step (its default download chunk size).
constexpr long NODE_READ_SIZE = 65536;

// p_read_size 0 keeps libcurl's own receive buffer (16 KiB); otherwise libcurl reads pieces of
// that size, as the node does.
void run_libcurl(benchmark::State &state, const char *p_route, bool p_gzip, long p_read_size = 0) {
	// One handle serves all iterations, which lets libcurl reuse its connection when the server
	// keeps it open.
	CURL *curl = curl_easy_init();
	const std::string url = url_of(p_route);
	std::string body;
	for (auto _ : state) {
		body.clear();
		curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
		curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, gather_body);
		curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
		// "gzip" makes libcurl send the header and decode the reply before gather_body sees it;
		// nullptr turns both off, so the plain route delivers the body untouched.
		curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, p_gzip ? "gzip" : nullptr);
		if (p_read_size > 0) {
			curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, p_read_size);
		}
		if (curl_easy_perform(curl) != CURLE_OK || int64_t(body.size()) != BODY_SIZE) {
			state.SkipWithError("the download failed");
			break;
		}
	}
	curl_easy_cleanup(curl);
	state.SetBytesProcessed(state.iterations() * BODY_SIZE);
}

void BM_LibcurlPlain(benchmark::State &state) {
	run_libcurl(state, "/bytes", false);
}
void BM_LibcurlGzip(benchmark::State &state) {
	run_libcurl(state, "/gzip", true);
}
void BM_LibcurlPlainNodeReadSize(benchmark::State &state) {
	run_libcurl(state, "/bytes", false, NODE_READ_SIZE);
}
void BM_LibcurlGzipNodeReadSize(benchmark::State &state) {
	run_libcurl(state, "/gzip", true, NODE_READ_SIZE);
}
// The URL is single-quoted because it holds a "?", which a shell would treat as a wildcard.
void BM_CurlProgramPlain(benchmark::State &state) {
	run_peer_command(state, "curl -s -o /dev/null '" + url_of("/bytes") + "'");
	state.SetBytesProcessed(state.iterations() * BODY_SIZE);
}
void BM_CurlProgramGzip(benchmark::State &state) {
	run_peer_command(state, "curl -s --compressed -o /dev/null '" + url_of("/gzip") + "'");
	state.SetBytesProcessed(state.iterations() * BODY_SIZE);
}

// Wall time is used because much of the work happens outside the benchmark's thread, in the server
// process and, for the threaded rows, on the node's worker. The count is fixed at 3 as each
// iteration moves a whole body.
BENCHMARK(BM_NodePerFramePlain)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_NodeThreadedPlain)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LibcurlPlain)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LibcurlPlainNodeReadSize)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
// Manual time takes each iteration's duration from what the benchmark reports, not from the
// library's own clock around the loop.
BENCHMARK(BM_CurlProgramPlain)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_NodePerFrameGzip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_NodeThreadedGzip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LibcurlGzip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LibcurlGzipNodeReadSize)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CurlProgramGzip)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// The order matters: core types come before the objects built on them, and ProjectSettings exists
// before the core settings are registered. finish_engine takes these down again.
void start_engine() {
	Thread::make_main_thread();
	set_thread_safe_for_nodes(true);
	register_core_types();
	bench_engine = memnew(Engine);
	bench_settings = memnew(ProjectSettings);
	register_core_settings();
	bench_queue = new MessageQueue(64);
	bench_os = new OS_Linux;
	WorkerThreadPool::get_singleton()->init(2);
	register_unix_sockets();
	register_scene_types();
	curl_global_init(CURL_GLOBAL_DEFAULT);

	server_pipe = popen("/usr/bin/python3 " ZUNAR_BENCH_SERVER_SCRIPT, "r");
	char line[128] = {};
	// fgets blocks until the server prints its first line, which must begin with the port: "8123"
	// sets server_port to 8123. The tests short-circuit, so a failed popen is never read from.
	if (server_pipe == nullptr || fgets(line, sizeof(line), server_pipe) == nullptr || sscanf(line, "%d", &server_port) != 1) {
		std::fprintf(stderr, "the loopback server did not start\n");
		std::exit(1);
	}
	// The server makes each large body once; ask for both before timing.
	const std::string warm = "curl -s -o /dev/null '" + url_of("/bytes") + "' && curl -s -o /dev/null '" + url_of("/gzip") + "'";
	// The && in the command makes the status nonzero if either fetch fails, so both routes must
	// answer before any timing starts.
	if (std::system(warm.c_str()) != 0) {
		std::fprintf(stderr, "the loopback server did not answer\n");
		std::exit(1);
	}
}

void finish_engine() {
	const std::string quit = "curl -s -o /dev/null http://127.0.0.1:" + std::to_string(server_port) + "/quit";
	// pclose would block for as long as the server runs, so it is called only once the quit
	// request has succeeded.
	if (std::system(quit.c_str()) == 0) {
		pclose(server_pipe);
	}
	curl_global_cleanup();
	unregister_scene_types();
	WorkerThreadPool::get_singleton()->finish();
	// Plain delete matches the plain new in start_engine; the objects made with memnew go through
	// memdelete.
	delete bench_os;
	delete bench_queue;
	memdelete(bench_settings);
	memdelete(bench_engine);
	unregister_core_types();
}

} // namespace

int main(int p_argc, char **p_argv) {
	return run_benchmarks(p_argc, p_argv, start_engine, finish_engine);
}
