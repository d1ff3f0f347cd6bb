// PCKPacker: writes resource packs (format version 4) for scripts and tools: start a pack, add
// files from disk or from bytes and removal entries, then flush, which writes the directory.
// Entries and the directory can be encrypted with a key given at the start.
#pragma once

#include "core/io/file_access.h"
#include "core/object/ref_counted.h"

class PCKPacker : public RefCounted {
	ZCLASS(PCKPacker, RefCounted);

	Ref<FileAccess> file;
	int alignment = 0;
	Vector<uint8_t> key;
	bool enc_dir = false;
	uint64_t file_base = 0;
	uint64_t file_base_ofs = 0;
	uint64_t dir_base_ofs = 0;
	// A write to the pack failed since pck_start: flush reports it instead of claiming success.
	bool write_failed = false;

	struct File {
		String path;
		String src_path;
		uint64_t ofs = 0;
		uint64_t size = 0;
		bool encrypted = false;
		bool removal = false;
		Vector<uint8_t> md5;
	};
	Vector<File> files;

	Error _add_data(const String &p_target, const String &p_label, const uint8_t *p_data, uint64_t p_size, bool p_encrypt);
	bool _pad(uint64_t p_alignment);
	bool _store(bool p_ok);

protected:
	static void _bind_methods();

public:
	// The default key text of pck_start: 64 zeros. Packs meant for a build with another key pass it.
	static const char *const DEFAULT_KEY;

	Error pck_start(const String &p_pck_path, int p_alignment = 32, const String &p_key = DEFAULT_KEY, bool p_encrypt_directory = false);
	Error add_file(const String &p_target_path, const String &p_source_path, bool p_encrypt = false);
	Error add_file_from_buffer(const String &p_target_path, const Vector<uint8_t> &p_data, bool p_encrypt = false);
	Error add_file_removal(const String &p_target_path);
	Error flush(bool p_verbose = false);

	PCKPacker() {}
	~PCKPacker() override;
};
