// ResourceUID: UID text in base 34, random and path-derived UIDs, the UID <-> path tables under one
// recursive lock, and the reader of "uid_cache.bin" (N, then N entries of UID, length, UTF-8 path).
#include "core/io/resource_uid.h"

#include "core/config/project_settings.h"
#include "core/crypto/crypto_core.h"
#include "core/io/file_access.h"
#include "core/io/resource_loader.h"
#include "core/math/random_pcg.h"
#include "core/object/class_db.h"

#include <random>

namespace {

// Two tables under one lock carry the state: unique_ids maps a UID to its UTF-8 path, and
// path_index maps the path back while keep_path_index is on. They are filled by add_id and set_id
// or in bulk by load_from_cache, which reads the file unlocked and hands the bytes to
// load_from_buffer. The creators only propose a UID that is free at that moment, so the caller
// must still register it with add_id. The static helpers translate between text and paths through
// the singleton.
constexpr char32_t uid_digits[] = U"abcdefghijklmnopqrstuvwxy012345678";
constexpr int uid_base = 34;

// The text hash used by path-derived UIDs: h = h * 33 + code point from 5381, 64 bits, wrapping.
uint64_t hash64_text(const String &p_text) {
	// An empty text returns the start value 5381, so it still contributes a nonzero factor to the
	// seed; "a" gives 5381 * 33 + 97 = 177670.
	uint64_t h = 5381;
	for (int i = 0; i < p_text.length(); i++) {
		h = h * 33 + uint64_t(uint32_t(p_text[i]));
	}
	return h;
}

// The MD5 digest of a file's bytes as 32 lower-case hex digits; empty when it cannot be read.
// A small local stand-in until the file layer offers its own digest query.
String resource_uid_file_md5_text(const String &p_path) {
	Error err = OK;
	const Vector<uint8_t> bytes = FileAccess::get_file_as_bytes(p_path, &err);
	// The error decides, not the byte count: an empty file that reads without error goes on to be
	// hashed.
	if (err != OK) {
		return String();
	}
	unsigned char digest[CryptoCore::MD5_SIZE];
	if (CryptoCore::md5(bytes.ptr(), size_t(bytes.size()), digest) != OK) {
		return String();
	}
	return String::md5(digest);
}

uint32_t read_u32_le(const uint8_t *p) {
	// Assembled by shifts, so the result depends on neither host byte order nor alignment: 01 02
	// 00 00 gives 513. The caller must have checked that four bytes are there.
	return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

uint64_t read_u64_le(const uint8_t *p) {
	return uint64_t(read_u32_le(p)) | (uint64_t(read_u32_le(p + 4)) << 32);
}

} // namespace

// Cryptographic random bytes from the platform's entropy source (std::random_device draws from the
// system generator on the supported platforms). A local stand-in for the crypto layer's generator.
struct ResourceUID::RandomSource {
	std::random_device device;

	Error fill(uint8_t *p_dst, size_t p_size) {
		try {
			// One 32-bit draw serves four bytes; the inner bound stops a size that is not a
			// multiple of four from being overrun. The device reports trouble by throwing, which
			// is turned into an error code here.
			for (size_t i = 0; i < p_size; i += 4) {
				const uint32_t v = device();
				for (size_t j = 0; j < 4 && i + j < p_size; j++) {
					p_dst[i + j] = uint8_t(v >> (8 * j));
				}
			}
		} catch (...) {
			return FAILED;
		}
		return OK;
	}
};

ResourceUID *ResourceUID::singleton = nullptr;

String ResourceUID::id_to_text(ID p_id) const {
	if (p_id < 0) {
		return "uid://<invalid>";
	}
	char32_t tmp[16];
	int n = 0;
	uint64_t v = uint64_t(p_id);
	do {
		tmp[n++] = uid_digits[v % uid_base];
		v /= uid_base;
	} while (v);
	String text = "uid://";
	while (n > 0) {
		text += tmp[--n];
	}
	return text;
}

ResourceUID::ID ResourceUID::text_to_id(const String &p_text) const {
	if (!p_text.begins_with("uid://") || p_text == "uid://<invalid>") {
		return INVALID_ID;
	}
	uint64_t v = 0;
	for (int i = 6; i < p_text.length(); i++) {
		const char32_t c = p_text[i];
		uint32_t count;
		// The inverse of uid_digits: 'a' to 'y' stand for 0 to 24 and '0' to '8' for 25 to 33,
		// hence the offset of 25. "ba" reads as 1 * 34 + 0 = 34.
		if (c >= 'a' && c <= 'z') {
			count = c - 'a';
		} else if (c >= '0' && c <= '9') {
			count = c - '0' + 25;
		} else {
			return INVALID_ID;
		}
		v = v * uid_base + count;
	}
	// Clearing the top bit keeps the result non-negative, so parsed digits cannot produce
	// INVALID_ID.
	return ID(v & 0x7FFFFFFFFFFFFFFFULL);
}

ResourceUID::ID ResourceUID::create_id() {
	{
		MutexLock guard(lock);
		if (!random_source) {
			random_source = memnew(RandomSource);
		}
	}
	while (true) {
		// The lock is taken anew for each attempt and covers both the shared random source and the
		// table lookup. A taken value leads to another draw; a failing source ends the loop with
		// INVALID_ID.
		MutexLock guard(lock);
		uint8_t bytes[8];
		const Error err = random_source->fill(bytes, sizeof(bytes));
		CHECK_FAIL_V(err != OK, INVALID_ID);
		const ID id = ID(read_u64_le(bytes) & 0x7FFFFFFFFFFFFFFFULL);
		if (!unique_ids.has(id)) {
			return id;
		}
	}
}

ResourceUID::ID ResourceUID::create_id_for_path(const String &p_path) {
	String project_name;
	if (ProjectSettings::get_singleton()) {
		project_name = String(ProjectSettings::get_singleton()->get_setting_with_override(StringName("application/config/name")));
	}
	// The same path (ignoring case), file content and project name give the same seed and so the
	// same sequence of candidates. The returned UID can still differ between runs, because
	// candidates already in unique_ids are skipped.
	const uint64_t seed = hash64_text(p_path.to_lower()) * hash64_text(resource_uid_file_md5_text(p_path)) * hash64_text(project_name);
	RandomPCG rng(seed, RandomPCG::DEFAULT_INC);
	while (true) {
		// The first draw supplies the low half and the second the high half, so swapping them
		// would change every derived UID.
		const uint64_t a = rng.rand();
		const uint64_t b = rng.rand();
		const ID id = ID(((b << 32) | a) & 0x7FFFFFFFFFFFFFFFULL);
		MutexLock guard(lock);
		if (!unique_ids.has(id)) {
			return id;
		}
	}
}

bool ResourceUID::has_id(ID p_id) const {
	MutexLock guard(lock);
	return unique_ids.has(p_id);
}

void ResourceUID::add_id(ID p_id, const String &p_path) {
	MutexLock guard(lock);
	// Adding is for new UIDs only; a known one is refused and keeps its path. set_id is the
	// counterpart that requires the UID to exist.
	CHECK_FAIL(unique_ids.has(p_id));
	Cache c;
	c.cs = p_path.utf8();
	unique_ids[p_id] = c;
	if (keep_path_index) {
		path_index[c.cs] = p_id;
	}
	populated = true;
}

void ResourceUID::set_id(ID p_id, const String &p_path) {
	MutexLock guard(lock);
	CHECK_FAIL(!unique_ids.has(p_id));
	const CharString cs = p_path.utf8();
	Cache &c = unique_ids[p_id];
	if (c.cs != cs) {
		c.cs = cs;
		if (keep_path_index) {
			path_index[cs] = p_id;
		}
	}
}

String ResourceUID::get_id_path(ID p_id) const {
	CHECK_FAIL_V_MSG(p_id == INVALID_ID, String(), "Invalid UID.");
	MutexLock guard(lock);
	const Cache *c = unique_ids.getptr(p_id);
	if (c) {
		return String::parse_utf8(c->cs.get_data());
	}
	// Before anything has been loaded or added, an unknown UID is expected and returns an empty
	// path quietly; afterwards it is reported as an error.
	if (populated) {
		ERROR_MSG(vformat("Unrecognized UID: \"%s\".", id_to_text(p_id)));
	}
	return String();
}

void ResourceUID::remove_id(ID p_id) {
	MutexLock guard(lock);
	CHECK_FAIL(!unique_ids.has(p_id));
	if (keep_path_index) {
		// The index entry must go first, because its key is the path stored in the record erased
		// below.
		path_index.erase(unique_ids[p_id].cs);
	}
	unique_ids.erase(p_id);
}

ResourceUID::ID ResourceUID::get_path_id(const String &p_path) const {
	MutexLock guard(lock);
	const ID *id = path_index.getptr(p_path.utf8());
	return id ? *id : INVALID_ID;
}

String ResourceUID::uid_to_path(const String &p_uid) {
	CHECK_NULL_V(singleton, String());
	// Malformed text becomes INVALID_ID, which get_id_path reports and answers with an empty
	// string.
	return singleton->get_id_path(singleton->text_to_id(p_uid));
}

String ResourceUID::path_to_uid(const String &p_path) {
	const ID id = ResourceLoader::get_resource_uid(p_path);
	// A path without a UID comes back unchanged, so the result is usable as a resource reference
	// either way.
	if (id == INVALID_ID || !singleton) {
		return p_path;
	}
	return singleton->id_to_text(id);
}

String ResourceUID::ensure_path(const String &p_uid_or_path) {
	if (p_uid_or_path.begins_with("uid://")) {
		return uid_to_path(p_uid_or_path);
	}
	return p_uid_or_path;
}

String ResourceUID::cache_file_path() {
	String data_dir = "res://zunar";
	if (ProjectSettings::get_singleton()) {
		data_dir = ProjectSettings::get_singleton()->get_project_data_dir_path();
	}
	return data_dir.path_join("uid_cache.bin");
}

Error ResourceUID::load_from_cache(bool p_reset) {
	Ref<FileAccess> f = FileAccess::open(cache_file_path(), FileAccess::READ);
	if (f.is_null()) {
		return ERR_CANT_OPEN;
	}
	const uint64_t length = f->get_length();
	Vector<uint8_t> bytes;
	if (bytes.resize(int64_t(length)) != OK) {
		return ERR_OUT_OF_MEMORY;
	}
	// An empty file skips the read and is then refused by load_from_buffer, which needs at least
	// the four-byte count.
	if (length > 0 && f->get_buffer(bytes.ptrw(), length) != length) {
		return ERR_FILE_CORRUPT;
	}
	return load_from_buffer(bytes.ptr(), uint64_t(bytes.size()), p_reset);
}

Error ResourceUID::load_from_buffer(const uint8_t *p_data, uint64_t p_size, bool p_reset) {
	MutexLock guard(lock);
	if (p_reset) {
		path_index.clear();
		unique_ids.clear();
	}
	// The counts come from the file: every entry and every path length is checked against the
	// bytes that are left, so a lying count can neither run past the end nor ask for a huge buffer.
	CHECK_FAIL_V(p_size < 4, ERR_FILE_CORRUPT);
	const uint32_t entry_count = read_u32_le(p_data);
	uint64_t pos = 4;
	for (uint32_t i = 0; i < entry_count; i++) {
		// pos never exceeds p_size, so this unsigned subtraction cannot wrap. An entry is 12 bytes
		// plus its path: a file with one 5-byte path takes 4 + 12 + 5 = 21 bytes.
		CHECK_FAIL_V(p_size - pos < 12, ERR_FILE_CORRUPT);
		const ID id = ID(read_u64_le(p_data + pos));
		const uint32_t len = read_u32_le(p_data + pos + 8);
		pos += 12;
		CHECK_FAIL_V(uint64_t(len) > p_size - pos, ERR_FILE_CORRUPT);
		Cache c;
		// One extra byte holds the terminating zero, which the file does not store.
		CHECK_FAIL_V(c.cs.resize(int64_t(len) + 1) != OK, ERR_FILE_CORRUPT);
		char *dst = c.cs.ptrw();
		for (uint32_t j = 0; j < len; j++) {
			dst[j] = char(p_data[pos + j]);
		}
		dst[len] = 0;
		pos += len;
		// A UID that is already present, from an earlier entry or from before a load without
		// p_reset, takes the later path.
		unique_ids[id] = c;
		if (keep_path_index) {
			path_index[c.cs] = id;
		}
	}
	populated = true;
	return OK;
}

bool ResourceUID::is_populated() const {
	MutexLock guard(lock);
	return populated;
}

void ResourceUID::clear() {
	MutexLock guard(lock);
	unique_ids.clear();
	path_index.clear();
	populated = false;
}

void ResourceUID::_bind_methods() {
	ClassDB::bind_method("id_to_text", &ResourceUID::id_to_text);
	ClassDB::bind_method("text_to_id", &ResourceUID::text_to_id);
	ClassDB::bind_method("create_id", &ResourceUID::create_id);
	ClassDB::bind_method("create_id_for_path", &ResourceUID::create_id_for_path);
	ClassDB::bind_method("has_id", &ResourceUID::has_id);
	ClassDB::bind_method("add_id", &ResourceUID::add_id);
	ClassDB::bind_method("set_id", &ResourceUID::set_id);
	ClassDB::bind_method("get_id_path", &ResourceUID::get_id_path);
	ClassDB::bind_method("remove_id", &ResourceUID::remove_id);
	ClassDB::bind_static_method(get_class_static(), "uid_to_path", &ResourceUID::uid_to_path);
	ClassDB::bind_static_method(get_class_static(), "path_to_uid", &ResourceUID::path_to_uid);
	ClassDB::bind_static_method(get_class_static(), "ensure_path", &ResourceUID::ensure_path);
	ClassDB::bind_integer_constant(get_class_static(), StringName(), "INVALID_ID", INVALID_ID);
}

ResourceUID::ResourceUID() {
	CHECK_FAIL(singleton != nullptr);
	singleton = this;
}

ResourceUID::~ResourceUID() {
	if (random_source) {
		memdelete(random_source);
	}
	// A second instance is refused by the constructor and never becomes the singleton, so its
	// destruction must not clear the pointer.
	if (singleton == this) {
		singleton = nullptr;
	}
}
