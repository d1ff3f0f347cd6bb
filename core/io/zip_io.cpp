// The current entry's name of a minizip reader (names almost always fit a stack buffer; a longer
// one, zip allows up to 65535 bytes, is read again into a heap buffer of its exact length), and
// the file functions and name search of the zip reader and writer classes.
#include "core/io/zip_io.h"

#include "core/errors/error_macros.h"
#include "core/io/file_access.h"
#include "core/string/ustring.h"
#include "core/templates/local_vector.h"

#include <minizip/unzip.h>

namespace {

constexpr uLong STACK_NAME_SIZE = 16384;

} // namespace

int zip_get_current_file_name(void *p_zip, unz_file_info64_s *r_info, String &r_name) {
	char stack_name[STACK_NAME_SIZE];
	const int status = unzGetCurrentFileInfo64(p_zip, r_info, stack_name, STACK_NAME_SIZE, nullptr, 0, nullptr, 0);
	if (status != UNZ_OK) {
		// The record was not filled: its name length is whatever it held before, so it must not
		// size a second read. Asking again would only repeat the same failure.
		return status;
	}
	const uLong name_length = r_info->size_filename;
	if (name_length <= STACK_NAME_SIZE) {
		r_name = String::parse_utf8(stack_name, int(name_length));
		return UNZ_OK;
	}

	// Longer than the stack buffer: minizip copied only its start. Read it whole. The length
	// comes from a 16-bit field of the archive, so it always fits an int.
	LocalVector<char> long_name;
	long_name.resize(uint32_t(name_length));
	const int long_status = unzGetCurrentFileInfo64(p_zip, r_info, long_name.ptr(), name_length, nullptr, 0, nullptr, 0);
	if (long_status == UNZ_OK) {
		r_name = String::parse_utf8(long_name.ptr(), int(name_length));
	}
	return long_status;
}

// ---- File functions over the engine's FileAccess. minizip hands every call the stream its open
// function returned: for the reader and writer classes that is the caller's own slot, for the pack
// source a holder of its own per stream (it opens several streams at once). Reading, writing,
// seeking and error checks are the same for both.

namespace {

Ref<FileAccess> *stream_file(voidpf p_stream) {
	return static_cast<Ref<FileAccess> *>(p_stream);
}

voidpf ZCALLBACK zipio_open(voidpf p_opaque, const void *p_name, int p_mode) {
	Ref<FileAccess> *fa = static_cast<Ref<FileAccess> *>(p_opaque);
	CHECK_NULL_V(fa, nullptr);
	int mode = 0;
	if (p_mode & ZLIB_FILEFUNC_MODE_CREATE) {
		mode = FileAccess::WRITE_READ;
	} else {
		mode = p_mode & (FileAccess::READ | FileAccess::WRITE);
	}
	*fa = FileAccess::open(String::parse_utf8(static_cast<const char *>(p_name), -1), mode);
	if (fa->is_null()) {
		return nullptr;
	}
	return p_opaque;
}

// Read-only streams, each in a heap holder of its own.
voidpf ZCALLBACK zipio_open_read_only(voidpf, const void *p_name, int p_mode) {
	if (p_mode & ZLIB_FILEFUNC_MODE_WRITE) {
		return nullptr;
	}
	Ref<FileAccess> f = FileAccess::open(String::parse_utf8(static_cast<const char *>(p_name), -1), FileAccess::READ);
	CHECK_FAIL_V(f.is_null(), nullptr);
	return memnew(Ref<FileAccess>(f));
}

uLong ZCALLBACK zipio_read(voidpf, voidpf p_stream, void *p_buf, uLong p_size) {
	Ref<FileAccess> *fa = stream_file(p_stream);
	CHECK_NULL_V(fa, 0);
	CHECK_FAIL_V(fa->is_null(), 0);
	const uint64_t read = (*fa)->get_buffer(static_cast<uint8_t *>(p_buf), p_size);
	return read == uint64_t(-1) ? 0 : uLong(read);
}

uLong ZCALLBACK zipio_write(voidpf, voidpf p_stream, const void *p_buf, uLong p_size) {
	Ref<FileAccess> *fa = stream_file(p_stream);
	CHECK_NULL_V(fa, 0);
	CHECK_FAIL_V(fa->is_null(), 0);
	// Report a short write to minizip rather than claim the bytes landed.
	return (*fa)->store_buffer(static_cast<const uint8_t *>(p_buf), p_size) ? p_size : 0;
}

ZPOS64_T ZCALLBACK zipio_tell(voidpf, voidpf p_stream) {
	Ref<FileAccess> *fa = stream_file(p_stream);
	CHECK_NULL_V(fa, 0);
	CHECK_FAIL_V(fa->is_null(), 0);
	return (*fa)->get_position();
}

long ZCALLBACK zipio_seek(voidpf, voidpf p_stream, ZPOS64_T p_offset, int p_origin) {
	Ref<FileAccess> *fa = stream_file(p_stream);
	CHECK_NULL_V(fa, 0);
	CHECK_FAIL_V(fa->is_null(), 0);
	uint64_t pos = p_offset;
	if (p_origin == ZLIB_FILEFUNC_SEEK_CUR) {
		pos += (*fa)->get_position();
	} else if (p_origin == ZLIB_FILEFUNC_SEEK_END) {
		pos += (*fa)->get_length();
	}
	(*fa)->seek(pos);
	return 0;
}

int ZCALLBACK zipio_close(voidpf, voidpf p_stream) {
	Ref<FileAccess> *fa = stream_file(p_stream);
	CHECK_NULL_V(fa, 0);
	CHECK_FAIL_V(fa->is_null(), 0);
	fa->unref();
	return 0;
}

int ZCALLBACK zipio_close_read_only(voidpf, voidpf p_stream) {
	memdelete(stream_file(p_stream));
	return 0;
}

int ZCALLBACK zipio_testerror(voidpf, voidpf p_stream) {
	Ref<FileAccess> *fa = stream_file(p_stream);
	CHECK_NULL_V(fa, 1);
	CHECK_FAIL_V(fa->is_null(), 0);
	const Error err = (*fa)->get_error();
	return (err != OK && err != ERR_FILE_EOF) ? 1 : 0;
}

zlib_filefunc64_def zipio_table(voidpf p_opaque, open64_file_func p_open, close_file_func p_close) {
	zlib_filefunc64_def io = {};
	io.opaque = p_opaque;
	io.zopen64_file = p_open;
	io.zread_file = zipio_read;
	io.zwrite_file = zipio_write;
	io.ztell64_file = zipio_tell;
	io.zseek64_file = zipio_seek;
	io.zclose_file = p_close;
	io.zerror_file = zipio_testerror;
	return io;
}

} // namespace

zlib_filefunc64_def zipio_create_io(Ref<FileAccess> *p_data) {
	return zipio_table(p_data, zipio_open, zipio_close);
}

zlib_filefunc64_def zipio_create_read_only_io() {
	return zipio_table(nullptr, zipio_open_read_only, zipio_close_read_only);
}

int zipio_locate_entry(void *p_zip, const String &p_name, bool p_case_sensitive) {
	int err = unzGoToFirstFile(p_zip);
	while (err == UNZ_OK) {
		unz_file_info64 info;
		String name;
		err = zip_get_current_file_name(p_zip, &info, name);
		if (err != UNZ_OK) {
			return err;
		}
		if (p_case_sensitive ? name == p_name : name.nocasecmp_to(p_name) == 0) {
			return UNZ_OK;
		}
		err = unzGoToNextFile(p_zip);
	}
	return err;
}
