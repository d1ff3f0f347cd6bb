// Test helpers for the network classes: a fixture that installs this platform's sockets and
// resolver creators, bounded polling with short waits, and a Python helper process (a loopback
// peer written with Python's socket module) whose first output line the test reads.
#pragma once

#include "drivers/unix/net_socket_unix.h"

#include "tests/error_capture.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

class NetTest : public ObjectLeakCheckTest {
protected:
	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		register_unix_sockets();
	}
};

// The text of a captured report: its message, or the error text for reports that have only one.
inline std::string said(const CapturedError &p_error) {
	return p_error.message.empty() ? p_error.error : p_error.message;
}

// Calls p_done every millisecond until it answers true, at most p_max_ms times.
template <typename F>
bool poll_until(F p_done, int p_max_ms = 3000) {
	for (int i = 0; i < p_max_ms; i++) {
		if (p_done()) {
			return true;
		}
		usleep(1000);
	}
	return p_done();
}

// Whether ::1 can be bound here (IPv6 cases are skipped where it cannot).
inline bool ipv6_loopback_available() {
	const int fd = ::socket(AF_INET6, SOCK_DGRAM, 0);
	if (fd < 0) {
		return false;
	}
	sockaddr_in6 addr = {};
	addr.sin6_family = AF_INET6;
	addr.sin6_addr = in6addr_loopback;
	const bool ok = ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) == 0;
	::close(fd);
	return ok;
}

// A Python program run beside the test; it must print one line (usually its port) first and
// end by itself within its own time limit.
class PythonPeer {
	FILE *pipe = nullptr;

public:
	std::string first_line;

	explicit PythonPeer(const std::string &p_script) {
		const std::string command = "/usr/bin/python3 -c '" + p_script + "'";
		pipe = popen(command.c_str(), "r");
		if (pipe) {
			char line[256] = {};
			if (fgets(line, sizeof(line), pipe)) {
				first_line = line;
				while (!first_line.empty() && (first_line.back() == '\n' || first_line.back() == '\r')) {
					first_line.pop_back();
				}
			}
		}
	}
	// The rest of the output, after the program ended.
	std::string finish() {
		std::string out;
		if (pipe) {
			char buf[4096];
			size_t n;
			while ((n = fread(buf, 1, sizeof(buf), pipe)) > 0) {
				out.append(buf, n);
			}
			pclose(pipe);
			pipe = nullptr;
		}
		return out;
	}
	~PythonPeer() { finish(); }
};
