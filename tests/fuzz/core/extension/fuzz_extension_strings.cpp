// Fuzzes the native-extension string functions with the bytes a library may hand over: the first
// byte picks the encoding (UTF-8, UTF-16 either order, Latin-1, UTF-32, a UTF-8 name) and whether
// the size is given or the text is read up to its NUL; the rest is the text. Every copy-out must
// agree with its own length query, and UTF-8 that came from UTF-8 must decode back to the same string.
#include "core/extension/qzextension.h"
#include "core/extension/qzextension_interface_functions.h"
#include "core/string/string_name.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

bool setup() {
	fuzz_setup_engine();
	qzextension_register_core_interface();
	return true;
}

template <typename F>
F lookup(const char *p_name) {
	QZExtensionInterfaceFunctionPtr function = qzextension_lookup_interface_function(p_name);
	FUZZ_ASSERT(function != nullptr);
	return reinterpret_cast<F>(function);
}

// The copy-out with a null destination and with a buffer of exactly that length agree.
template <typename T, typename F>
std::vector<T> copy_out(F p_function, const String &p_string) {
	const QZExtensionInt length = p_function(&p_string, nullptr, 0);
	FUZZ_ASSERT(length >= 0);
	std::vector<T> out(size_t(length) + 1, T(0x5a));
	FUZZ_ASSERT(p_function(&p_string, out.data(), length) == length);
	FUZZ_ASSERT(out[size_t(length)] == T(0x5a));
	out.resize(size_t(length));
	return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static const bool ready = setup();
	(void)ready;
	if (size < 1) {
		return 0;
	}
	const uint8_t mode = data[0];
	// The text in a buffer of its own (so reading past it is caught), padded to whole 4-byte units and
	// then ended by one zero unit, so the "up to the NUL" forms stop inside it whatever the unit width.
	std::vector<uint8_t> text(data + 1, data + size);
	const size_t byte_count = text.size();
	text.resize((byte_count + 3) / 4 * 4 + 4, 0);
	const bool to_nul = (mode & 0x8) != 0;

	alignas(String) unsigned char storage[sizeof(String)];
	String *result = nullptr;
	bool from_utf8 = false;
	switch (mode & 0x7) {
		case 0:
		case 1: {
			const QZExtensionInt error = lookup<QZExtensionInterfaceStringNewWithUtf8CharsAndLen2>("string_new_with_utf8_chars_and_len2")(storage, reinterpret_cast<const char *>(text.data()), to_nul ? -1 : QZExtensionInt(byte_count));
			FUZZ_ASSERT(error == OK || error == ERR_INVALID_DATA);
			from_utf8 = true;
		} break;
		case 2:
		case 3: {
			const QZExtensionInt error = lookup<QZExtensionInterfaceStringNewWithUtf16CharsAndLen2>("string_new_with_utf16_chars_and_len2")(storage, reinterpret_cast<const char16_t *>(text.data()), to_nul ? -1 : QZExtensionInt(byte_count / 2), (mode & 1) ? 1 : 0);
			FUZZ_ASSERT(error == OK || error == ERR_PARSE_ERROR);
		} break;
		case 4:
			lookup<QZExtensionInterfaceStringNewWithLatin1CharsAndLen>("string_new_with_latin1_chars_and_len")(storage, reinterpret_cast<const char *>(text.data()), to_nul ? -1 : QZExtensionInt(byte_count));
			break;
		case 5:
			lookup<QZExtensionInterfaceStringNewWithUtf32CharsAndLen>("string_new_with_utf32_chars_and_len")(storage, reinterpret_cast<const char32_t *>(text.data()), to_nul ? -1 : QZExtensionInt(byte_count / 4));
			break;
		default: {
			alignas(StringName) unsigned char name_storage[sizeof(StringName)];
			lookup<QZExtensionInterfaceStringNameNewWithUtf8CharsAndLen>("string_name_new_with_utf8_chars_and_len")(name_storage, reinterpret_cast<const char *>(text.data()), to_nul ? -1 : QZExtensionInt(byte_count));
			StringName *name = reinterpret_cast<StringName *>(name_storage);
			result = new (storage) String(*name);
			name->~StringName();
			from_utf8 = true;
		} break;
	}
	result = reinterpret_cast<String *>(storage);

	const std::vector<char> utf8 = copy_out<char>(lookup<QZExtensionInterfaceStringToUtf8Chars>("string_to_utf8_chars"), *result);
	copy_out<char16_t>(lookup<QZExtensionInterfaceStringToUtf16Chars>("string_to_utf16_chars"), *result);
	copy_out<char>(lookup<QZExtensionInterfaceStringToLatin1Chars>("string_to_latin1_chars"), *result);
	const std::vector<char32_t> utf32 = copy_out<char32_t>(lookup<QZExtensionInterfaceStringToUtf32Chars>("string_to_utf32_chars"), *result);
	FUZZ_ASSERT(utf32.size() == size_t(result->length()));
	FUZZ_ASSERT(utf32.empty() || memcmp(utf32.data(), result->get_data(), utf32.size() * sizeof(char32_t)) == 0);

	// A leading U+FEFF would be taken for a byte-order mark when decoded again.
	if (from_utf8 && (result->is_empty() || result->get(0) != 0xfeff)) {
		alignas(String) unsigned char again_storage[sizeof(String)];
		const QZExtensionInt error = lookup<QZExtensionInterfaceStringNewWithUtf8CharsAndLen2>("string_new_with_utf8_chars_and_len2")(again_storage, utf8.data(), QZExtensionInt(utf8.size()));
		String *again = reinterpret_cast<String *>(again_storage);
		FUZZ_ASSERT(error == OK);
		FUZZ_ASSERT(*again == *result);
		again->~String();
	}
	result->~String();
	return 0;
}
