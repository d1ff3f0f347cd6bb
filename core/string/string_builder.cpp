// StringBuilder: the pieces are walked once in the order they were appended and copied into a
// `String` sized for all of them, so joining costs one allocation however many pieces there are.
#include "core/string/string_builder.h"

#include <cstring>

namespace {

// The longest joined text: a `String` counts its characters in an int and needs one more
// element for the terminating zero.
constexpr uint64_t MAX_JOINED_LENGTH = 0x7FFFFFFEu;

} // namespace

bool StringBuilder::_fits(uint64_t p_length) const {
	return uint64_t(total_length) + p_length <= MAX_JOINED_LENGTH;
}

StringBuilder &StringBuilder::append(const String &p_string) {
	const int len = p_string.length();
	if (len == 0) {
		return *this;
	}
	CHECK_FAIL_V_MSG(!_fits(uint64_t(len)), *this, "The joined text would be longer than a String can hold; the piece is left out.");
	string_pieces.push_back(p_string);
	piece_order.push_back(-1);
	total_length += uint32_t(len);
	return *this;
}

StringBuilder &StringBuilder::append(const char *p_cstring) {
	CHECK_NULL_V(p_cstring, *this);
	const size_t len = strlen(p_cstring);
	CHECK_FAIL_V_MSG(!_fits(uint64_t(len)), *this, "The joined text would be longer than a String can hold; the piece is left out.");
	c_string_pieces.push_back(p_cstring);
	piece_order.push_back(int32_t(len));
	total_length += uint32_t(len);
	return *this;
}

String StringBuilder::as_string() const {
	if (total_length == 0) {
		return String();
	}
	String joined;
	if (joined.resize_uninitialized(int64_t(total_length) + 1) != OK) {
		return String();
	}
	char32_t *w = joined.ptrw();
	uint32_t next_string = 0;
	uint32_t next_c_string = 0;
	for (uint32_t i = 0; i < piece_order.size(); i++) {
		const int32_t entry = piece_order[i];
		if (entry == -1) {
			const String &piece = string_pieces[next_string++];
			const int len = piece.length();
			memcpy(w, piece.ptr(), sizeof(char32_t) * size_t(len));
			w += len;
		} else {
			const unsigned char *bytes = reinterpret_cast<const unsigned char *>(c_string_pieces[next_c_string++]);
			for (int32_t j = 0; j < entry; j++) {
				*w++ = char32_t(bytes[j]);
			}
		}
	}
	*w = 0;
	return joined;
}
