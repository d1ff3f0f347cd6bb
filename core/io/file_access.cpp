// The shared part of every file access: the create-function table, opening by path prefix,
// the mapping of "res://" and "user://" paths, and the typed reads and writes built on the raw
// byte operations of the concrete accesses. The static per-path utilities live here too.
#include "core/io/file_access.h"

#include "core/io/marshalls.h"

#include "core/config/project_settings.h"
#include "core/crypto/crypto_core.h"
#include "core/io/file_access_compressed.h"
#include "core/io/file_access_encrypted.h"
#include "core/io/file_access_pack.h"
#include "core/io/resource_uid.h"
#include "core/io/half_float.h"
#include "core/io/line_end_scan.h"
#include "core/io/dir_access.h"
#include "core/os/os.h"
#include "core/variant/variant.h"

#include <cstdlib>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

FileAccess::CreateFunc FileAccess::create_func[ACCESS_MAX] = {};
std::atomic<bool> FileAccess::save_and_swap{ false };

namespace {

// Per thread, so each thread's get_open_error reports its own last open.
thread_local Error last_file_open_error = OK;

// The path the pack registry is asked for: a "uid://" path becomes its resource path.
String pack_lookup_path(const String &p_path) {
	return p_path.begins_with("uid://") ? ResourceUID::uid_to_path(p_path) : p_path;
}

// Byte order of the typed values: the file holds little-endian values unless big_endian is set.
template <typename T>
T swap_bytes(T p_value) {
	if constexpr (sizeof(T) == 2) {
		return T(__builtin_bswap16(uint16_t(p_value)));
	} else if constexpr (sizeof(T) == 4) {
		return T(__builtin_bswap32(uint32_t(p_value)));
	} else {
		return T(__builtin_bswap64(uint64_t(p_value)));
	}
}

// The line buffer of get_line: 256 bytes inline, then a heap array grown by powers of two.
class CharBuffer {
	char stack_buffer[256];
	Vector<char> heap_buffer;
	char *buffer = stack_buffer;
	int64_t capacity = 256;
	int64_t written = 0;

	bool grow() {
		int64_t new_size = 1;
		while (new_size <= written) {
			new_size <<= 1;
		}
		if (heap_buffer.resize(new_size) != OK) {
			return false;
		}
		if (buffer == stack_buffer) {
			memcpy(heap_buffer.ptrw(), stack_buffer, size_t(written));
		}
		buffer = heap_buffer.ptrw();
		capacity = heap_buffer.size();
		CHECK_FAIL_V(written >= capacity, false);
		return true;
	}

public:
	void push_back(char p_byte) {
		if (written >= capacity) {
			CHECK_FAIL(!grow());
		}
		buffer[written++] = p_byte;
	}
	const char *get_data() const { return buffer; }
	int64_t length() const { return written; }
};

} // namespace

// ---- Creation and opening

FileAccess::AccessType FileAccess::get_access_type_for_path(const String &p_path) {
	if (p_path.begins_with("res://") || p_path.begins_with("uid://")) {
		return ACCESS_RESOURCES;
	}
	if (p_path.begins_with("user://")) {
		return ACCESS_USERDATA;
	}
	if (p_path.begins_with("pipe://")) {
		return ACCESS_PIPE;
	}
	return ACCESS_FILESYSTEM;
}

Ref<FileAccess> FileAccess::create(AccessType p_access) {
	CHECK_INDEX_V(p_access, ACCESS_MAX, nullptr);
	CHECK_NULL_V(create_func[p_access], nullptr);
	Ref<FileAccess> access = create_func[p_access]();
	if (access.is_valid()) {
		access->_set_access_type(p_access);
	}
	return access;
}

Ref<FileAccess> FileAccess::create_for_path(const String &p_path) {
	return create(get_access_type_for_path(p_path));
}

Ref<FileAccess> FileAccess::open(const String &p_path, int p_mode_flags, Error *r_error) {
	// Reads ask the mounted packs first. An entry whose pack cannot be opened is a failed open,
	// not a closed access handed out as a success.
	PackedData *packs = PackedData::get_singleton();
	if (!(p_mode_flags & (WRITE | SKIP_PACK)) && packs && !packs->is_disabled()) {
		Ref<FileAccess> packed = packs->open_packed_file(pack_lookup_path(p_path));
		if (packed.is_valid()) {
			const bool opened = packed->is_open();
			if (r_error) {
				*r_error = opened ? OK : ERR_FILE_CANT_OPEN;
			}
			return opened ? packed : Ref<FileAccess>();
		}
	}
	Ref<FileAccess> access = create_for_path(p_path);
	if (access.is_null()) {
		if (r_error) {
			*r_error = ERR_CANT_CREATE;
		}
		return nullptr;
	}
	const Error err = access->open_internal(p_path, p_mode_flags & ~SKIP_PACK);
	if (r_error) {
		*r_error = err;
	}
	if (err != OK) {
		return nullptr;
	}
	return access;
}

void FileAccess::set_last_open_error(Error p_error) {
	last_file_open_error = p_error;
}

Error FileAccess::get_open_error() {
	return last_file_open_error;
}

Ref<FileAccess> FileAccess::open_recording_error(const String &p_path, int p_mode_flags) {
	Error err = OK;
	Ref<FileAccess> access = open(p_path, p_mode_flags, &err);
	last_file_open_error = err;
	if (err != OK) {
		return nullptr;
	}
	return access;
}

String FileAccess::fix_path(const String &p_path) const {
	String r_path = p_path.replace_char('\\', '/');
	switch (_access_type) {
		case ACCESS_RESOURCES: {
			const ProjectSettings *settings = ProjectSettings::get_singleton();
			if (!settings) {
				return r_path;
			}
			if (r_path.begins_with("uid://")) {
				// The UID's registered resource path; empty when there is no UID registry.
				r_path = ResourceUID::get_singleton() ? ResourceUID::uid_to_path(r_path) : String();
			}
			if (r_path.begins_with("res://")) {
				const String resource_path = settings->get_resource_path();
				if (!resource_path.is_empty()) {
					return r_path.replace("res:/", resource_path);
				}
				return r_path.replace("res://", "");
			}
		} break;
		case ACCESS_USERDATA: {
			const OS *os = OS::get_singleton();
			if (os && r_path.begins_with("user://")) {
				const String data_dir = os->get_user_data_dir();
				if (!data_dir.is_empty()) {
					return r_path.replace("user:/", data_dir);
				}
				return r_path.replace("user://", "");
			}
		} break;
		default:
			break;
	}
	return r_path;
}

// ---- Extended attributes: unsupported unless a concrete access says otherwise

Vector<uint8_t> FileAccess::_get_extended_attribute(const String &, const String &) {
	return Vector<uint8_t>();
}

Error FileAccess::_set_extended_attribute(const String &, const String &, const Vector<uint8_t> &) {
	return ERR_UNAVAILABLE;
}

Error FileAccess::_remove_extended_attribute(const String &, const String &) {
	return ERR_UNAVAILABLE;
}

Vector<String> FileAccess::_get_extended_attributes_list(const String &) {
	return Vector<String>();
}

// ---- Typed reads

uint8_t FileAccess::get_8() const {
	uint8_t data = 0;
	get_buffer(&data, sizeof(data));
	return data;
}

uint16_t FileAccess::get_16() const {
	uint8_t bytes[2] = {};
	get_buffer(bytes, sizeof(bytes));
	uint16_t data = uint16_t(bytes[0] | (uint16_t(bytes[1]) << 8));
	return big_endian ? swap_bytes(data) : data;
}

uint32_t FileAccess::get_32() const {
	uint8_t bytes[4] = {};
	get_buffer(bytes, sizeof(bytes));
	uint32_t data = 0;
	for (int i = 3; i >= 0; i--) {
		data = (data << 8) | bytes[i];
	}
	return big_endian ? swap_bytes(data) : data;
}

uint64_t FileAccess::get_64() const {
	uint8_t bytes[8] = {};
	get_buffer(bytes, sizeof(bytes));
	uint64_t data = 0;
	for (int i = 7; i >= 0; i--) {
		data = (data << 8) | bytes[i];
	}
	return big_endian ? swap_bytes(data) : data;
}

float FileAccess::get_half() const {
	return half_bits_to_float(get_16());
}

float FileAccess::get_float() const {
	const uint32_t bits = get_32();
	float value;
	memcpy(&value, &bits, sizeof(value));
	return value;
}

double FileAccess::get_double() const {
	const uint64_t bits = get_64();
	double value;
	memcpy(&value, &bits, sizeof(value));
	return value;
}

real_t FileAccess::get_real() const {
	if (real_is_double) {
		return real_t(get_double());
	}
	return get_float();
}

Vector<uint8_t> FileAccess::get_buffer(int64_t p_length) const {
	Vector<uint8_t> data;
	CHECK_FAIL_V_MSG(p_length < 0, data, "Length of buffer cannot be smaller than 0.");
	if (p_length == 0) {
		return data;
	}
	data.reserve_exact(p_length);
	const Error err = data.resize(p_length);
	CHECK_FAIL_V_MSG(err != OK, data, vformat("Can't resize data to %d elements.", p_length));
	uint64_t length = get_buffer(data.ptrw(), uint64_t(p_length));
	if (length > uint64_t(p_length)) {
		// A count above the request is an access's failure marker (-1): nothing was read.
		length = 0;
	}
	if (length < uint64_t(p_length)) {
		data.resize(int64_t(length));
	}
	return data;
}

void FileAccess::_read_lf_after_cr() const {
	const uint64_t after_cr = get_position();
	const uint8_t next = get_8();
	if (next != '\n') {
		// A lone CR ends the line; step back so the next read starts after it.
		const_cast<FileAccess *>(this)->seek(after_cr - 1);
		get_8();
	}
}

namespace {

// The calling thread's block buffer for reading lines ahead, kept between lines and freed with the
// thread (from the C heap, so it outlives the engine's own allocation counts at exit).
struct ReadAheadBuffer {
	uint8_t *bytes = nullptr;
	uint64_t capacity = 0;

	// Room for p_size bytes (the contents are kept); false when it cannot be had.
	bool reserve(uint64_t p_size) {
		if (capacity >= p_size) {
			return true;
		}
		uint64_t size = 256;
		while (size < p_size) {
			size <<= 1;
		}
		uint8_t *grown = static_cast<uint8_t *>(realloc(bytes, size_t(size)));
		if (grown == nullptr) {
			return false;
		}
		bytes = grown;
		capacity = size;
		return true;
	}
	~ReadAheadBuffer() { free(bytes); }
};
thread_local ReadAheadBuffer read_ahead_buffer;


// The first read-ahead block: above most text lines, small enough that the bytes read past the
// line's end cost little.
constexpr uint64_t FIRST_READ_AHEAD = 128;
// Blocks double up to this size while a long line goes on.
constexpr uint64_t MAX_READ_AHEAD = 1 << 20;

} // namespace

// Sixteen bytes at a time where the processor can compare them at once, then byte by byte. The
// top bits of the bytes before the end are gathered on the way.
const uint8_t *find_line_end(const uint8_t *p_from, uint64_t p_count, bool *r_ascii) {
	uint64_t i = 0;
#if defined(__SSE2__)
	if (p_count >= 16) {
		const __m128i lf = _mm_set1_epi8('\n');
		const __m128i cr = _mm_set1_epi8('\r');
		const __m128i zero = _mm_setzero_si128();
		unsigned high = 0;
		const uint8_t *found_at = nullptr;
		auto scan = [&](uint64_t p_at) {
			const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p_from + p_at));
			const __m128i ends = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, lf), _mm_cmpeq_epi8(bytes, cr)), _mm_cmpeq_epi8(bytes, zero));
			const unsigned found = unsigned(_mm_movemask_epi8(ends));
			const unsigned top = unsigned(_mm_movemask_epi8(bytes));
			if (found != 0) {
				const unsigned at = unsigned(__builtin_ctz(found));
				high |= top & ((1u << at) - 1);
				found_at = p_from + p_at + at;
				return true;
			}
			high |= top;
			return false;
		};
		for (; i + 16 <= p_count; i += 16) {
			if (scan(i)) {
				break;
			}
		}
		// The last sixteen bytes, overlapping ones already found to hold no end.
		if (found_at == nullptr && i < p_count) {
			scan(p_count - 16);
		}
		if (r_ascii) {
			*r_ascii = high == 0;
		}
		return found_at;
	}
#endif
	uint8_t high = 0;
	for (; i < p_count; i++) {
		const uint8_t c = p_from[i];
		if (c <= '\r' && (c == '\n' || c == '\r' || c == 0)) {
			break;
		}
		high |= c;
	}
	if (r_ascii) {
		*r_ascii = high < 0x80;
	}
	return i < p_count ? p_from + i : nullptr;
}

namespace {

// p_count bytes of 1 to 0x7f (ASCII without zero, which UTF-8 decodes to the same code points) as
// a text, sized once and widened without checks: sixteen bytes at a time where the processor can,
// the last group overlapping the one before; shorter runs as two overlapping groups of eight or
// four, so a line of any length takes few branches.
String widen_plain_ascii(const uint8_t *p_src, int64_t p_count) {
	String text;
	if (p_count == 0 || text.resize_uninitialized(p_count + 1) != OK) {
		return text;
	}
	char32_t *dst = text.ptrw();
	dst[p_count] = 0;
#if defined(__SSE2__)
	const __m128i zero = _mm_setzero_si128();
	auto widen_16 = [&](int64_t p_at) {
		const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p_src + p_at));
		const __m128i low = _mm_unpacklo_epi8(bytes, zero);
		const __m128i high = _mm_unpackhi_epi8(bytes, zero);
		__m128i *out = reinterpret_cast<__m128i *>(dst + p_at);
		_mm_storeu_si128(out, _mm_unpacklo_epi16(low, zero));
		_mm_storeu_si128(out + 1, _mm_unpackhi_epi16(low, zero));
		_mm_storeu_si128(out + 2, _mm_unpacklo_epi16(high, zero));
		_mm_storeu_si128(out + 3, _mm_unpackhi_epi16(high, zero));
	};
	auto widen_8 = [&](int64_t p_at) {
		const __m128i low = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p_src + p_at)), zero);
		__m128i *out = reinterpret_cast<__m128i *>(dst + p_at);
		_mm_storeu_si128(out, _mm_unpacklo_epi16(low, zero));
		_mm_storeu_si128(out + 1, _mm_unpackhi_epi16(low, zero));
	};
	if (p_count >= 16) {
		int64_t i = 0;
		for (; i + 16 <= p_count; i += 16) {
			widen_16(i);
		}
		if (i < p_count) {
			widen_16(p_count - 16);
		}
		return text;
	}
	if (p_count >= 8) {
		widen_8(0);
		widen_8(p_count - 8);
		return text;
	}
#endif
	if (p_count >= 4) {
		for (int k = 0; k < 4; k++) {
			dst[k] = p_src[k];
			dst[p_count - 4 + k] = p_src[p_count - 4 + k];
		}
		return text;
	}
	for (int64_t i = 0; i < p_count; i++) {
		dst[i] = p_src[i];
	}
	return text;
}

} // namespace

bool FileAccess::_take_ready_line(String &r_line) const {
	uint64_t ready = 0;
	const uint8_t *bytes = _peek_ready(ready);
	if (ready == 0) {
		return false;
	}
	bool ascii = false;
	const uint8_t *end = find_line_end(bytes, ready, &ascii);
	if (end == nullptr) {
		return false;
	}
	const uint64_t line_length = uint64_t(end - bytes);
	uint64_t consumed = line_length + 1;
	if (*end == '\r') {
		if (consumed == ready) {
			// Whether an LF follows is not known yet: the readers below ask the next byte.
			return false;
		}
		if (bytes[consumed] == '\n') {
			consumed++; // CR LF; after a lone CR the next byte stays unread
		}
	}
	if (line_length > uint64_t(INT_MAX)) {
		return false;
	}
	// Decoded before the bytes are consumed: consuming may reuse the access's buffer.
	if (ascii) {
		r_line = widen_plain_ascii(bytes, int64_t(line_length));
	} else {
		r_line = String::parse_utf8(reinterpret_cast<const char *>(bytes), int(line_length));
	}
	_skip_ready(consumed);
	return true;
}

String FileAccess::get_line() const {
	String line;
	if (_take_ready_line(line)) {
		return line;
	}
	// A line that goes on past the ready bytes, or an access without them.
	return _can_read_ahead() ? _get_line_read_ahead() : _get_line_by_bytes();
}

// The same line, position and end-of-file state as the byte reader, found a block at a time.
String FileAccess::_get_line_read_ahead() const {
	ReadAheadBuffer &buffer = read_ahead_buffer;
	const uint64_t start = get_position();
	uint64_t filled = 0;
	uint64_t block = FIRST_READ_AHEAD;
	const uint64_t ready = _ready_bytes();
	if (ready > 0 && ready < block) {
		block = ready;
	}
	while (true) {
		if (!buffer.reserve(filled + block)) {
			// No room for a longer line: the rest of it comes byte by byte.
			const_cast<FileAccess *>(this)->seek(start);
			return _get_line_by_bytes();
		}
		uint8_t *data = buffer.bytes;
		const uint64_t read = get_buffer(data + filled, block);
		if (read > block) {
			// The access's failure marker: nothing was read.
			break;
		}
		const uint8_t *end = find_line_end(data + filled, read);
		if (end != nullptr) {
			const uint64_t line_length = uint64_t(end - data);
			uint64_t consumed = line_length + 1;
			if (*end == '\r' && consumed == filled + read) {
				// A CR that ends the block: the next byte decides, as in the byte reader.
				const_cast<FileAccess *>(this)->seek(start + consumed);
				_read_lf_after_cr();
			} else {
				if (*end == '\r' && data[consumed] == '\n') {
					consumed++; // CR LF
				}
				if (consumed < filled + read || eof_reached()) {
					// Give back the bytes past the line's end (the seek also clears the end state
					// a short block read set, which the byte reader had not reached yet).
					const_cast<FileAccess *>(this)->seek(start + consumed);
				}
			}
			return String::parse_utf8(reinterpret_cast<const char *>(data), int(line_length));
		}
		filled += read;
		if (read == 0 || eof_reached() || get_error() != OK) {
			// The file's last line, without an end: the end of the file is reached, as the byte
			// reader's last read reaches it.
			break;
		}
		if (block < MAX_READ_AHEAD) {
			block = block < FIRST_READ_AHEAD ? FIRST_READ_AHEAD : block << 1;
		}
	}
	return String::parse_utf8(reinterpret_cast<const char *>(buffer.bytes), int(filled));
}

String FileAccess::_get_line_by_bytes() const {
	CharBuffer line;
	uint8_t c = get_8();
	while (!eof_reached()) {
		if (c == '\r') {
			_read_lf_after_cr();
			break;
		}
		if (c == '\n' || c == '\0' || get_error() != OK) {
			break;
		}
		line.push_back(char(c));
		c = get_8();
	}
	return String::parse_utf8(line.get_data(), int(line.length()));
}

String FileAccess::get_token() const {
	CharBuffer token;
	uint8_t c = get_8();
	while (!eof_reached()) {
		if (c > 32) {
			token.push_back(char(c));
		} else if (token.length() > 0) {
			break;
		}
		c = get_8();
	}
	return String::parse_utf8(token.get_data(), int(token.length()));
}

Vector<String> FileAccess::get_csv_line(const String &p_delim) const {
	CHECK_FAIL_V_MSG(p_delim.length() != 1, Vector<String>(), "Only single character delimiters are supported to parse CSV lines.");
	CHECK_FAIL_V_MSG(p_delim[0] == '"', Vector<String>(), "The double quotation mark character (\") is not supported as a delimiter for CSV lines.");

	// Gather whole lines until the double quotes balance, so quoted fields may span lines.
	String line;
	int quote_count = 0;
	// The lines are joined with LF; a record on one line (the usual case) is that line itself.
	for (bool first = true; !eof_reached(); first = false) {
		const String part = get_line();
		if (first) {
			line = part;
		} else {
			line += "\n";
			line += part;
		}
		const char32_t *part_chars = part.get_data();
		for (int i = 0; i < part.length(); i++) {
			if (part_chars[i] == '"') {
				quote_count++;
			}
		}
		if (quote_count % 2 == 0) {
			break;
		}
	}

	// A quote outside quotes opens them and one inside closes them, unless it is a doubled quote,
	// which stands for one quote and leaves them open: either way every quote flips the state, so
	// the fields are counted first and the row is allocated once.
	const char32_t delimiter = p_delim[0];
	const int length = line.length();
	const char32_t *chars = line.ptr();
	int64_t field_count = 1;
	bool in_quote = false;
	for (int i = 0; i < length; i++) {
		if (chars[i] == '"') {
			in_quote = !in_quote;
		} else if (chars[i] == delimiter && !in_quote) {
			field_count++;
		}
	}
	Vector<String> fields;
	if (fields.resize(field_count) != OK) {
		return Vector<String>();
	}
	String *field = fields.ptrw();
	// The characters between quotes and delimiters go into the field as runs, each copied at once
	// (a field without quotes is one run).
	in_quote = false;
	int run_start = 0;
	for (int i = 0; i < length; i++) {
		const char32_t c = chars[i];
		if (c == '"') {
			field->append_utf32_unchecked(chars + run_start, i - run_start);
			if (in_quote && i + 1 < length && chars[i + 1] == '"') {
				// The doubled quote's first half starts the next run.
				run_start = i + 1;
				i++;
			} else {
				in_quote = !in_quote;
				run_start = i + 1;
			}
		} else if (c == delimiter && !in_quote) {
			field->append_utf32_unchecked(chars + run_start, i - run_start);
			field++;
			run_start = i + 1;
		}
	}
	field->append_utf32_unchecked(chars + run_start, length - run_start);
	if (in_quote) {
		WARN_MSG(vformat("Reached end of file before closing '\"' in CSV file '%s'.", get_path()));
	}
	return fields;
}

String FileAccess::get_as_utf8_string() const {
	const uint64_t len = get_length();
	Vector<uint8_t> buffer;
	if (buffer.resize(int64_t(len) + 1) != OK) {
		CHECK_FAIL_V(true, String());
	}
	const uint64_t r = get_buffer(buffer.ptrw(), len);
	CHECK_FAIL_V(r != len, String());
	buffer.write[int64_t(len)] = 0;
	return String::parse_utf8(reinterpret_cast<const char *>(buffer.ptr()), int(len));
}

String FileAccess::get_as_text() const {
	const uint64_t original_position = get_position();
	FileAccess *self = const_cast<FileAccess *>(this);
	self->seek(0);
	const String text = get_as_utf8_string();
	self->seek(original_position);
	return text;
}

String FileAccess::get_pascal_string() {
	const uint32_t size = get_32();
	// A damaged length cannot ask for more bytes than the file still holds: the read would come
	// up short anyway, so the buffer is sized to what can arrive.
	const uint64_t position = get_position();
	const uint64_t file_length = get_length();
	const uint64_t remaining = file_length > position ? file_length - position : 0;
	// Asking for one byte more than remains keeps the end-of-file state a full-length read gives.
	const uint64_t wanted = size > remaining ? remaining + 1 : uint64_t(size);
	Vector<uint8_t> buffer;
	if (buffer.resize(int64_t(wanted) + 1) != OK) {
		return String();
	}
	const uint64_t read = get_buffer(buffer.ptrw(), wanted);
	buffer.write[int64_t(read)] = 0;
	return String::parse_utf8(reinterpret_cast<const char *>(buffer.ptr()), int(read));
}

Variant FileAccess::get_var(bool p_allow_objects) const {
	const uint32_t len = get_32();
	// A damaged length cannot make the read allocate more than the file still holds: one byte
	// more than remains is asked for, so the size check below still sees the shortfall.
	const uint64_t position = get_position();
	const uint64_t file_length = get_length();
	const uint64_t remaining = file_length > position ? file_length - position : 0;
	const int64_t wanted = len > remaining ? int64_t(remaining) + 1 : int64_t(len);
	const Vector<uint8_t> buff = get_buffer(wanted);
	CHECK_FAIL_V((uint32_t)buff.size() != len, Variant());
	CHECK_FAIL_V_MSG(len > uint32_t(INT32_MAX), Variant(), "Error when trying to decode Variant.");

	Variant v;
	const Error err = decode_variant(v, buff.ptr(), int(len), nullptr, p_allow_objects);
	CHECK_FAIL_V_MSG(err != OK, Variant(), "Error when trying to decode Variant.");
	return v;
}

// ---- Typed writes

bool FileAccess::store_8(uint8_t p_dest) {
	return store_buffer(&p_dest, sizeof(p_dest));
}

bool FileAccess::store_16(uint16_t p_dest) {
	if (big_endian) {
		p_dest = swap_bytes(p_dest);
	}
	const uint8_t bytes[2] = { uint8_t(p_dest), uint8_t(p_dest >> 8) };
	return store_buffer(bytes, sizeof(bytes));
}

bool FileAccess::store_32(uint32_t p_dest) {
	if (big_endian) {
		p_dest = swap_bytes(p_dest);
	}
	uint8_t bytes[4];
	for (int i = 0; i < 4; i++) {
		bytes[i] = uint8_t(p_dest >> (8 * i));
	}
	return store_buffer(bytes, sizeof(bytes));
}

bool FileAccess::store_64(uint64_t p_dest) {
	if (big_endian) {
		p_dest = swap_bytes(p_dest);
	}
	uint8_t bytes[8];
	for (int i = 0; i < 8; i++) {
		bytes[i] = uint8_t(p_dest >> (8 * i));
	}
	return store_buffer(bytes, sizeof(bytes));
}

bool FileAccess::store_half(float p_dest) {
	return store_16(float_to_half_bits(p_dest));
}

bool FileAccess::store_float(float p_dest) {
	uint32_t bits;
	memcpy(&bits, &p_dest, sizeof(bits));
	return store_32(bits);
}

bool FileAccess::store_double(double p_dest) {
	uint64_t bits;
	memcpy(&bits, &p_dest, sizeof(bits));
	return store_64(bits);
}

bool FileAccess::store_real(real_t p_real) {
	return store_float(float(p_real));
}

bool FileAccess::store_string(const String &p_string) {
	if (p_string.is_empty()) {
		return true;
	}
	const CharString utf8 = p_string.utf8();
	return store_buffer(reinterpret_cast<const uint8_t *>(utf8.get_data()), uint64_t(utf8.length()));
}

bool FileAccess::store_line(const String &p_line) {
	return store_string(p_line) && store_8('\n');
}

bool FileAccess::store_csv_line(const Vector<String> &p_values, const String &p_delim) {
	CHECK_FAIL_V(p_delim.length() != 1, false);
	String line;
	const int64_t size = p_values.size();
	for (int64_t i = 0; i < size; i++) {
		String value = p_values[i];
		if (value.find_char('"') != -1 || value.contains(p_delim) || value.find_char('\n') != -1) {
			value = "\"" + value.replace("\"", "\"\"") + "\"";
		}
		if (i < size - 1) {
			value += p_delim;
		}
		line += value;
	}
	return store_line(line);
}

bool FileAccess::store_pascal_string(const String &p_string) {
	const CharString utf8 = p_string.utf8();
	return store_32(uint32_t(utf8.length())) && store_buffer(reinterpret_cast<const uint8_t *>(utf8.get_data()), uint64_t(utf8.length()));
}

bool FileAccess::store_var(const Variant &p_var, bool p_full_objects) {
	int len = 0;
	Error err = encode_variant(p_var, nullptr, 0, len, p_full_objects);
	CHECK_FAIL_V_MSG(err != OK, false, "Error when trying to encode Variant.");
	Vector<uint8_t> buff;
	CHECK_FAIL_V_MSG(buff.resize(len) != OK, false, "Error when trying to encode Variant.");
	err = encode_variant(p_var, buff.ptrw(), len, len, p_full_objects);
	CHECK_FAIL_V_MSG(err != OK, false, "Error when trying to encode Variant.");
	if (!store_32(uint32_t(len))) {
		return false;
	}
	return len == 0 || store_buffer(buff.ptr(), uint64_t(len));
}

bool FileAccess::store_buffer(const Vector<uint8_t> &p_buffer) {
	const int64_t length = p_buffer.size();
	if (length == 0) {
		return true;
	}
	return store_buffer(p_buffer.ptr(), uint64_t(length));
}

// ---- Static per-path utilities (the mounted packs answer first for the paths they hold)

namespace {

// True when a mounted pack holds the path as a file or a directory.
bool packs_hold(const String &p_path) {
	PackedData *packs = PackedData::get_singleton();
	if (!packs || packs->is_disabled()) {
		return false;
	}
	const String path = pack_lookup_path(p_path);
	return packs->contains_file(path) || packs->contains_directory(path);
}

} // namespace

// The pack answer for a path the packs hold, else the access for a per-path query; reports the
// failure the way every such query does.
#define ZN_PATH_ACCESS_OR_RETURN(m_pack_answer, m_retval)                                    \
	if (packs_hold(p_file)) {                                                               \
		return m_pack_answer;                                                               \
	}                                                                                       \
	Ref<FileAccess> fa = create_for_path(p_file);                                           \
	CHECK_FAIL_V_MSG(fa.is_null(), m_retval, vformat("Cannot create FileAccess for path '%s'.", p_file))

bool FileAccess::exists(const String &p_name) {
	PackedData *packs = PackedData::get_singleton();
	if (packs && !packs->is_disabled() && packs->contains_file(pack_lookup_path(p_name))) {
		return true;
	}
	Ref<FileAccess> fa = create_for_path(p_name);
	if (fa.is_null()) {
		return false;
	}
	return fa->file_exists(p_name);
}

uint64_t FileAccess::get_modified_time(const String &p_file) {
	ZN_PATH_ACCESS_OR_RETURN(0, 0);
	return fa->_get_modified_time(p_file);
}

uint64_t FileAccess::get_access_time(const String &p_file) {
	ZN_PATH_ACCESS_OR_RETURN(0, 0);
	return fa->_get_access_time(p_file);
}

int64_t FileAccess::get_size(const String &p_file) {
	if (packs_hold(p_file)) {
		// Entries registered from a directory (offset 0) are not sized by the registry.
		const PackedData::PackedFile *record = PackedData::get_singleton()->get_file_record(pack_lookup_path(p_file));
		return record && record->offset != 0 ? int64_t(record->size) : -1;
	}
	ZN_PATH_ACCESS_OR_RETURN(-1, -1);
	return fa->_get_size(p_file);
}

uint32_t FileAccess::get_unix_permissions(const String &p_file) {
	ZN_PATH_ACCESS_OR_RETURN(0, 0);
	return fa->_get_unix_permissions(p_file);
}

Error FileAccess::set_unix_permissions(const String &p_file, uint32_t p_permissions) {
	ZN_PATH_ACCESS_OR_RETURN(ERR_UNAVAILABLE, ERR_CANT_CREATE);
	return fa->_set_unix_permissions(p_file, p_permissions);
}

bool FileAccess::get_hidden_attribute(const String &p_file) {
	ZN_PATH_ACCESS_OR_RETURN(false, false);
	return fa->_get_hidden_attribute(p_file);
}

Error FileAccess::set_hidden_attribute(const String &p_file, bool p_hidden) {
	ZN_PATH_ACCESS_OR_RETURN(ERR_UNAVAILABLE, ERR_CANT_CREATE);
	return fa->_set_hidden_attribute(p_file, p_hidden);
}

bool FileAccess::get_read_only_attribute(const String &p_file) {
	ZN_PATH_ACCESS_OR_RETURN(false, false);
	return fa->_get_read_only_attribute(p_file);
}

Error FileAccess::set_read_only_attribute(const String &p_file, bool p_ro) {
	ZN_PATH_ACCESS_OR_RETURN(ERR_UNAVAILABLE, ERR_CANT_CREATE);
	return fa->_set_read_only_attribute(p_file, p_ro);
}

Vector<uint8_t> FileAccess::get_extended_attribute(const String &p_file, const String &p_attribute_name) {
	ZN_PATH_ACCESS_OR_RETURN(Vector<uint8_t>(), Vector<uint8_t>());
	return fa->_get_extended_attribute(p_file, p_attribute_name);
}

String FileAccess::get_extended_attribute_string(const String &p_file, const String &p_attribute_name) {
	const Vector<uint8_t> data = get_extended_attribute(p_file, p_attribute_name);
	if (data.is_empty()) {
		return String();
	}
	return String::parse_utf8(reinterpret_cast<const char *>(data.ptr()), int(data.size()));
}

Error FileAccess::set_extended_attribute(const String &p_file, const String &p_attribute_name, const Vector<uint8_t> &p_data) {
	ZN_PATH_ACCESS_OR_RETURN(ERR_UNAVAILABLE, ERR_CANT_CREATE);
	return fa->_set_extended_attribute(p_file, p_attribute_name, p_data);
}

Error FileAccess::set_extended_attribute_string(const String &p_file, const String &p_attribute_name, const String &p_data) {
	Vector<uint8_t> data;
	if (!p_data.is_empty()) {
		// The stored value keeps the text's terminating zero byte.
		const CharString utf8 = p_data.utf8();
		data.resize(int64_t(utf8.length()) + 1);
		memcpy(data.ptrw(), utf8.get_data(), size_t(utf8.length()) + 1);
	}
	return set_extended_attribute(p_file, p_attribute_name, data);
}

Error FileAccess::remove_extended_attribute(const String &p_file, const String &p_attribute_name) {
	ZN_PATH_ACCESS_OR_RETURN(ERR_UNAVAILABLE, ERR_CANT_CREATE);
	return fa->_remove_extended_attribute(p_file, p_attribute_name);
}

Vector<String> FileAccess::get_extended_attributes_list(const String &p_file) {
	ZN_PATH_ACCESS_OR_RETURN(Vector<String>(), Vector<String>());
	return fa->_get_extended_attributes_list(p_file);
}

#undef ZN_PATH_ACCESS_OR_RETURN

Vector<uint8_t> FileAccess::get_file_as_bytes(const String &p_path, Error *r_error) {
	Ref<FileAccess> f = open(p_path, READ, r_error);
	if (f.is_null()) {
		if (r_error) {
			return Vector<uint8_t>();
		}
		FAIL_V_MSG(Vector<uint8_t>(), vformat("Can't open file from path '%s'.", p_path));
	}
	Vector<uint8_t> data;
	const uint64_t length = f->get_length();
	data.reserve_exact(int64_t(length));
	data.resize(int64_t(length));
	f->get_buffer(data.ptrw(), uint64_t(data.size()));
	return data;
}

String FileAccess::get_file_as_string(const String &p_path, Error *r_error) {
	Error err = OK;
	const Vector<uint8_t> data = get_file_as_bytes(p_path, &err);
	if (r_error) {
		*r_error = err;
	}
	if (err != OK) {
		if (r_error) {
			return String();
		}
		FAIL_V_MSG(String(), vformat("Can't get file as string from path '%s'.", p_path));
	}
	if (data.is_empty()) {
		return String();
	}
	return String::parse_utf8(reinterpret_cast<const char *>(data.ptr()), int(data.size()));
}

namespace {
// Feeds the whole file to a digest context; every chunk counts, short ones included (a short
// chunk from a pack or pipe is not the end of the data).
template <typename Context, int Size>
String digest_file(const String &p_path) {
	Ref<FileAccess> f = FileAccess::open(p_path, FileAccess::READ);
	if (f.is_null()) {
		return String();
	}
	Context ctx;
	ctx.start();
	uint8_t step[32768];
	while (true) {
		const uint64_t br = f->get_buffer(step, sizeof(step));
		if (br == 0) {
			break;
		}
		ctx.update(step, size_t(br));
	}
	unsigned char hash[Size];
	ctx.finish(hash);
	return String::hex_encode_buffer(hash, Size);
}
} // namespace

String FileAccess::get_md5(const String &p_path) {
	return digest_file<CryptoCore::MD5Context, CryptoCore::MD5_SIZE>(p_path);
}

String FileAccess::get_sha256(const String &p_path) {
	return digest_file<CryptoCore::SHA256Context, CryptoCore::SHA256_SIZE>(p_path);
}

Ref<FileAccess> FileAccess::open_compressed(const String &p_path, int p_mode_flags, CompressionMode p_compress_mode) {
	if (!Compression::is_valid_mode(p_compress_mode)) {
		last_file_open_error = ERR_INVALID_PARAMETER;
		FAIL_V_MSG(Ref<FileAccess>(), "Unsupported compression mode: " + itos(p_compress_mode) + ".");
	}
	Ref<FileAccessCompressed> fac;
	fac.instantiate();
	fac->configure("ZCPF", Compression::Mode(p_compress_mode), 4096);
	const Error err = fac->open_internal(p_path, p_mode_flags);
	last_file_open_error = err;
	if (err != OK) {
		return Ref<FileAccess>();
	}
	return fac;
}

namespace {
// WRITE and WRITE_READ both start a new file: parsing the file just truncated for reading would
// only fail, so both write. READ and READ_WRITE read what is there.
FileAccessEncrypted::Mode encrypted_mode_for(int p_mode_flags) {
	const int flags = p_mode_flags & ~FileAccess::SKIP_PACK;
	return (flags == FileAccess::WRITE || flags == FileAccess::WRITE_READ) ? FileAccessEncrypted::MODE_WRITE_AES256 : FileAccessEncrypted::MODE_READ;
}
} // namespace

Ref<FileAccess> FileAccess::open_encrypted(const String &p_path, int p_mode_flags, const Vector<uint8_t> &p_key, const Vector<uint8_t> &p_iv) {
	Ref<FileAccess> f = open_recording_error(p_path, p_mode_flags);
	if (f.is_null()) {
		return f;
	}
	Ref<FileAccessEncrypted> fae;
	fae.instantiate();
	const Error err = fae->open_and_parse(f, p_key, encrypted_mode_for(p_mode_flags), true, p_iv);
	last_file_open_error = err;
	if (err != OK) {
		return Ref<FileAccess>();
	}
	return fae;
}

Ref<FileAccess> FileAccess::open_encrypted_with_pass(const String &p_path, int p_mode_flags, const String &p_pass) {
	Ref<FileAccess> f = open_recording_error(p_path, p_mode_flags);
	if (f.is_null()) {
		return f;
	}
	Ref<FileAccessEncrypted> fae;
	fae.instantiate();
	const Error err = fae->open_and_parse_password(f, p_pass, encrypted_mode_for(p_mode_flags));
	last_file_open_error = err;
	if (err != OK) {
		return Ref<FileAccess>();
	}
	return fae;
}

FileAccess::~FileAccess() {
	if (is_temp_file && !temp_keep_after_use && exists(temp_path)) {
		DirAccess::remove_absolute(temp_path);
	}
}

Ref<FileAccess> FileAccess::create_temp(int p_mode_flags, const String &p_prefix, const String &p_extension, bool p_keep, Error *r_error) {
	static const char *error_text = "Error while creating temporary file";
	Error ignored = OK;
	Error &error = r_error ? *r_error : ignored;

	if (!p_prefix.is_empty() && !p_prefix.is_valid_filename()) {
		error = ERR_FILE_BAD_PATH;
		FAIL_V_MSG(Ref<FileAccess>(), vformat("%s: \"%s\" is not a valid prefix.", error_text, p_prefix));
	}
	if (!p_extension.is_empty() && !p_extension.is_valid_filename()) {
		error = ERR_FILE_BAD_PATH;
		FAIL_V_MSG(Ref<FileAccess>(), vformat("%s: \"%s\" is not a valid extension.", error_text, p_extension));
	}
	if (DirAccess::make_temp_stamp(0).is_empty()) {
		error = ERR_UNCONFIGURED;
		FAIL_V_MSG(Ref<FileAccess>(), vformat("%s: temporary names need the OS layer and the Time object.", error_text));
	}

	const String dir = OS::get_singleton()->get_temp_dir();
	const String extension = p_extension.begins_with(".") ? p_extension.substr(1) : p_extension;
	// Each name is claimed by an exclusive creation, so an existing file (or one made meanwhile
	// by another process) is never truncated: a taken name moves on to the next counter.
	static const uint64_t max_attempts = 10000;
	String path;
	Error err = ERR_ALREADY_EXISTS;
	for (uint64_t counter = 0; counter < max_attempts && err != OK; counter++) {
		String name = p_prefix.is_empty() ? String() : p_prefix + "-";
		name += DirAccess::make_temp_stamp(counter);
		if (!extension.is_empty()) {
			name += "." + extension;
		}
		path = dir.path_join(name);
		if (DirAccess::can_enter(path)) {
			err = ERR_ALREADY_EXISTS;
			continue;
		}
		Ref<FileAccess> created = open(path, WRITE | CREATE_NEW, &err);
		if (err != OK && err != ERR_ALREADY_EXISTS) {
			error = err;
			FAIL_V_MSG(Ref<FileAccess>(), vformat("%s: could not create \"%s\".", error_text, path));
		}
	}
	if (err != OK) {
		error = ERR_ALREADY_EXISTS;
		FAIL_V_MSG(Ref<FileAccess>(), vformat("%s: no free name in \"%s\".", error_text, dir));
	}

	Ref<FileAccess> temp = open(path, p_mode_flags, &err);
	if (err != OK) {
		error = err;
		FAIL_V_MSG(Ref<FileAccess>(), vformat("%s: could not open \"%s\".", error_text, path));
	}
	temp->is_temp_file = true;
	temp->temp_keep_after_use = p_keep;
	temp->temp_path = temp->get_path_absolute();
	error = OK;
	return temp;
}
