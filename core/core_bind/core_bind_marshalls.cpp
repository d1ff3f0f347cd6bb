// CoreBind::Marshalls: two-pass value encoding into an exactly sized buffer, and decoding into one
// buffer sized from the text length (never grown; the decoder reports how much it filled).

#include "core/core_bind/core_bind_marshalls.h"

#include "core/crypto/crypto_core.h"
#include "core/io/marshalls.h"
#include "core/object/class_db.h"

namespace CoreBind {

namespace {

// The decoded size bound for L base64 characters, plus the extra bytes a caller needs.
int64_t decoded_capacity(int p_length, int p_extra) {
	// Each group of four characters decodes to at most three bytes, so 8 characters with one extra
	// byte give 7. Widening before the arithmetic keeps the sum out of int range limits.
	return int64_t(p_length) / 4 * 3 + p_extra;
}

} // namespace

Marshalls *Marshalls::singleton = nullptr;

String Marshalls::variant_to_base64(const Variant &p_var, bool p_full_objects) {
	int len = 0;
	// With a null buffer this pass only measures, leaving the needed size in len.
	Error err = encode_variant(p_var, nullptr, 0, len, p_full_objects, 0);
	CHECK_FAIL_V_MSG(err != OK, "", "Error when trying to encode Variant.");

	Vector<uint8_t> buff;
	buff.resize(len);
	uint8_t *w = buff.ptrw();
	// The value and the object flag must match the measuring pass, or the bytes would no longer
	// fit the size it reported.
	err = encode_variant(p_var, w, len, len, p_full_objects, 0);
	CHECK_FAIL_V_MSG(err != OK, "", "Error when trying to encode Variant.");

	String ret = CryptoCore::b64_encode_str(buff.ptr(), size_t(buff.size()));
	CHECK_FAIL_V(ret.is_empty(), ret);
	return ret;
}

Variant Marshalls::base64_to_variant(const String &p_str, bool p_allow_objects) {
	const int strlen = p_str.length();
	// Held in a local so that the characters stay alive while the decoder reads them.
	CharString cstr = p_str.ascii();

	Vector<uint8_t> buf;
	CHECK_FAIL_V_MSG(buf.resize(decoded_capacity(strlen, 1)) != OK, Variant(), "Out of memory decoding base64 text.");
	uint8_t *w = buf.ptrw();
	size_t len = 0;
	CHECK_FAIL_V(CryptoCore::b64_decode(&w[0], buf.size(), &len, (unsigned char *)cstr.get_data(), strlen) != OK, Variant());

	Variant v;
	// Only the len bytes the decoder filled are parsed; the buffer is larger, and its spare bytes
	// are not part of the value.
	const Error err = decode_variant(v, buf.ptr(), int(len), nullptr, p_allow_objects, 0);
	CHECK_FAIL_V_MSG(err != OK, Variant(), "Error when trying to decode Variant.");
	return v;
}

String Marshalls::raw_to_base64(const Vector<uint8_t> &p_arr) {
	String ret = CryptoCore::b64_encode_str(p_arr.ptr(), size_t(p_arr.size()));
	CHECK_FAIL_V(ret.is_empty(), ret);
	return ret;
}

Vector<uint8_t> Marshalls::base64_to_raw(const String &p_str) {
	const int strlen = p_str.length();
	CharString cstr = p_str.ascii();

	size_t arr_len = 0;
	Vector<uint8_t> buf;
	CHECK_FAIL_V_MSG(buf.resize(decoded_capacity(strlen, 1)) != OK, Vector<uint8_t>(), "Out of memory decoding base64 text.");
	uint8_t *w = buf.ptrw();
	CHECK_FAIL_V(CryptoCore::b64_decode(&w[0], buf.size(), &arr_len, (unsigned char *)cstr.get_data(), strlen) != OK, Vector<uint8_t>());
	// Trims the buffer from its upper bound to the real count. "QUJD" reserves 4 bytes, decodes to
	// 3 and is cut to 3.
	buf.resize(int64_t(arr_len));
	return buf;
}

String Marshalls::utf8_to_base64(const String &p_str) {
	// Empty text has an empty encoding, which the check below would report as an error, so it is
	// answered first.
	if (p_str.is_empty()) {
		return String();
	}
	CharString cstr = p_str.utf8();
	String ret = CryptoCore::b64_encode_str((const uint8_t *)cstr.get_data(), size_t(cstr.length()));
	CHECK_FAIL_V(ret.is_empty(), ret);
	return ret;
}

String Marshalls::base64_to_utf8(const String &p_str) {
	const int strlen = p_str.length();
	CharString cstr = p_str.ascii();

	Vector<uint8_t> buf;
	// One byte more than the other decoders request, because a zero is written after the text.
	// "QUJD" reserves 5 bytes, fills 3 and gets its terminator at index 3.
	CHECK_FAIL_V_MSG(buf.resize(decoded_capacity(strlen, 2)) != OK, String(), "Out of memory decoding base64 text.");
	uint8_t *w = buf.ptrw();
	size_t len = 0;
	CHECK_FAIL_V(CryptoCore::b64_decode(&w[0], buf.size(), &len, (unsigned char *)cstr.get_data(), strlen) != OK, String());

	// The capacity leaves room for the terminator after the largest decoded count.
	w[len] = 0;
	return String::parse_utf8((const char *)&w[0]);
}

// The false defaults belong to the object flags of the two Variant methods, so scripts must opt in
// to whole objects in each direction.
void Marshalls::_bind_methods() {
	::ClassDB::bind_method("variant_to_base64", &Marshalls::variant_to_base64, false);
	::ClassDB::bind_method("base64_to_variant", &Marshalls::base64_to_variant, false);
	::ClassDB::bind_method("raw_to_base64", &Marshalls::raw_to_base64);
	::ClassDB::bind_method("base64_to_raw", &Marshalls::base64_to_raw);
	::ClassDB::bind_method("utf8_to_base64", &Marshalls::utf8_to_base64);
	::ClassDB::bind_method("base64_to_utf8", &Marshalls::base64_to_utf8);
}

Marshalls::Marshalls() {
	// The most recently constructed instance becomes the one get_singleton returns.
	singleton = this;
}

Marshalls::~Marshalls() {
	// An instance that has since been replaced leaves the newer pointer alone.
	if (singleton == this) {
		singleton = nullptr;
	}
}

} // namespace CoreBind
