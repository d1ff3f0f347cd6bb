// FileAccess: the one interface through which the engine reads and writes bytes. Concrete
// accesses supply a few raw operations (open, read/write a run of bytes, seek, length, per-path
// queries); the base builds typed values, lines, CSV records and strings on top of them.
#pragma once

#include "core/object/ref_counted.h"
#include "core/string/ustring.h"
#include "core/templates/vector.h"
#include "core/variant/type_info.h"

#include <atomic>

class FileAccess : public RefCounted {
	ZCLASS(FileAccess, RefCounted);

public:
	enum AccessType : int32_t {
		ACCESS_RESOURCES = 0, // "res://" and "uid://"
		ACCESS_USERDATA = 1, // "user://"
		ACCESS_FILESYSTEM = 2, // anything else
		ACCESS_PIPE = 3, // "pipe://"
		ACCESS_MAX = 4,
	};

	enum ModeFlags : int32_t {
		READ = 1,
		WRITE = 2, // any mode with this bit never reads from packs
		READ_WRITE = 3,
		WRITE_READ = 7,
		SKIP_PACK = 16, // bypasses the packs; cleared before open_internal
		// With WRITE or WRITE_READ: creates the file atomically, failing with ERR_ALREADY_EXISTS
		// when the name is taken. Not shown to scripts.
		CREATE_NEW = 32,
	};

	enum UnixPermissionFlags : int32_t {
		UNIX_EXECUTE_OTHER = 0x001,
		UNIX_WRITE_OTHER = 0x002,
		UNIX_READ_OTHER = 0x004,
		UNIX_EXECUTE_GROUP = 0x008,
		UNIX_WRITE_GROUP = 0x010,
		UNIX_READ_GROUP = 0x020,
		UNIX_EXECUTE_OWNER = 0x040,
		UNIX_WRITE_OWNER = 0x080,
		UNIX_READ_OWNER = 0x100,
		UNIX_RESTRICTED_DELETE = 0x200,
		UNIX_SET_GROUP_ID = 0x400,
		UNIX_SET_USER_ID = 0x800,
	};

	enum CompressionMode : int32_t {
		COMPRESSION_FASTLZ = 0,
		COMPRESSION_DEFLATE = 1,
		COMPRESSION_ZSTD = 2,
		COMPRESSION_GZIP = 3,
		COMPRESSION_BROTLI = 4,
	};

	typedef Ref<FileAccess> (*CreateFunc)();

	// True: multi-byte values are byte-swapped, so the file holds big-endian values.
	bool big_endian = false;
	// True: get_real reads an 8-byte double (narrowed); false: a 4-byte float.
	bool real_is_double = false;

private:
	AccessType _access_type = ACCESS_FILESYSTEM;
	bool is_temp_file = false;
	bool temp_keep_after_use = false;
	String temp_path;

	static CreateFunc create_func[ACCESS_MAX];
	// Safe save: a WRITE open writes a temporary file that replaces the target on close.
	static std::atomic<bool> save_and_swap;

	template <typename T>
	static Ref<FileAccess> _create_builtin() {
		return Ref<FileAccess>(memnew(T));
	}

	// ---- Script forms (file_access_bind.cpp): the openers record their outcome for the calling
	// thread, readable through get_open_error.
	static Ref<FileAccess> _open(const String &p_path, ModeFlags p_mode_flags);
	static Ref<FileAccess> _open_encrypted(const String &p_path, ModeFlags p_mode_flags, const Vector<uint8_t> &p_key, const Vector<uint8_t> &p_iv);
	static Ref<FileAccess> _open_encrypted_without_iv(const String &p_path, ModeFlags p_mode_flags, const Vector<uint8_t> &p_key);
	static Ref<FileAccess> _open_encrypted_with_pass(const String &p_path, ModeFlags p_mode_flags, const String &p_pass);
	static Ref<FileAccess> _open_compressed(const String &p_path, ModeFlags p_mode_flags, CompressionMode p_compress_mode);
	static Ref<FileAccess> _create_temp(ModeFlags p_mode_flags, const String &p_prefix, const String &p_extension, bool p_keep);
	static Ref<FileAccess> _create_temp_int_mode(int p_mode_flags, const String &p_prefix, const String &p_extension, bool p_keep);
	static Vector<uint8_t> _get_file_as_bytes(const String &p_path);
	static String _get_file_as_string(const String &p_path);
	static BitField<UnixPermissionFlags> _script_get_unix_permissions(const String &p_file);
	static Error _script_set_unix_permissions(const String &p_file, BitField<UnixPermissionFlags> p_permissions);
	String _get_as_text_skipping_cr(bool p_skip_cr) const;
	// An older signature of a store method: the same write, without its result.
	template <auto M, typename... P>
	void _store_without_result(P... p_args) {
		(this->*M)(p_args...);
	}

protected:
	static void _bind_methods();
	static void _bind_compatibility_methods();

	AccessType get_access_type() const { return _access_type; }
	// Opens the path in the mode (SKIP_PACK already cleared). Concrete accesses apply fix_path.
	virtual Error open_internal(const String &p_path, int p_mode_flags) = 0;
	virtual uint64_t _get_modified_time(const String &p_file) = 0;
	virtual uint64_t _get_access_time(const String &p_file) = 0;
	virtual int64_t _get_size(const String &p_file) = 0;
	virtual void _set_access_type(AccessType p_access) { _access_type = p_access; }

	// get_line's step after a CR: reads the next byte when it is an LF and leaves any other byte
	// unread. The default reads it and seeks back over it; an access that cannot seek back keeps
	// that byte as a one-byte look-ahead instead.
	virtual void _read_lf_after_cr() const;

	// True when the access can step back over bytes it has read at little cost (its bytes are in
	// memory or in a buffer of the stream below) and a short read sets the end-of-file state:
	// get_line then reads a block at a time and seeks back to just after the line's end, instead
	// of reading byte by byte.
	virtual bool _can_read_ahead() const { return false; }
	// The bytes from the current position to the end of the block the access holds ready (0: no
	// such block). The first read-ahead stays inside it, so stepping back never reloads a block.
	virtual uint64_t _ready_bytes() const { return 0; }
	// The bytes the access already holds from its position on (its data in memory, or its
	// decompressed, decrypted or stream buffer): a pointer to them, their count in r_count (0 when
	// none are ready). Valid until the next call on the access. get_line takes a line that ends
	// inside them straight from there, without reading it into a buffer of its own.
	virtual const uint8_t *_peek_ready(uint64_t &r_count) const {
		r_count = 0;
		return nullptr;
	}
	// Consumes the first p_count of the bytes _peek_ready gave: the state is the one reading them
	// would leave.
	virtual void _skip_ready(uint64_t) const {}
	// The line that ends inside the ready bytes (a CR counts only with its next byte ready too),
	// decoded into r_line and consumed with its end; false (nothing consumed) when there is none.
	bool _take_ready_line(String &r_line) const;

	// Records the outcome of a script-facing open for the calling thread.
	static void set_last_open_error(Error p_error);

private:
	// A pack entry hands the ready bytes of the file below it on.
	friend class FileAccessPack;

	String _get_line_by_bytes() const;
	String _get_line_read_ahead() const;

protected:

	// Per-path queries and changes, reached through the statics below.
	virtual uint32_t _get_unix_permissions(const String &p_file) = 0;
	virtual Error _set_unix_permissions(const String &p_file, uint32_t p_permissions) = 0;
	virtual bool _get_hidden_attribute(const String &p_file) = 0;
	virtual Error _set_hidden_attribute(const String &p_file, bool p_hidden) = 0;
	virtual bool _get_read_only_attribute(const String &p_file) = 0;
	virtual Error _set_read_only_attribute(const String &p_file, bool p_ro) = 0;
	virtual Vector<uint8_t> _get_extended_attribute(const String &p_file, const String &p_attribute_name);
	virtual Error _set_extended_attribute(const String &p_file, const String &p_attribute_name, const Vector<uint8_t> &p_data);
	virtual Error _remove_extended_attribute(const String &p_file, const String &p_attribute_name);
	virtual Vector<String> _get_extended_attributes_list(const String &p_file);

public:
	// Maps "res://", "uid://" and "user://" onto platform paths; "\" becomes "/".
	virtual String fix_path(const String &p_path) const;

	// ---- Creation and opening
	static Ref<FileAccess> create(AccessType p_access);
	static Ref<FileAccess> create_for_path(const String &p_path);
	static CreateFunc get_create_func(AccessType p_access) { return create_func[p_access]; }
	// Installs the creator of T for one access kind (the platform layer calls this at start-up).
	template <typename T>
	static void make_default(AccessType p_access) {
		create_func[p_access] = _create_builtin<T>;
	}
	// Packs first (once they exist) for reads, then the access the path's prefix selects.
	static Ref<FileAccess> open(const String &p_path, int p_mode_flags, Error *r_error = nullptr);
	// The form scripts use: the error goes to the calling thread's last-open-error.
	static Ref<FileAccess> open_recording_error(const String &p_path, int p_mode_flags);
	// The calling thread's last script-facing open result (OK at thread start).
	static Error get_open_error();
	static AccessType get_access_type_for_path(const String &p_path);
	static void set_save_and_swap_enabled(bool p_enable) { save_and_swap.store(p_enable, std::memory_order_relaxed); }
	static bool is_save_and_swap_enabled() { return save_and_swap.load(std::memory_order_relaxed); }

	// ---- Raw operations every concrete access provides
	virtual bool is_open() const = 0;
	virtual String get_path() const { return String(); }
	virtual String get_path_absolute() const { return String(); }
	virtual void seek(uint64_t p_position) = 0;
	virtual void seek_end(int64_t p_position = 0) = 0;
	virtual uint64_t get_position() const = 0;
	virtual uint64_t get_length() const = 0;
	virtual bool eof_reached() const = 0;
	virtual uint64_t get_buffer(uint8_t *p_dst, uint64_t p_length) const = 0;
	virtual Error get_error() const = 0;
	virtual Error resize(int64_t p_length) = 0;
	virtual void flush() = 0;
	virtual bool store_buffer(const uint8_t *p_src, uint64_t p_length) = 0;
	virtual void close() = 0;
	virtual bool file_exists(const String &p_name) = 0;
	virtual Error reopen(const String &p_path, int p_mode_flags) { return open_internal(p_path, p_mode_flags); }

	virtual void set_big_endian(bool p_big_endian) { big_endian = p_big_endian; }
	bool is_big_endian() const { return big_endian; }

	// ---- Typed reads (little-endian unless big_endian; bytes past the end read as zero)
	virtual uint8_t get_8() const;
	virtual uint16_t get_16() const;
	virtual uint32_t get_32() const;
	virtual uint64_t get_64() const;
	virtual float get_half() const;
	virtual float get_float() const;
	virtual double get_double() const;
	virtual real_t get_real() const;
	Vector<uint8_t> get_buffer(int64_t p_length) const;
	virtual String get_line() const;
	virtual String get_token() const;
	virtual Vector<String> get_csv_line(const String &p_delim = ",") const;
	virtual String get_as_utf8_string() const;
	String get_as_text() const;
	virtual String get_pascal_string();
	// A Variant frame: a 32-bit length in the access's byte order, then the encoded value.
	Variant get_var(bool p_allow_objects = false) const;

	// ---- Typed writes (true only when every byte was written)
	virtual bool store_8(uint8_t p_dest);
	virtual bool store_16(uint16_t p_dest);
	virtual bool store_32(uint32_t p_dest);
	virtual bool store_64(uint64_t p_dest);
	virtual bool store_half(float p_dest);
	virtual bool store_float(float p_dest);
	virtual bool store_double(double p_dest);
	virtual bool store_real(real_t p_real);
	virtual bool store_string(const String &p_string);
	virtual bool store_line(const String &p_line);
	virtual bool store_csv_line(const Vector<String> &p_values, const String &p_delim = ",");
	virtual bool store_pascal_string(const String &p_string);
	bool store_var(const Variant &p_var, bool p_full_objects = false);
	bool store_buffer(const Vector<uint8_t> &p_buffer);

	// ---- Static per-path utilities
	static bool exists(const String &p_name);
	static uint64_t get_modified_time(const String &p_file);
	static uint64_t get_access_time(const String &p_file);
	static int64_t get_size(const String &p_file);
	static uint32_t get_unix_permissions(const String &p_file);
	static Error set_unix_permissions(const String &p_file, uint32_t p_permissions);
	static bool get_hidden_attribute(const String &p_file);
	static Error set_hidden_attribute(const String &p_file, bool p_hidden);
	static bool get_read_only_attribute(const String &p_file);
	static Error set_read_only_attribute(const String &p_file, bool p_ro);
	static Vector<uint8_t> get_extended_attribute(const String &p_file, const String &p_attribute_name);
	static String get_extended_attribute_string(const String &p_file, const String &p_attribute_name);
	static Error set_extended_attribute(const String &p_file, const String &p_attribute_name, const Vector<uint8_t> &p_data);
	static Error set_extended_attribute_string(const String &p_file, const String &p_attribute_name, const String &p_data);
	static Error remove_extended_attribute(const String &p_file, const String &p_attribute_name);
	static Vector<String> get_extended_attributes_list(const String &p_file);

	// Lower-case hexadecimal digests of the whole file; empty when it cannot be opened.
	static String get_md5(const String &p_path);
	static String get_sha256(const String &p_path);

	// Block-compressed ("ZCPF", 4,096-byte blocks) and encrypted files over the file at p_path.
	// The outcome goes to the calling thread's last-open-error; null on failure.
	static Ref<FileAccess> open_compressed(const String &p_path, int p_mode_flags, CompressionMode p_compress_mode = COMPRESSION_FASTLZ);
	static Ref<FileAccess> open_encrypted(const String &p_path, int p_mode_flags, const Vector<uint8_t> &p_key, const Vector<uint8_t> &p_iv = Vector<uint8_t>());
	static Ref<FileAccess> open_encrypted_with_pass(const String &p_path, int p_mode_flags, const String &p_pass);

	static Vector<uint8_t> get_file_as_bytes(const String &p_path, Error *r_error = nullptr);
	static String get_file_as_string(const String &p_path, Error *r_error = nullptr);

	// A new file in the OS temporary directory, removed with its access unless p_keep.
	static Ref<FileAccess> create_temp(int p_mode_flags, const String &p_prefix, const String &p_extension, bool p_keep, Error *r_error);

	FileAccess() {}
	~FileAccess() override;
};
