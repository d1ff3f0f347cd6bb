// The pack file system: PackedData, the process-wide registry that serves "res://" paths from
// mounted packs, zip archives and directories before the disk; the pack sources that mount them;
// FileAccessPack, which reads one registered entry, and DirAccessPack, which walks the tree.
#pragma once

#include "core/io/dir_access.h"
#include "core/io/file_access.h"
#include "core/string/ustring.h"
#include "core/templates/hash_map.h"
#include "core/templates/hash_set.h"
#include "core/templates/list.h"
#include "core/templates/vector.h"

class PackSource;

class PackedData {
public:
	// The registry key of a path: the MD5 digest of its simplified form without "res://".
	struct PathMD5 {
		uint64_t first_word = 0;
		uint64_t second_word = 0;

		bool operator==(const PathMD5 &p_other) const { return first_word == p_other.first_word && second_word == p_other.second_word; }
		bool operator!=(const PathMD5 &p_other) const { return !(*this == p_other); }
	};

	struct PathMD5Hasher {
		static uint32_t hash(const PathMD5 &p_key);
	};

	// One registered file or delta patch; copied by value.
	struct PackedFile {
		String pack_path;
		uint64_t offset = 0; // absolute offset of the data in the pack file
		uint64_t size = 0;
		uint8_t md5[16] = {};
		PackSource *src = nullptr; // not owned
		bool encrypted = false;
		bool bundle = false; // sparse pack: the data is a separate file
		bool delta = false;
		String salt;
	};

	struct PackedDir {
		PackedDir *parent = nullptr;
		String name;
		HashMap<String, PackedDir *> subdirs;
		HashSet<String> files;
	};

private:
	static PackedData *singleton;

	HashMap<PathMD5, PackedFile, PathMD5Hasher> files;
	HashMap<PathMD5, Vector<PackedFile>, PathMD5Hasher> delta_patches;
	Vector<PackSource *> sources;
	PackedDir *root = nullptr;
	bool disabled = false;

	void _free_packed_dirs(PackedDir *p_dir);
	// Walks down from the root through the components, creating the missing directories.
	PackedDir *_make_dirs(const Vector<String> &p_components);
	static PathMD5 _key_of(const String &p_path, String *r_relative = nullptr);

public:
	static PackedData *get_singleton() { return singleton; }

	// The 32-byte key the build decrypts encrypted packs with (a build setting, zeros by default).
	static Vector<uint8_t> get_build_key();

	// The relative path a pack entry names, or empty when it is unsafe to serve: empty, absolute,
	// or climbing above the resource root with "..". Such entries are refused with a warning.
	static String sanitize_entry_path(const String &p_path);

	void add_source(PackSource *p_source);
	Error mount_pack(const String &p_path, bool p_replace_files = false, uint64_t p_offset = 0);

	void add_path(const String &p_pack_path, const String &p_path, uint64_t p_offset, uint64_t p_size, const uint8_t *p_md5, PackSource *p_src, bool p_replace_files, bool p_encrypted, bool p_bundle, bool p_delta, const String &p_salt = String());
	void remove_path(const String &p_path);
	// Makes the directory (and its parents) exist in the tree without registering a file, for
	// archives that list directories as entries of their own.
	void add_directory(const String &p_path);

	bool contains_file(const String &p_path) const;
	// The registered record, or null.
	const PackedFile *get_file_record(const String &p_path) const;
	Ref<FileAccess> open_packed_file(const String &p_path);

	bool contains_directory(const String &p_path);
	Ref<DirAccess> open_packed_directory(const String &p_path);

	Vector<PackedFile> get_delta_list(const String &p_path) const;
	bool has_delta_list(const String &p_path) const;

	PackedDir *get_root() const { return root; }
	void set_disabled(bool p_disabled) { disabled = p_disabled; }
	bool is_disabled() const { return disabled; }

	PackedData();
	~PackedData();
};

// Something that knows how to mount one kind of pack.
class PackSource {
public:
	virtual bool try_open_pack(const String &p_path, bool p_replace_files, uint64_t p_offset) = 0;
	virtual Ref<FileAccess> get_file(const String &p_path, PackedData::PackedFile *p_file) = 0;
	virtual ~PackSource() {}
};

// Pack files: a header, the entries' data and a directory (see pck_packer.h for the writer).
class PackedSourcePCK : public PackSource {
public:
	static constexpr uint32_t PACK_HEADER_MAGIC = 0x43505A51; // "QZPC"
	static constexpr uint32_t PACK_FORMAT_VERSION = 4;
	static constexpr uint32_t ENGINE_MAJOR = 4;
	static constexpr uint32_t ENGINE_MINOR = 7;
	static constexpr uint32_t ENGINE_PATCH = 2;

	enum PackFlags : uint32_t {
		PACK_DIR_ENCRYPTED = 1 << 0,
		PACK_REL_FILEBASE = 1 << 1,
		PACK_SPARSE_BUNDLE = 1 << 2,
	};

	enum PackFileFlags : uint32_t {
		PACK_FILE_ENCRYPTED = 1 << 0,
		PACK_FILE_REMOVAL = 1 << 1,
		PACK_FILE_DELTA = 1 << 2,
	};

	bool try_open_pack(const String &p_path, bool p_replace_files, uint64_t p_offset) override;
	Ref<FileAccess> get_file(const String &p_path, PackedData::PackedFile *p_file) override;
};

// The project folder itself as a pack source, so packs mounted later overlay its files.
class PackedSourceDirectory : public PackSource {
	void map_directory(const String &p_path, bool p_replace_files);

public:
	bool try_open_pack(const String &p_path, bool p_replace_files, uint64_t p_offset) override;
	Ref<FileAccess> get_file(const String &p_path, PackedData::PackedFile *p_file) override;
};

// Reads one registered entry: a window of a pack file, a sparse pack's own file, or either of
// them through the decrypting reader.
class FileAccessPack : public FileAccess {
	ZCLASS(FileAccessPack, FileAccess);

	PackedData::PackedFile pf;
	String path;
	mutable uint64_t pos = 0;
	mutable bool eof = false;
	uint64_t off = 0;
	Ref<FileAccess> f;

protected:
	// An entry of a pack file, which seeks freely: lines are read a block at a time.
	bool _can_read_ahead() const override { return true; }
	// The ready bytes of the file below, up to the entry's end.
	const uint8_t *_peek_ready(uint64_t &r_count) const override;
	void _skip_ready(uint64_t p_count) const override;
	Error open_internal(const String &p_path, int p_mode_flags) override;
	uint64_t _get_modified_time(const String &) override { return 0; }
	uint64_t _get_access_time(const String &) override { return 0; }
	int64_t _get_size(const String &) override { return -1; }
	uint32_t _get_unix_permissions(const String &) override { return 0; }
	Error _set_unix_permissions(const String &, uint32_t) override { return FAILED; }
	bool _get_hidden_attribute(const String &) override { return false; }
	Error _set_hidden_attribute(const String &, bool) override { return ERR_UNAVAILABLE; }
	bool _get_read_only_attribute(const String &) override { return false; }
	Error _set_read_only_attribute(const String &, bool) override { return ERR_UNAVAILABLE; }

public:
	bool is_open() const override;
	String get_path() const override { return path; }
	String get_path_absolute() const override { return path; }
	void seek(uint64_t p_position) override;
	void seek_end(int64_t p_position = 0) override;
	uint64_t get_position() const override { return pos; }
	uint64_t get_length() const override { return pf.size; }
	bool eof_reached() const override { return eof; }
	uint64_t get_buffer(uint8_t *p_dst, uint64_t p_length) const override;
	using FileAccess::get_buffer;
	void set_big_endian(bool p_big_endian) override;
	Error get_error() const override { return eof ? ERR_FILE_EOF : OK; }
	Error resize(int64_t) override { return ERR_UNAVAILABLE; }
	void flush() override;
	bool store_buffer(const uint8_t *p_src, uint64_t p_length) override;
	using FileAccess::store_buffer;
	void close() override { f.unref(); }
	bool file_exists(const String &) override { return false; }

	FileAccessPack(const String &p_path, const PackedData::PackedFile &p_file);
	FileAccessPack() {}
};

// Lists and walks the registry's directory tree.
class DirAccessPack : public DirAccess {
	ZCLASS(DirAccessPack, DirAccess);

	PackedData::PackedDir *current = nullptr;
	List<String> list_dirs;
	List<String> list_files;
	bool cdir = false;

	PackedData::PackedDir *_find_dir(const String &p_dir) const;

public:
	Error list_dir_begin() override;
	String next_entry() override;
	bool current_is_dir() const override { return cdir; }
	bool current_entry_is_hidden() const override { return false; }
	void list_dir_end() override;

	int drive_count() override { return 0; }
	String drive_name(int) override { return String(); }

	Error change_dir(const String &p_dir) override;
	String get_current_dir(bool p_include_drive = true) const override;
	Error make_dir(const String &) override { return ERR_UNAVAILABLE; }
	bool file_exists(const String &p_file) override;
	bool dir_exists(const String &p_dir) override;
	uint64_t get_space_left() override { return 0; }
	Error rename(const String &, const String &) override { return ERR_UNAVAILABLE; }
	Error remove(const String &) override { return ERR_UNAVAILABLE; }
	bool is_link(const String &) override { return false; }
	String read_link(const String &p_file) override { return p_file; }
	Error create_link(const String &, const String &) override { return FAILED; }
	String get_filesystem_type() const override { return "PCK"; }

	DirAccessPack();
};
