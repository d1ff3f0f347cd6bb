// FileAccessEncrypted: whole-content AES-256-CFB with an MD5 check. Nothing reaches the base file
// before close, and a failed open leaves the object closed. Random IVs come from one shared
// generator, created once under a lock.
#include "core/io/file_access_encrypted.h"

#include "core/crypto/crypto_core.h"
#include "core/errors/error_macros.h"
#include "core/os/mutex.h"
#include "core/variant/variant.h"

#include <cstring>

namespace {
// Held while the generator is created, used and released, so deinitialize cannot delete it in the
// middle of a draw.
BinaryMutex rng_mutex;
CryptoCore::RandomGenerator *rng = nullptr;

// Draws p_count bytes from the shared generator, creating it on first use.
Error draw_random(uint8_t *r_buffer, size_t p_count) {
	MutexLock lock(rng_mutex);
	if (!rng) {
		rng = memnew(CryptoCore::RandomGenerator);
		// A generator that fails to start is dropped and the pointer cleared, so the next call
		// tries again from scratch.
		if (rng->init() != OK) {
			memdelete(rng);
			rng = nullptr;
			FAIL_V_MSG(FAILED, "Failed to initialize random number generator.");
		}
	}
	return rng->get_random_bytes(r_buffer, p_count);
}
} // namespace

// A second call finds a null pointer and does nothing; a draw after this would create a new
// generator.
void FileAccessEncrypted::deinitialize() {
	MutexLock lock(rng_mutex);
	if (rng) {
		memdelete(rng);
		rng = nullptr;
	}
}

// Sets file as the last step in both modes, so a failure on the way attaches nothing. Writing
// touches no byte of p_base here; reading consumes header and ciphertext from its current
// position.
Error FileAccessEncrypted::open_and_parse(const Ref<FileAccess> &p_base, const Vector<uint8_t> &p_key, Mode p_mode, bool p_with_magic, const Vector<uint8_t> &p_iv) {
	CHECK_FAIL_V_MSG(file.is_valid(), ERR_ALREADY_IN_USE, vformat("Can't open file while another file from path '%s' is open.", file->get_path_absolute()));
	CHECK_FAIL_V(p_key.size() != 32, ERR_INVALID_PARAMETER);
	CHECK_FAIL_V(p_base.is_null(), ERR_INVALID_PARAMETER);
	CHECK_FAIL_V(p_mode != MODE_READ && p_mode != MODE_WRITE_AES256, ERR_INVALID_PARAMETER);

	pos = 0;
	eofed = false;
	use_magic = p_with_magic;

	if (p_mode == MODE_WRITE_AES256) {
		data.clear();
		writing = true;
		key = p_key;
		// A fresh IV per file keeps equal contents under the same key from giving equal
		// ciphertext.
		if (p_iv.is_empty()) {
			iv.resize(16);
			const Error err = draw_random(iv.ptrw(), 16);
			CHECK_FAIL_V(err != OK, err);
		} else {
			CHECK_FAIL_V(p_iv.size() != 16, ERR_INVALID_PARAMETER);
			iv = p_iv;
		}
		file = p_base;
		return OK;
	}

	writing = false;
	key = p_key;
	if (use_magic) {
		const uint32_t magic = p_base->get_32();
		CHECK_FAIL_V_AS(magic != MAGIC, "magic != 0x43455A51", ERR_FILE_UNRECOGNIZED);
	}
	unsigned char md5d[16];
	p_base->get_buffer(md5d, 16);
	length = p_base->get_64();
	iv.resize(16);
	p_base->get_buffer(iv.ptrw(), 16);
	// The ciphertext starts here, 44 bytes after the start of the header with the magic and 40
	// without. In a file of 100 bytes with base 44, a length of 57 fails below, as 100 - 57 = 43
	// is less than 44.
	base = p_base->get_position();
	// base + length must not wrap: a huge stored length is corrupt, not a tiny one. A header cut
	// short is corrupt too.
	CHECK_FAIL_V_AS(p_base->eof_reached() || length > p_base->get_length() || p_base->get_length() - length < base, "p_base->get_length() < base + length", ERR_FILE_CORRUPT);

	// Ciphertext is stored in whole 16-byte blocks, so the read size is rounded up: length 20
	// gives 20 + 16 - 4 = 32, while 32 stays 32.
	const uint64_t ds = length % 16 ? length + 16 - length % 16 : length;
	CHECK_FAIL_V(data.resize(int64_t(ds)) != OK, ERR_OUT_OF_MEMORY);
	const uint64_t blen = ds ? p_base->get_buffer(data.ptrw(), ds) : 0;
	// A file can pass the length check and still lack its padding bytes. The buffer is emptied
	// first because the check below returns.
	if (blen != ds) {
		data.clear();
	}
	CHECK_FAIL_V(blen != ds, ERR_FILE_CORRUPT);

	{
		CryptoCore::AESContext ctx;
		// CFB runs the block cipher forwards for decryption too, hence the encoding key. The
		// cipher gets a copy of the IV, which leaves the member unchanged.
		ctx.set_encode_key(key.ptr(), 256);
		uint8_t iv_work[16];
		memcpy(iv_work, iv.ptr(), 16);
		if (ds) {
			ctx.decrypt_cfb(ds, iv_work, data.ptr(), data.ptrw());
		}
	}
	// Cuts the padding off before hashing, since the digest covers the plain data alone: 32
	// decrypted bytes go back to 20.
	data.resize(int64_t(length));

	unsigned char hash[16];
	if (CryptoCore::md5(data.ptr(), size_t(data.size()), hash) != OK) {
		data.clear();
		FAIL_V(ERR_BUG);
	}
	// Decryption itself does not notice a wrong key; it shows up here as a mismatch, and the
	// useless bytes are dropped.
	if (memcmp(hash, md5d, 16) != 0) {
		data.clear();
		FAIL_V_MSG(ERR_FILE_CORRUPT, "The MD5 sum of the decrypted file does not match the expected value. It could be that the file is corrupt, or that the provided decryption key is invalid.");
	}
	file = p_base;
	return OK;
}

// Relies on the defaults of open_and_parse: the magic is expected or written, and a writer gets a
// random IV.
Error FileAccessEncrypted::open_and_parse_password(const Ref<FileAccess> &p_base, const String &p_key, Mode p_mode) {
	const String cs = p_key.md5_text();
	CHECK_FAIL_V(cs.length() != 32, ERR_INVALID_PARAMETER);
	Vector<uint8_t> key_md5;
	key_md5.resize(32);
	for (int i = 0; i < 32; i++) {
		key_md5.ptrw()[i] = uint8_t(cs[i]);
	}
	return open_and_parse(p_base, key_md5, p_mode);
}

// Runs from close and from the destructor; once file is released, a further call returns at once.
void FileAccessEncrypted::_close() {
	if (file.is_null()) {
		return;
	}
	if (writing) {
		// Hashed before padding, to match the reader, which hashes after cutting the padding off.
		unsigned char hash[16];
		if (CryptoCore::md5(data.ptr(), size_t(data.size()), hash) != OK) {
			file.unref();
			FAIL_MSG("Condition \"CryptoCore::md5(data.ptr(), data.size(), hash) != OK\" is true.");
		}
		const uint64_t len = uint64_t(data.size());
		// 20 bytes pad to 32; empty content stays at 0 and produces a header with nothing behind
		// it.
		const uint64_t padded = len % 16 ? len + 16 - len % 16 : len;
		Vector<uint8_t> compressed;
		compressed.resize(int64_t(padded));
		if (padded) {
			memset(compressed.ptrw(), 0, padded);
			if (len) {
				memcpy(compressed.ptrw(), data.ptr(), len);
			}
		}
		CryptoCore::AESContext ctx;
		ctx.set_encode_key(key.ptr(), 256);
		// Magic, digest, length and IV must keep the order in which open_and_parse reads them.
		if (use_magic) {
			file->store_32(MAGIC);
		}
		file->store_buffer(hash, 16);
		file->store_64(len);
		file->store_buffer(iv.ptr(), 16);
		uint8_t iv_work[16];
		memcpy(iv_work, iv.ptr(), 16);
		if (padded) {
			ctx.encrypt_cfb(padded, iv_work, compressed.ptr(), compressed.ptrw());
			file->store_buffer(compressed.ptr(), padded);
		}
		file->flush();
		data.clear();
		writing = false;
	}
	file.unref();
}

String FileAccessEncrypted::get_path() const {
	return file.is_valid() ? file->get_path() : String();
}

String FileAccessEncrypted::get_path_absolute() const {
	return file.is_valid() ? file->get_path_absolute() : String();
}

// A target past the end lands on the end, so pos never leaves a gap before the next write. Any
// seek clears the end-of-file state.
void FileAccessEncrypted::seek(uint64_t p_position) {
	const uint64_t size = uint64_t(data.size());
	pos = p_position > size ? size : p_position;
	eofed = false;
}

void FileAccessEncrypted::seek_end(int64_t p_position) {
	const int64_t target = int64_t(data.size()) + p_position;
	seek(target < 0 ? 0 : uint64_t(target));
}

// End of file is set by asking for more than is left, not by reading the last byte: with 10 bytes
// and pos 8, a request for 2 leaves eofed false, a request for 4 copies 2 and sets it.
uint64_t FileAccessEncrypted::get_buffer(uint8_t *p_dst, uint64_t p_length) const {
	// A call that cannot read gives -1 (all bits set), as every file access does.
	CHECK_FAIL_V_MSG(writing, -1, "File has not been opened in read mode.");
	if (p_length == 0) {
		return 0;
	}
	CHECK_NULL_V(p_dst, -1);
	const uint64_t size = uint64_t(data.size());
	const uint64_t left = pos < size ? size - pos : 0;
	const uint64_t to_copy = p_length < left ? p_length : left;
	if (to_copy) {
		memcpy(p_dst, data.ptr() + pos, to_copy);
	}
	pos += to_copy;
	if (to_copy < p_length) {
		eofed = true;
	}
	return to_copy;
}

// Overwrites from pos and grows the buffer when needed: 4 bytes stored at pos 8 of 10 make the
// size 12. A failed resize leaves pos where it was.
bool FileAccessEncrypted::store_buffer(const uint8_t *p_src, uint64_t p_length) {
	CHECK_FAIL_V_MSG(!writing, false, "File has not been opened in write mode.");
	if (p_length == 0) {
		return true;
	}
	CHECK_NULL_V(p_src, false);
	if (pos + p_length > uint64_t(data.size())) {
		CHECK_FAIL_V(data.resize(int64_t(pos + p_length)) != OK, false);
	}
	memcpy(data.ptrw() + pos, p_src, p_length);
	pos += p_length;
	return true;
}

// Checks the mode and writes nothing: digest and length precede the ciphertext and are final only
// at close.
void FileAccessEncrypted::flush() {
	CHECK_FAIL_MSG(!writing, "File has not been opened in write mode.");
}

bool FileAccessEncrypted::file_exists(const String &p_name) {
	return FileAccess::open(p_name, READ).is_valid();
}

// Answers for p_file, not for the wrapped file, and only while one is attached. The attribute
// methods below do the same, each with its own value for the closed state.
uint64_t FileAccessEncrypted::_get_modified_time(const String &p_file) {
	return file.is_valid() ? FileAccess::get_modified_time(p_file) : 0;
}

uint64_t FileAccessEncrypted::_get_access_time(const String &p_file) {
	return file.is_valid() ? FileAccess::get_access_time(p_file) : 0;
}

int64_t FileAccessEncrypted::_get_size(const String &p_file) {
	return file.is_valid() ? FileAccess::get_size(p_file) : -1;
}

uint32_t FileAccessEncrypted::_get_unix_permissions(const String &p_file) {
	return file.is_valid() ? FileAccess::get_unix_permissions(p_file) : 0;
}

Error FileAccessEncrypted::_set_unix_permissions(const String &p_file, uint32_t p_permissions) {
	return file.is_valid() ? FileAccess::set_unix_permissions(p_file, p_permissions) : FAILED;
}

bool FileAccessEncrypted::_get_hidden_attribute(const String &p_file) {
	return file.is_valid() ? FileAccess::get_hidden_attribute(p_file) : false;
}

Error FileAccessEncrypted::_set_hidden_attribute(const String &p_file, bool p_hidden) {
	return file.is_valid() ? FileAccess::set_hidden_attribute(p_file, p_hidden) : FAILED;
}

bool FileAccessEncrypted::_get_read_only_attribute(const String &p_file) {
	return file.is_valid() ? FileAccess::get_read_only_attribute(p_file) : false;
}

Error FileAccessEncrypted::_set_read_only_attribute(const String &p_file, bool p_ro) {
	return file.is_valid() ? FileAccess::set_read_only_attribute(p_file, p_ro) : FAILED;
}

// A writer that was never closed still gets its content encrypted and written here.
FileAccessEncrypted::~FileAccessEncrypted() {
	_close();
}
