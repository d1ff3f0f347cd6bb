// Zip pack source and entry access over minizip's 64-bit file-function table. Entry names are
// checked like pack paths: empty, absolute and root-climbing names are refused.
#include "core/io/file_access_zip.h"

#include "core/io/zip_io.h"
#include "core/variant/variant.h"

ZipArchive *ZipArchive::instance = nullptr;

// ---- ZipArchive

ZipArchive *ZipArchive::get_singleton() {
	// The constructor stores itself in instance, so the result of memnew needs no assignment here.
	if (!instance) {
		memnew(ZipArchive);
	}
	return instance;
}

String ZipArchive::_key_for(const String &p_path) {
	return "res://" + p_path.replace_char('\\', '/').simplify_path().trim_prefix("res://");
}

// Returns false for another extension or an archive that cannot be opened. Once the entries are
// being walked the result is true, even if some were skipped.
bool ZipArchive::try_open_pack(const String &p_path, bool p_replace_files, uint64_t p_offset) {
	CHECK_FAIL_V_MSG(p_offset != 0, false, "Invalid PCK data. Note that loading files with a non-zero offset isn't supported with ZIP archives.");
	const String ext = p_path.get_extension();
	if (ext.nocasecmp_to("zip") != 0 && ext.nocasecmp_to("pcz") != 0) {
		return false;
	}
	zlib_filefunc64_def io = zipio_create_read_only_io();
	unzFile zfile = unzOpen2_64(p_path.utf8().get_data(), &io);
	CHECK_NULL_V(zfile, false);

	unz_global_info64 gi;
	const int err = unzGetGlobalInfo64(zfile, &gi);
	if (err != UNZ_OK) {
		unzClose(zfile);
		CHECK_FAIL_V(err != UNZ_OK, false);
	}

	Package pkg;
	pkg.filename = p_path;
	// Packages are only appended until destruction, so the index stored in each File stays valid.
	// Mounting the same archive again adds a second element with the same filename.
	packages.push_back(pkg);
	const int pkg_num = packages.size() - 1;
	PackedData *pd = PackedData::get_singleton();
	static const uint8_t zero_md5[16] = {};

	for (uint64_t i = 0; i < gi.number_entry; i++) {
		unz_file_info64 info;
		String name;
		const int status = zip_get_current_file_name(zfile, &info, name);
		if (status == UNZ_OK) {
			// Taken from the raw name, where the trailing slash marks a directory entry.
			const bool is_dir = name.ends_with("/");
			const String relative = PackedData::sanitize_entry_path(name);
			if (!relative.is_empty() && is_dir) {
				// The path's key would name a file "dir": the entry only makes the directory.
				if (pd) {
					pd->add_directory(relative);
				}
			} else if (!relative.is_empty()) {
				File f;
				f.package = pkg_num;
				f.size = info.uncompressed_size;
				// Remembers where the entry stands, so get_file_handle() can jump to it without
				// searching by name.
				unzGetFilePos64(zfile, &f.file_pos);
				const String key = "res://" + relative;
				Vector<File> &held = files[key];
				// Keeps one element per archive path. If archives A and B hold the name and A is
				// mounted again, [A, B] becomes [B, A] with A's new position. A name repeated
				// within one archive keeps its last entry.
				for (int j = 0; j < held.size(); j++) {
					if (packages[held[j].package].filename == p_path) {
						held.remove_at(j);
						break;
					}
				}
				held.push_back(f);
				if (pd) {
					// Reading goes by the stored file_pos and the record's pack path; the offset
					// given here is not used to find the data.
					pd->add_path(p_path, key, 1, f.size, zero_md5, this, p_replace_files, false, false, false);
				}
			}
		} else {
			ERROR_MSG("Condition \"err != (0)\" is true. Continuing.");
		}
		// Failing to advance ends the walk, but the entries registered so far stay mounted.
		if (i + 1 < gi.number_entry && unzGoToNextFile(zfile) != UNZ_OK) {
			break;
		}
	}
	unzClose(zfile);
	return true;
}

Ref<FileAccess> ZipArchive::get_file(const String &p_path, PackedData::PackedFile *p_file) {
	return memnew(FileAccessZip(p_path, *p_file));
}

bool ZipArchive::file_exists(const String &p_name) const {
	return files.has(_key_for(p_name));
}

// Each call opens the archive anew, so readers of the same archive keep separate positions. The
// caller must give the handle back through close_handle().
unzFile ZipArchive::get_file_handle(const String &p_file, const String &p_archive) const {
	const Vector<File> *held = files.getptr(_key_for(p_file));
	CHECK_FAIL_V_MSG(!held || held->is_empty(), nullptr, vformat("File '%s' doesn't exist.", p_file));
	// The newest mount is the default, and stands when p_archive is empty or matches no holder of
	// the name.
	const File *file = &(*held)[held->size() - 1];
	for (int i = 0; i < held->size(); i++) {
		if (packages[(*held)[i].package].filename == p_archive) {
			file = &(*held)[i];
		}
	}
	const Package &pkg = packages[file->package];
	zlib_filefunc64_def io = zipio_create_read_only_io();
	unzFile pkgf = unzOpen2_64(pkg.filename.utf8().get_data(), &io);
	CHECK_NULL_V_MSG(pkgf, nullptr, vformat("Cannot open file '%s'.", pkg.filename));
	// Both steps must succeed before the handle is handed out; otherwise it is closed here, as the
	// caller gets only null.
	if (unzGoToFilePos64(pkgf, &file->file_pos) != UNZ_OK || unzOpenCurrentFile(pkgf) != UNZ_OK) {
		unzClose(pkgf);
		FAIL_V(nullptr);
	}
	return pkgf;
}

void ZipArchive::close_handle(unzFile p_file) const {
	CHECK_NULL_MSG(p_file, "Cannot close a file if none is open.");
	unzCloseCurrentFile(p_file);
	unzClose(p_file);
}

ZipArchive::ZipArchive() {
	instance = this;
}

ZipArchive::~ZipArchive() {
	// A later instance may have taken over the pointer, which must then be left alone.
	if (instance == this) {
		instance = nullptr;
	}
	packages.clear();
	files.clear();
}

// ---- FileAccessZip

FileAccessZip::FileAccessZip(const String &p_path, const PackedData::PackedFile &p_file) :
		archive(p_file.pack_path) {
	// The archive member is already set by the initializer, and open_internal() needs it to choose
	// among archives holding this name. The error is not passed on, so callers check is_open().
	open_internal(p_path, FileAccess::READ);
}

Error FileAccessZip::open_internal(const String &p_path, int p_mode_flags) {
	// Closes the previous entry first, so even a refused write mode leaves nothing open.
	_close();
	CHECK_FAIL_V(p_mode_flags & FileAccess::WRITE, FAILED);
	ZipArchive *arch = ZipArchive::get_singleton();
	CHECK_NULL_V(arch, FAILED);
	zfile = arch->get_file_handle(p_path, archive);
	CHECK_NULL_V(zfile, FAILED);
	path = p_path;
	at_eof = false;
	const int err = unzGetCurrentFileInfo64(zfile, &file_info, nullptr, 0, nullptr, 0, nullptr, 0);
	CHECK_FAIL_V(err != UNZ_OK, FAILED);
	return OK;
}

void FileAccessZip::_close() {
	if (!zfile) {
		return;
	}
	ZipArchive *arch = ZipArchive::get_singleton();
	CHECK_NULL(arch);
	arch->close_handle(zfile);
	zfile = nullptr;
}

// The cost depends on direction. From 1000 to 2200 it discards 1200 bytes in chunks of 512, 512
// and 176; from 1000 back to 200 it reopens the entry and discards 200.
void FileAccessZip::seek(uint64_t p_position) {
	CHECK_NULL(zfile);
	// minizip cannot enter a compressed stream in the middle: going back restarts the entry,
	// going forward decompresses and discards.
	uint64_t current = uint64_t(unztell64(zfile));
	if (p_position < current) {
		unzCloseCurrentFile(zfile);
		if (unzOpenCurrentFile(zfile) != UNZ_OK) {
			return;
		}
		current = 0;
	}
	uint8_t skip[512];
	while (current < p_position) {
		const uint64_t chunk = MIN(uint64_t(sizeof(skip)), p_position - current);
		const int read = unzReadCurrentFile(zfile, skip, unsigned(chunk));
		// Running out of data ends the skip, so a target past the end leaves the position at the
		// end.
		if (read <= 0) {
			break;
		}
		current += uint64_t(read);
	}
}

void FileAccessZip::seek_end(int64_t p_position) {
	CHECK_NULL(zfile);
	// The offset is added to the uncompressed size: with 100 bytes, -10 seeks to 90.
	seek(uint64_t(int64_t(file_info.uncompressed_size) + p_position));
}

uint64_t FileAccessZip::get_position() const {
	CHECK_NULL_V(zfile, 0);
	return uint64_t(unztell64(zfile));
}

uint64_t FileAccessZip::get_length() const {
	CHECK_NULL_V(zfile, 0);
	return file_info.uncompressed_size;
}

bool FileAccessZip::eof_reached() const {
	CHECK_NULL_V(zfile, true);
	return at_eof;
}

// The end is noticed only when a read runs short or starts there. For a 10-byte entry, asking for
// 10 returns 10 with at_eof still false, and the next call returns 0 and sets it; asking for 16
// returns 10 and sets it at once.
uint64_t FileAccessZip::get_buffer(uint8_t *p_dst, uint64_t p_length) const {
	CHECK_FAIL_V(!p_dst && p_length > 0, uint64_t(-1));
	CHECK_NULL_V(zfile, uint64_t(-1));
	at_eof = unzeof(zfile);
	if (at_eof) {
		return 0;
	}
	// minizip reads at most an unsigned int at a time.
	uint64_t total = 0;
	while (total < p_length) {
		// The cap of 1 << 30 also keeps the count within the int that unzReadCurrentFile returns.
		const unsigned chunk = unsigned(MIN(p_length - total, uint64_t(1) << 30));
		const int read = unzReadCurrentFile(zfile, p_dst + total, chunk);
		// A negative minizip code becomes a huge unsigned value, so such a return means failure
		// rather than a byte count.
		CHECK_FAIL_V(read < 0, uint64_t(int64_t(read)));
		total += uint64_t(read);
		if (unsigned(read) < chunk) {
			at_eof = true;
			break;
		}
	}
	return total;
}

// Reaching the end is reported as an error too, so ERR_FILE_EOF after a short read is the normal
// finish.
Error FileAccessZip::get_error() const {
	if (!zfile) {
		return ERR_UNCONFIGURED;
	}
	return eof_reached() ? ERR_FILE_EOF : OK;
}

void FileAccessZip::flush() {
	FAIL_MSG("Method/function failed.");
}

bool FileAccessZip::store_buffer(const uint8_t *, uint64_t) {
	FAIL_V(false);
}

FileAccessZip::~FileAccessZip() {
	_close();
}
