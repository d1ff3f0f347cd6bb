// Zip archives as pack sources: ZipArchive mounts an archive's entries under "res://" and
// FileAccessZip reads one entry, decompressing as it goes. Archives are read through minizip
// over the engine's FileAccess, so they can live anywhere the file layer reaches.
#pragma once

#include "core/io/file_access_pack.h"
#include "core/templates/hash_map.h"

#include <minizip/unzip.h>

class ZipArchive : public PackSource {
public:
	struct File {
		int package = -1;
		unz64_file_pos file_pos = {};
		uint64_t size = 0;
	};

private:
	struct Package {
		String filename;
	};

	Vector<Package> packages;
	// Keyed by "res://" and the entry's simplified name (the form the registry keys by); one
	// element per archive holding the name, in mount order, so an entry is read from the archive
	// the registry's record names rather than from whichever archive was mounted last.
	HashMap<String, Vector<File>> files;

	static ZipArchive *instance;

	static String _key_for(const String &p_path);

public:
	static ZipArchive *get_singleton();

	bool try_open_pack(const String &p_path, bool p_replace_files, uint64_t p_offset) override;
	Ref<FileAccess> get_file(const String &p_path, PackedData::PackedFile *p_file) override;

	bool file_exists(const String &p_name) const;
	// A new archive handle standing on the entry, with the entry open for reading; null on failure.
	// p_archive chooses among archives holding the name (empty: the last one mounted).
	unzFile get_file_handle(const String &p_file, const String &p_archive = String()) const;
	void close_handle(unzFile p_file) const;

	ZipArchive();
	~ZipArchive() override;
};

class FileAccessZip : public FileAccess {
	ZCLASS(FileAccessZip, FileAccess);

	unzFile zfile = nullptr;
	unz_file_info64 file_info = {};
	String path;
	String archive;
	mutable bool at_eof = false;

	void _close();

protected:
	Error open_internal(const String &p_path, int p_mode_flags) override;
	uint64_t _get_modified_time(const String &) override { return 0; }
	uint64_t _get_access_time(const String &) override { return 0; }
	int64_t _get_size(const String &) override { return -1; }
	uint32_t _get_unix_permissions(const String &) override { return 0; }
	Error _set_unix_permissions(const String &, uint32_t) override { return FAILED; }
	bool _get_hidden_attribute(const String &) override { return false; }
	Error _set_hidden_attribute(const String &, bool) override { return ERR_UNAVAILABLE; }
	bool _get_read_only_attribute(const String &) override { return false; }
	Error _set_read_only_attribute(const String &, bool) override { return ERR_UNAVAILABLE; }

public:
	bool is_open() const override { return zfile != nullptr; }
	String get_path() const override { return path; }
	String get_path_absolute() const override { return path; }
	void seek(uint64_t p_position) override;
	void seek_end(int64_t p_position = 0) override;
	uint64_t get_position() const override;
	uint64_t get_length() const override;
	bool eof_reached() const override;
	uint64_t get_buffer(uint8_t *p_dst, uint64_t p_length) const override;
	using FileAccess::get_buffer;
	Error get_error() const override;
	Error resize(int64_t) override { return ERR_UNAVAILABLE; }
	void flush() override;
	bool store_buffer(const uint8_t *p_src, uint64_t p_length) override;
	using FileAccess::store_buffer;
	void close() override { _close(); }
	bool file_exists(const String &) override { return false; }

	FileAccessZip(const String &p_path, const PackedData::PackedFile &p_file);
	FileAccessZip() {}
	~FileAccessZip() override;
};
