// The Windows drivers against the calls beneath them, cross-built and run under wine:
// FileAccessWindows writing and reading a file against _wfsopen with fwrite and fread on the same
// path, and NetSocketWinSock over TCP loopback against plain WinSock send and recv. Each side opens,
// moves and closes the same bytes in the same block sizes, so the ratio is the driver's own cost.
#include "bench/bench_support.h"

#include "core/io/file_access.h"
#include "core/io/ip_address.h"
#include "core/io/net_socket.h"
#include "platform/windows/os_windows.h"

#include "platform/windows/win32_headers.h"
#include <winsock2.h>
#include <ws2tcpip.h>

#include <share.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Every file row moves this many bytes per iteration: one whole file written or read.
constexpr int64_t FILE_BYTES = 8 << 20;

OS_Windows *os = nullptr;
std::filesystem::path file_path;
String file_path_text;

std::vector<uint8_t> pattern(size_t p_size) {
	std::vector<uint8_t> data(p_size);
	for (size_t i = 0; i < p_size; i++) {
		data[i] = uint8_t(i * 31 + 7);
	}
	return data;
}

void BM_FileAccessWindowsWrite(benchmark::State &state) {
	const std::vector<uint8_t> block = pattern(size_t(state.range(0)));
	for (auto _ : state) {
		Ref<FileAccess> f = FileAccess::open(file_path_text, FileAccess::WRITE);
		for (int64_t written = 0; written < FILE_BYTES; written += state.range(0)) {
			f->store_buffer(block.data(), block.size());
		}
		f->close();
	}
	state.SetBytesProcessed(state.iterations() * FILE_BYTES);
}

void BM_CRuntimeWrite(benchmark::State &state) {
	const std::vector<uint8_t> block = pattern(size_t(state.range(0)));
	for (auto _ : state) {
		FILE *f = _wfsopen(file_path.wstring().c_str(), L"wb", _SH_DENYNO);
		for (int64_t written = 0; written < FILE_BYTES; written += state.range(0)) {
			fwrite(block.data(), 1, block.size(), f);
		}
		fclose(f);
	}
	state.SetBytesProcessed(state.iterations() * FILE_BYTES);
}

// The file the read rows read: written once, before they run.
void write_file_once() {
	const std::vector<uint8_t> data = pattern(size_t(FILE_BYTES));
	FILE *f = _wfsopen(file_path.wstring().c_str(), L"wb", _SH_DENYNO);
	fwrite(data.data(), 1, data.size(), f);
	fclose(f);
}

void BM_FileAccessWindowsRead(benchmark::State &state) {
	write_file_once();
	std::vector<uint8_t> block(size_t(state.range(0)));
	uint64_t sum = 0;
	for (auto _ : state) {
		Ref<FileAccess> f = FileAccess::open(file_path_text, FileAccess::READ);
		while (f->get_buffer(block.data(), block.size()) == block.size()) {
			sum += block[0];
		}
		f->close();
	}
	benchmark::DoNotOptimize(sum);
	state.SetBytesProcessed(state.iterations() * FILE_BYTES);
}

void BM_CRuntimeRead(benchmark::State &state) {
	write_file_once();
	std::vector<uint8_t> block(size_t(state.range(0)));
	uint64_t sum = 0;
	for (auto _ : state) {
		FILE *f = _wfsopen(file_path.wstring().c_str(), L"rb", _SH_DENYNO);
		while (fread(block.data(), 1, block.size(), f) == block.size()) {
			sum += block[0];
		}
		fclose(f);
	}
	benchmark::DoNotOptimize(sum);
	state.SetBytesProcessed(state.iterations() * FILE_BYTES);
}

// ---- TCP loopback: one connected pair per row, both ends blocking, on the calling thread. Each
// iteration sends one block from the client and receives all of it on the server's side.

struct EnginePair {
	Ref<NetSocket> listener, client, server;
	bool open() {
		IP::Type type = IP::TYPE_IPV4;
		listener = Ref<NetSocket>(NetSocket::create());
		client = Ref<NetSocket>(NetSocket::create());
		if (listener->open(NetSocket::INET, NetSocket::TYPE_TCP, type) != OK || listener->bind(NetSocket::Endpoint::inet(IPAddress("127.0.0.1"), 0)) != OK || listener->listen(1) != OK) {
			return false;
		}
		NetSocket::Endpoint local;
		listener->get_socket_address(&local);
		type = IP::TYPE_IPV4;
		if (client->open(NetSocket::INET, NetSocket::TYPE_TCP, type) != OK || client->connect_to_host(NetSocket::Endpoint::inet(IPAddress("127.0.0.1"), local.port)) != OK) {
			return false;
		}
		NetSocket::Endpoint peer;
		server = listener->accept(peer);
		if (server.is_null()) {
			return false;
		}
		server->set_blocking_enabled(true);
		return true;
	}
};

void BM_NetSocketWinSockLoopback(benchmark::State &state) {
	EnginePair pair;
	if (!pair.open()) {
		state.SkipWithError("no loopback connection");
		return;
	}
	const std::vector<uint8_t> block = pattern(size_t(state.range(0)));
	std::vector<uint8_t> received(block.size());
	const int size = int(block.size());
	for (auto _ : state) {
		for (int sent = 0; sent < size;) {
			int count = 0;
			if (pair.client->send(block.data() + sent, size - sent, count) != OK) {
				state.SkipWithError("send failed");
				return;
			}
			sent += count;
		}
		for (int got = 0; got < size;) {
			int count = 0;
			if (pair.server->recv(received.data() + got, size - got, count) != OK || count <= 0) {
				state.SkipWithError("recv failed");
				return;
			}
			got += count;
		}
	}
	state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_WinSockLoopback(benchmark::State &state) {
	SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
	sockaddr_in address = {};
	address.sin_family = AF_INET;
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	int length = sizeof(address);
	bind(listener, (sockaddr *)&address, sizeof(address));
	listen(listener, 1);
	getsockname(listener, (sockaddr *)&address, &length);
	SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
	SOCKET server = INVALID_SOCKET;
	if (connect(client, (sockaddr *)&address, sizeof(address)) == 0) {
		server = accept(listener, nullptr, nullptr);
	}
	if (server == INVALID_SOCKET) {
		state.SkipWithError("no loopback connection");
	} else {
		const std::vector<uint8_t> block = pattern(size_t(state.range(0)));
		std::vector<uint8_t> received(block.size());
		const int size = int(block.size());
		for (auto _ : state) {
			for (int sent = 0; sent < size;) {
				const int count = send(client, (const char *)block.data() + sent, size - sent, 0);
				if (count <= 0) {
					state.SkipWithError("send failed");
					break;
				}
				sent += count;
			}
			for (int got = 0; got < size;) {
				const int count = recv(server, (char *)received.data() + got, size - got, 0);
				if (count <= 0) {
					state.SkipWithError("recv failed");
					break;
				}
				got += count;
			}
		}
		state.SetBytesProcessed(state.iterations() * state.range(0));
		closesocket(server);
	}
	closesocket(client);
	closesocket(listener);
}

BENCHMARK(BM_FileAccessWindowsWrite)->Arg(64)->Arg(64 << 10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CRuntimeWrite)->Arg(64)->Arg(64 << 10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileAccessWindowsRead)->Arg(64)->Arg(64 << 10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CRuntimeRead)->Arg(64)->Arg(64 << 10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NetSocketWinSockLoopback)->Arg(1 << 10)->Arg(16 << 10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WinSockLoopback)->Arg(1 << 10)->Arg(16 << 10)->Unit(benchmark::kMicrosecond);

void start() {
	start_object_runtime();
	// The OS object installs the file, socket and IP back ends and starts WinSock, as at start-up.
	os = new OS_Windows(nullptr);
	os->initialize();
	file_path = std::filesystem::temp_directory_path() / ("zunar-bench-" + std::to_string(GetCurrentProcessId()) + ".bin");
	const std::u8string text = file_path.generic_u8string();
	file_path_text = String::parse_utf8(reinterpret_cast<const char *>(text.c_str()));
}

void finish() {
	std::error_code ignored;
	std::filesystem::remove(file_path, ignored);
	os->finalize();
	os->finalize_core();
	delete os;
	finish_object_runtime();
}

} // namespace

int main(int argc, char **argv) {
	return run_benchmarks(argc, argv, start, finish);
}
