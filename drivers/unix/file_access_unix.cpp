// POSIX file access: buffered stdio streams for data, stat/chmod/xattr for metadata. A safe
// save writes "<target><digits>.tmp" beside the target and renames it over the target on close,
// so a crash mid-write never leaves a half-written file under the real name.
#include "drivers/unix/file_access_unix.h"

#include "core/io/line_end_scan.h"
#include "core/os/os.h"
#include "drivers/unix/dir_access_unix.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/xattr.h>
#endif

namespace {

// Extended attributes live in the "user." namespace, the one unprivileged processes may write.
CharString xattr_name(const String &p_attribute_name) {
	return ("user." + p_attribute_name).utf8();
}

} // namespace

String FileAccessUnix::_to_native_path(const String &p_path) const {
	String path = fix_path(p_path);
	if (path.is_relative_path()) {
		char buffer[4096];
		if (getcwd(buffer, sizeof(buffer))) {
			path = String::parse_utf8(buffer).path_join(path);
		}
	}
	return path.simplify_path();
}

Error FileAccessUnix::open_internal(const String &p_path, int p_mode_flags) {
	_close();

	given_path = p_path;
	opened_path = _to_native_path(p_path);

	const bool create_new = (p_mode_flags & CREATE_NEW) != 0;
	p_mode_flags &= ~CREATE_NEW;
	if (create_new && p_mode_flags != WRITE && p_mode_flags != WRITE_READ) {
		return ERR_INVALID_PARAMETER;
	}

	const char *mode_string;
	switch (p_mode_flags) {
		case READ:
			mode_string = "rb";
			break;
		case WRITE:
			mode_string = "wb";
			break;
		case READ_WRITE:
			mode_string = "rb+";
			break;
		case WRITE_READ:
			mode_string = "wb+";
			break;
		default:
			return ERR_INVALID_PARAMETER;
	}

	struct stat st;
	if (stat(opened_path.utf8().get_data(), &st) == 0 && S_ISDIR(st.st_mode)) {
		latest_error = ERR_FILE_CANT_OPEN;
		return ERR_FILE_CANT_OPEN;
	}

	if (create_new) {
		// O_EXCL: the name is claimed by this open or not at all.
		const int fd = ::open(opened_path.utf8().get_data(), (p_mode_flags == WRITE ? O_WRONLY : O_RDWR) | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
		if (fd < 0) {
			latest_error = errno == EEXIST ? ERR_ALREADY_EXISTS : (errno == ENOENT ? ERR_FILE_NOT_FOUND : ERR_FILE_CANT_OPEN);
			return latest_error;
		}
		f = fdopen(fd, mode_string);
		if (!f) {
			::close(fd);
			unlink(opened_path.utf8().get_data());
			latest_error = ERR_FILE_CANT_OPEN;
			return latest_error;
		}
		latest_error = OK;
		open_mode = p_mode_flags;
		last_stream_op = STREAM_OP_NONE;
		return OK;
	}

	if (is_save_and_swap_enabled() && p_mode_flags == WRITE) {
		// Reserve a fresh temporary name beside the target; O_EXCL makes the claim atomic.
		target_path = opened_path;
		const OS *os = OS::get_singleton();
		uint64_t counter = os ? os->get_ticks_usec() : 0;
		while (true) {
			const String candidate = target_path + itos(int64_t(counter)) + ".tmp";
			const int fd = ::open(candidate.utf8().get_data(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
			if (fd >= 0) {
				::close(fd);
				opened_path = candidate;
				break;
			}
			if (errno != EEXIST) {
				target_path = String();
				latest_error = ERR_FILE_CANT_WRITE;
				return FAILED;
			}
			counter++;
		}
	}

	f = fopen(opened_path.utf8().get_data(), mode_string);
	if (!f) {
		latest_error = errno == ENOENT ? ERR_FILE_NOT_FOUND : ERR_FILE_CANT_OPEN;
		if (!target_path.is_empty()) {
			unlink(opened_path.utf8().get_data());
			target_path = String();
		}
		return latest_error;
	}
	// Descriptors of engine files are not inherited by child processes.
	fcntl(fileno(f), F_SETFD, FD_CLOEXEC);
	latest_error = OK;
	open_mode = p_mode_flags;
	last_stream_op = STREAM_OP_NONE;
	struct stat stream_stat;
	stream_seekable = fstat(fileno(f), &stream_stat) == 0 && S_ISREG(stream_stat.st_mode);
	return OK;
}

void FileAccessUnix::_close() {
	if (!f) {
		return;
	}
	// fclose writes what is still buffered: its failure (a full disk) means the file does not
	// hold what was stored, which the caller learns from get_error.
	const bool close_error = fclose(f) != 0;
	f = nullptr;
	if (close_error) {
		latest_error = ERR_FILE_CANT_WRITE;
	}
	if (!target_path.is_empty() && close_error) {
		// An incomplete temporary file must not replace the target: the old contents stay.
		unlink(opened_path.utf8().get_data());
		const String target = target_path;
		target_path = String();
		FAIL_MSG("Safe save failed: the data could not be written, so \"" + target + "\" keeps its previous contents.");
	}
	if (!target_path.is_empty()) {
		const bool rename_error = ::rename(opened_path.utf8().get_data(), target_path.utf8().get_data()) != 0;
		target_path = String();
		CHECK_FAIL_MSG(rename_error, "Safe save failed: the temporary file could not replace the target, so the written data stays in \"" + opened_path + "\".");
	}
}

void FileAccessUnix::_check_read_errors() const {
	latest_error = stdio_stream::read_status(f);
}

void FileAccessUnix::_check_write_errors() const {
	latest_error = stdio_stream::write_status(f);
}

void FileAccessUnix::_seek(int64_t p_offset, int p_whence) {
	stdio_stream::seek(f, p_offset, p_whence, last_stream_op, latest_error, fseeko);
}

void FileAccessUnix::seek(uint64_t p_position) {
	CHECK_NULL(f);
	CHECK_FAIL(p_position > uint64_t(INT64_MAX));
	_seek(int64_t(p_position), SEEK_SET);
}

void FileAccessUnix::seek_end(int64_t p_position) {
	CHECK_NULL(f);
	_seek(p_position, SEEK_END);
}

uint64_t FileAccessUnix::get_position() const {
	CHECK_NULL_V_MSG(f, 0, "File must be opened before use.");
	return stdio_stream::position(f, latest_error, ftello);
}

uint64_t FileAccessUnix::get_length() const {
	CHECK_NULL_V(f, 0);
	struct stat st;
	// The stream's buffered writes count too: flush them so the size is current.
	fflush(f);
	if (fstat(fileno(f), &st) == 0) {
		return uint64_t(st.st_size);
	}
	return 0;
}

bool FileAccessUnix::eof_reached() const {
	CHECK_NULL_V(f, true);
	return feof_unlocked(f) != 0;
}

// The byte reader behind lines, tokens and CSV records: one unlocked character read instead of a
// locked block read and two locked status queries per byte (an access is used by one thread at a
// time). Same outcome as a one-byte get_buffer.
uint8_t FileAccessUnix::get_8() const {
	CHECK_NULL_V(f, 0);
	stdio_stream::before_read(f, (open_mode & READ_WRITE) == READ_WRITE, last_stream_op);
	const int c = getc_unlocked(f);
	if (c == EOF) {
		_check_read_errors();
		return 0;
	}
	latest_error = OK;
	return uint8_t(c);
}

void FileAccessUnix::_read_lf_after_cr() const {
	CHECK_NULL(f);
	const int next = getc_unlocked(f);
	if (next == EOF) {
		// The CR was the last byte: like a read-and-step-back, leave the end not yet reached.
		if (!ferror(f)) {
			clearerr_unlocked(f);
		}
		return;
	}
	if (next != '\n') {
		ungetc(next, f);
	}
}

// The C library's stream keeps the bytes it has read but not yet handed out between two pointers of
// the stream (the ones its own character-reading macro steps along), readable while no write is
// pending. Elsewhere nothing is ready and lines come from getdelim.
const uint8_t *FileAccessUnix::_peek_ready(uint64_t &r_count) const {
	r_count = 0;
#if defined(__GLIBC__)
	if (!f) {
		return nullptr;
	}
	stdio_stream::before_read(f, (open_mode & READ_WRITE) == READ_WRITE, last_stream_op);
	if (f->_IO_write_ptr > f->_IO_write_base || f->_IO_read_ptr >= f->_IO_read_end) {
		return nullptr;
	}
	r_count = uint64_t(f->_IO_read_end - f->_IO_read_ptr);
	return reinterpret_cast<const uint8_t *>(f->_IO_read_ptr);
#else
	return nullptr;
#endif
}

void FileAccessUnix::_skip_ready(uint64_t p_count) const {
#if defined(__GLIBC__)
	f->_IO_read_ptr += p_count;
	latest_error = OK;
#else
	(void)p_count;
#endif
}

namespace {
// The calling thread's line buffer for getdelim, kept between lines and freed with the thread.
struct StreamLineBuffer {
	char *data = nullptr;
	size_t capacity = 0;
	~StreamLineBuffer() { free(data); }
};
thread_local StreamLineBuffer stream_line_buffer;
} // namespace

String FileAccessUnix::get_line() const {
	if (!f || !stream_seekable) {
		// Errors for a closed access, and streams that cannot give bytes back: from the stream's
		// buffer or byte by byte.
		return FileAccess::get_line();
	}
	String line;
	if (_take_ready_line(line)) {
		return line;
	}
	// A line that goes on past the stream's buffer (or an empty buffer): getdelim reads it and
	// fills the buffer again.
	stdio_stream::before_read(f, (open_mode & READ_WRITE) == READ_WRITE, last_stream_op);
	StreamLineBuffer &buffer = stream_line_buffer;
	const ssize_t read = getdelim(&buffer.data, &buffer.capacity, '\n', f);
	if (read <= 0) {
		// Nothing left (or a read error): the byte reader's first read would have ended it here.
		_check_read_errors();
		return String();
	}
	const char *bytes = buffer.data;
	const size_t count = size_t(read);
	// The byte reader also ends a line at a CR or a zero byte: find the first end of any kind
	// (an LF can only be the last byte read).
	const char *end = reinterpret_cast<const char *>(find_line_end(reinterpret_cast<const uint8_t *>(bytes), count));
	if (end == nullptr || *end == '\n') {
		if (end != nullptr) {
			latest_error = OK;
			return String::parse_utf8(bytes, int(count - 1));
		}
		// The last line, without an end: the end of the file has been reached, as a byte read would.
		_check_read_errors();
		return String::parse_utf8(bytes, int(count));
	}
	size_t consumed = size_t(end - bytes) + 1;
	if (*end == '\r' && consumed < count && bytes[consumed] == '\n') {
		consumed++; // CR LF
	}
	if (consumed < count) {
		// Give back what was read past the line's end.
		const_cast<FileAccessUnix *>(this)->_seek(-int64_t(count - consumed), SEEK_CUR);
	} else if (feof_unlocked(f) && !ferror_unlocked(f)) {
		// A CR that is the file's last byte: as after the byte reader's look-ahead, the end is
		// not yet reached.
		clearerr_unlocked(f);
	}
	latest_error = OK;
	return String::parse_utf8(bytes, int(end - bytes));
}

uint64_t FileAccessUnix::get_buffer(uint8_t *p_dst, uint64_t p_length) const {
	CHECK_NULL_V(f, uint64_t(-1));
	CHECK_FAIL_V(!p_dst && p_length > 0, uint64_t(-1));
	return stdio_stream::read(f, (open_mode & READ_WRITE) == READ_WRITE, last_stream_op, latest_error, p_dst, p_length);
}

bool FileAccessUnix::store_buffer(const uint8_t *p_src, uint64_t p_length) {
	CHECK_NULL_V(f, false);
	CHECK_FAIL_V(!p_src && p_length > 0, false);
	return stdio_stream::write(f, (open_mode & READ_WRITE) == READ_WRITE, last_stream_op, latest_error, p_src, p_length, fseeko);
}

Error FileAccessUnix::resize(int64_t p_length) {
	CHECK_NULL_V_MSG(f, FAILED, "File must be opened before use.");
	CHECK_FAIL_V(p_length < 0, ERR_INVALID_PARAMETER);
	fflush(f);
	if (ftruncate(fileno(f), off_t(p_length)) == 0) {
		return OK;
	}
	switch (errno) {
		case EBADF:
		case EACCES:
		case EPERM:
			return ERR_FILE_CANT_OPEN;
		case EINVAL:
		case EFBIG:
			return ERR_INVALID_PARAMETER;
		case ENOSPC:
			return ERR_OUT_OF_MEMORY;
		default:
			return FAILED;
	}
}

void FileAccessUnix::flush() {
	CHECK_NULL(f);
	stdio_stream::flush(f, last_stream_op, latest_error);
}

bool FileAccessUnix::file_exists(const String &p_name) {
	struct stat st;
	const String path = _to_native_path(p_name);
	return stat(path.utf8().get_data(), &st) == 0 && !S_ISDIR(st.st_mode);
}

uint64_t FileAccessUnix::_get_modified_time(const String &p_file) {
	struct stat st;
	if (stat(_to_native_path(p_file).utf8().get_data(), &st) != 0 || st.st_mtime < 0) {
		return 0;
	}
	return uint64_t(st.st_mtime);
}

uint64_t FileAccessUnix::_get_access_time(const String &p_file) {
	struct stat st;
	if (stat(_to_native_path(p_file).utf8().get_data(), &st) != 0 || st.st_atime < 0) {
		FAIL_V_MSG(0, "Failed to get access time for: " + p_file);
	}
	return uint64_t(st.st_atime);
}

int64_t FileAccessUnix::_get_size(const String &p_file) {
	struct stat st;
	if (stat(_to_native_path(p_file).utf8().get_data(), &st) != 0 || S_ISDIR(st.st_mode)) {
		FAIL_V_MSG(-1, "Failed to get size for: " + p_file);
	}
	return int64_t(st.st_size);
}

uint32_t FileAccessUnix::_get_unix_permissions(const String &p_file) {
	struct stat st;
	if (stat(_to_native_path(p_file).utf8().get_data(), &st) != 0) {
		return 0;
	}
	return uint32_t(st.st_mode) & 07777u;
}

Error FileAccessUnix::_set_unix_permissions(const String &p_file, uint32_t p_permissions) {
	if (chmod(_to_native_path(p_file).utf8().get_data(), mode_t(p_permissions & 07777u)) != 0) {
		return FAILED;
	}
	return OK;
}

bool FileAccessUnix::_get_hidden_attribute(const String &p_file) {
	// POSIX systems hide names that begin with a dot.
	const String name = _to_native_path(p_file).get_file();
	return name.begins_with(".") && name != "." && name != "..";
}

Error FileAccessUnix::_set_hidden_attribute(const String &, bool) {
	// Hiding is part of the name here; renaming is not what an attribute change should do.
	return ERR_UNAVAILABLE;
}

bool FileAccessUnix::_get_read_only_attribute(const String &p_file) {
	struct stat st;
	CHECK_FAIL_V_MSG(stat(_to_native_path(p_file).utf8().get_data(), &st) != 0, false, "Failed to get attributes for: " + p_file);
	return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

Error FileAccessUnix::_set_read_only_attribute(const String &p_file, bool p_ro) {
	const CharString path = _to_native_path(p_file).utf8();
	struct stat st;
	CHECK_FAIL_V_MSG(stat(path.get_data(), &st) != 0, FAILED, "Failed to get attributes for: " + p_file);
	mode_t mode = st.st_mode & 07777;
	if (p_ro) {
		mode &= ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH);
	} else {
		mode |= S_IWUSR;
	}
	CHECK_FAIL_V_MSG(chmod(path.get_data(), mode) != 0, FAILED, "Failed to set attributes for: " + p_file);
	return OK;
}

#if defined(__linux__)

Vector<uint8_t> FileAccessUnix::_get_extended_attribute(const String &p_file, const String &p_attribute_name) {
	CHECK_FAIL_V(p_attribute_name.is_empty(), Vector<uint8_t>());
	const CharString path = _to_native_path(p_file).utf8();
	const CharString name = xattr_name(p_attribute_name);
	Vector<uint8_t> data;
	// The value may change between the size query and the read: retry while it grows.
	for (int attempt = 0; attempt < 4; attempt++) {
		const ssize_t size = getxattr(path.get_data(), name.get_data(), nullptr, 0);
		if (size <= 0) {
			return Vector<uint8_t>();
		}
		data.resize(int64_t(size));
		const ssize_t got = getxattr(path.get_data(), name.get_data(), data.ptrw(), size_t(size));
		if (got >= 0) {
			data.resize(int64_t(got));
			return data;
		}
		if (errno != ERANGE) {
			break;
		}
	}
	return Vector<uint8_t>();
}

Error FileAccessUnix::_set_extended_attribute(const String &p_file, const String &p_attribute_name, const Vector<uint8_t> &p_data) {
	CHECK_FAIL_V(p_attribute_name.is_empty(), FAILED);
	const CharString path = _to_native_path(p_file).utf8();
	const CharString name = xattr_name(p_attribute_name);
	const bool ok = setxattr(path.get_data(), name.get_data(), p_data.ptr(), size_t(p_data.size()), 0) == 0;
	CHECK_FAIL_V_MSG(!ok, FAILED, "Failed to set extended attributes for: " + p_file);
	return OK;
}

Error FileAccessUnix::_remove_extended_attribute(const String &p_file, const String &p_attribute_name) {
	CHECK_FAIL_V(p_attribute_name.is_empty(), FAILED);
	const CharString path = _to_native_path(p_file).utf8();
	const CharString name = xattr_name(p_attribute_name);
	return removexattr(path.get_data(), name.get_data()) == 0 ? OK : FAILED;
}

Vector<String> FileAccessUnix::_get_extended_attributes_list(const String &p_file) {
	const CharString path = _to_native_path(p_file).utf8();
	Vector<String> names;
	const ssize_t size = listxattr(path.get_data(), nullptr, 0);
	if (size <= 0) {
		return names;
	}
	Vector<char> buffer;
	buffer.resize(int64_t(size));
	const ssize_t got = listxattr(path.get_data(), buffer.ptrw(), size_t(size));
	if (got <= 0) {
		return names;
	}
	// NUL-separated names; only those of the "user." namespace are ours.
	int64_t start = 0;
	for (int64_t i = 0; i < got; i++) {
		if (buffer[i] != 0) {
			continue;
		}
		const String name = String::parse_utf8(buffer.ptr() + start, int(i - start));
		if (name.begins_with("user.") && name.length() > 5) {
			names.push_back(name.substr(5));
		}
		start = i + 1;
	}
	return names;
}

#endif // __linux__

FileAccessUnix::~FileAccessUnix() {
	_close();
}

void register_unix_file_access() {
	FileAccess::make_default<FileAccessUnix>(FileAccess::ACCESS_RESOURCES);
	FileAccess::make_default<FileAccessUnix>(FileAccess::ACCESS_USERDATA);
	FileAccess::make_default<FileAccessUnix>(FileAccess::ACCESS_FILESYSTEM);
	DirAccess::make_default<DirAccessUnix>(DirAccess::ACCESS_RESOURCES);
	DirAccess::make_default<DirAccessUnix>(DirAccess::ACCESS_USERDATA);
	DirAccess::make_default<DirAccessUnix>(DirAccess::ACCESS_FILESYSTEM);
}
