// HTTPRequest against Python's http.server on loopback: plain, gzip and deflate bodies (compared
// with curl's), every redirect code with every method, Location forms, chunked and close-ended
// bodies, a 3 GiB announced length, the body limit, download files, the timeout, cancelling,
// threaded mode, and the URL and header rules without a server.

#include "core/crypto/tls_options.h"
#include "core/object/callable_method_pointer.h"
#include "core/object/class_db.h"
#include "core/object/message_queue.h"
#include "drivers/unix/net_socket_unix.h"
#include "scene/main/http_request.h"
#include "scene/main/window.h"
#include "tests/scene/main/scene_main_test_environment.h"
#include "tests/temp_folder.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// The loopback server, started once for the file and stopped through its /quit route.
class HTTPLoopbackServer {
	// Null until popen succeeds and again after stop(), so stop() does nothing when the server
	// never started or has already been stopped.
	FILE *pipe = nullptr;

public:
	int port = 0;
	int other_port = 0;

	// Blocks in fgets until the server prints its two port numbers, so both ports are known before
	// a test builds a URL. It returns void because the ASSERT macros leave the function with a
	// plain return.
	void start() {
		pipe = popen("/usr/bin/python3 " ZUNAR_TEST_DATA_DIR "/scene/http_request_loopback_server.py", "r");
		ASSERT_NE(pipe, nullptr);
		char line[128] = {};
		ASSERT_NE(fgets(line, sizeof(line), pipe), nullptr);
		ASSERT_EQ(sscanf(line, "%d %d", &port, &other_port), 2) << line;
	}
	// The quit request has to come before pclose, which waits for the child process to exit.
	// Without it the wait would last as long as the server keeps running.
	void stop() {
		if (pipe) {
			const std::string quit = "curl -s -o /dev/null http://127.0.0.1:" + std::to_string(port) + "/quit";
			EXPECT_EQ(system(quit.c_str()), 0);
			pclose(pipe);
			pipe = nullptr;
		}
	}
	String url(const std::string &p_path, bool p_other = false) const {
		return String(("http://127.0.0.1:" + std::to_string(p_other ? other_port : port) + p_path).c_str());
	}
	// The body curl receives for the same path (decoded when p_compressed).
	std::string curl_body(const std::string &p_path, bool p_compressed = false) const {
		TempFolder folder;
		const std::string out = folder.join("body");
		// The URL stands in single quotes because the paths hold ? and &, which the shell would
		// otherwise treat as a pattern and as the end of a background command.
		const std::string command = "curl -s " + std::string(p_compressed ? "--compressed " : "") + "-o " + out + " 'http://127.0.0.1:" + std::to_string(port) + p_path + "'";
		EXPECT_EQ(system(command.c_str()), 0);
		// Binary mode keeps the bytes as curl wrote them. They may be compressed data, so the
		// result is compared by length and content and never read as text.
		std::ifstream file(out, std::ios::binary);
		return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
	}
};

HTTPLoopbackServer loopback;

// Records the completions of one node.
class HTTPCompletionRecorder : public Object {
	ZCLASS(HTTPCompletionRecorder, Object);

public:
	struct Completion {
		// Both numbers start at -1, which tells a completion that never arrived from a real one. A
		// timeout, for example, is delivered with code 0.
		int result = -1;
		int code = -1;
		PackedStringArray headers;
		std::string body;
	};
	// Grows over the whole test and is not cleared between requests. Waiting code therefore counts
	// from the size it saw before its own request.
	std::vector<Completion> completions;
	// Runs inside the handler of the first completion only, so a request started from it cannot
	// trigger it again when that request completes.
	std::function<void()> on_first;

	void on_completed(int p_result, int p_code, const PackedStringArray &p_headers, const PackedByteArray &p_body) {
		// The body is copied with its explicit size, so zero bytes inside it do not cut it short.
		// The record is stored before on_first runs, so the hook already finds it in the list.
		completions.push_back({ p_result, p_code, p_headers, std::string(reinterpret_cast<const char *>(p_body.ptr()), size_t(p_body.size())) });
		if (completions.size() == 1 && on_first) {
			on_first();
		}
	}
};

// The pattern the server's byte routes send.
std::string server_pattern(int p_size) {
	// Byte i is ((i % 251) * 31) % 251: 0, 31, 62 for the first three, 248 for i = 8, then 279 -
	// 251 = 28 for i = 9. Since 251 is prime, each run of 251 bytes holds every value from 0 to
	// 250 once, and a lost, doubled or shifted block shows up as a mismatch.
	std::string data(size_t(p_size), '\0');
	for (int i = 0; i < p_size; i++) {
		data[size_t(i)] = char(((i % 251) * 31) % 251);
	}
	return data;
}

class HTTPRequestTest : public SceneTreeTestBase {
protected:
	HTTPRequest *request = nullptr;
	HTTPCompletionRecorder *recorder = nullptr;

	// Runs once for the suite, before the first test. All tests share one server process, while
	// each gets its own request node and recorder from SetUp().
	static void SetUpTestSuite() {
		register_unix_sockets();
		loopback.start();
	}
	static void TearDownTestSuite() { loopback.stop(); }

	void SetUp() override {
		SceneTreeTestBase::SetUp();
		// The recorder has to exist before make_request(), which connects the node's signal to it.
		recorder = memnew(HTTPCompletionRecorder);
		request = make_request();
	}
	void TearDown() override {
		// The recorder is a plain Object outside the tree, so it is freed by hand. The request
		// nodes were added under the tree's root and are not deleted here.
		memdelete(recorder);
		SceneTreeTestBase::TearDown();
	}

	// The node is added to the tree because request() answers ERR_UNCONFIGURED outside it. A test
	// may call this again for a further node, whose completions land in the same recorder.
	HTTPRequest *make_request() {
		HTTPRequest *node = memnew(HTTPRequest);
		node->connect("request_completed", callable_mp(recorder, &HTTPCompletionRecorder::on_completed));
		tree->get_root()->add_child(node);
		return node;
	}

	// Frames (with the deferred calls flushed) until p_count completions arrived, for at most 20 s.
	void pump(size_t p_count = 1) {
		// The limit is measured on the real clock and not in frames, because the server answers in
		// real time whatever step the frames are given.
		const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
		while (recorder->completions.size() < p_count && std::chrono::steady_clock::now() < limit) {
			Engine::get_singleton()->set_process_step(0.01);
			tree->process(0.01);
			MessageQueue::get_main_singleton()->flush();
			// The short sleep leaves processor time to the server process and to a worker thread,
			// so the loop does not spin through empty frames.
			std::this_thread::sleep_for(std::chrono::microseconds(200));
		}
		ASSERT_GE(recorder->completions.size(), p_count) << "no completion arrived";
	}

	HTTPCompletionRecorder::Completion fetch(const String &p_url, HTTPClient::Method p_method = HTTPClient::METHOD_GET, const Vector<String> &p_headers = Vector<String>(), const String &p_body = String()) {
		// Completions from earlier requests stay in the list, so the wait is for one more than
		// were there before. With two recorded already, pump() is asked for three.
		const size_t before = recorder->completions.size();
		EXPECT_EQ(request->request(p_url, p_headers, p_method, p_body), OK);
		pump(before + 1);
		// pump() can give up with nothing recorded, and back() on an empty vector is undefined, so
		// that case returns a Completion with its -1 defaults.
		return recorder->completions.empty() ? HTTPCompletionRecorder::Completion() : recorder->completions.back();
	}
};

TEST_F(HTTPRequestTest, BodiesArriveAsCurlReceivesThem) {
	// The compressed flag makes curl decode the body too, so both sides are compared after
	// decoding. The last two routes send a body in chunks and one that ends when the connection
	// closes.
	const struct {
		const char *path;
		bool compressed;
	} cases[] = {
		{ "/bytes?n=100000", false },
		{ "/gzip?n=200000", true },
		{ "/deflate?n=150000", true },
		{ "/chunked?n=54321", false },
		{ "/close?n=70000", false },
	};
	for (const auto &c : cases) {
		const auto done = fetch(loopback.url(c.path));
		EXPECT_EQ(done.result, HTTPRequest::RESULT_SUCCESS) << c.path;
		EXPECT_EQ(done.code, 200) << c.path;
		const std::string expected = loopback.curl_body(c.path, c.compressed);
		EXPECT_EQ(done.body.size(), expected.size()) << c.path;
		// Comparing inside EXPECT_TRUE keeps a failure from printing up to 200000 binary bytes.
		// The size check before it gives the readable part of the difference.
		EXPECT_TRUE(done.body == expected) << c.path;
	}
	// Checks curl's decoded output against the formula, so the loop above does not rest on two
	// clients that merely agree with each other.
	EXPECT_TRUE(loopback.curl_body("/gzip?n=1000", true) == server_pattern(1000)) << "the reference itself";
}

TEST_F(HTTPRequestTest, CompressedBodiesAndTheirCounters) {
	auto done = fetch(loopback.url("/gzip?n=100000&case=upper"));
	EXPECT_EQ(done.result, HTTPRequest::RESULT_SUCCESS);
	EXPECT_TRUE(done.body == server_pattern(100000)) << "GZIP in capitals is decoded";
	EXPECT_LT(request->get_downloaded_bytes(), 100000) << "the compressed bytes are counted";

	// With gzip turned off the body is compared with curl run without --compressed, so the
	// expected value is the raw gzip stream and not the 5000 decoded bytes.
	request->set_accept_gzip(false);
	done = fetch(loopback.url("/gzip?n=5000"));
	EXPECT_EQ(done.result, HTTPRequest::RESULT_SUCCESS);
	EXPECT_TRUE(done.body == loopback.curl_body("/gzip?n=5000", false)) << "delivered as sent";
}

TEST_F(HTTPRequestTest, RequestLinesAndBodies) {
	Vector<String> headers;
	headers.push_back("X-Test: 1");
	auto done = fetch(loopback.url("/echo?q=1#fragment"), HTTPClient::METHOD_POST, headers, String::parse_utf8("\xC3\xA9"));
	ASSERT_EQ(done.result, HTTPRequest::RESULT_SUCCESS);
	EXPECT_NE(done.body.find("\"path\": \"/echo?q=1\""), std::string::npos) << "the query goes, the fragment does not: " << done.body;
	EXPECT_NE(done.body.find("\"body\": \"\\u00c3\\u00a9\""), std::string::npos) << "the two UTF-8 bytes of U+00E9: " << done.body;
	EXPECT_NE(done.body.find("Accept-Encoding: gzip, deflate"), std::string::npos);
	EXPECT_NE(done.body.find("X-Test: 1"), std::string::npos);

	// The list still holds X-Test from the first request. The added name is in mixed case, so a
	// case-sensitive lookup would miss it and the default line would be sent as well.
	headers.push_back("accept-ENCODING: identity");
	done = fetch(loopback.url("/echo"), HTTPClient::METHOD_GET, headers);
	EXPECT_EQ(done.body.find("gzip, deflate"), std::string::npos) << "the caller's own line, in any case, is kept alone";
}

// CONNECT is left out: the client sends it only to a host and port, never to a path.
TEST_F(HTTPRequestTest, EveryRedirectCodeWithEveryMethod) {
	const int codes[] = { 301, 302, 303, 305, 307, 308 };
	const struct {
		HTTPClient::Method method;
		const char *name;
		bool safe;
	} methods[] = {
		{ HTTPClient::METHOD_GET, "GET", true },
		{ HTTPClient::METHOD_HEAD, "HEAD", true },
		{ HTTPClient::METHOD_POST, "POST", false },
		{ HTTPClient::METHOD_PUT, "PUT", false },
		{ HTTPClient::METHOD_DELETE, "DELETE", false },
		{ HTTPClient::METHOD_OPTIONS, "OPTIONS", true },
		{ HTTPClient::METHOD_TRACE, "TRACE", true },
		{ HTTPClient::METHOD_PATCH, "PATCH", false },
	};
	Vector<String> headers;
	headers.push_back("Content-Type: text/plain");
	headers.push_back("X-Keep: yes");
	// Six codes with eight methods make 48 fetches. The expected outcome is worked out from the
	// code and m.safe instead of being listed for each pair.
	for (const int code : codes) {
		for (const auto &m : methods) {
			// Codes 301 to 305 are followed for every method, 307 and 308 only when m.safe is set.
			// So 301 with POST ends at 200, 307 with GET ends at 200, and 307 with POST delivers
			// the 307 itself.
			const bool followed = code < 307 || m.safe;
			const std::string path = "/redirect?code=" + std::to_string(code) + "&to=/echo";
			const auto done = fetch(loopback.url(path), m.method, headers, m.method == HTTPClient::METHOD_POST ? String("payload") : String());
			const std::string label = std::to_string(code) + " " + m.name;
			EXPECT_EQ(done.result, HTTPRequest::RESULT_SUCCESS) << label;
			EXPECT_EQ(done.code, followed ? 200 : code) << label;
			// A HEAD response carries no body, so there is no echo to inspect and only the result
			// and code are checked for it.
			if (followed && m.method != HTTPClient::METHOD_HEAD) {
				// A followed method with m.safe set is repeated as it was; the others turn into
				// GET. A PUT answered with 302 therefore reaches /echo as GET, while OPTIONS stays
				// OPTIONS.
				const std::string final_method = m.safe ? m.name : "GET";
				EXPECT_NE(done.body.find("\"method\": \"" + final_method + "\""), std::string::npos) << label << ": " << done.body;
				EXPECT_NE(done.body.find("X-Keep: yes"), std::string::npos) << label;
				// Compares two truth values: Content-Type must be missing exactly when the method
				// was changed to GET. That includes PUT, DELETE and PATCH, which were sent here
				// without a body.
				EXPECT_EQ(done.body.find("Content-Type: text/plain") == std::string::npos, !m.safe) << label << ": body lines go with the body";
				// Holds for POST as well, whose payload must not travel on with the GET. The other
				// methods had no body from the start.
				EXPECT_NE(done.body.find("\"body\": \"\""), std::string::npos) << label;
			}
		}
	}
}

TEST_F(HTTPRequestTest, LocationForms) {
	// Absolute to the other origin, a path, a bare word (sent as the path unchanged), a line
	// without a space after its colon (not recognised), and a bad absolute one (not followed).
	auto done = fetch(loopback.url("/redirect?code=302&to=" + std::string(loopback.url("/echo", true).utf8().get_data())));
	EXPECT_EQ(done.code, 200);
	EXPECT_NE(done.body.find("\"path\": \"/echo\""), std::string::npos);
	// The getter reports the target after the redirect, so it names the second port although the
	// request was made to the first.
	EXPECT_EQ(request->get_request_port(), loopback.other_port);

	done = fetch(loopback.url("/redirect?code=301&to=/echo"));
	EXPECT_EQ(done.code, 200);
	{
		// Followed with the path "echo" unchanged, which the client then refuses to send.
		ErrorCapture refused;
		done = fetch(loopback.url("/redirect?code=301&to=echo"));
		// The path getter proves that the redirect was taken: the connection error comes from the
		// second request and not from the first response.
		EXPECT_EQ(request->get_request_path(), "echo");
		EXPECT_EQ(done.result, HTTPRequest::RESULT_CONNECTION_ERROR);
	}
	done = fetch(loopback.url("/redirect?code=301&to=/echo&raw=1"));
	EXPECT_EQ(done.code, 301);
	EXPECT_EQ(done.body, "3xx");

	// A Location that starts with "http" but does not parse leaves the request as it was: the
	// redirect response itself is delivered, with its body, from the unchanged target.
	ErrorCapture capture;
	done = fetch(loopback.url("/redirect?code=302&to=httpx://127.0.0.1/echo"));
	EXPECT_EQ(done.result, HTTPRequest::RESULT_SUCCESS);
	EXPECT_EQ(done.code, 302);
	EXPECT_EQ(done.body, "3xx");
	// Host and port must still be those of the first request. A parse that failed halfway and had
	// already written into the target would show here.
	EXPECT_EQ(request->get_request_port(), loopback.port);
	EXPECT_EQ(request->get_request_host(), "127.0.0.1");
	ASSERT_FALSE(capture.errors.empty());
	EXPECT_EQ(capture.errors[0].message, "Invalid URL scheme: 'httpx://'.");
	// The scheme is valid this time, but 99999 is above 65535, the highest port number. The
	// outcome has to match the one for the bad scheme.
	done = fetch(loopback.url("/redirect?code=302&to=http://127.0.0.1:99999/echo"));
	EXPECT_EQ(done.code, 302);
	EXPECT_EQ(done.body, "3xx");
}

TEST_F(HTTPRequestTest, CredentialsStayWithTheirOrigin) {
	Vector<String> headers;
	headers.push_back("Authorization: Bearer secret");
	headers.push_back("Cookie: session=1");
	headers.push_back("X-Keep: yes");
	auto done = fetch(loopback.url("/redirect?code=302&to=/echo"), HTTPClient::METHOD_GET, headers);
	EXPECT_NE(done.body.find("Authorization: Bearer secret"), std::string::npos) << "same origin keeps them";
	EXPECT_NE(done.body.find("Cookie: session=1"), std::string::npos);

	const std::string other = loopback.url("/echo", true).utf8().get_data();
	// A GET answered with 307 is followed, so the second origin really receives the request. Only
	// the port differs, so comparing hosts alone would pass the credentials on.
	done = fetch(loopback.url("/redirect?code=307&to=" + other), HTTPClient::METHOD_GET, headers);
	EXPECT_EQ(done.code, 200);
	EXPECT_EQ(done.body.find("Authorization"), std::string::npos) << "another port is another origin: " << done.body;
	EXPECT_EQ(done.body.find("Cookie"), std::string::npos);
	EXPECT_NE(done.body.find("X-Keep: yes"), std::string::npos);
}

TEST_F(HTTPRequestTest, RedirectLimits) {
	// Zero means that the first redirect already ends the request. The code and headers of that
	// response are still delivered, but its body is not, unlike a redirect that cannot be
	// followed.
	request->set_max_redirects(0);
	auto done = fetch(loopback.url("/redirect?code=302&to=/echo"));
	EXPECT_EQ(done.result, HTTPRequest::RESULT_REDIRECT_LIMIT_REACHED);
	EXPECT_EQ(done.code, 302);
	EXPECT_TRUE(done.body.empty());
	bool has_location = false;
	for (const String &line : done.headers) {
		has_location = has_location || line.begins_with("Location: /echo");
	}
	EXPECT_TRUE(has_location) << "the redirect's own lines";

	// One redirect may be followed. With times=1 a second one comes after it, and that one goes
	// over the limit.
	request->set_max_redirects(1);
	done = fetch(loopback.url("/redirect?code=302&to=/echo&times=1"));
	EXPECT_EQ(done.result, HTTPRequest::RESULT_REDIRECT_LIMIT_REACHED) << "the second redirect ends it";
	// -1 switches the limit off. Twelve repeats also go past the default limit of 8, so the result
	// cannot come from the default.
	request->set_max_redirects(-1);
	done = fetch(loopback.url("/redirect?code=302&to=/echo&times=12"));
	EXPECT_EQ(done.code, 200) << "no limit";
}

TEST_F(HTTPRequestTest, AnnouncedLengthsBeyond32Bits) {
	// 3 GiB announced, 1000 bytes sent, then the server closes: the count is not wrapped into
	// "no length", so the cut body is not reported as a success.
	auto done = fetch(loopback.url("/announce?length=3221225472&n=1000"));
	EXPECT_NE(done.result, HTTPRequest::RESULT_SUCCESS);
	EXPECT_TRUE(done.body.empty());
	// 3221225472 is 3 * 2^30. Kept in a signed 32-bit integer it would become -1073741824, so the
	// exact value shows that the length is held in a wider type.
	EXPECT_EQ(request->get_body_size(), 3221225472LL);

	// The limit is below the announced length, so the length line alone decides, and the download
	// counter stays at zero.
	request->set_body_size_limit(2000000000);
	done = fetch(loopback.url("/announce?length=3221225472&n=1000"));
	EXPECT_EQ(done.result, HTTPRequest::RESULT_BODY_SIZE_LIMIT_EXCEEDED) << "before any byte is read";
	EXPECT_EQ(request->get_downloaded_bytes(), 0);
}

TEST_F(HTTPRequestTest, BodySizeLimit) {
	// The limit is inclusive: 11 bytes fail against a limit of 10 and exactly 10 pass. The failed
	// case still reports code 200, since the headers had arrived.
	request->set_body_size_limit(10);
	auto done = fetch(loopback.url("/bytes?n=11"));
	EXPECT_EQ(done.result, HTTPRequest::RESULT_BODY_SIZE_LIMIT_EXCEEDED);
	EXPECT_EQ(done.code, 200);
	done = fetch(loopback.url("/bytes?n=10"));
	EXPECT_EQ(done.result, HTTPRequest::RESULT_SUCCESS);

	// About a kilobyte of gzip that decodes to a megabyte: stopped while it is decoded.
	request->set_body_size_limit(65536);
	done = fetch(loopback.url("/zeros_gzip?n=1048576"));
	EXPECT_EQ(done.result, HTTPRequest::RESULT_BODY_SIZE_LIMIT_EXCEEDED);
	// The counter holds compressed bytes, fewer than 4096, while the limit of 65536 is applied to
	// the decoded size. A limit on the received bytes alone would let this body through.
	EXPECT_LT(request->get_downloaded_bytes(), 4096);

	done = fetch(loopback.url("/empty"));
	EXPECT_EQ(done.result, HTTPRequest::RESULT_SUCCESS);
	EXPECT_TRUE(done.body.empty());
}

TEST_F(HTTPRequestTest, DownloadFiles) {
	TempFolder folder;
	const String file = String(folder.join("body.bin").c_str());
	// The setting stays on the node for later requests, so each case below sets a path of its own.
	request->set_download_file(file);
	auto done = fetch(loopback.url("/close?n=30000"));
	EXPECT_EQ(done.result, HTTPRequest::RESULT_SUCCESS);
	EXPECT_TRUE(done.body.empty()) << "the file holds the body";
	{
		std::ifstream in(folder.join("body.bin"), std::ios::binary);
		const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
		EXPECT_TRUE(written == server_pattern(30000));
	}

	const String empty_file = String(folder.join("empty.bin").c_str());
	request->set_download_file(empty_file);
	done = fetch(loopback.url("/empty"));
	EXPECT_EQ(done.result, HTTPRequest::RESULT_SUCCESS);
	EXPECT_FALSE(std::ifstream(folder.join("empty.bin")).good()) << "no file for an empty body";

	// A chunked response announces no length, so the limit can only be met while the body is being
	// read. It also stays set for the last case, whose 5 bytes fit within it.
	request->set_body_size_limit(100);
	request->set_download_file(String(folder.join("cut.bin").c_str()));
	done = fetch(loopback.url("/chunked?n=5000"));
	EXPECT_EQ(done.result, HTTPRequest::RESULT_BODY_SIZE_LIMIT_EXCEEDED);
	EXPECT_FALSE(std::ifstream(folder.join("cut.bin")).good()) << "a failed body's file is removed";

	// The folders in this path do not exist, so opening the file fails. The completion has code
	// 200, because the response headers were already in by then.
	request->set_download_file(String(folder.join("missing/folder/x.bin").c_str()));
	ErrorCapture capture;
	done = fetch(loopback.url("/bytes?n=5"));
	EXPECT_EQ(done.result, HTTPRequest::RESULT_DOWNLOAD_FILE_CANT_OPEN);
	EXPECT_EQ(done.code, 200);
}

TEST_F(HTTPRequestTest, TimeoutCancelAndLeavingTheTree) {
	// The server holds its answer for 2 seconds, far beyond the 0.3 allowed. The recorded code is
	// 0, as no response line had arrived.
	request->set_timeout(0.3);
	auto done = fetch(loopback.url("/slow?seconds=2"));
	EXPECT_EQ(done.result, HTTPRequest::RESULT_TIMEOUT);
	EXPECT_EQ(done.code, 0);

	// Zero turns the timeout off, so a completion in the next steps could not be put down to it.
	// The cancel after it runs with no request active.
	request->set_timeout(0);
	request->cancel_request();
	const size_t before = recorder->completions.size();
	ASSERT_EQ(request->request(loopback.url("/slow?seconds=1")), OK);
	tree->process(0.01);
	request->cancel_request();
	// pump() cannot be used here because it waits for a completion, and the point is that none
	// comes. A fixed number of frames gives a wrongly queued signal time to arrive.
	for (int i = 0; i < 20; i++) {
		tree->process(0.01);
		MessageQueue::get_main_singleton()->flush();
	}
	EXPECT_EQ(recorder->completions.size(), before) << "cancelling emits nothing";
	EXPECT_EQ(request->get_http_client_status(), HTTPClient::STATUS_DISCONNECTED);

	// A cancelled node accepts a new request at once. This one is ended by taking the node out of
	// the tree instead of by calling cancel_request().
	ASSERT_EQ(request->request(loopback.url("/slow?seconds=1")), OK);
	tree->process(0.01);
	tree->get_root()->remove_child(request);
	// The detached node gets no more frames from the tree, so only a call queued earlier could
	// still emit, and flushing the queue brings that out.
	for (int i = 0; i < 20; i++) {
		MessageQueue::get_main_singleton()->flush();
	}
	EXPECT_EQ(recorder->completions.size(), before) << "leaving the tree cancels without a signal";
	ErrorCapture capture;
	EXPECT_EQ(request->request(loopback.url("/echo")), ERR_UNCONFIGURED);
	// Once removed from the root the node belongs to the test, which has to delete it. The pointer
	// is cleared so that nothing later reaches the freed node.
	memdelete(request);
	request = nullptr;
}

TEST_F(HTTPRequestTest, BusyAndChainedRequests) {
	ASSERT_EQ(request->request(loopback.url("/echo")), OK);
	{
		ErrorCapture capture;
		// The refused call must leave the running request alone. Its completion is checked below
		// as the first one recorded.
		EXPECT_EQ(request->request(loopback.url("/bytes")), ERR_BUSY);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].message, "HTTPRequest is processing a request. Wait for completion or cancel it before attempting a new one.");
	}
	// A handler may start the next request.
	recorder->on_first = [this]() { EXPECT_EQ(request->request(loopback.url("/bytes?n=3")), OK); };
	// Waits for the echo and for the request that on_first starts from inside its handler. The
	// node must count as free by the time the signal is emitted, or that inner call would return
	// ERR_BUSY.
	pump(2);
	EXPECT_EQ(recorder->completions[0].code, 200);
	EXPECT_EQ(recorder->completions[1].body, server_pattern(3));
}

TEST_F(HTTPRequestTest, ThreadedFetchesAndRefusesChangesWhileRunning) {
	request->set_use_threads(true);
	// %3F and %3D stand for ? and =, escaped so that the inner query stays part of the "to" value.
	// The redirect then leads to /gzip?n=300000.
	auto done = fetch(loopback.url("/redirect?code=302&to=/gzip%3Fn%3D300000"));
	EXPECT_EQ(done.result, HTTPRequest::RESULT_SUCCESS);
	EXPECT_TRUE(done.body == server_pattern(300000));

	ASSERT_EQ(request->request(loopback.url("/slow?seconds=0.5")), OK);
	{
		ErrorCapture capture;
		// Each of the five setters must report one error and change nothing while the worker runs.
		// The getters below still give the defaults: 8 redirects, timeout 0 and gzip on.
		request->set_max_redirects(3);
		request->set_timeout(5);
		request->set_accept_gzip(false);
		request->set_tls_options(TLSOptions::client());
		request->set_http_proxy("127.0.0.1", 1);
		EXPECT_EQ(capture.errors.size(), 5u);
		EXPECT_EQ(capture.errors[0].message, "Can't change the request's settings while it runs on its worker thread.");
	}
	EXPECT_EQ(request->get_max_redirects(), 8);
	EXPECT_EQ(request->get_timeout(), 0.0);
	EXPECT_TRUE(request->is_accepting_gzip());
	// Two in total: the fetch at the top of this test and the slow request. The slow one finishes
	// normally after the refused changes.
	pump(2);
	EXPECT_EQ(recorder->completions.back().body, "late");

	// An unreachable port: the request starts, the failure arrives as a completion.
	ErrorCapture capture;
	done = fetch("http://127.0.0.1:1/");
	EXPECT_EQ(done.result, HTTPRequest::RESULT_CANT_CONNECT);
}

TEST_F(HTTPRequestTest, MadeByNameFetchesAGzipBodyThroughARedirect) {
	Object *made = ClassDB::instantiate("HTTPRequest");
	ASSERT_NE(made, nullptr);
	Node *node = Object::down_cast<Node>(made);
	made->connect("request_completed", callable_mp(recorder, &HTTPCompletionRecorder::on_completed));
	tree->get_root()->add_child(node);
	const Variant url = loopback.url("/redirect?code=301&to=/gzip%3Fn%3D4096");
	const Variant *args[] = { &url };
	Callable::CallError error;
	// Only the URL is passed, so the remaining parameters have to come from the defaults bound
	// with the method. The node is reached through the class registry and callp, without its C++
	// type.
	EXPECT_EQ(int(made->callp("request", args, 1, error)), int(OK));
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
	pump(1);
	EXPECT_EQ(recorder->completions[0].result, HTTPRequest::RESULT_SUCCESS);
	EXPECT_TRUE(recorder->completions[0].body == server_pattern(4096));
}

// ---- Without a server.

TEST_F(HTTPRequestTest, UrlsAndSettingsChecks) {
	const struct {
		const char *url;
		Error err;
		const char *host;
		int port;
		const char *path;
		bool tls;
	} urls[] = {
		{ "http://example.com", OK, "example.com", 80, "/", false },
		{ "HTTPS://example.com", OK, "example.com", 443, "/", true },
		{ "https://example.com:8443/a/b?x=1#frag", OK, "example.com", 8443, "/a/b?x=1", true },
		{ "example.com/path", ERR_INVALID_PARAMETER, "", 0, "", false },
		{ "ftp://example.com/", ERR_INVALID_PARAMETER, "", 0, "", false },
	};
	ErrorCapture capture;
	for (const auto &u : urls) {
		HTTPRequest::Target target;
		EXPECT_EQ(HTTPRequest::parse_url_target(u.url, target), u.err) << u.url;
		// On an error only the returned code is checked, so the host, port, path and tls columns
		// of the failing rows are fillers.
		if (u.err == OK) {
			EXPECT_EQ(target.host, u.host);
			EXPECT_EQ(target.port, u.port);
			EXPECT_EQ(target.path, u.path);
			EXPECT_EQ(target.tls, u.tls);
		}
	}
	// The first failing row is "example.com/path", which has no scheme, hence the empty quotes.
	// Moving the ftp row above it would change this message.
	EXPECT_EQ(capture.errors[0].message, "Invalid URL scheme: ''.");

	Vector<String> lines;
	lines.push_back("  Content-Type: text/html ");
	lines.push_back("X-Long-Name: 1");
	lines.push_back(":bad");
	lines.push_back("Location: a:b");
	EXPECT_TRUE(HTTPRequest::headers_contain(lines, "content-type"));
	EXPECT_TRUE(HTTPRequest::headers_contain(lines, "X-Long")) << "a prefix test";
	EXPECT_FALSE(HTTPRequest::headers_contain(lines, "Accept"));
	// Only the first colon separates name from value, so the colon inside "a:b" survives. The
	// ":bad" line before it has no name and must not disturb the search.
	EXPECT_EQ(HTTPRequest::find_header_value(lines, "location"), "a:b");
	EXPECT_EQ(HTTPRequest::find_header_value(lines, "CONTENT-TYPE"), "text/html");
	EXPECT_EQ(HTTPRequest::find_header_value(lines, "missing"), "");

	// The URL rows left errors in the same capture, so it is emptied before the two refused
	// settings are counted.
	capture.errors.clear();
	request->set_tls_options(Ref<TLSOptions>());
	request->set_timeout(-1);
	EXPECT_EQ(capture.errors.size(), 2u);
	EXPECT_EQ(request->get_timeout(), 0.0);
	EXPECT_EQ(request->get_download_chunk_size(), 65536);
	EXPECT_EQ(request->get_max_redirects(), 8);
	// -1 is the value before any response has been received. It differs from 0, which is a
	// possible real length.
	EXPECT_EQ(request->get_body_size(), -1);
	EXPECT_TRUE(request->is_accepting_gzip());

	HTTPRequest *outside = memnew(HTTPRequest);
	EXPECT_EQ(outside->request("http://127.0.0.1/"), ERR_UNCONFIGURED);
	memdelete(outside);
}

} // namespace
