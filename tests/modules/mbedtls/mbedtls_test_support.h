// Test helpers for the Mbed TLS module: a fixture with the OS (entropy, files) and the module
// up, shell and file helpers for the openssl program, byte conversions, and an in-memory pair
// of connected stream peers for TLS handshakes without sockets.
#pragma once

#include "core/crypto/crypto.h"
#include "core/io/stream_peer.h"
#include "modules/mbedtls/register_types.h"
#include "platform/linux/os_linux.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace mbedtls_test {

// Runs a shell command; returns its standard output and stores its exit status.
inline std::string run(const std::string &p_command, int *r_status = nullptr) {
	std::string out;
	FILE *pipe = popen(p_command.c_str(), "r");
	if (!pipe) {
		if (r_status) {
			*r_status = -1;
		}
		return out;
	}
	char chunk[4096];
	size_t got;
	while ((got = fread(chunk, 1, sizeof(chunk), pipe)) > 0) {
		out.append(chunk, got);
	}
	const int status = pclose(pipe);
	if (r_status) {
		*r_status = status;
	}
	return out;
}

inline std::string read_file(const std::string &p_path) {
	std::ifstream in(p_path, std::ios::binary);
	std::stringstream ss;
	ss << in.rdbuf();
	return ss.str();
}

inline void write_file(const std::string &p_path, const std::string &p_data) {
	std::ofstream out(p_path, std::ios::binary);
	out << p_data;
}

inline std::string hex(const Vector<uint8_t> &p_bytes) {
	static const char digits[] = "0123456789abcdef";
	std::string out;
	for (int64_t i = 0; i < p_bytes.size(); i++) {
		out.push_back(digits[p_bytes[i] >> 4]);
		out.push_back(digits[p_bytes[i] & 0xf]);
	}
	return out;
}

inline Vector<uint8_t> unhex(const std::string &p_hex) {
	Vector<uint8_t> out;
	for (size_t i = 0; i + 1 < p_hex.size(); i += 2) {
		out.push_back(uint8_t(std::stoi(p_hex.substr(i, 2), nullptr, 16)));
	}
	return out;
}

inline Vector<uint8_t> bytes(const std::string &p_text) {
	Vector<uint8_t> out;
	for (char c : p_text) {
		out.push_back(uint8_t(c));
	}
	return out;
}

inline std::string str(const String &p_string) {
	return std::string(p_string.utf8().get_data());
}

// The OS singleton (entropy, files) and the module initialised for each test; every object
// made during the test must be gone at its end.
class MbedTLSTest : public ObjectLeakCheckTest {
protected:
	std::unique_ptr<OS_Linux> os;

	void SetUp() override {
		os = std::make_unique<OS_Linux>();
		initialize_mbedtls_module(MODULE_INITIALIZATION_LEVEL_CORE);
		ObjectLeakCheckTest::SetUp();
	}
	void TearDown() override {
		uninitialize_mbedtls_module(MODULE_INITIALIZATION_LEVEL_CORE);
		ObjectLeakCheckTest::TearDown();
		os.reset();
	}
};

// One direction of an in-memory connection.
struct Pipe {
	std::deque<uint8_t> bytes;
	bool closed = false;
};

// One end of an in-memory connection: writes go to one pipe, reads come from the other. Never
// blocks: an empty pipe reads 0 bytes.
class MemoryStream : public StreamPeer {
public:
	std::shared_ptr<Pipe> in;
	std::shared_ptr<Pipe> out;
	// Largest write accepted per call, to make the TLS layer work in pieces.
	int max_chunk = 1 << 20;

	Error put_partial_data(const uint8_t *p_data, int p_bytes, int &r_sent) override {
		if (out->closed) {
			r_sent = 0;
			return ERR_CONNECTION_ERROR;
		}
		r_sent = p_bytes < max_chunk ? p_bytes : max_chunk;
		out->bytes.insert(out->bytes.end(), p_data, p_data + r_sent);
		return OK;
	}
	Error put_data(const uint8_t *p_data, int p_bytes) override {
		int sent = 0;
		while (p_bytes > 0) {
			Error err = put_partial_data(p_data, p_bytes, sent);
			if (err != OK) {
				return err;
			}
			p_data += sent;
			p_bytes -= sent;
		}
		return OK;
	}
	Error get_partial_data(uint8_t *p_buffer, int p_bytes, int &r_received) override {
		r_received = 0;
		while (r_received < p_bytes && !in->bytes.empty()) {
			p_buffer[r_received++] = in->bytes.front();
			in->bytes.pop_front();
		}
		if (r_received == 0 && in->closed) {
			return ERR_CONNECTION_ERROR;
		}
		return OK;
	}
	Error get_data(uint8_t *p_buffer, int p_bytes) override {
		int got = 0;
		Error err = get_partial_data(p_buffer, p_bytes, got);
		return (err == OK && got < p_bytes) ? ERR_UNAVAILABLE : err;
	}
	int get_available_bytes() const override { return int(in->bytes.size()); }
};

// Two connected ends.
inline void make_stream_pair(Ref<MemoryStream> &r_a, Ref<MemoryStream> &r_b) {
	auto ab = std::make_shared<Pipe>();
	auto ba = std::make_shared<Pipe>();
	r_a.instantiate();
	r_b.instantiate();
	r_a->out = ab;
	r_a->in = ba;
	r_b->out = ba;
	r_b->in = ab;
}

} // namespace mbedtls_test
