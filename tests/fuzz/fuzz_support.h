// Helpers shared by the fuzz targets: the one-time set-up that strings and objects need, text
// from fuzz bytes, and a check that stops the run the way a sanitizer does.
#pragma once

#include "core/object/class_db.h"
#include "core/os/thread.h"
#include "core/string/string_name.h"
#include "core/string/ustring.h"
#include "core/variant/variant.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Fails the run like a crash, so libFuzzer keeps the input and the replay test fails.
#define FUZZ_ASSERT(m_cond)                                                                \
	do {                                                                                   \
		if (!(m_cond)) {                                                                   \
			std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", __FILE__, __LINE__, #m_cond); \
			std::abort();                                                                  \
		}                                                                                  \
	} while (0)

// As at engine shutdown: the value tables, the class records made by the first object of each
// class, then the StringName table. Without it the leak checker reports them at exit. Runs once: the replay
// program calls it after its last input, before the static objects go (names held by
// function-local statics are then released by the table, as in the engine), and the exit
// handler finds nothing left to do.
inline void fuzz_cleanup_engine() {
	if (!StringName::is_configured()) {
		return;
	}
	// The value tables a target registered: their constants hold pooled payloads and names.
	Variant::unregister_builtin_tables();
	ClassDB::cleanup();
	StringName::cleanup();
}

// The StringName table and the main-thread mark, brought up once for the whole run (call it from
// LLVMFuzzerInitialize), and torn down at exit.
inline void fuzz_setup_engine() {
	if (!StringName::is_configured()) {
		StringName::setup();
		std::atexit(fuzz_cleanup_engine);
	}
	Thread::make_main_thread();
}

// Reads typed values from the front of the input; past its end every value is zero (or empty).
struct FuzzReader {
	const uint8_t *data;
	size_t size;
	size_t at = 0;

	template <typename T>
	T take() {
		T value{};
		if (at + sizeof(T) <= size) {
			std::memcpy(&value, data + at, sizeof(T));
			at += sizeof(T);
		}
		return value;
	}
	// Up to p_max_length - 1 printable ASCII characters, the length taken from the input first.
	String text(uint8_t p_max_length) {
		const uint8_t length = take<uint8_t>() % p_max_length;
		String s;
		for (uint8_t i = 0; i < length && at < size; i++) {
			s += char32_t(0x20 + data[at++] % 95);
		}
		return s;
	}
	bool done() const { return at >= size; }
};

// The bytes read as UTF-8 (invalid sequences become replacement characters, and the text ends
// at the first NUL byte).
inline String fuzz_text(const uint8_t *p_data, size_t p_size) {
	return String::parse_utf8(reinterpret_cast<const char *>(p_data), int(p_size));
}
