// FileAccessEncrypted: a FileAccess over another whose content is AES-256-CFB encrypted and
// guarded by an MD5 digest of the plain data. Reading decrypts everything at open and checks the
// digest; writing collects the plain data in memory and encrypts and writes it at close.
//
// Layout: ["QZEC" as a 32-bit value], MD5 of the plain data (16), plain length (64-bit),
// IV (16), ciphertext of the plain data zero-padded to a multiple of 16.
#pragma once

#include "core/io/file_access.h"

class FileAccessEncrypted : public FileAccess {
	ZCLASS(FileAccessEncrypted, FileAccess);

public:
	enum Mode : int32_t {
		MODE_READ,
		MODE_WRITE_AES256,
		MODE_MAX
	};

	static constexpr uint32_t MAGIC = 0x43455A51; // "QZEC"

private:
	Vector<uint8_t> iv;
	Vector<uint8_t> key;
	bool writing = false;
	Ref<FileAccess> file;
	uint64_t base = 0;
	uint64_t length = 0;
	Vector<uint8_t> data;
	mutable uint64_t pos = 0;
	mutable bool eofed = false;
	bool use_magic = true;

	void _close();

protected:
	// The whole plain text is in memory: lines are read a block at a time.
	bool _can_read_ahead() const override { return !writing; }
	const uint8_t *_peek_ready(uint64_t &r_count) const override {
		const uint64_t size = uint64_t(data.size());
		r_count = writing || pos >= size ? 0 : size - pos;
		return r_count ? data.ptr() + pos : nullptr;
	}
	void _skip_ready(uint64_t p_count) const override { pos += p_count; }
	Error open_internal(const String &, int) override { return OK; }
	uint64_t _get_modified_time(const String &p_file) override;
	uint64_t _get_access_time(const String &p_file) override;
	int64_t _get_size(const String &p_file) override;
	uint32_t _get_unix_permissions(const String &p_file) override;
	Error _set_unix_permissions(const String &p_file, uint32_t p_permissions) override;
	bool _get_hidden_attribute(const String &p_file) override;
	Error _set_hidden_attribute(const String &p_file, bool p_hidden) override;
	bool _get_read_only_attribute(const String &p_file) override;
	Error _set_read_only_attribute(const String &p_file, bool p_ro) override;

public:
	// p_base is open and positioned where the encrypted file begins (reading) or is to be written.
	// The key has 32 bytes; the IV is empty (a random one when writing) or 16 bytes.
	Error open_and_parse(const Ref<FileAccess> &p_base, const Vector<uint8_t> &p_key, Mode p_mode, bool p_with_magic = true, const Vector<uint8_t> &p_iv = Vector<uint8_t>());
	// The key is the lower-case hex text of the password's MD5, one byte per character.
	Error open_and_parse_password(const Ref<FileAccess> &p_base, const String &p_key, Mode p_mode);

	bool is_open() const override { return file.is_valid(); }
	String get_path() const override;
	String get_path_absolute() const override;
	void seek(uint64_t p_position) override;
	void seek_end(int64_t p_position = 0) override;
	uint64_t get_position() const override { return pos; }
	uint64_t get_length() const override { return uint64_t(data.size()); }
	bool eof_reached() const override { return eofed; }
	uint64_t get_buffer(uint8_t *p_dst, uint64_t p_length) const override;
	Error get_error() const override { return eofed ? ERR_FILE_EOF : OK; }
	Error resize(int64_t) override { return ERR_UNAVAILABLE; }
	void flush() override;
	bool store_buffer(const uint8_t *p_src, uint64_t p_length) override;
	using FileAccess::get_buffer;
	using FileAccess::store_buffer;
	void close() override { _close(); }
	bool file_exists(const String &p_name) override;

	// Releases the shared random generator of the IVs (engine shutdown).
	static void deinitialize();

	FileAccessEncrypted() {}
	~FileAccessEncrypted() override;
};
