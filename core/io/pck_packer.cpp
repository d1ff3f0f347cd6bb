// The pack writer. Every write to the pack is checked: a pack that could not be written whole
// (full disk, failed encryption) makes flush fail rather than leave a silently broken file.
#include "core/io/pck_packer.h"

#include "core/crypto/crypto_core.h"
#include "core/io/file_access_encrypted.h"
#include "core/io/file_access_pack.h"
#include "core/object/class_db.h"
#include "core/string/print_string.h"

const char *const PCKPacker::DEFAULT_KEY = "0000000000000000000000000000000000000000000000000000000000000000";

namespace {

String stored_path(const String &p_path) {
	return p_path.simplify_path().trim_prefix("res://");
}

} // namespace

// Remembers any failed write until the next pck_start, so callers may carry on and leave the
// report to flush.
bool PCKPacker::_store(bool p_ok) {
	if (!p_ok) {
		write_failed = true;
	}
	return p_ok;
}

bool PCKPacker::_pad(uint64_t p_alignment) {
	const uint64_t pos = file->get_position();
	// At position 100 with alignment 32 the remainder is 4 and the padding 28, which leads to 128.
	// The outer modulo turns a full 32 into 0 when the position is already aligned.
	const uint64_t pad = p_alignment > 1 ? (p_alignment - pos % p_alignment) % p_alignment : 0;
	bool ok = true;
	for (uint64_t i = 0; i < pad; i++) {
		ok = file->store_8(0) && ok;
	}
	return _store(ok);
}

Error PCKPacker::pck_start(const String &p_pck_path, int p_alignment, const String &p_key, bool p_encrypt_directory) {
	// A leading sign passes the number test but is no key digit: it is refused as well.
	CHECK_FAIL_V_MSG(p_key.is_empty() || !p_key.is_valid_hex_number(false) || p_key.length() != 64 || p_key[0] == '-' || p_key[0] == '+', ERR_CANT_CREATE, "Invalid Encryption Key (must be 64 characters long).");
	// _pad takes the alignment as unsigned, where a negative value would turn into a huge one.
	CHECK_FAIL_V_MSG(p_alignment <= 0, ERR_CANT_CREATE, "Invalid alignment, must be greater then 0.");

	// 64 hex digits decode to 32 bytes, the key length of AES-256.
	key = p_key.to_lower().hex_decode();
	enc_dir = p_encrypt_directory;

	// Lets go of a pack that is still open. Its directory is written only by flush, so flush has
	// to come before the next pck_start.
	file.unref();
	file = FileAccess::open(p_pck_path, FileAccess::WRITE);
	CHECK_FAIL_V_MSG(file.is_null(), ERR_CANT_CREATE, vformat("Can't open file to write: '%s'.", p_pck_path));

	alignment = p_alignment;
	write_failed = false;
	// Declares that directory offsets count from file_base, which is why flush subtracts it.
	uint32_t pack_flags = PackedSourcePCK::PACK_REL_FILEBASE;
	if (enc_dir) {
		pack_flags |= PackedSourcePCK::PACK_DIR_ENCRYPTED;
	}
	bool ok = file->store_32(PackedSourcePCK::PACK_HEADER_MAGIC);
	// The write stands left of && so that it runs even after a failure; the other way round, later
	// fields would be skipped.
	ok = file->store_32(PackedSourcePCK::PACK_FORMAT_VERSION) && ok;
	ok = file->store_32(PackedSourcePCK::ENGINE_MAJOR) && ok;
	ok = file->store_32(PackedSourcePCK::ENGINE_MINOR) && ok;
	ok = file->store_32(PackedSourcePCK::ENGINE_PATCH) && ok;
	ok = file->store_32(pack_flags) && ok;
	file_base_ofs = file->get_position();
	// Two zero placeholders follow, each with its position remembered: the file base is filled in
	// below, the directory offset in flush.
	ok = file->store_64(0) && ok;
	dir_base_ofs = file->get_position();
	ok = file->store_64(0) && ok;
	for (int i = 0; i < 16; i++) {
		ok = file->store_32(0) && ok;
	}
	_store(ok);
	_pad(uint64_t(alignment));

	// The header takes 24 + 8 + 8 + 64 = 104 bytes, so with alignment 32 the first entry starts at
	// 128.
	file_base = file->get_position();
	file->seek(file_base_ofs);
	_store(file->store_64(file_base));
	// Back to the end of the header, because entries are written at the current position.
	file->seek(file_base);

	files.clear();
	return OK;
}

Error PCKPacker::_add_data(const String &p_target, const String &p_label, const uint8_t *p_data, uint64_t p_size, bool p_encrypt) {
	CHECK_FAIL_V_MSG(file.is_null(), ERR_INVALID_PARAMETER, "File must be opened before use.");

	File pf;
	pf.path = stored_path(p_target);
	pf.src_path = p_label;
	// The position is already aligned, since pck_start and each earlier entry end with padding.
	pf.ofs = file->get_position();
	pf.size = p_size;
	pf.encrypted = p_encrypt;
	pf.md5.resize(16);
	// Size and MD5 describe the plain bytes, also for an encrypted entry.
	CryptoCore::md5(p_data, size_t(p_size), pf.md5.ptrw());

	if (p_encrypt) {
		Ref<FileAccessEncrypted> fae;
		fae.instantiate();
		CHECK_FAIL_V(fae.is_null(), ERR_CANT_CREATE);
		const Error err = fae->open_and_parse(file, key, FileAccessEncrypted::MODE_WRITE_AES256, false);
		CHECK_FAIL_V(err != OK, ERR_CANT_CREATE);
		// An empty entry skips the write, as its data pointer may be null.
		_store(p_size == 0 || fae->store_buffer(p_data, p_size));
		// Releasing the wrapper lets it finish its output, so the error state of the pack is read
		// only afterwards.
		fae.unref();
		_store(file->get_error() == OK || file->get_error() == ERR_FILE_EOF);
	} else {
		_store(p_size == 0 || file->store_buffer(p_data, p_size));
	}
	_pad(uint64_t(alignment));

	// Listed only once its data has been handled; an early return above leaves no entry in the
	// directory.
	files.push_back(pf);
	return OK;
}

Error PCKPacker::add_file_from_buffer(const String &p_target_path, const Vector<uint8_t> &p_data, bool p_encrypt) {
	return _add_data(p_target_path, "<PackedByteArray>", p_data.ptr(), uint64_t(p_data.size()), p_encrypt);
}

Error PCKPacker::add_file(const String &p_target_path, const String &p_source_path, bool p_encrypt) {
	CHECK_FAIL_V_MSG(file.is_null(), ERR_INVALID_PARAMETER, "File must be opened before use.");
	// Opened only as a test: an unreadable source gives an error here instead of being packed as
	// an empty file.
	Ref<FileAccess> f = FileAccess::open(p_source_path, FileAccess::READ);
	if (f.is_null()) {
		return ERR_FILE_CANT_OPEN;
	}
	f.unref();
	const Vector<uint8_t> data = FileAccess::get_file_as_bytes(p_source_path);
	return _add_data(p_target_path, p_source_path, data.ptr(), uint64_t(data.size()), p_encrypt);
}

Error PCKPacker::add_file_removal(const String &p_target_path) {
	CHECK_FAIL_V_MSG(file.is_null(), ERR_INVALID_PARAMETER, "File must be opened before use.");
	File pf;
	pf.path = stored_path(p_target_path);
	// A removal has no data, but flush subtracts file_base from every offset, so it needs one that
	// is not below that base.
	pf.ofs = file->get_position();
	pf.removal = true;
	pf.md5.resize(16);
	memset(pf.md5.ptrw(), 0, 16);
	files.push_back(pf);
	return OK;
}

Error PCKPacker::flush(bool p_verbose) {
	CHECK_FAIL_V_MSG(file.is_null(), ERR_INVALID_PARAMETER, "File must be opened before use.");

	_pad(uint64_t(alignment));
	const uint64_t dir_offset = file->get_position();
	file->seek(dir_base_ofs);
	_store(file->store_64(dir_offset));
	file->seek(dir_offset);
	// The count is written before the encrypted stream is opened, so it stays readable without the
	// key.
	_store(file->store_32(uint32_t(files.size())));

	Ref<FileAccess> fhead = file;
	Ref<FileAccessEncrypted> fae;
	if (enc_dir) {
		fae.instantiate();
		CHECK_FAIL_V(fae.is_null(), ERR_CANT_CREATE);
		const Error err = fae->open_and_parse(file, key, FileAccessEncrypted::MODE_WRITE_AES256, false);
		CHECK_FAIL_V(err != OK, ERR_CANT_CREATE);
		fhead = fae;
	}

	for (int i = 0; i < files.size(); i++) {
		const File &pf = files[i];
		const CharString utf8 = pf.path.utf8();
		const uint32_t string_len = uint32_t(utf8.length());
		// A path of 10 UTF-8 bytes gets 2 zero bytes and is stored with length 12, which keeps the
		// following fields on 4-byte steps.
		const uint32_t pad = (4 - string_len % 4) % 4;
		bool ok = fhead->store_32(string_len + pad);
		ok = (string_len == 0 || fhead->store_buffer(reinterpret_cast<const uint8_t *>(utf8.get_data()), string_len)) && ok;
		for (uint32_t j = 0; j < pad; j++) {
			ok = fhead->store_8(0) && ok;
		}
		// With file_base at 128, an entry at 128 is stored as offset 0.
		ok = fhead->store_64(pf.ofs - file_base) && ok;
		ok = fhead->store_64(pf.size) && ok;
		ok = fhead->store_buffer(pf.md5.ptr(), 16) && ok;
		uint32_t flags = 0;
		if (pf.encrypted) {
			flags |= PackedSourcePCK::PACK_FILE_ENCRYPTED;
		}
		if (pf.removal) {
			flags |= PackedSourcePCK::PACK_FILE_REMOVAL;
		}
		ok = fhead->store_32(flags) && ok;
		_store(ok);
		if (p_verbose) {
			const int count = files.size();
			print_line(vformat("[%d/%d - %d%%] PCKPacker flush: %s -> %s", int64_t(i + 1), int64_t(count), int64_t(float(i + 1) / float(count) * 100.0f), pf.src_path, pf.path));
		}
	}

	if (fae.is_valid()) {
		// Both references to the encrypted stream must go before the pack is flushed, or the end
		// of the directory would not be in it yet.
		fhead.unref();
		fae.unref();
	}
	file->flush();
	_store(file->get_error() == OK || file->get_error() == ERR_FILE_EOF);
	// The file is released before the failure is reported, so a failed pack is closed too and
	// needs a new pck_start.
	file.unref();
	files.clear();
	CHECK_FAIL_V_MSG(write_failed, ERR_FILE_CANT_WRITE, "Writing the pack failed; the file is incomplete.");
	return OK;
}

PCKPacker::~PCKPacker() {
	if (file.is_valid()) {
		// Writes the directory of a pack that was never flushed. After a flush the file is null,
		// so this does not happen twice. The result is lost here, so callers who need it must call
		// flush themselves.
		flush(false);
	}
}

void PCKPacker::_bind_methods() {
	ClassDB::bind_method("pck_start", &PCKPacker::pck_start, 32, String(DEFAULT_KEY), false);
	ClassDB::bind_method("add_file", &PCKPacker::add_file, false);
	ClassDB::bind_method("add_file_from_buffer", &PCKPacker::add_file_from_buffer, false);
	ClassDB::bind_method("add_file_removal", &PCKPacker::add_file_removal);
	ClassDB::bind_method("flush", &PCKPacker::flush, false);
}
