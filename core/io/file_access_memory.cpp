// FileAccessMemory: reads and writes go straight to the attached block; nothing is buffered.
#include "core/io/file_access_memory.h"

#include "core/errors/error_macros.h"
#include "core/variant/variant.h"

#include <cstring>

HashMap<String, Vector<uint8_t>> *FileAccessMemory::files = nullptr;

namespace {
struct RegistryRelease {
	~RegistryRelease() { FileAccessMemory::clear_registered_files(); }
} registry_release;
} // namespace

void FileAccessMemory::register_file(const String &p_path, const Vector<uint8_t> &p_data) {
	if (!files) {
		files = memnew((HashMap<String, Vector<uint8_t>>));
	}
	FileAccessMemory fixer;
	(*files)[fixer.fix_path(p_path)] = p_data;
}

void FileAccessMemory::clear_registered_files() {
	if (files) {
		memdelete(files);
		files = nullptr;
	}
}

Error FileAccessMemory::open_internal(const String &p_path, int) {
	CHECK_NULL_V(files, ERR_FILE_NOT_FOUND);
	const String name = fix_path(p_path);
	Vector<uint8_t> *E = files->getptr(name);
	CHECK_FAIL_V_MSG(!E, ERR_FILE_NOT_FOUND, vformat("Can't find file '%s'.", p_path));
	// ptrw makes the array unique, so writes change the registered array and nothing else.
	data = E->size() > 0 ? E->ptrw() : nullptr;
	length = uint64_t(E->size());
	position = 0;
	if (!data) {
		// An empty entry still opens: attach a zero-length block.
		static uint8_t empty_block = 0;
		data = &empty_block;
	}
	return OK;
}

bool FileAccessMemory::file_exists(const String &p_name) {
	return files && files->size() > 0 && files->getptr(fix_path(p_name)) != nullptr;
}

Error FileAccessMemory::open_buffer(uint8_t *p_data, uint64_t p_length) {
	data = p_data;
	length = p_length;
	position = 0;
	return OK;
}

void FileAccessMemory::seek(uint64_t p_position) {
	CHECK_NULL(data);
	CHECK_FAIL(p_position > length);
	position = p_position;
}

void FileAccessMemory::seek_end(int64_t p_position) {
	CHECK_NULL(data);
	// A positive offset is never tested by the sum, which could overflow.
	CHECK_FAIL_AS(p_position > 0 ? false : int64_t(length) + p_position < 0, "(int64_t)length + p_position < 0");
	seek(uint64_t(int64_t(length) + p_position));
}

uint64_t FileAccessMemory::get_position() const {
	CHECK_NULL_V(data, 0);
	return position;
}

uint64_t FileAccessMemory::get_length() const {
	CHECK_NULL_V(data, 0);
	return length;
}

uint64_t FileAccessMemory::get_buffer(uint8_t *p_dst, uint64_t p_length) const {
	if (p_length == 0) {
		return 0;
	}
	// A call that cannot read gives -1 (all bits set), as every file access does.
	CHECK_NULL_V(p_dst, -1);
	CHECK_NULL_V(data, -1);
	const uint64_t left = length - position;
	const uint64_t count = p_length < left ? p_length : left;
	if (count < p_length) {
		WARN_MSG("Reading less data than requested");
	}
	if (count > 0) {
		memcpy(p_dst, data + position, count);
	}
	position += count;
	return count;
}

void FileAccessMemory::flush() {
	CHECK_NULL(data);
}

bool FileAccessMemory::store_buffer(const uint8_t *p_src, uint64_t p_length) {
	if (p_length == 0) {
		return true;
	}
	CHECK_NULL_V(p_src, false);
	const uint64_t left = data ? length - position : 0;
	const uint64_t write = p_length < left ? p_length : left;
	if (write > 0) {
		memcpy(data + position, p_src, write);
	}
	position += write;
	CHECK_FAIL_V_MSG(write < p_length, false, "Writing less data than requested.");
	return true;
}
