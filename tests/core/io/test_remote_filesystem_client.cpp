// RemoteFilesystemClient against a loopback Python server written from the protocol (started by
// each test on 127.0.0.1, serving one client, every wait bounded by 10 s): the header, password
// and tags it sends, files stored and removed, the cache list, incremental runs, and the refusal
// of cut transfers, unsafe paths and oversized files.
#include "core/io/remote_filesystem_client.h"

#include "core/io/file_access.h"
#include "platform/linux/os_linux.h"
#include "tests/core/io/raw_file_helpers.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"
#include "tests/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <utime.h>

namespace {

class TestableClient : public RemoteFilesystemClient {
public:
	void set_idle_limit_msec(int p_msec) { idle_limit_msec = p_msec; }
};

struct ServerRun {
	FILE *pipe = nullptr;
	int port = 0;
};

class RemoteFilesystemClientTest : public ObjectLeakCheckTest {
protected:
	OS_Linux os;
	TempFolder folder;
	TestableClient client;

	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		ASSERT_FALSE(folder.get().empty());
		std::filesystem::create_directories(folder.join("cache"));
	}

	// Starts the server with the scenario text; returns its port (0 on failure).
	ServerRun start_server(const std::string &p_scenario) {
		{
			std::ofstream out(folder.join("scenario.json"));
			out << p_scenario;
		}
		ServerRun run;
		const std::string command = "python3 " + std::string(ZUNAR_TEST_DATA_DIR) + "/remote_fs/loopback_server.py " + folder.join("scenario.json") + " " + folder.join("report.json");
		run.pipe = popen(command.c_str(), "r");
		if (run.pipe && fscanf(run.pipe, "%d", &run.port) != 1) {
			run.port = 0;
		}
		return run;
	}
	int finish_server(ServerRun &p_run) {
		return p_run.pipe ? pclose(p_run.pipe) : -1;
	}
	Error sync(const std::string &p_scenario, const String &p_password, String &r_path) {
		ServerRun run = start_server(p_scenario);
		EXPECT_GT(run.port, 0);
		r_path = to_string(folder.join("cache"));
		const Error err = client.synchronize_with_server("127.0.0.1", run.port, p_password, r_path);
		finish_server(run);
		return err;
	}
	std::string report() const { return read_raw(folder.join("report.json")); }
	std::string cached(const char *p_name) const { return read_raw(folder.join(std::string("cache/remote_filesystem_files/") + p_name)); }
	std::string cache_list() const { return read_raw(folder.join("cache/remote_filesystem.cache")); }
};

TEST_F(RemoteFilesystemClientTest, FirstSynchronisationStoresFilesAndTheCacheList) {
	const std::string big(70000, 'z');
	String path;
	const Error err = sync(R"({"entries": [["a.txt", 100, "hello", null], ["sub/b.bin", 200, ")" + big + R"(", null], ["gone.txt", 0, null, null]]})",
			String::parse_utf8("p\xC3\xA4ssword-that-is-longer-than-thirty-two"), path);
	ASSERT_EQ(err, OK);
	EXPECT_EQ(path, to_string(folder.join("cache/remote_filesystem_files")));
	EXPECT_EQ(cached("a.txt"), "hello");
	EXPECT_EQ(cached("sub/b.bin"), big);

	const std::string r = report();
	EXPECT_NE(r.find("\"magic\": \"ZRFS\""), std::string::npos) << r;
	EXPECT_NE(r.find("\"version\": 1"), std::string::npos);
	// Cut to 32 characters, each its low 8 bits ("ä" is 0xE4).
	EXPECT_NE(r.find("\"password\": \"70e47373776f72642d746861742d69732d6c6f6e6765722d7468616e2d746869\""), std::string::npos) << r;
	EXPECT_NE(r.find("\"tags\": [\"linux\", \"bptc\", \"s3tc\"]"), std::string::npos) << r;
	EXPECT_NE(r.find("\"list_size\": 0"), std::string::npos);

	const std::string list = cache_list();
	EXPECT_EQ(list.substr(0, 2), "1\n");
	EXPECT_NE(list.find("a.txt::100::"), std::string::npos);
	EXPECT_NE(list.find("sub/b.bin::200::"), std::string::npos);
	EXPECT_EQ(list.find("gone.txt"), std::string::npos);

	// Second run: a.txt changed locally, so it is deleted and not offered; the server then
	// removes sub/b.bin and the list loses it.
	struct utimbuf times = { 12345, 12345 };
	utime(folder.join("cache/remote_filesystem_files/a.txt").c_str(), &times);
	ASSERT_EQ(sync(R"({"entries": [["sub/b.bin", 0, null, null]]})", "pw", path), OK);
	const std::string r2 = report();
	EXPECT_NE(r2.find("\"list\": \"sub/b.bin::200\\n\""), std::string::npos) << r2;
	EXPECT_FALSE(std::filesystem::exists(folder.join("cache/remote_filesystem_files/a.txt")));
	EXPECT_FALSE(std::filesystem::exists(folder.join("cache/remote_filesystem_files/sub/b.bin")));
	EXPECT_EQ(cache_list(), "1\n");
}

TEST_F(RemoteFilesystemClientTest, AServerThatHangsUpAfterTheHeaderFails) {
	ErrorCapture capture;
	String path;
	EXPECT_EQ(sync(R"({"close_after_header": true})", "pw", path), ERR_CONNECTION_ERROR);
	EXPECT_EQ(path, to_string(folder.join("cache")));
}

TEST_F(RemoteFilesystemClientTest, ACutTransferIsAFailureAndListsOnlyWhatArrived) {
	ErrorCapture capture;
	String path;
	EXPECT_EQ(sync(R"({"entries": [["x.txt", 1, "0123456789", null], ["y.txt", 2, "abcdefghij", 1000]], "cut_after": 10})", "pw", path), ERR_CONNECTION_ERROR);
	EXPECT_EQ(cached("x.txt"), "0123456789");
	EXPECT_FALSE(std::filesystem::exists(folder.join("cache/remote_filesystem_files/y.txt")));
	const std::string list = cache_list();
	EXPECT_NE(list.find("x.txt::1::"), std::string::npos);
	EXPECT_EQ(list.find("y.txt"), std::string::npos);
}

// A server that stops answering but keeps the connection open is given up after the idle limit,
// with the errors of a cut connection: before the file list, and in the middle of a file.
TEST_F(RemoteFilesystemClientTest, AServerThatStopsAnsweringIsGivenUp) {
	client.set_idle_limit_msec(300);
	const char *scenarios[] = {
		R"({"stall_before_reply": true})",
		R"({"entries": [["x.txt", 1, "0123456789", null], ["y.txt", 2, "abcdefghij", 1000]], "cut_after": 4, "stall": true})",
	};
	for (const char *scenario : scenarios) {
		SCOPED_TRACE(scenario);
		ErrorCapture capture;
		String path;
		const auto start = std::chrono::steady_clock::now();
		EXPECT_EQ(sync(scenario, "pw", path), ERR_CONNECTION_ERROR);
		const auto elapsed = std::chrono::steady_clock::now() - start;
		// The server itself would wait 10 s for the client to hang up.
		EXPECT_LT(elapsed, std::chrono::seconds(5));
		EXPECT_EQ(path, to_string(folder.join("cache")));
	}
	// What arrived in full before the stall is kept; the file cut short is not.
	EXPECT_EQ(cached("x.txt"), "0123456789");
	EXPECT_FALSE(std::filesystem::exists(folder.join("cache/remote_filesystem_files/y.txt")));
	EXPECT_EQ(cache_list().find("y.txt"), std::string::npos);
}

TEST_F(RemoteFilesystemClientTest, PathsOutsideTheMirrorAreRefused) {
	ErrorCapture capture;
	write_raw(folder.join("victim.txt"), "keep me");
	const char *bad_paths[] = { "../../victim.txt", "/etc/passwd", "", "a/../../b", "c:/x" };
	for (const char *bad : bad_paths) {
		String path;
		EXPECT_EQ(sync(std::string(R"({"entries": [[")") + bad + R"(", 0, null, null]]})", "pw", path), ERR_CONNECTION_ERROR) << bad;
		EXPECT_EQ(capture.errors.back().message, "Invalid file name received from remote filesystem.") << bad;
	}
	EXPECT_EQ(read_raw(folder.join("victim.txt")), "keep me");

	// A cache list naming a path outside the mirror is ignored, not acted on.
	const std::string victim_mtime = std::to_string(FileAccess::get_modified_time(to_string(folder.join("victim.txt"))) + 1);
	write_raw(folder.join("cache/remote_filesystem.cache"), "1\n../../victim.txt::5::" + victim_mtime + "\n");
	String path;
	ASSERT_EQ(sync(R"({"entries": []})", "pw", path), OK);
	EXPECT_EQ(read_raw(folder.join("victim.txt")), "keep me");
	EXPECT_NE(report().find("\"list_size\": 0"), std::string::npos);
}

TEST_F(RemoteFilesystemClientTest, OversizedFilesAreRefusedWithoutAllocating) {
	ErrorCapture capture;
	String path;
	EXPECT_EQ(sync(R"({"entries": [["huge.bin", 3, "abc", 1099511627776]], "cut_after": 3})", "pw", path), ERR_CONNECTION_ERROR);
	EXPECT_FALSE(std::filesystem::exists(folder.join("cache/remote_filesystem_files/huge.bin")));
}

TEST(RemoteFilesystemClientPaths, SafeRelativePaths) {
	EXPECT_TRUE(RemoteFilesystemClient::is_safe_relative_path("a/b.txt"));
	EXPECT_TRUE(RemoteFilesystemClient::is_safe_relative_path("a..b/c"));
	EXPECT_FALSE(RemoteFilesystemClient::is_safe_relative_path(""));
	EXPECT_FALSE(RemoteFilesystemClient::is_safe_relative_path("../a"));
	EXPECT_FALSE(RemoteFilesystemClient::is_safe_relative_path("a/.."));
	EXPECT_FALSE(RemoteFilesystemClient::is_safe_relative_path("/a"));
	EXPECT_FALSE(RemoteFilesystemClient::is_safe_relative_path("a\\..\\b"));
	EXPECT_FALSE(RemoteFilesystemClient::is_safe_relative_path("c:/a"));
}

} // namespace
