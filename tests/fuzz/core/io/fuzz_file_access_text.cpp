// Fuzzes the text readers of FileAccess over a file holding the fuzz bytes: CSV records with the
// delimiter the first byte names, then length-prefixed (Pascal) strings, lines, tokens and Variant
// frames. Each reader stops at the end of the file; every record read writes back out and reads
// in the same.
#include "core/io/file_access.h"
#include "core/io/marshalls.h"
#include "drivers/unix/file_access_unix.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

std::string input_path;
std::string output_path;

void remove_files() {
	std::remove(input_path.c_str());
	std::remove(output_path.c_str());
}

bool write_file(const std::string &p_path, const uint8_t *p_data, size_t p_size) {
	FILE *f = std::fopen(p_path.c_str(), "wb");
	if (!f) {
		return false;
	}
	const bool ok = std::fwrite(p_data, 1, p_size, f) == p_size;
	return std::fclose(f) == 0 && ok;
}

String engine_path(const std::string &p_path) {
	return String::parse_utf8(p_path.c_str());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	fuzz_setup_engine();
	register_unix_file_access();
	// The class records are made with the first object, before any input is judged for leaks.
	(void)FileAccess::create(FileAccess::ACCESS_FILESYSTEM);
	// Memory-backed when the system has it: a file per input on disk would slow fuzzing tenfold.
	const char *tmp = std::getenv("TMPDIR");
	std::string folder = (tmp && tmp[0]) ? tmp : "/tmp";
	if (!(tmp && tmp[0]) && access("/dev/shm", W_OK) == 0) {
		folder = "/dev/shm";
	}
	const std::string stem = folder + "/zunar_fuzz_file_access_" + std::to_string(getpid());
	input_path = stem + ".in";
	output_path = stem + ".out";
	std::atexit(remove_files);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (size == 0) {
		return 0;
	}
	// The first byte picks the delimiter; a double quote cannot be one.
	const char32_t picked = char32_t(data[0] & 0x7f);
	const String delim = String() + ((picked == 0 || picked == '"') ? U',' : picked);
	FUZZ_ASSERT(write_file(input_path, data + 1, size - 1));

	Ref<FileAccess> in = FileAccess::open(engine_path(input_path), FileAccess::READ);
	FUZZ_ASSERT(in.is_valid());
	Ref<FileAccess> out = FileAccess::open(engine_path(output_path), FileAccess::WRITE_READ);
	FUZZ_ASSERT(out.is_valid());

	// Every call reads at least one byte, so the file ends within size calls.
	Vector<Vector<String>> records;
	for (size_t calls = 0; !in->eof_reached(); calls++) {
		FUZZ_ASSERT(calls <= size);
		const Vector<String> record = in->get_csv_line(delim);
		records.push_back(record);
		FUZZ_ASSERT(out->store_csv_line(record, delim));
	}
	out->seek(0);
	for (int i = 0; i < records.size(); i++) {
		const Vector<String> again = out->get_csv_line(delim);
		FUZZ_ASSERT(again == records[i]);
	}

	in->seek(0);
	for (size_t calls = 0; !in->eof_reached(); calls++) {
		FUZZ_ASSERT(calls <= size);
		const uint64_t before = in->get_position();
		const String text = in->get_pascal_string();
		FUZZ_ASSERT(in->get_position() >= before);
		FUZZ_ASSERT(in->get_position() <= in->get_length());
	}

	in->seek(0);
	for (size_t calls = 0; !in->eof_reached(); calls++) {
		FUZZ_ASSERT(calls <= size);
		(void)in->get_line();
	}
	in->seek(0);
	for (size_t calls = 0; !in->eof_reached(); calls++) {
		FUZZ_ASSERT(calls <= size);
		(void)in->get_token();
	}
	in->seek(0);
	(void)in->get_as_text();

	// Variant frames, objects refused: each frame read stays inside the file, and a value that
	// decodes writes back out as a frame that reads in to the same encoded bytes.
	in->seek(0);
	for (size_t calls = 0; !in->eof_reached(); calls++) {
		FUZZ_ASSERT(calls <= size);
		const Variant value = in->get_var(false);
		FUZZ_ASSERT(in->get_position() <= in->get_length());
		if (value.get_type() != Variant::NIL && value.get_type() != Variant::OBJECT) {
			out->seek(0);
			FUZZ_ASSERT(out->store_var(value));
			out->seek(0);
			const Variant again = out->get_var(false);
			Vector<uint8_t> first;
			Vector<uint8_t> second;
			FUZZ_ASSERT(encode_variant_to_bytes(value, first) == OK);
			FUZZ_ASSERT(encode_variant_to_bytes(again, second) == OK);
			FUZZ_ASSERT(first == second);
		}
	}
	return 0;
}
