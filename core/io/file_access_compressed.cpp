// FileAccessCompressed: block table parsing, block-by-block reading and seeking, and the
// compress-everything-at-close writer. The header is checked against the base file before
// anything is allocated: the table and every block must lie inside it.
#include "core/io/file_access_compressed.h"

#include "core/errors/error_macros.h"
#include "core/variant/variant.h"

#include <cstring>

// Stores a file as separately compressed blocks and reads it back with one block decompressed at a
// time. configure must supply a block size before a write, while a read takes mode and block size
// from the header in open_after_magic, and these then stay set for the next open. Reads and seeks
// share read_block, read_pos and at_end, and _load_block is the one place that switches blocks.
// Writes only fill buffer; _close, which also runs from the destructor and at the start of
// open_internal, builds the whole file from it.
void FileAccessCompressed::configure(const String &p_magic, Compression::Mode p_mode, uint32_t p_block_size) {
	String m = p_magic.substr(0, 4);
	while (m.length() < 4) {
		m += " ";
	}
	magic = m;
	cmode = p_mode;
	block_size = p_block_size;
}

// Every block but the last is full; the last holds the remainder. With 10,000 bytes in blocks of
// 4,096 the sizes are 4,096, 4,096 and 1,808. An exact multiple such as 8,192 ends in a third
// block of 0 bytes.
uint32_t FileAccessCompressed::_block_expected_size(uint32_t p_block) const {
	if (p_block + 1 < read_block_count) {
		return block_size;
	}
	return uint32_t(read_total % block_size);
}

bool FileAccessCompressed::_load_block(uint32_t p_block) const {
	const ReadBlock &rb = read_blocks[p_block];
	f->seek(rb.offset);
	const uint64_t got = f->get_buffer(comp_buffer.ptrw(), rb.csize);
	// Must agree with the size open_after_magic gave buffer: a lone block gets read_total bytes,
	// so offering the decoder a full block_size could write past the end.
	const uint64_t capacity = read_block_count == 1 ? read_total : block_size;
	const uint32_t expected = _block_expected_size(p_block);
	int64_t ret = -1;
	// After a short read ret stays -1, which can never equal the expected size, so it ends in the
	// corrupt branch below.
	if (got == rb.csize) {
		ret = Compression::decompress(read_ptr, int64_t(capacity), comp_buffer.ptr(), int64_t(rb.csize), cmode);
	}
	// Set even when decompression fails, so the position names the bad block; read_corrupt then
	// makes seek reload it although the number matches.
	read_block = p_block;
	read_pos = 0;
	// FastLZ compresses short blocks padded with zeros to 16 bytes; with room for them the
	// decoder gives all 16 back, of which only the expected ones are served.
	const bool fastlz_padded = cmode == Compression::MODE_FASTLZ && expected < 16 && capacity >= 16;
	// With 4,100 bytes in blocks of 4,096, the last block holds 4 but decodes to 16, and ret is
	// brought down to 4 so the check below passes.
	if (fastlz_padded && ret == 16) {
		ret = expected;
	}
	// Any size but the expected one (zstd's own error codes, FastLZ's 0, a short block) is
	// corruption: serving the buffer would hand out stale bytes.
	if (ret != int64_t(expected)) {
		read_corrupt = true;
		read_block_size = 0;
		FAIL_V_MSG(false, "Compressed file is corrupt.");
	}
	read_block_size = expected;
	return true;
}

// open_internal passes f itself as p_base, so this must not call _close first: that would release
// the very file about to be read. Each failure releases f, which leaves is_open false.
Error FileAccessCompressed::open_after_magic(const Ref<FileAccess> &p_base) {
	CHECK_FAIL_V(p_base.is_null(), ERR_INVALID_PARAMETER);
	f = p_base;
	const uint32_t mode_value = f->get_32();
	block_size = f->get_32();
	if (block_size == 0) {
		const String path = f->get_path();
		f.unref();
		FAIL_V_MSG(ERR_FILE_CORRUPT, vformat("Can't open compressed file '%s' with block size 0, it is corrupted.", path));
	}
	if (block_size > MAX_BLOCK_SIZE) {
		f.unref();
		FAIL_V_MSG(ERR_FILE_CORRUPT, "Compressed file names a block size above the largest accepted.");
	}
	if (mode_value > Compression::MODE_BROTLI) {
		f.unref();
		FAIL_V_MSG(ERR_FILE_CORRUPT, "Compressed file names an unknown compression mode.");
	}
	cmode = Compression::Mode(mode_value);
	read_total = f->get_32();
	// Kept in 64 bits because a total near 4 GiB with a block size of 1 gives a count that would
	// not fit the multiplication by 4 in 32 bits.
	const uint64_t count = read_total / block_size + 1;
	const uint64_t file_length = f->get_length();
	uint64_t table_start = f->get_position();
	// The table and every block must fit inside the base file: a header never makes us allocate
	// or read more than the file holds.
	if (f->eof_reached() || table_start > file_length || count * 4 > file_length - table_start) {
		f.unref();
		FAIL_V_MSG(ERR_FILE_CORRUPT, "Compressed file header does not fit the file.");
	}
	read_blocks.clear();
	if (read_blocks.resize(int64_t(count)) != OK) {
		f.unref();
		FAIL_V(ERR_OUT_OF_MEMORY);
	}
	uint64_t offset = table_start + count * 4;
	uint32_t largest = 0;
	ReadBlock *blocks = read_blocks.ptrw();
	for (uint64_t i = 0; i < count; i++) {
		blocks[i].csize = f->get_32();
		blocks[i].offset = offset;
		// offset never exceeds file_length: the check above covers the table, and this one covers
		// each block before its size is added. That keeps the subtraction from wrapping.
		if (uint64_t(blocks[i].csize) > file_length - offset) {
			read_blocks.clear();
			f.unref();
			FAIL_V_MSG(ERR_FILE_CORRUPT, "Compressed file block table points past the end of the file.");
		}
		offset += blocks[i].csize;
		largest = blocks[i].csize > largest ? blocks[i].csize : largest;
	}
	const uint64_t capacity = count == 1 ? read_total : block_size;
	// comp_buffer is sized for the largest block, so _load_block can read any of them without
	// resizing. An empty file still gets one byte, which gives read_ptr real storage.
	if (comp_buffer.resize(largest) != OK || buffer.resize_no_init(int64_t(capacity > 0 ? capacity : 1)) != OK) {
		read_blocks.clear();
		f.unref();
		FAIL_V(ERR_OUT_OF_MEMORY);
	}
	read_ptr = buffer.ptrw();
	at_end = false;
	read_eof = false;
	read_corrupt = false;
	writing = false;
	// Must be set before _load_block, which uses it to work out the capacity and the expected
	// size.
	read_block_count = uint32_t(count);
	if (!_load_block(0)) {
		read_blocks.clear();
		f.unref();
		return ERR_FILE_CORRUPT;
	}
	return OK;
}

Error FileAccessCompressed::open_internal(const String &p_path, int p_mode_flags) {
	CHECK_FAIL_V(p_mode_flags == READ_WRITE, ERR_UNAVAILABLE);
	// Finishes any file still open; for a writer this compresses and stores its pending data
	// before the new open begins.
	_close();

	const bool write = (p_mode_flags & WRITE) != 0;
	if (write) {
		// Refused before the base file is touched: brotli cannot compress, and a writer needs blocks.
		CHECK_FAIL_V_MSG(cmode == Compression::MODE_BROTLI, ERR_UNAVAILABLE, "Only brotli decompression is supported.");
		// The cast to unsigned also turns a negative mode value into a large one, so a single
		// comparison covers both ends.
		CHECK_FAIL_V_MSG(uint32_t(cmode) > Compression::MODE_BROTLI, ERR_INVALID_PARAMETER, "Unknown compression mode.");
		CHECK_FAIL_V_MSG(block_size == 0, ERR_UNCONFIGURED, "A compressed file must be configured with a block size above 0 before writing.");
		CHECK_FAIL_V_MSG(block_size > MAX_BLOCK_SIZE, ERR_INVALID_PARAMETER, "Compressed file blocks cannot be larger than 64 MiB.");
	}

	Error err;
	f = FileAccess::open(p_path, p_mode_flags, &err);
	if (err != OK) {
		f.unref();
		return err;
	}

	if (write) {
		buffer.clear();
		writing = true;
		write_pos = 0;
		write_max = 0;
		// Tracks the allocated size of buffer, which store_buffer compares against before copying;
		// it has to change together with every resize.
		write_buffer_size = 256;
		buffer.resize(256);
		write_ptr = buffer.ptrw();
		return OK;
	}

	const CharString m = magic.ascii();
	char rmagic[4] = {};
	// A file shorter than 4 bytes is treated like a wrong magic. Both give ERR_FILE_UNRECOGNIZED,
	// apart from the ERR_FILE_CORRUPT used for a bad header.
	if (f->get_buffer(reinterpret_cast<uint8_t *>(rmagic), 4) != 4 || memcmp(rmagic, m.get_data(), 4) != 0) {
		f.unref();
		return ERR_FILE_UNRECOGNIZED;
	}
	return open_after_magic(f);
}

// Does nothing once f is null, so an explicit close followed by the destructor writes the file
// once.
void FileAccessCompressed::_close() {
	if (f.is_null()) {
		return;
	}
	if (writing) {
		const CharString m = magic.ascii();
		f->store_buffer(reinterpret_cast<const uint8_t *>(m.get_data()), 4);
		f->store_32(uint32_t(cmode));
		f->store_32(block_size);
		f->store_32(uint32_t(write_max));
		const uint64_t count = write_max / block_size + 1;
		for (uint64_t i = 0; i < count; i++) {
			// Reserves the size table with zeros, since the compressed sizes are known only after
			// the blocks that follow it have been compressed.
			f->store_32(0);
		}
		Vector<uint32_t> block_sizes;
		block_sizes.resize(int64_t(count));
		Vector<uint8_t> cbuffer;
		// One bound serves all blocks, as the last is never longer than the others; a single block
		// is bounded by the data actually written.
		const int64_t bound = Compression::get_max_compressed_buffer_size(count == 1 ? int64_t(write_max) : int64_t(block_size), cmode);
		bool failed = bound < 0 || cbuffer.resize(bound) != OK;
		for (uint64_t i = 0; i < count && !failed; i++) {
			const uint64_t bl = i + 1 < count ? block_size : write_max % block_size;
			const int64_t s = Compression::compress(cbuffer.ptrw(), buffer.ptr() + i * block_size, int64_t(bl), cmode);
			if (s < 0) {
				failed = true;
				break;
			}
			f->store_buffer(cbuffer.ptr(), uint64_t(s));
			block_sizes.ptrw()[i] = uint32_t(s);
		}
		if (failed) {
			// The base file holds a partial, unreadable file; drop it without writing more.
			buffer.clear();
			writing = false;
			f.unref();
			FAIL_MSG("FileAccessCompressed: Error compressing data.");
		}
		// Magic, mode, block size and total take 4 bytes each, so the reserved table starts at
		// byte 16.
		f->seek(16);
		for (uint64_t i = 0; i < count; i++) {
			f->store_32(block_sizes[i]);
		}
		// After the table is filled in, the position is at the first block; without this move the
		// closing magic would overwrite its start.
		f->seek_end();
		f->store_buffer(reinterpret_cast<const uint8_t *>(m.get_data()), 4);
		f->flush();
		buffer.clear();
		write_ptr = nullptr;
		writing = false;
	} else {
		comp_buffer.clear();
		buffer.clear();
		read_blocks.clear();
		read_ptr = nullptr;
	}
	f.unref();
}

String FileAccessCompressed::get_path() const {
	return f.is_valid() ? f->get_path() : String();
}

String FileAccessCompressed::get_path_absolute() const {
	return f.is_valid() ? f->get_path_absolute() : String();
}

void FileAccessCompressed::seek(uint64_t p_position) {
	CHECK_FAIL_MSG(f.is_null(), "File must be opened before use.");
	if (writing) {
		// A writer may move back to overwrite data or to the current end, but not beyond it, so no
		// unwritten gap can form.
		CHECK_FAIL(p_position > write_max);
		write_pos = p_position;
		return;
	}
	CHECK_FAIL(p_position > read_total);
	if (p_position == read_total) {
		// Like any seek, this clears the end-of-file state a read past the end set.
		at_end = true;
		read_eof = false;
		return;
	}
	at_end = false;
	read_eof = false;
	// Position 5,000 with blocks of 4,096 is block 1, offset 904. Positions below read_total
	// always give a block in the table, and a target in the loaded block costs no decompression.
	const uint32_t block = uint32_t(p_position / block_size);
	if (block != read_block || read_corrupt) {
		read_corrupt = false;
		if (!_load_block(block)) {
			return;
		}
	}
	read_pos = p_position % block_size;
}

void FileAccessCompressed::seek_end(int64_t p_position) {
	CHECK_FAIL_MSG(f.is_null(), "File must be opened before use.");
	if (writing) {
		// An offset reaching before the start becomes a huge unsigned value, which seek refuses:
		// length 10 with -20 wraps far above 10.
		seek(uint64_t(int64_t(write_max) + p_position));
	} else {
		seek(uint64_t(int64_t(read_total) + p_position));
	}
}

uint64_t FileAccessCompressed::get_position() const {
	CHECK_FAIL_V_MSG(f.is_null(), 0, "File must be opened before use.");
	if (writing) {
		return write_pos;
	}
	if (at_end) {
		return read_total;
	}
	// Widened before multiplying so that large files do not overflow 32 bits; block 1 with offset
	// 904 gives 5,000.
	return uint64_t(read_block) * block_size + read_pos;
}

uint64_t FileAccessCompressed::get_length() const {
	CHECK_FAIL_V_MSG(f.is_null(), 0, "File must be opened before use.");
	return writing ? write_max : read_total;
}

bool FileAccessCompressed::eof_reached() const {
	CHECK_FAIL_V_MSG(f.is_null(), false, "File must be opened before use.");
	return writing ? false : read_eof;
}

// Corruption is reported ahead of end of file when both are set.
Error FileAccessCompressed::get_error() const {
	if (read_corrupt) {
		return ERR_FILE_CORRUPT;
	}
	return read_eof ? ERR_FILE_EOF : OK;
}

uint64_t FileAccessCompressed::get_buffer(uint8_t *p_dst, uint64_t p_length) const {
	if (p_length == 0) {
		return 0;
	}
	// A call that cannot read gives -1 (all bits set), as every file access does; a corrupt
	// block ends the read with the bytes served so far and shows in get_error.
	CHECK_NULL_V(p_dst, -1);
	CHECK_FAIL_V_MSG(f.is_null(), -1, "File must be opened before use.");
	CHECK_FAIL_V_MSG(writing, -1, "File has not been opened in read mode.");
	CHECK_FAIL_V_MSG(read_corrupt, 0, "Compressed file is corrupt.");

	if (at_end) {
		read_eof = true;
		return 0;
	}
	uint64_t done = 0;
	// Copies what the current block has, then loads the next. Reading 200 bytes from position
	// 4,000 with blocks of 4,096 takes 96 from block 0 and 104 from block 1. A request ending
	// exactly on a block edge returns before the next block is loaded.
	while (true) {
		const uint64_t avail = read_block_size - read_pos;
		const uint64_t want = p_length - done;
		const uint64_t n = want < avail ? want : avail;
		memcpy(p_dst + done, read_ptr + read_pos, n);
		read_pos += n;
		done += n;
		if (done == p_length) {
			return done;
		}
		if (read_block + 1 >= read_block_count) {
			at_end = true;
			if (p_length - done >= 2) {
				read_eof = true;
			}
			return done;
		}
		if (!_load_block(read_block + 1)) {
			return done;
		}
	}
}

// Only checks the state: nothing reaches the base file here, because blocks are compressed in
// _close.
void FileAccessCompressed::flush() {
	CHECK_FAIL_MSG(f.is_null(), "File must be opened before use.");
	CHECK_FAIL_MSG(!writing, "File has not been opened in write mode.");
}

bool FileAccessCompressed::store_buffer(const uint8_t *p_src, uint64_t p_length) {
	CHECK_FAIL_V_MSG(f.is_null(), false, "File must be opened before use.");
	CHECK_FAIL_V_MSG(!writing, false, "File has not been opened in write mode.");
	if (p_length == 0) {
		return true;
	}
	CHECK_NULL_V(p_src, false);
	// The header records the total in 32 bits: refuse data it could not describe.
	CHECK_FAIL_V_MSG(p_length > MAX_TOTAL_SIZE || write_pos > MAX_TOTAL_SIZE - p_length, false, "Compressed files hold at most 4 GiB - 1 bytes.");
	if (write_pos + p_length > write_max) {
		write_max = write_pos + p_length;
	}
	if (write_max > write_buffer_size) {
		uint64_t cap = write_buffer_size ? write_buffer_size : 256;
		// Doubles until the data fits, so 1,000 bytes grow the initial 256 to 1,024 and many small
		// writes cause few reallocations.
		while (cap < write_max) {
			cap <<= 1;
		}
		CHECK_FAIL_V(buffer.resize(int64_t(cap)) != OK, false);
		write_buffer_size = cap;
	}
	// Fetched again on each call because a resize can move the storage.
	write_ptr = buffer.ptrw();
	memcpy(write_ptr + write_pos, p_src, p_length);
	write_pos += p_length;
	return true;
}

// Tests whether p_name can be opened for reading; the magic is not checked, and f is left alone.
bool FileAccessCompressed::file_exists(const String &p_name) {
	return FileAccess::open(p_name, READ).is_valid();
}

// Answers for p_file through the static, but only while a base file is open; the queries below
// follow this rule, each with its own fallback value.
uint64_t FileAccessCompressed::_get_modified_time(const String &p_file) {
	return f.is_valid() ? FileAccess::get_modified_time(p_file) : 0;
}

uint64_t FileAccessCompressed::_get_access_time(const String &p_file) {
	return f.is_valid() ? FileAccess::get_access_time(p_file) : 0;
}

// Falls back to -1 and not 0, as 0 is a valid size.
int64_t FileAccessCompressed::_get_size(const String &p_file) {
	return f.is_valid() ? FileAccess::get_size(p_file) : -1;
}

uint32_t FileAccessCompressed::_get_unix_permissions(const String &p_file) {
	return f.is_valid() ? FileAccess::get_unix_permissions(p_file) : 0;
}

// With no base file open the setters return FAILED and change nothing.
Error FileAccessCompressed::_set_unix_permissions(const String &p_file, uint32_t p_permissions) {
	return f.is_valid() ? FileAccess::set_unix_permissions(p_file, p_permissions) : FAILED;
}

bool FileAccessCompressed::_get_hidden_attribute(const String &p_file) {
	return f.is_valid() ? FileAccess::get_hidden_attribute(p_file) : false;
}

Error FileAccessCompressed::_set_hidden_attribute(const String &p_file, bool p_hidden) {
	return f.is_valid() ? FileAccess::set_hidden_attribute(p_file, p_hidden) : FAILED;
}

bool FileAccessCompressed::_get_read_only_attribute(const String &p_file) {
	return f.is_valid() ? FileAccess::get_read_only_attribute(p_file) : false;
}

Error FileAccessCompressed::_set_read_only_attribute(const String &p_file, bool p_ro) {
	return f.is_valid() ? FileAccess::set_read_only_attribute(p_file, p_ro) : FAILED;
}

FileAccessCompressed::~FileAccessCompressed() {
	_close();
}
