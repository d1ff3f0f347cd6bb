// StringBuilder: collects many pieces of text and joins them into one `String` with a single
// allocation at the end. Pieces are held by reference (a shared `String` or a bare C-string
// pointer), so appending costs one push per list and no copying of text.
#pragma once

#include "core/string/ustring.h"
#include "core/templates/local_vector.h"

class StringBuilder {
	// Sum of the lengths of all pieces, in characters. Kept below the longest text a `String`
	// can hold; a piece that would pass that is refused with a report.
	uint32_t total_length = 0;
	LocalVector<String> string_pieces;
	// Only the pointers: each C string must stay valid and unchanged until the last as_string().
	LocalVector<const char *> c_string_pieces;
	// One entry per piece in the order appended: -1 for the next `String` piece, n >= 0 for the
	// next C-string piece, n bytes long.
	LocalVector<int32_t> piece_order;

	bool _fits(uint64_t p_length) const;

public:
	// An empty `String` is ignored.
	StringBuilder &append(const String &p_string);
	// A zero-terminated C string; each byte becomes the code point of its value (Latin-1).
	StringBuilder &append(const char *p_cstring);
	StringBuilder &operator+=(const String &p_string) { return append(p_string); }
	StringBuilder &operator+=(const char *p_cstring) { return append(p_cstring); }

	// The joined text; the builder is left as it was and may be used further.
	String as_string() const;
	// Length of the joined text, in characters.
	uint32_t get_string_length() const { return total_length; }
};
