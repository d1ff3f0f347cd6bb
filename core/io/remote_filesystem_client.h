// RemoteFilesystemClient: mirrors a project's files from a remote file server into a local cache
// directory over TCP. It sends what it has (paths and the server's time stamps), stores what the
// server sends, deletes stale copies and rewrites its cache list, so the next run is incremental.
// One blocking call runs the whole exchange.
#pragma once

#include "core/string/ustring.h"
#include "core/templates/hash_set.h"
#include "core/templates/vector.h"

class StreamPeer;

class RemoteFilesystemClient {
	String cache_path;
	HashSet<String> validated_directories;

protected:
	// How long the client waits for a connection or for the next bytes of the reply before it
	// treats the server as gone.
	int idle_limit_msec = 30000;

	String _get_cache_path() { return cache_path; }
	struct FileCache {
		String path; // project-relative, as the server names it
		uint64_t server_modified_time = 0;
		uint64_t modified_time = 0; // of the local copy after it was stored
	};
	virtual bool _is_configured() { return !cache_path.is_empty(); }
	// The cached files still valid locally; copies changed locally are deleted.
	virtual Vector<FileCache> _load_cache_file();
	virtual Error _store_file(const String &p_path, const uint8_t *p_data, uint64_t p_size, uint64_t &r_modified_time);
	virtual Error _remove_file(const String &p_path);
	virtual Error _store_cache_file(const Vector<FileCache> &p_cache);
	virtual Error _synchronize_with_server(const String &p_host, int p_port, const String &p_password, String &r_cache_path);
	virtual void _update_cache_path(String &r_path);
	// Reads the server's reply (file list, then contents) from p_peer, stores and removes files
	// and writes the new cache list, keeping the entries of p_file_cache the server did not name.
	Error _receive_files(StreamPeer &p_peer, const Vector<FileCache> &p_file_cache);

public:
	static constexpr uint32_t PROTOCOL_VERSION = 1;
	// Largest file the client accepts from a server (the contents are held in memory).
	static constexpr uint64_t MAX_FILE_SIZE = uint64_t(1) << 30;
	// Longest path a server may name.
	static constexpr uint32_t MAX_PATH_BYTES = 4096;

	// A relative path without ".." segments, drive letters or backslashes: it stays inside the
	// mirrored files folder.
	static bool is_safe_relative_path(const String &p_path);

	// Synchronises the cache directory p_cache_path with the server; on OK r_cache_path (in/out)
	// names the mirrored files folder. A transfer cut short ends with ERR_CONNECTION_ERROR after
	// the cache list was brought in line with what arrived.
	Error synchronize_with_server(const String &p_host, int p_port, const String &p_password, String &r_cache_path);

	RemoteFilesystemClient() {}
	virtual ~RemoteFilesystemClient() {}
};
