// OptimizedTranslation: look-ups in the compiled hash tables, the short-text decoder of compressed
// entries, and the stored table properties. Tables come from files, so every position read from
// them is checked against the array it points into.
#include "core/string/optimized_translation.h"

#include "core/errors/error_macros.h"
#include "core/object/class_db.h"
#include "core/object/property_info.h"
#include "core/variant/variant.h"

#include <cstring>

namespace {

// The codebook of the short-text compressor: code b stands for entry b (codes 254 and 255 announce
// literal bytes).
const char *const SMAZ_CODEBOOK[254] = {
	" ", "the", "e", "t", "a", "of", "o", "and", "i", "n", "s", "e ", "r", " th", " t", "in", "he", "th", "h",
	"he ", "to", "\r\n", "l", "s ", "d", " a", "an", "er", "c", " o", "d ", "on", " of", "re", "of ", "t ",
	", ", "is", "u", "at", "   ", "n ", "or", "which", "f", "m", "as", "it", "that", "\n", "was", "en", "  ",
	" w", "es", " an", " i", "\r", "f ", "g", "p", "nd", " s", "nd ", "ed ", "w", "ed", "http://", "for", "te",
	"ing", "y ", "The", " c", "ti", "r ", "his", "st", " in", "ar", "nt", ",", " to", "y", "ng", " h", "with",
	"le", "al", "to ", "b", "ou", "be", "were", " b", "se", "o ", "ent", "ha", "ng ", "their", "\"", "hi",
	"from", " f", "in ", "de", "ion", "me", "v", ".", "ve", "all", "re ", "ri", "ro", "is ", "co", "f t", "are",
	"ea", ". ", "her", " m", "er ", " p", "es ", "by", "they", "di", "ra", "ic", "not", "s, ", "d t", "at ",
	"ce", "la", "h ", "ne", "as ", "tio", "on ", "n t", "io", "we", " a ", "om", ", a", "s o", "ur", "li", "ll",
	"ch", "had", "this", "e t", "g ", "e\r\n", " wh", "ere", " co", "e o", "a ", "us", " d", "ss", "\n\r\n",
	"\r\n\r", "=\"", " be", " e", "s a", "ma", "one", "t t", "or ", "but", "el", "so", "l ", "e s", "s,", "no",
	"ter", " wa", "iv", "ho", "e a", " r", "hat", "s t", "ns", "ch ", "wh", "tr", "ut", "/", "have", "ly ",
	"ta", " ha", " on", "tha", "-", " l", "ati", "en ", "pe", " re", "there", "ass", "si", " fo", "wa", "ec",
	"our", "who", "its", "z", "fo", "rs", ">", "ot", "un", "<", "im", "th ", "nc", "ate", "><", "ver", "ad",
	" we", "ly", "ee", " n", "id", " cl", "ac", "il", "</", "rt", " wi", "div", "e, ", " it", "whi", " ma",
	"ge", "x", "e c", "men", ".com",
};

// A text decodes to at most this many bytes per stored byte (the longest codebook entry).
constexpr int64_t SMAZ_MAX_EXPANSION = 7;
// Marks a hash_table slot that has no bucket. The table holds signed 32-bit words, so an empty
// slot is stored as -1 and equals this value once cast to uint32_t.
constexpr uint32_t EMPTY_SLOT = 0xFFFFFFFF;

} // namespace

// Multiplies, then XORs in one byte at a time, wrapping modulo 2^32, up to the first zero byte.
// With seed 0, "a" gives 0x01000193 * 0x01000193 = 0x26027A69, then ^ 0x61 = 0x26027A08. Stored
// tables depend on these exact values, so changing any step makes their look-ups miss.
uint32_t OptimizedTranslation::hash(uint32_t p_seed, const char *p_bytes) {
	uint32_t d = p_seed == 0 ? 0x01000193 : p_seed;
	for (const char *c = p_bytes; *c; c++) {
		// The cast keeps bytes from 0x80 up positive; where char is signed they would sign-extend
		// and change the upper bits of the hash.
		d = (d * 0x01000193) ^ uint8_t(*c);
	}
	return d;
}

// Each round picks a piece (codebook entry or literal bytes) and how much input it uses, then
// copies it. The bytes 1, 0, 254, 'Q' give "the", " " and "Q", so 5 is returned. No terminating
// zero is written, and input that ends inside a literal yields what was decoded before it.
int OptimizedTranslation::smaz_decompress(const uint8_t *p_in, int p_size, char *p_out, int p_capacity) {
	int written = 0;
	int i = 0;
	while (i < p_size) {
		const uint8_t code = p_in[i];
		const uint8_t *piece;
		int piece_len;
		int used;
		if (code == 254) {
			if (i + 1 >= p_size) {
				break; // The literal byte is missing.
			}
			piece = p_in + i + 1;
			piece_len = 1;
			used = 2;
		} else if (code == 255) {
			if (i + 1 >= p_size) {
				break;
			}
			// The length byte holds the run length minus one: 0 means 1 byte, 255 means 256.
			piece_len = int(p_in[i + 1]) + 1;
			if (i + 2 + piece_len > p_size) {
				break; // The literal run is cut short.
			}
			piece = p_in + i + 2;
			used = piece_len + 2;
		} else {
			piece = reinterpret_cast<const uint8_t *>(SMAZ_CODEBOOK[code]);
			piece_len = int(strlen(SMAZ_CODEBOOK[code]));
			used = 1;
		}
		// written never exceeds p_capacity, so the subtraction cannot go negative. Pieces copied
		// earlier stay in p_out when this gives up.
		if (piece_len > p_capacity - written) {
			return p_capacity + 1;
		}
		memcpy(p_out + written, piece, piece_len);
		written += piece_len;
		i += used;
	}
	return written;
}

// An element is four words: key hash, offset into strings, stored size, plain size. r_text is set
// only when true is returned.
bool OptimizedTranslation::_decode_element(uint32_t p_word, String &r_text) const {
	// p_word is the position of the element's key_hash; its three following words describe the text.
	if (uint64_t(p_word) + 3 >= uint64_t(bucket_table.size())) {
		return false;
	}
	const uint32_t text_offset = uint32_t(bucket_table[p_word + 1]);
	const uint32_t stored_size = uint32_t(bucket_table[p_word + 2]);
	const uint32_t plain_size = uint32_t(bucket_table[p_word + 3]);
	// Added in 64 bits, because a 32-bit sum could wrap: offset 0xFFFFFFFF plus size 2 would
	// become 1 and pass. Negative table words were read as large unsigned values, so they fail
	// here too.
	if (uint64_t(text_offset) + stored_size > uint64_t(strings.size())) {
		return false;
	}
	const uint8_t *stored = strings.ptr() + text_offset;
	// Equal sizes mean the text was stored uncompressed. It need not end in a zero byte, so the
	// scan is also bounded by plain_size.
	if (stored_size == plain_size) {
		int len = 0;
		while (uint32_t(len) < plain_size && stored[len] != 0) {
			len++;
		}
		r_text = String::parse_utf8(reinterpret_cast<const char *>(stored), len);
		return true;
	}
	// A plain size beyond what the stored bytes can expand to is a damaged table: no buffer of
	// that size is made.
	if (uint64_t(plain_size) > uint64_t(stored_size) * SMAZ_MAX_EXPANSION) {
		return false;
	}
	Vector<char> buffer;
	buffer.resize(int(plain_size) + 1);
	char *out = buffer.ptrw();
	// Zeroed, so that a decoding cut short leaves a text that ends where the written bytes end.
	memset(out, 0, size_t(plain_size) + 1);
	int decoded = smaz_decompress(stored, int(stored_size), out, int(plain_size));
	// The decoder reports a piece that did not fit as capacity + 1. The clamp keeps the scan below
	// inside the buffer, and the zeroed tail ends the text after the last whole piece.
	if (decoded > int(plain_size)) {
		decoded = int(plain_size);
	}
	int len = 0;
	while (len < decoded && out[len] != 0) {
		len++;
	}
	r_text = String::parse_utf8(out, len);
	return true;
}

// The seed-0 hash picks a slot, whose word is the position of a bucket: element count, seed, then
// four words per element. Hashing the source again under the bucket's seed gives the key to look
// for. A hit rests on that hash alone, as there is no source text to compare. Any failure gives an
// empty name.
StringName OptimizedTranslation::get_message(const StringName &p_source, const StringName &) const {
	// One entry per source text: the context takes no part.
	const int slots = hash_table.size();
	// Also keeps the modulo below from dividing by zero.
	if (slots == 0) {
		return StringName();
	}
	const CharString bytes = String(p_source).utf8();
	const uint32_t h = hash(0, bytes.get_data());
	const uint32_t word = uint32_t(hash_table[int(h % uint32_t(slots))]);
	// Both the count at word and the seed at word + 1 are read next, so both must lie inside the
	// table.
	if (word == EMPTY_SLOT || uint64_t(word) + 1 >= uint64_t(bucket_table.size())) {
		return StringName();
	}
	const int32_t count = bucket_table[word];
	const uint32_t seed = uint32_t(bucket_table[word + 1]);
	const uint32_t h2 = hash(seed, bytes.get_data());
	// A negative count runs no rounds; one that is too large stops at the end of the table.
	for (int32_t j = 0; j < count; j++) {
		// For a bucket at word 20, element 1 starts at 20 + 2 + 4 = 26.
		const uint64_t element = uint64_t(word) + 2 + uint64_t(j) * 4;
		if (element >= uint64_t(bucket_table.size())) {
			break;
		}
		if (uint32_t(bucket_table[int(element)]) == h2) {
			String text;
			if (!_decode_element(uint32_t(element), text)) {
				return StringName();
			}
			return StringName(text);
		}
	}
	return StringName();
}

StringName OptimizedTranslation::get_plural_message(const StringName &p_source, const StringName &, int, const StringName &p_context) const {
	// Only one form per message is stored.
	return get_message(p_source, p_context);
}

// Walks slots, then the elements of each bucket, so the order follows the hashes. Equal
// translations are listed once per element.
Vector<String> OptimizedTranslation::get_translated_message_list() const {
	Vector<String> out;
	for (int s = 0; s < hash_table.size(); s++) {
		const uint32_t word = uint32_t(hash_table[s]);
		if (word == EMPTY_SLOT || uint64_t(word) + 1 >= uint64_t(bucket_table.size())) {
			continue;
		}
		const int32_t count = bucket_table[word];
		for (int32_t j = 0; j < count; j++) {
			const uint64_t element = uint64_t(word) + 2 + uint64_t(j) * 4;
			String text;
			// An unreadable element ends only its own bucket; the walk goes on with the next slot.
			if (element >= uint64_t(bucket_table.size()) || !_decode_element(uint32_t(element), text)) {
				break;
			}
			out.push_back(text);
		}
	}
	return out;
}

Vector<String> OptimizedTranslation::_get_message_list() const {
	WARN_ONCE_MSG("OptimizedTranslation does not store the message texts to be translated.");
	return Vector<String>();
}

void OptimizedTranslation::get_message_list(List<StringName> *) const {
	WARN_ONCE_MSG("OptimizedTranslation does not store the message texts to be translated.");
}

// Returns 0 even when translations are loaded; get_translated_message_list shows what the tables
// hold.
int OptimizedTranslation::get_message_count() const {
	WARN_ONCE_MSG("OptimizedTranslation does not store the message texts to be translated.");
	return 0;
}

bool OptimizedTranslation::generate(const Ref<Translation> &) {
	return false;
}

// Each table is replaced on its own without being checked against the others, so they can arrive
// in any order; positions are checked at look-up.
bool OptimizedTranslation::_set(const StringName &p_name, const Variant &p_value) {
	const String name = p_name;
	if (name == "hash_table") {
		hash_table = p_value;
	} else if (name == "bucket_table") {
		bucket_table = p_value;
	} else if (name == "strings") {
		strings = p_value;
	} else if (name == "load_from") {
		generate(Ref<Translation>(p_value));
	} else {
		return false;
	}
	return true;
}

bool OptimizedTranslation::_get(const StringName &p_name, Variant &r_ret) const {
	const String name = p_name;
	if (name == "hash_table") {
		r_ret = hash_table;
	} else if (name == "bucket_table") {
		r_ret = bucket_table;
	} else if (name == "strings") {
		r_ret = strings;
	} else {
		return false;
	}
	return true;
}

// The three tables are saved but not shown in the editor, while load_from is shown but not saved.
// The names must match those compared in _set and _get.
void OptimizedTranslation::_get_property_list(List<PropertyInfo> *p_list) const {
	p_list->push_back(PropertyInfo(Variant::PACKED_INT32_ARRAY, "hash_table", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_STORAGE));
	p_list->push_back(PropertyInfo(Variant::PACKED_INT32_ARRAY, "bucket_table", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_STORAGE));
	p_list->push_back(PropertyInfo(Variant::PACKED_BYTE_ARRAY, "strings", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_STORAGE));
	p_list->push_back(PropertyInfo(Variant::OBJECT, "load_from", PROPERTY_HINT_RESOURCE_TYPE, "Translation", PROPERTY_USAGE_EDITOR));
}

void OptimizedTranslation::_bind_methods() {
	ClassDB::bind_method("generate", &OptimizedTranslation::generate);
}

void OptimizedTranslation::_bind_compatibility_methods() {
	ClassDB::bind_compatibility_method("generate", &OptimizedTranslation::_generate_compat);
}
