// FileAccessCompressed: a block-compressed file over another, plain FileAccess. The data is cut
// into blocks of a fixed size, each compressed by itself, so a reader seeks by decompressing only
// the block that holds the target. Writing keeps everything in memory and writes at close;
// reading keeps one compressed and one uncompressed block in memory.
//
// Layout (32-bit little-endian integers): magic, mode, block size, total size, N = total / block
// size + 1 compressed block sizes, the blocks back to back, the magic again.
#pragma once

#include "core/io/compression.h"
#include "core/io/file_access.h"

class FileAccessCompressed : public FileAccess {
	ZCLASS(FileAccessCompressed, FileAccess);

	Compression::Mode cmode = Compression::MODE_ZSTD;
	bool writing = false;
	uint64_t write_pos = 0;
	uint8_t *write_ptr = nullptr;
	uint64_t write_buffer_size = 0;
	uint64_t write_max = 0;
	uint32_t block_size = 0;
	mutable bool read_eof = false;
	mutable bool at_end = false;
	mutable bool read_corrupt = false; // a block failed to decompress; get_error reports it

	struct ReadBlock {
		uint32_t csize = 0;
		uint64_t offset = 0;
	};

	mutable Vector<uint8_t> comp_buffer;
	uint8_t *read_ptr = nullptr;
	mutable uint32_t read_block = 0;
	uint32_t read_block_count = 0;
	mutable uint32_t read_block_size = 0;
	mutable uint64_t read_pos = 0;
	Vector<ReadBlock> read_blocks;
	uint64_t read_total = 0;

	String magic = "ZCMP";
	mutable Vector<uint8_t> buffer;

	Ref<FileAccess> f;

	void _close();
	// Reads and decompresses block p_block into buffer; false (and reported) when it is corrupt.
	bool _load_block(uint32_t p_block) const;
	uint32_t _block_expected_size(uint32_t p_block) const;

protected:
	// Reads come from the current decompressed block and seeks within it are cheap: lines are
	// read a block at a time.
	bool _can_read_ahead() const override { return !writing; }
	uint64_t _ready_bytes() const override { return at_end || read_corrupt ? 0 : read_block_size - read_pos; }
	// The rest of the decompressed block; consuming stays inside it, as a read of those bytes does.
	const uint8_t *_peek_ready(uint64_t &r_count) const override {
		r_count = writing || read_ptr == nullptr ? 0 : _ready_bytes();
		return r_count ? read_ptr + read_pos : nullptr;
	}
	void _skip_ready(uint64_t p_count) const override { read_pos += p_count; }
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
	// Largest block a reader accepts: one block is held uncompressed in memory, so a header cannot
	// make the reader allocate more than this (writers use 4,096).
	static constexpr uint32_t MAX_BLOCK_SIZE = 64u << 20;
	// Largest uncompressed size the 32-bit header can record.
	static constexpr uint64_t MAX_TOTAL_SIZE = 0xFFFFFFFFull;

	// Magic (cut or padded with spaces to 4 characters), mode and block size for the next open.
	void configure(const String &p_magic, Compression::Mode p_mode = Compression::MODE_ZSTD, uint32_t p_block_size = 4096);
	// Opens the base file at p_path with the same flags; reading checks the magic and header.
	Error open_internal(const String &p_path, int p_mode_flags) override;
	// Takes over p_base, whose read position is just past the magic, and parses the header.
	Error open_after_magic(const Ref<FileAccess> &p_base);

	bool is_open() const override { return f.is_valid(); }
	String get_path() const override;
	String get_path_absolute() const override;
	void seek(uint64_t p_position) override;
	void seek_end(int64_t p_position = 0) override;
	uint64_t get_position() const override;
	uint64_t get_length() const override;
	bool eof_reached() const override;
	uint64_t get_buffer(uint8_t *p_dst, uint64_t p_length) const override;
	Error get_error() const override;
	Error resize(int64_t) override { return ERR_UNAVAILABLE; }
	void flush() override;
	bool store_buffer(const uint8_t *p_src, uint64_t p_length) override;
	using FileAccess::get_buffer;
	using FileAccess::store_buffer;
	void close() override { _close(); }
	bool file_exists(const String &p_name) override;

	FileAccessCompressed() {}
	~FileAccessCompressed() override;
};
