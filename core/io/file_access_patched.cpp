// Lazy application of the delta patches of a pack entry (see file_access_patched.h).
#include "core/io/file_access_patched.h"

#include "core/io/delta_encoding.h"
#include "core/io/file_access_pack.h"
#include "core/os/os.h"
#include "core/string/print_string.h"

// Starts by dropping whatever was open, which also clears a stored failure. No patch is read here.
// A null or closed base leaves ERR_FILE_CANT_OPEN in apply_error, so later reads fail without
// trying to patch.
Error FileAccessPatched::open_old_file(const Ref<FileAccess> &p_old_file) {
	close();
	if (p_old_file.is_null() || !p_old_file->is_open()) {
		apply_error = ERR_FILE_CANT_OPEN;
		return apply_error;
	}
	old_file = p_old_file;
	return OK;
}

// Builds the patched content as a chain: each delta is decoded against the previous result, not
// the original base. With patches d1 and d2, v1 = decode(base, d1) and v2 = decode(v1, d2), so
// their order matters. With none registered, the base bytes are served unchanged.
Error FileAccessPatched::_apply_patch() const {
	CHECK_FAIL_V(!is_open(), FAILED);
	const String path = old_file->get_path();
	const PackedData *pd = PackedData::get_singleton();
	const Vector<PackedData::PackedFile> patches = pd ? pd->get_delta_list(path) : Vector<PackedData::PackedFile>();
	const OS *os = OS::get_singleton();

	// The read below starts at the current position, which the base's earlier user may have moved.
	old_file->seek(0);
	Vector<uint8_t> working = old_file->get_buffer(int64_t(old_file->get_length()));
	for (int i = 0; i < patches.size(); i++) {
		const PackedData::PackedFile &delta_patch = patches[i];
		// A bundled patch keeps its data in a separate file, so the offset into pack_path used
		// below would not find it.
		CHECK_FAIL_V(delta_patch.bundle, FAILED);
		const uint64_t t1 = os ? os->get_ticks_usec() : 0;
		const uint64_t t2 = os ? os->get_ticks_usec() : 0;
		Error err = OK;
		Ref<FileAccess> patch_file = FileAccess::open(delta_patch.pack_path, FileAccess::READ, &err);
		CHECK_FAIL_V(err != OK, err);
		patch_file->seek(delta_patch.offset);
		CHECK_FAIL_V(patch_file->get_error() != OK, patch_file->get_error());
		// The registered size was checked against the pack's length when it was mounted.
		const Vector<uint8_t> patch_data = patch_file->get_buffer(int64_t(delta_patch.size));
		CHECK_FAIL_V(patch_data.is_empty(), ERR_FILE_CANT_READ);
		const uint64_t t3 = os ? os->get_ticks_usec() : 0;
		const uint64_t t4 = os ? os->get_ticks_usec() : 0;
		Vector<uint8_t> new_data;
		err = DeltaEncoding::decode_delta(working, patch_data, new_data);
		CHECK_FAIL_V_MSG(err != OK, err, vformat("Failed to apply delta patch (%d of %d) to \"%s\".", int64_t(i + 1), int64_t(patches.size()), path));
		const uint64_t t5 = os ? os->get_ticks_usec() : 0;
		working = new_data;
		const uint64_t t6 = os ? os->get_ticks_usec() : 0;
		print_verbose(vformat("Applied delta patch to \"%s\" from \"%s\" in %d μs (%d μs I/O, %d μs decoding).", path, delta_patch.pack_path.get_file(), int64_t(t6 - t1), int64_t(t3 - t2), int64_t(t5 - t4)));
	}
	// The reader is opened on the memory of patched_data, so the bytes are kept in a member rather
	// than in the local.
	patched_data = working;
	patched_access.instantiate();
	return patched_access->open_buffer(patched_data.ptrw(), uint64_t(patched_data.size()));
}

// A null patched_access means not tried yet, and a non-null one means success. The const readers
// can trigger the work because the cached members are mutable.
bool FileAccessPatched::_try_apply() const {
	if (apply_error != OK) {
		return false;
	}
	if (patched_access.is_null()) {
		apply_error = _apply_patch();
		if (apply_error != OK) {
			// The reader already exists if open_buffer was what failed, so it is dropped to keep
			// non-null meaning success.
			patched_data.clear();
			patched_access.unref();
			return false;
		}
	}
	return true;
}

// Reflects the base file only: it stays true after a failed patch, which get_error() reports.
bool FileAccessPatched::is_open() const {
	return old_file.is_valid() && old_file->is_open();
}

void FileAccessPatched::seek(uint64_t p_position) {
	if (_try_apply()) {
		patched_access->seek(p_position);
	}
}

void FileAccessPatched::seek_end(int64_t p_position) {
	if (_try_apply()) {
		patched_access->seek_end(p_position);
	}
}

uint64_t FileAccessPatched::get_position() const {
	return _try_apply() ? patched_access->get_position() : 0;
}

// Asking for the length applies the patches, since the result may differ in size from the base.
uint64_t FileAccessPatched::get_length() const {
	return _try_apply() ? patched_access->get_length() : 0;
}

// A failed patch reads as end of file, so loops that run until the end still stop.
bool FileAccessPatched::eof_reached() const {
	return _try_apply() ? patched_access->eof_reached() : true;
}

uint64_t FileAccessPatched::get_buffer(uint8_t *p_dst, uint64_t p_length) const {
	return _try_apply() ? patched_access->get_buffer(p_dst, p_length) : 0;
}

// Does not trigger patching, so OK before the first read says nothing yet about whether the
// patches apply.
Error FileAccessPatched::get_error() const {
	if (apply_error != OK) {
		return apply_error;
	}
	if (patched_access.is_valid() && patched_access->get_error() != OK) {
		return patched_access->get_error();
	}
	return OK;
}

void FileAccessPatched::flush() {
	if (_try_apply()) {
		patched_access->flush();
	}
}

bool FileAccessPatched::store_buffer(const uint8_t *p_src, uint64_t p_length) {
	return _try_apply() ? patched_access->store_buffer(p_src, p_length) : false;
}

// The reader is released before the bytes it was opened on. Resetting apply_error lets the object
// be opened again after a failure.
void FileAccessPatched::close() {
	old_file.unref();
	patched_access.unref();
	patched_data.clear();
	apply_error = OK;
}

bool FileAccessPatched::file_exists(const String &p_name) {
	CHECK_FAIL_V(old_file.is_null(), false);
	return old_file->file_exists(p_name);
}

FileAccessPatched::~FileAccessPatched() {
	patched_access.unref();
	patched_data.clear();
	old_file.unref();
}
