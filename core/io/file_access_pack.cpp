// The pack registry, the pack-file and directory sources, and the file and directory accesses
// over registered entries. A pack's directory is read and checked whole before anything of it is
// registered, so a damaged pack mounts nothing.
#include "core/io/file_access_pack.h"

#include "core/io/file_access_encrypted.h"
#include "core/io/file_access_patched.h"
#include "core/os/os.h"
#include "core/string/print_string.h"
#include "core/templates/local_vector.h"

#include <cstring>

#ifndef ZUNAR_PACK_KEY_HEX
// Used when the build does not define the macro itself. A replacement must be a string literal of
// 64 hexadecimal digits, or get_build_key does not compile.
#define ZUNAR_PACK_KEY_HEX "0000000000000000000000000000000000000000000000000000000000000000"
#endif

PackedData *PackedData::singleton = nullptr;

namespace {

// Goes from the last byte to the first, so the first byte ends up lowest whatever the byte order
// of the machine: 01 followed by seven zero bytes gives 1.
uint64_t read_le64(const uint8_t *p_bytes) {
	uint64_t v = 0;
	for (int i = 7; i >= 0; i--) {
		v = (v << 8) | p_bytes[i];
	}
	return v;
}

// The smallest directory entry: path length, offset, size, MD5 and flags.
constexpr uint64_t MIN_ENTRY_SIZE = 4 + 8 + 8 + 16 + 4;

} // namespace

// ---- PackedData

uint32_t PackedData::PathMD5Hasher::hash(const PathMD5 &p_key) {
	// Mixes in the low 32 bits of each word; MD5 output is spread evenly enough for half of it to
	// serve as a hash.
	uint32_t h = hash_murmur3_one_32(uint32_t(p_key.first_word & 0xFFFFFFFF), 0x7F07C65);
	h = hash_murmur3_one_32(uint32_t(p_key.second_word & 0xFFFFFFFF), h);
	return hash_fmix32(h);
}

Vector<uint8_t> PackedData::get_build_key() {
	static const char hex[] = ZUNAR_PACK_KEY_HEX;
	// 64 digits plus the terminating zero make 65. They decode to the 32 bytes that open_and_parse
	// demands as a key.
	static_assert(sizeof(hex) == 65, "The build's pack key must be 64 hexadecimal digits.");
	return String(hex).hex_decode();
}

PackedData::PathMD5 PackedData::_key_of(const String &p_path, String *r_relative) {
	const String simplified = p_path.simplify_path().trim_prefix("res://");
	const Vector<uint8_t> digest = simplified.md5_buffer();
	PathMD5 key;
	if (digest.size() == 16) {
		key.first_word = read_le64(digest.ptr());
		key.second_word = read_le64(digest.ptr() + 8);
	}
	if (r_relative) {
		*r_relative = simplified;
	}
	return key;
}

// Returns an empty string for a refused path; try_open_pack then skips that entry and carries on
// with the others. Backslashes are converted before simplifying, so "..\x" is recognized as
// climbing just like "../x".
String PackedData::sanitize_entry_path(const String &p_path) {
	const String relative = p_path.replace_char('\\', '/').simplify_path().trim_prefix("res://");
	// After simplification a ".." can only remain at the front, where it climbs above the root.
	const bool climbs = relative == ".." || relative.begins_with("../");
	if (relative.is_empty() || relative == "." || climbs || relative.begins_with("/") || relative.contains(":")) {
		WARN_MSG(vformat("Refusing pack entry with unsafe path '%s'.", p_path));
		return String();
	}
	return relative;
}

// Takes ownership: the destructor deletes the sources. The order of adding is the order in which
// mount_pack tries them.
void PackedData::add_source(PackSource *p_source) {
	if (p_source) {
		sources.push_back(p_source);
	}
}

// The first source that accepts the path ends the search. A source also returns false for a
// damaged pack, so that case ends in ERR_FILE_UNRECOGNIZED too, after the source's own report.
Error PackedData::mount_pack(const String &p_path, bool p_replace_files, uint64_t p_offset) {
	for (int i = 0; i < sources.size(); i++) {
		if (sources[i]->try_open_pack(p_path, p_replace_files, p_offset)) {
			return OK;
		}
	}
	return ERR_FILE_UNRECOGNIZED;
}

void PackedData::add_path(const String &p_pack_path, const String &p_path, uint64_t p_offset, uint64_t p_size, const uint8_t *p_md5, PackSource *p_src, bool p_replace_files, bool p_encrypted, bool p_bundle, bool p_delta, const String &p_salt) {
	String relative;
	const PathMD5 key = _key_of(p_path, &relative);
	// Taken before the insertion below, because the tree step at the end must know whether the
	// file was registered earlier.
	const bool exists = files.has(key);

	PackedFile pf;
	pf.pack_path = p_pack_path;
	pf.offset = p_offset;
	pf.size = p_size;
	if (p_md5) {
		memcpy(pf.md5, p_md5, 16);
	}
	pf.src = p_src;
	pf.encrypted = p_encrypted;
	pf.bundle = p_bundle;
	pf.delta = p_delta;
	pf.salt = p_salt;

	// A delta leaves the base record alone and is appended to the path's list, so deltas from
	// several packs keep their mounting order. For a full file, an existing record wins unless
	// p_replace_files is set.
	if (p_delta) {
		Vector<PackedFile> *list = delta_patches.getptr(key);
		if (!list) {
			list = &delta_patches.insert(key, Vector<PackedFile>())->value;
		}
		list->push_back(pf);
	} else if (!exists || p_replace_files) {
		files.insert(key, pf);
		// Earlier patches applied to the file just replaced.
		delta_patches.erase(key);
	}

	if (!exists) {
		// For "a/b/c.txt" the directories a and b are found or made and c.txt is noted in b; a
		// path without a slash goes into the root.
		PackedDir *cd = relative.contains("/") ? _make_dirs(relative.get_base_dir().split("/")) : root;
		const String filename = relative.get_file();
		if (!filename.is_empty()) {
			cd->files.insert(filename);
		}
	}
}

// Walks down from the root, reusing directories that exist and creating the others, and returns
// the deepest one. The tree owns the new nodes, and their parent links serve ".." and
// get_current_dir.
PackedData::PackedDir *PackedData::_make_dirs(const Vector<String> &p_components) {
	PackedDir *cd = root;
	for (int i = 0; i < p_components.size(); i++) {
		PackedDir **child = cd->subdirs.getptr(p_components[i]);
		if (child) {
			cd = *child;
			continue;
		}
		PackedDir *pd = memnew(PackedDir);
		pd->name = p_components[i];
		pd->parent = cd;
		cd->subdirs.insert(pd->name, pd);
		cd = pd;
	}
	return cd;
}

// Makes a directory known without any file in it, so that it can be entered and listed even when
// empty.
void PackedData::add_directory(const String &p_path) {
	const String relative = p_path.simplify_path().trim_prefix("res://");
	if (!relative.is_empty()) {
		_make_dirs(relative.split("/", false));
	}
}

// Drops the name from the tree and the record from the map, as the two must agree for listings and
// opens to match. Directories emptied by this stay in the tree.
void PackedData::remove_path(const String &p_path) {
	String relative;
	const PathMD5 key = _key_of(p_path, &relative);
	if (!files.has(key)) {
		return;
	}
	PackedDir *cd = root;
	if (relative.contains("/")) {
		const Vector<String> ds = relative.get_base_dir().split("/");
		for (int i = 0; i < ds.size(); i++) {
			PackedDir **child = cd->subdirs.getptr(ds[i]);
			if (!child) {
				return;
			}
			cd = *child;
		}
	}
	cd->files.erase(relative.get_file());
	files.erase(key);
}

bool PackedData::contains_file(const String &p_path) const {
	return files.has(_key_of(p_path));
}

// The pointer leads into the map itself, so it must not be kept across a removal of that path.
const PackedData::PackedFile *PackedData::get_file_record(const String &p_path) const {
	return files.getptr(_key_of(p_path));
}

Ref<FileAccess> PackedData::open_packed_file(const String &p_path) {
	PackedFile *pf = files.getptr(_key_of(p_path));
	if (!pf) {
		return nullptr;
	}
	// The source that registered the entry also opens it, since it alone knows how its data is
	// stored. An unregistered path has already returned null.
	return pf->src->get_file(p_path, pf);
}

// A new DirAccessPack starts at the root, so a relative path is resolved from there. Opening a
// directory below uses the same walk.
bool PackedData::contains_directory(const String &p_path) {
	Ref<DirAccessPack> da;
	da.instantiate();
	return da->change_dir(p_path) == OK;
}

Ref<DirAccess> PackedData::open_packed_directory(const String &p_path) {
	Ref<DirAccessPack> da;
	da.instantiate();
	if (da->change_dir(p_path) != OK) {
		return nullptr;
	}
	return da;
}

// Returns a copy in mounting order, empty when the path has no deltas.
Vector<PackedData::PackedFile> PackedData::get_delta_list(const String &p_path) const {
	const Vector<PackedFile> *list = delta_patches.getptr(_key_of(p_path));
	return list ? *list : Vector<PackedFile>();
}

bool PackedData::has_delta_list(const String &p_path) const {
	const Vector<PackedFile> *list = delta_patches.getptr(_key_of(p_path));
	return list && !list->is_empty();
}

void PackedData::_free_packed_dirs(PackedDir *p_dir) {
	// Without recursion: a pack's path can nest directories deeper than the stack allows.
	LocalVector<PackedDir *> pending;
	pending.push_back(p_dir);
	while (!pending.is_empty()) {
		// The last directory is taken off the list before its children go on, and the children are
		// noted before it is deleted, because its map holds the only links down to them.
		PackedDir *dir = pending[pending.size() - 1];
		pending.resize(pending.size() - 1);
		for (KeyValue<String, PackedDir *> &E : dir->subdirs) {
			pending.push_back(E.value);
		}
		memdelete(dir);
	}
}

// The root must exist before any pack is mounted, as add_path and _make_dirs start from it. The
// pack-file source is added first and is therefore tried first.
PackedData::PackedData() {
	singleton = this;
	root = memnew(PackedDir);
	add_source(memnew(PackedSourcePCK));
}

PackedData::~PackedData() {
	// Another instance may have taken over the singleton since; only its current holder clears it.
	if (singleton == this) {
		singleton = nullptr;
	}
	for (int i = 0; i < sources.size(); i++) {
		memdelete(sources[i]);
	}
	_free_packed_dirs(root);
}

// ---- PackedSourcePCK

namespace {

// One directory entry, read and checked before anything is registered.
struct PendingEntry {
	// As stored in the pack; it is sanitized only at registration.
	String path;
	// Relative to the pack's file base, which try_open_pack adds.
	uint64_t offset = 0;
	uint64_t size = 0;
	uint8_t md5[16] = {};
	uint32_t flags = 0;
};

// Reads the entries of a directory from p_dir (the pack file or the decrypting reader), every
// length checked against what remains. False, with a report, when the directory is damaged.
bool read_directory(const Ref<FileAccess> &p_dir, uint32_t p_count, const String &p_pack, LocalVector<PendingEntry> &r_entries) {
	const uint64_t length = p_dir->get_length();
	uint64_t position = p_dir->get_position();
	// Dividing avoids a product that could overflow, and it bounds the reserve below by the real
	// file size: with 100 bytes left and 40 as the smallest entry, a count of 3 is refused. The
	// position test comes first so that the subtraction cannot wrap.
	if (position > length || uint64_t(p_count) > (length - position) / MIN_ENTRY_SIZE) {
		FAIL_V_MSG(false, vformat("Pack '%s' is damaged: its directory of %d entries runs past the end of the file.", p_pack, int64_t(p_count)));
	}
	r_entries.reserve(p_count);
	for (uint32_t i = 0; i < p_count; i++) {
		const uint32_t sl = p_dir->get_32();
		position = p_dir->get_position();
		// The path must leave room for the 36 fixed bytes behind it: with 50 bytes left, a path of
		// 14 passes and one of 15 fails. Checked before the buffer is sized, so a false length
		// causes no huge allocation.
		if (p_dir->eof_reached() || position > length || uint64_t(sl) > length - position || length - position - sl < MIN_ENTRY_SIZE - 4) {
			FAIL_V_MSG(false, vformat("Pack '%s' is damaged: directory entry %d runs past the end of the file.", p_pack, int64_t(i)));
		}
		LocalVector<char> cs;
		// The extra byte holds the terminator, which parse_utf8 needs because it is given no
		// length. Zero bytes at the end of the stored path thus do not become part of it.
		cs.resize(sl + 1);
		p_dir->get_buffer(reinterpret_cast<uint8_t *>(cs.ptr()), sl);
		cs[sl] = 0;
		PendingEntry e;
		e.path = String::parse_utf8(cs.ptr(), -1);
		e.offset = p_dir->get_64();
		e.size = p_dir->get_64();
		p_dir->get_buffer(e.md5, 16);
		e.flags = p_dir->get_32();
		if (p_dir->eof_reached()) {
			FAIL_V_MSG(false, vformat("Pack '%s' is damaged: directory entry %d runs past the end of the file.", p_pack, int64_t(i)));
		}
		r_entries.push_back(e);
	}
	return true;
}

} // namespace

// Looks for the magic at p_offset, then in the executable's own section, then at the end of the
// file. Header and directory are read next, all entries are checked, and registration comes last.
// False means that the file is no pack or that it was refused.
bool PackedSourcePCK::try_open_pack(const String &p_path, bool p_replace_files, uint64_t p_offset) {
	Ref<FileAccess> f = FileAccess::open(p_path, FileAccess::READ);
	if (f.is_null()) {
		return false;
	}
	const uint64_t file_length = f->get_length();

	f->seek(p_offset);
	uint32_t magic = f->get_32();
	// A short read must not count as a match, so the value is replaced with one that sends the
	// search on.
	if (f->eof_reached()) {
		magic = 0;
	}

	if (magic != PACK_HEADER_MAGIC) {
		// An explicit offset names the exact place of the pack, so the search in other places is
		// limited to offset 0.
		CHECK_FAIL_V_MSG(p_offset != 0, false, "Loading self-contained executable with offset not supported.");

		// The executable's own pack section: the pack may start up to 7 bytes into it.
		const OS *os = OS::get_singleton();
		const int64_t section = os ? os->get_pack_section_offset() : 0;
		if (section > 0) {
			for (int i = 0; i < 8; i++) {
				// Each try seeks anew, because get_32 moves on by 4 bytes while the start advances
				// by 1. On a match the position is left just behind the magic.
				f->seek(uint64_t(section) + i);
				magic = f->get_32();
				if (!f->eof_reached() && magic == PACK_HEADER_MAGIC) {
					break;
				}
			}
		}
		if (magic != PACK_HEADER_MAGIC) {
			// A pack appended to the file: its length and the magic close the file.
			if (file_length < 16) {
				return false;
			}
			// The file ends with an 8-byte pack length and the 4-byte magic. With 1000 bytes and a
			// length of 300, the length is read at 988 and the pack starts at 1000 - 12 - 300 =
			// 688.
			f->seek(file_length - 4);
			magic = f->get_32();
			if (magic != PACK_HEADER_MAGIC) {
				return false;
			}
			f->seek(file_length - 12);
			const uint64_t ds = f->get_64();
			// Keeps the subtraction below from wrapping when the stored length is larger than the
			// file.
			if (ds > file_length - 12) {
				return false;
			}
			f->seek(file_length - 12 - ds);
			magic = f->get_32();
			if (f->eof_reached() || magic != PACK_HEADER_MAGIC) {
				return false;
			}
		}
	}

	// Each way of finding the pack ends just behind its magic, so its start lies 4 bytes back.
	const uint64_t pck_start_pos = f->get_position() - 4;
	const uint32_t version = f->get_32();
	const uint32_t ver_major = f->get_32();
	const uint32_t ver_minor = f->get_32();
	const uint32_t ver_patch = f->get_32();
	CHECK_FAIL_V_MSG(f->eof_reached(), false, vformat("Pack '%s' is damaged: its header is cut short.", p_path));

	CHECK_FAIL_V_MSG(version < 2 || version > PACK_FORMAT_VERSION, false, vformat("Pack version unsupported: %d.", int64_t(version)));
	// A newer major version is refused, and so is a newer minor one within the same major. The
	// patch number appears in the message but does not decide.
	CHECK_FAIL_V_MSG(ver_major > ENGINE_MAJOR || (ver_major == ENGINE_MAJOR && ver_minor > ENGINE_MINOR), false,
			vformat("Pack created with a newer version of the engine: %d.%d.%d.", int64_t(ver_major), int64_t(ver_minor), int64_t(ver_patch)));

	const uint32_t pack_flags = f->get_32();
	uint64_t file_base = f->get_64();
	const bool enc_directory = (pack_flags & PACK_DIR_ENCRYPTED);
	const bool sparse = (pack_flags & PACK_SPARSE_BUNDLE);
	String salt;

	// From version 3 on, both offsets count from the start of the pack: a stored base of 112 in a
	// pack that starts at 688 means 800. Version 2 counts from the start of the file unless
	// PACK_REL_FILEBASE is set, and its directory follows the header directly.
	if (version >= 3) {
		file_base += pck_start_pos;
		const uint64_t dir_offset = f->get_64() + pck_start_pos;
		if (version >= 4 && enc_directory && sparse) {
			uint8_t salt_bytes[32];
			f->get_buffer(salt_bytes, 32);
			// Each byte becomes one character from 0 to 255. FileAccessPack appends this text to a
			// path before hashing it into a file name.
			for (int i = 0; i < 32; i++) {
				salt += char32_t(salt_bytes[i]);
			}
		}
		// If the addition above wrapped, the result is smaller than pck_start_pos, which the
		// second test catches.
		CHECK_FAIL_V_MSG(f->eof_reached() || dir_offset < pck_start_pos || dir_offset > file_length, false, vformat("Pack '%s' is damaged: its directory lies outside the file.", p_path));
		f->seek(dir_offset);
	} else {
		if (pack_flags & PACK_REL_FILEBASE) {
			file_base += pck_start_pos;
		}
		// Steps over 16 values of 32 bits, 64 bytes in all, that stand between the header and the
		// entry count.
		for (int i = 0; i < 16; i++) {
			f->get_32();
		}
	}

	// The count is read from the pack file itself even when the directory is encrypted; the
	// encrypted block begins right behind it.
	const uint32_t file_count = f->get_32();
	CHECK_FAIL_V_MSG(f->eof_reached(), false, vformat("Pack '%s' is damaged: its directory is cut short.", p_path));

	Ref<FileAccess> dir = f;
	if (enc_directory) {
		Ref<FileAccessEncrypted> fae;
		fae.instantiate();
		CHECK_FAIL_V_MSG(fae.is_null(), false, "Can't open encrypted pack directory.");
		// The false says that no magic precedes this block. All of it is decrypted and its digest
		// checked here, before the first entry is parsed.
		const Error err = fae->open_and_parse(f, PackedData::get_build_key(), FileAccessEncrypted::MODE_READ, false);
		CHECK_FAIL_V_MSG(err != OK, false, "Can't open encrypted pack directory.");
		// From here on, lengths and positions in read_directory refer to the decrypted bytes, not
		// to the pack file.
		dir = fae;
	}

	LocalVector<PendingEntry> entries;
	if (!read_directory(dir, file_count, p_path, entries)) {
		return false;
	}

	// Every stored entry must lie inside the file (sparse entries live elsewhere).
	if (!sparse) {
		for (const PendingEntry &e : entries) {
			// A removal entry has no data to locate, so its offset and size are not checked.
			if (e.flags & PACK_FILE_REMOVAL) {
				continue;
			}
			// A sum that wraps is smaller than file_base and counts as outside. The size is
			// compared with what remains: in a file of 1000 bytes, an entry at 900 may have 100
			// bytes but not 101.
			const uint64_t start = file_base + e.offset;
			const bool outside = start < file_base || start > file_length || e.size > file_length - start;
			CHECK_FAIL_V_MSG(outside, false, vformat("Pack '%s' is damaged: the data of '%s' lies outside the file.", p_path, e.path));
		}
	}

	PackedData *pd = PackedData::get_singleton();
	CHECK_NULL_V(pd, false);
	// Entries take effect in directory order, and a removal also drops a file that an earlier pack
	// registered.
	for (const PendingEntry &e : entries) {
		const String relative = PackedData::sanitize_entry_path(e.path);
		if (relative.is_empty()) {
			continue;
		}
		if (e.flags & PACK_FILE_REMOVAL) {
			pd->remove_path(relative);
		} else {
			// The offset becomes absolute here, so opening the entry later needs no knowledge of
			// the pack's header. For a sparse pack it goes unused, as the data lies in a separate
			// file.
			pd->add_path(p_path, relative, file_base + e.offset, e.size, e.md5, this, p_replace_files, (e.flags & PACK_FILE_ENCRYPTED), sparse, (e.flags & PACK_FILE_DELTA), salt);
		}
	}
	return true;
}

// The result can be an access whose underlying file failed to open, in which case is_open tells.
// With deltas registered, the plain access becomes the old file beneath a FileAccessPatched.
Ref<FileAccess> PackedSourcePCK::get_file(const String &p_path, PackedData::PackedFile *p_file) {
	Ref<FileAccess> file(memnew(FileAccessPack(p_path, *p_file)));
	PackedData *pd = PackedData::get_singleton();
	if (pd && pd->has_delta_list(p_path)) {
		Ref<FileAccessPatched> patched;
		patched.instantiate();
		const Error err = patched->open_old_file(file);
		CHECK_FAIL_V(err != OK, Ref<FileAccess>());
		return patched;
	}
	return file;
}

// ---- PackedSourceDirectory

bool PackedSourceDirectory::try_open_pack(const String &p_path, bool p_replace_files, uint64_t p_offset) {
	CHECK_FAIL_V_MSG(p_offset != 0, false, "Invalid PCK data. Note that loading files with a non-zero offset isn't supported with directories.");
	if (p_path != "res://") {
		return false;
	}
	map_directory(p_path, p_replace_files);
	return true;
}

// Ignores the record and opens the path through the access created for it, since map_directory
// registers names without real offsets or sizes.
Ref<FileAccess> PackedSourceDirectory::get_file(const String &p_path, PackedData::PackedFile *) {
	Ref<FileAccess> ret = FileAccess::create_for_path(p_path);
	if (ret.is_valid()) {
		ret->reopen(p_path, FileAccess::READ);
	}
	return ret;
}

// Registers the files of one directory and then calls itself for each subdirectory. A directory
// that cannot be opened is passed over without ending the mount.
void PackedSourceDirectory::map_directory(const String &p_path, bool p_replace_files) {
	Ref<DirAccess> da = DirAccess::open(p_path);
	if (da.is_null()) {
		return;
	}
	da->set_include_hidden(true);
	static const uint8_t zero_md5[16] = {};
	PackedData *pd = PackedData::get_singleton();
	const Vector<String> file_list = da->get_files();
	for (int i = 0; i < file_list.size(); i++) {
		// Offset, size and digest are placeholders; the entry serves to make the path known and to
		// lead back to this source.
		pd->add_path(p_path, p_path.path_join(file_list[i]), 0, 0, zero_md5, this, p_replace_files, false, false, false);
	}
	const Vector<String> dir_list = da->get_directories();
	for (int i = 0; i < dir_list.size(); i++) {
		map_directory(p_path.path_join(dir_list[i]), p_replace_files);
	}
}

// ---- FileAccessPack

FileAccessPack::FileAccessPack(const String &p_path, const PackedData::PackedFile &p_file) :
		pf(p_file), path(p_path) {
	// A constructor cannot return an error, so a failure reports and leaves f null; is_open and
	// the read methods test for that.
	Error err = OK;
	if (pf.bundle) {
		// The separate file is named from the registered (simplified, "res://") form of the path,
		// so every spelling of one entry finds the same file.
		String simplified = "res://" + p_path.replace_char('\\', '/').simplify_path().trim_prefix("res://");
		if (!pf.salt.is_empty()) {
			simplified = "res://" + (simplified + pf.salt).sha256_text();
		}
		// Skips the registry, where this path could lead back to the very entry being opened.
		f = FileAccess::open(simplified, FileAccess::READ | FileAccess::SKIP_PACK, &err);
		CHECK_FAIL_MSG(f.is_null(), vformat("Can't open pack-referenced file \"%s\" from sparse pack \"%s\" due to error \"%s\".", simplified, pf.pack_path, error_name(err)));
		off = 0;
	} else {
		f = FileAccess::open(pf.pack_path, FileAccess::READ, &err);
		CHECK_FAIL_MSG(f.is_null(), vformat("Can't open pack-referenced file \"%s\" from pack \"%s\" due to error \"%s\".", p_path, pf.pack_path, error_name(err)));
		// Data starts at pf.offset within the pack; off carries that shift into each later seek.
		f->seek(pf.offset);
		off = pf.offset;
	}

	if (pf.encrypted) {
		Ref<FileAccessEncrypted> fae;
		fae.instantiate();
		if (fae.is_null()) {
			f.unref();
			FAIL_MSG(vformat("Can't open encrypted pack-referenced file \"%s\" from pack \"%s\".", p_path, pf.pack_path));
		}
		// Reads from the position where f stands now, so the seek above must come first.
		err = fae->open_and_parse(f, PackedData::get_build_key(), FileAccessEncrypted::MODE_READ, false);
		if (err != OK) {
			f.unref();
			FAIL_MSG(vformat("Can't open encrypted pack-referenced file \"%s\" from pack \"%s\" due to error \"%s\".", p_path, pf.pack_path, error_name(err)));
		}
		// The decrypting reader replaces the raw file and counts from the first plain byte, so the
		// shift drops to 0 and pf.size bounds plain bytes.
		f = fae;
		off = 0;
	}
}

// The constructor does the opening, so an object cannot be pointed at another path afterwards.
Error FileAccessPack::open_internal(const String &, int) {
	FAIL_V_MSG(ERR_UNAVAILABLE, "Can't open pack-referenced file.");
}

bool FileAccessPack::is_open() const {
	return f.is_valid() && f->is_open();
}

const uint8_t *FileAccessPack::_peek_ready(uint64_t &r_count) const {
	r_count = 0;
	if (eof || f.is_null() || pos >= pf.size) {
		return nullptr;
	}
	const uint8_t *bytes = f->_peek_ready(r_count);
	// The inner file may offer bytes that belong to the next entry: with size 100, pos 90 and 500
	// bytes ready, 10 are reported.
	const uint64_t left = pf.size - pos;
	if (r_count > left) {
		r_count = left;
	}
	return bytes;
}

// Moves both positions together, as they must stay off apart. p_count is not checked and must not
// exceed what _peek_ready reported.
void FileAccessPack::_skip_ready(uint64_t p_count) const {
	pos += p_count;
	f->_skip_ready(p_count);
}

void FileAccessPack::seek(uint64_t p_position) {
	CHECK_FAIL_MSG(f.is_null(), "File must be opened before use.");
	// Standing exactly at the end is not yet end of file; a position beyond it is, and reads then
	// return 0 until another seek.
	eof = p_position > pf.size;
	f->seek(off + p_position);
	pos = p_position;
}

void FileAccessPack::seek_end(int64_t p_position) {
	// The offset counts from the entry's end, not the pack's: -10 on a size of 100 goes to 90.
	seek(uint64_t(int64_t(pf.size) + p_position));
}

uint64_t FileAccessPack::get_buffer(uint8_t *p_dst, uint64_t p_length) const {
	CHECK_FAIL_V_MSG(f.is_null(), uint64_t(-1), "File must be opened before use.");
	CHECK_FAIL_V(!p_dst && p_length > 0, uint64_t(-1));
	if (eof) {
		return 0;
	}
	uint64_t to_read = p_length;
	// The second test catches a huge request whose sum with pos wraps to a small number. With size
	// 100 and pos 90, a request for 20 is cut to 10 and sets eof, while one for exactly 10 does
	// not.
	if (to_read + pos > pf.size || to_read > pf.size) {
		eof = true;
		to_read = pos < pf.size ? pf.size - pos : 0;
	}
	pos += to_read;
	if (to_read == 0) {
		return 0;
	}
	f->get_buffer(p_dst, to_read);
	return to_read;
}

void FileAccessPack::set_big_endian(bool p_big_endian) {
	CHECK_FAIL_MSG(f.is_null(), "File must be opened before use.");
	FileAccess::set_big_endian(p_big_endian);
	// Passed on so that the inner file keeps the same byte order as this one.
	f->set_big_endian(p_big_endian);
}

// Entries are read-only: flushing and storing both report a failure.
void FileAccessPack::flush() {
	FAIL_MSG("Method/function failed.");
}

bool FileAccessPack::store_buffer(const uint8_t *, uint64_t) {
	FAIL_V(false);
}

// ---- DirAccessPack

DirAccessPack::DirAccessPack() {
	PackedData *pd = PackedData::get_singleton();
	// Without a registry current stays null, and the methods below answer with an error or an
	// empty result.
	current = pd ? pd->get_root() : nullptr;
}

// Copies the names, so a change of directory or a new mount during the listing does not disturb
// next_entry.
Error DirAccessPack::list_dir_begin() {
	list_dirs.clear();
	list_files.clear();
	CHECK_NULL_V(current, ERR_UNCONFIGURED);
	for (const KeyValue<String, PackedData::PackedDir *> &E : current->subdirs) {
		list_dirs.push_back(E.key);
	}
	for (const String &E : current->files) {
		list_files.push_back(E);
	}
	return OK;
}

// Gives the directories first, then the files, and an empty string at the end. cdir describes the
// entry returned last.
String DirAccessPack::next_entry() {
	if (list_dirs.size()) {
		cdir = true;
		const String d = list_dirs.front()->get();
		list_dirs.pop_front();
		return d;
	}
	if (list_files.size()) {
		cdir = false;
		const String f = list_files.front()->get();
		list_files.pop_front();
		return f;
	}
	return String();
}

void DirAccessPack::list_dir_end() {
	list_dirs.clear();
	list_files.clear();
}

// Resolves a path without changing current and returns null when a component does not exist.
PackedData::PackedDir *DirAccessPack::_find_dir(const String &p_dir) const {
	if (!current) {
		return nullptr;
	}
	// A lone ".." returns the parent directly, which is null at the root, so change_dir fails
	// there. Within a longer path, the loop below stays at the root instead.
	if (p_dir == "..") {
		return current->parent;
	}
	String nd = p_dir.replace_char('\\', '/');
	bool absolute = false;
	if (nd.begins_with("res://")) {
		nd = nd.replace_first("res://", "");
		absolute = true;
	}
	nd = nd.simplify_path();
	if (nd.is_empty()) {
		nd = ".";
	}
	// A leading slash also means the root, and is removed so that the split does not begin with an
	// empty component.
	if (nd.begins_with("/")) {
		nd = nd.replace_first("/", "");
		absolute = true;
	}
	const Vector<String> paths = nd.split("/");
	PackedData::PackedDir *pd = absolute ? PackedData::get_singleton()->get_root() : current;
	for (int i = 0; i < paths.size(); i++) {
		const String &p = paths[i];
		if (p == ".") {
			continue;
		}
		if (p == "..") {
			if (pd->parent) {
				pd = pd->parent;
			}
			continue;
		}
		PackedData::PackedDir *const *child = pd->subdirs.getptr(p);
		if (!child) {
			return nullptr;
		}
		pd = *child;
	}
	return pd;
}

Error DirAccessPack::change_dir(const String &p_dir) {
	// current moves only after the whole path was found, so a failed change leaves the object
	// where it was.
	PackedData::PackedDir *pd = _find_dir(p_dir);
	if (!pd) {
		return ERR_INVALID_PARAMETER;
	}
	current = pd;
	return OK;
}

String DirAccessPack::get_current_dir(bool) const {
	String p;
	const PackedData::PackedDir *pd = current;
	// Climbs to the root and puts each name in front: from b inside a, p is "b", then "a/b". The
	// root has no parent and adds no name.
	while (pd && pd->parent) {
		p = p.is_empty() ? pd->name : pd->name.path_join(p);
		pd = pd->parent;
	}
	return "res://" + p;
}

bool DirAccessPack::file_exists(const String &p_file) {
	// A bare file name has an empty base directory, which _find_dir turns into the current one.
	PackedData::PackedDir *pd = _find_dir(p_file.get_base_dir());
	if (!pd) {
		return false;
	}
	return pd->files.has(p_file.get_file());
}

bool DirAccessPack::dir_exists(const String &p_dir) {
	return _find_dir(p_dir) != nullptr;
}
