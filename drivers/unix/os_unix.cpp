// POSIX services of the OS layer: standard-stream output and code-page conversion.

#include "drivers/unix/os_unix.h"

#include "core/string/ustring.h"
#include "core/templates/local_vector.h"
#include "core/templates/vector.h"
#include "drivers/unix/thread_posix.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iconv.h>

OS_Unix::OS_Unix() {
	init_thread_posix();
}

void OS_Unix::print(const char *p_text) {
	fputs(p_text, stdout);
}

void OS_Unix::printerr(const char *p_text) {
	fputs(p_text, stderr);
}

// The iconv name for an encoding name; the host's own code page is UTF-8.
static CharString iconv_encoding_name(const String &p_encoding) {
	const String name = p_encoding.to_upper();
	if (name.is_empty() || name.begins_with("CP_")) {
		return CharString("UTF-8");
	}
	return name.utf8();
}

// Runs one conversion over all of p_in. Sequences the source code page cannot hold are
// replaced by p_replacement (the converter skips one input byte for each); the result is false
// only when the converter itself fails.
static bool iconv_convert_all(iconv_t p_cd, const char *p_in, size_t p_in_len, const char *p_replacement, LocalVector<char> &r_out) {
	char *in = const_cast<char *>(p_in);
	size_t in_left = p_in_len;
	char buffer[4096];
	bool flushed = false;
	while (true) {
		char *out = buffer;
		size_t out_left = sizeof(buffer);
		const size_t res = iconv(p_cd, in_left ? &in : nullptr, in_left ? &in_left : nullptr, &out, &out_left);
		for (char *c = buffer; c < out; c++) {
			r_out.push_back(*c);
		}
		if (res != (size_t)-1) {
			if (in_left == 0) {
				if (flushed) {
					return true;
				}
				// One more call without input writes a stateful code page's closing shift sequence.
				flushed = true;
			}
			continue;
		}
		if (errno == E2BIG) {
			continue;
		}
		if ((errno == EILSEQ || errno == EINVAL) && in_left > 0) {
			for (const char *r = p_replacement; *r; r++) {
				r_out.push_back(*r);
			}
			in++;
			in_left--;
			continue;
		}
		return false;
	}
}

String OS_Unix::multibyte_to_string(const String &p_encoding, const Vector<uint8_t> &p_array) const {
	const CharString from = iconv_encoding_name(p_encoding);
	iconv_t cd = iconv_open("UTF-8", from.get_data());
	const iconv_t *encoding = cd == (iconv_t)-1 ? nullptr : &cd;
	CHECK_NULL_V_MSG(encoding, String(), "Conversion failed: Unknown encoding");
	LocalVector<char> utf8;
	bool ok = !p_array.is_empty() && iconv_convert_all(cd, reinterpret_cast<const char *>(p_array.ptr()), p_array.size(), "\xEF\xBF\xBD", utf8);
	const int err = p_array.is_empty() ? EINVAL : errno;
	iconv_close(cd);
	if (!ok) {
		FAIL_V_MSG(String(), String("Conversion failed: ") + String(strerror(err)));
	}
	utf8.push_back(0);
	// Decoding stops at the first NUL and drops a leading byte-order mark.
	return String::parse_utf8(utf8.ptr());
}

Vector<uint8_t> OS_Unix::string_to_multibyte(const String &p_encoding, const String &p_string) const {
	const CharString to = iconv_encoding_name(p_encoding);
	iconv_t cd = iconv_open(to.get_data(), "UTF-8");
	const iconv_t *encoding = cd == (iconv_t)-1 ? nullptr : &cd;
	CHECK_NULL_V_MSG(encoding, Vector<uint8_t>(), "Conversion failed: Unknown encoding");
	// The terminating NUL is converted too, as the code page writes it.
	const CharString utf8 = p_string.utf8();
	LocalVector<char> out;
	bool ok = !p_string.is_empty() && iconv_convert_all(cd, utf8.get_data(), utf8.length() + 1, "?", out);
	const int err = p_string.is_empty() ? EINVAL : errno;
	iconv_close(cd);
	if (!ok) {
		FAIL_V_MSG(Vector<uint8_t>(), String("Conversion failed: ") + String(strerror(err)));
	}
	Vector<uint8_t> result;
	result.resize(out.size());
	memcpy(result.ptrw(), out.ptr(), out.size());
	return result;
}
