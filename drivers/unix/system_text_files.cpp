// Readers of the small system text files: the whole file as UTF-8 text, "key: value" and
// "KEY=value" lines, kibibyte counts and quoted values.
#include "drivers/unix/system_text_files.h"

#include "core/templates/local_vector.h"
#include "core/templates/vector.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace system_text_files {

bool read(const char *p_path, String &r_text) {
	FILE *f = fopen(p_path, "rb");
	if (!f) {
		return false;
	}
	LocalVector<char> bytes;
	char buffer[4096];
	size_t got;
	while ((got = fread(buffer, 1, sizeof(buffer), f)) > 0) {
		const uint32_t at = bytes.size();
		bytes.resize(at + uint32_t(got));
		memcpy(bytes.ptr() + at, buffer, got);
	}
	fclose(f);
	bytes.push_back(0);
	r_text = String::parse_utf8(bytes.ptr());
	return true;
}

String find_keyed_line(const String &p_text, const String &p_key, const String &p_separator) {
	const Vector<String> lines = p_text.split("\n");
	for (const String &line : lines) {
		const int sep = line.find(p_separator);
		if (sep < 0) {
			continue;
		}
		if (line.substr(0, sep).strip_edges() == p_key) {
			return line.substr(sep + p_separator.length()).strip_edges();
		}
	}
	return String();
}

int64_t meminfo_bytes(const String &p_meminfo, const char *p_key) {
	const String value = find_keyed_line(p_meminfo, p_key, ":");
	if (value.is_empty()) {
		return 0;
	}
	const int64_t kibibytes = value.get_slice(" ", 0).to_int();
	// A damaged figure must not overflow the conversion to bytes.
	if (kibibytes <= 0 || kibibytes > INT64_MAX / 1024) {
		return 0;
	}
	return kibibytes * 1024;
}

String unquote(const String &p_text) {
	if (p_text.length() >= 2 && p_text.begins_with("\"") && p_text.ends_with("\"")) {
		return p_text.substr(1, p_text.length() - 2);
	}
	return p_text;
}

} // namespace system_text_files
