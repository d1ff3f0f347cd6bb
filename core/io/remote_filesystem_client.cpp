// RemoteFilesystemClient: the "ZRFS" protocol, version 1, little-endian. Everything the server
// sends is checked: paths stay inside the mirrored folder, sizes are bounded, contents are read in
// pieces as they arrive, and a cut transfer is reported as a failure.
#include "core/io/remote_filesystem_client.h"

#include "core/errors/error_macros.h"
#include "core/io/compression.h"
#include "core/io/dir_access.h"
#include "core/io/file_access.h"
#include "core/io/ip.h"
#include "core/io/stream_peer_tcp.h"
#include "core/os/os.h"
#include "core/string/print_string.h"
#include "core/variant/variant.h"

#include <chrono>
#include <thread>

namespace {

// The list and the folder of mirrored files lie side by side in cache_path.
constexpr const char *CACHE_FILE = "remote_filesystem.cache";
constexpr const char *FILES_FOLDER = "remote_filesystem_files";
constexpr uint32_t RECEIVE_CHUNK = 65536;

// Reads what the server sends, in full. From a socket every read waits at most the idle
// time limit: a server that stops answering ends the read as a cut connection would, instead of
// holding the client forever. Other peers (memory buffers) never wait.
class ReplyReader {
	StreamPeer &peer;
	// Null when the peer is not a socket; read then relies on get_data alone.
	StreamPeerSocket *socket;
	int idle_limit_msec;

public:
	ReplyReader(StreamPeer &p_peer, int p_idle_limit_msec) :
			peer(p_peer), socket(Object::down_cast<StreamPeerSocket>(&p_peer)), idle_limit_msec(p_idle_limit_msec) {}

	// Fills the whole buffer or fails. The time limit runs from the last byte received and not
	// from the start, so a slow but steady transfer is never cut off.
	bool read(uint8_t *p_dst, int p_bytes) {
		if (!socket) {
			return peer.get_data(p_dst, p_bytes) == OK;
		}
		using Clock = std::chrono::steady_clock;
		Clock::time_point last_data = Clock::now();
		int got = 0;
		while (got < p_bytes) {
			int received = 0;
			// A call that succeeds with zero bytes means nothing has arrived yet, not that the
			// connection ended.
			if (socket->get_partial_data(p_dst + got, p_bytes - got, received) != OK) {
				return false;
			}
			if (received > 0) {
				got += received;
				last_data = Clock::now();
				continue;
			}
			const int64_t idle = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last_data).count();
			if (idle >= idle_limit_msec) {
				ERROR_MSG(vformat("Remote filesystem server sent nothing for %d ms.", idle_limit_msec));
				socket->disconnect_from_host();
				return false;
			}
			// Readiness or the rest of the limit, whichever comes first.
			socket->wait(NetSocket::POLL_TYPE_IN, int(idle_limit_msec - idle));
		}
		return true;
	}

	// Little-endian integers read in full; false when the peer could not deliver them.
	bool read_u32(uint32_t &r_value) {
		uint8_t b[4];
		if (!read(b, 4)) {
			return false;
		}
		// Building the value from single bytes makes it independent of the host's byte order: 01
		// 02 00 00 gives 513. The casts come first so that the shift by 24 is done unsigned.
		r_value = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
		return true;
	}

	bool read_u64(uint64_t &r_value) {
		uint32_t low = 0;
		uint32_t high = 0;
		if (!read_u32(low) || !read_u32(high)) {
			return false;
		}
		// The low half comes first on the wire.
		r_value = uint64_t(low) | (uint64_t(high) << 32);
		return true;
	}

	// Reads a 32-bit length and that many UTF-8 bytes; false when the peer fails or the length
	// is beyond p_max_bytes.
	bool read_string(uint32_t p_max_bytes, String &r_string) {
		uint32_t len = 0;
		// The length is checked before the buffer is sized, so a false length cannot make the
		// client reserve a huge block.
		if (!read_u32(len) || len > p_max_bytes) {
			return false;
		}
		Vector<uint8_t> bytes;
		bytes.resize(len);
		if (len > 0 && !read(bytes.ptrw(), int(len))) {
			return false;
		}
		r_string = String::parse_utf8(reinterpret_cast<const char *>(bytes.ptr()), int(len));
		return true;
	}
};

// The sending counterpart of read_string: the length counts UTF-8 bytes and not characters, so "é"
// is sent with length 2.
void put_string(StreamPeerTCP &p_peer, const String &p_string) {
	const CharString utf8 = p_string.utf8();
	p_peer.put_u32(uint32_t(utf8.length()));
	p_peer.put_data(reinterpret_cast<const uint8_t *>(utf8.get_data()), int(utf8.length()));
}

} // namespace

bool RemoteFilesystemClient::is_safe_relative_path(const String &p_path) {
	if (p_path.is_empty() || p_path.begins_with("/") || p_path.contains("\\") || p_path.contains(":")) {
		return false;
	}
	const Vector<String> parts = p_path.split("/");
	for (const String &part : parts) {
		// Only a whole part counts: "a/../b" is refused, "a..b" is accepted.
		if (part == "..") {
			return false;
		}
	}
	return true;
}

// Returns the entries whose local copies are still as they were stored. A missing list or one of
// another protocol version gives an empty result, and the server is then told that the client has
// nothing.
Vector<RemoteFilesystemClient::FileCache> RemoteFilesystemClient::_load_cache_file() {
	Vector<FileCache> file_cache;
	Ref<FileAccess> fa = FileAccess::open(cache_path.path_join(CACHE_FILE), FileAccess::READ);
	if (fa.is_null()) {
		return file_cache;
	}
	const int64_t version = fa->get_line().to_int();
	if (version != int64_t(PROTOCOL_VERSION)) {
		return file_cache;
	}
	const String files_root = cache_path.path_join(FILES_FOLDER);
	while (!fa->eof_reached()) {
		const String l = fa->get_line();
		const Vector<String> fields = l.split("::");
		// A line holds path, server time and local time. The empty line after the last line break
		// has one field and ends the loop here too.
		if (fields.size() != 3) {
			break;
		}
		// A damaged or tampered list must not make us touch anything outside our folder.
		if (!is_safe_relative_path(fields[0])) {
			continue;
		}
		FileCache fc;
		fc.path = fields[0];
		fc.server_modified_time = uint64_t(fields[1].to_int());
		fc.modified_time = uint64_t(fields[2].to_int());
		const String full_path = files_root.path_join(fc.path);
		// A copy that is gone is left out, so the server is not told that the client has it.
		if (!FileAccess::exists(full_path)) {
			continue;
		}
		if (FileAccess::get_modified_time(full_path) != fc.modified_time) {
			// Changed locally: the copy can no longer be trusted.
			DirAccess::remove_absolute(full_path);
			continue;
		}
		file_cache.push_back(fc);
	}
	return file_cache;
}

Error RemoteFilesystemClient::_store_file(const String &p_path, const uint8_t *p_data, uint64_t p_size, uint64_t &r_modified_time) {
	r_modified_time = 0;
	const String full_path = cache_path.path_join(FILES_FOLDER).path_join(p_path);
	const String base_file_dir = full_path.get_base_dir();
	// Each folder is created at most once per synchronization; the set remembers those already
	// handled.
	if (!validated_directories.has(base_file_dir)) {
		DirAccess::make_dir_recursive_absolute(base_file_dir);
		validated_directories.insert(base_file_dir);
	}
	Ref<FileAccess> f = FileAccess::open(full_path, FileAccess::WRITE);
	CHECK_FAIL_V_MSG(f.is_null(), ERR_FILE_CANT_OPEN, vformat("Unable to open file for writing to remote filesystem cache: '%s'.", p_path));
	f->store_buffer(p_data, p_size);
	const Error err = f->get_error();
	if (err != OK) {
		return err;
	}
	// Closed before the time is asked for, so that it is the time of the finished file.
	// _load_cache_file later compares against exactly this value.
	f->close();
	r_modified_time = FileAccess::get_modified_time(full_path);
	return OK;
}

Error RemoteFilesystemClient::_remove_file(const String &p_path) {
	return DirAccess::remove_absolute(cache_path.path_join(FILES_FOLDER).path_join(p_path));
}

Error RemoteFilesystemClient::_store_cache_file(const Vector<FileCache> &p_cache) {
	const String full_path = cache_path.path_join(CACHE_FILE);
	const String base_file_dir = full_path.get_base_dir();
	// A folder that already exists is as good as a new one.
	const Error err = DirAccess::make_dir_recursive_absolute(base_file_dir);
	CHECK_FAIL_V_MSG(err != OK && err != ERR_ALREADY_EXISTS, err, vformat("Unable to create base directory to store cache file: '%s'.", base_file_dir));
	Ref<FileAccess> f = FileAccess::open(full_path, FileAccess::WRITE);
	CHECK_FAIL_V_MSG(f.is_null(), ERR_FILE_CANT_OPEN, vformat("Unable to open the remote cache file for writing: '%s'.", full_path));
	f->store_line(itos(PROTOCOL_VERSION));
	for (const FileCache &fc : p_cache) {
		// An entry looks like "a.txt::100::200", the form that _load_cache_file splits again.
		f->store_line(fc.path + "::" + uitos(fc.server_modified_time) + "::" + uitos(fc.modified_time));
	}
	return OK;
}

void RemoteFilesystemClient::_update_cache_path(String &r_path) {
	r_path = cache_path.path_join(FILES_FOLDER);
}

// Works in two passes: first the complete list of names and times, then the contents in the same
// order. Entries with server time 0 have no content in the stream.
Error RemoteFilesystemClient::_receive_files(StreamPeer &p_peer, const Vector<FileCache> &p_file_cache) {
	ReplyReader reader(p_peer, idle_limit_msec);
	uint32_t file_count = 0;
	CHECK_FAIL_V_MSG(!reader.read_u32(file_count), ERR_CONNECTION_ERROR, "Remote filesystem server disconnected while waiting for file list");

	Vector<FileCache> new_file_cache;
	HashSet<String> files_processed;
	Vector<FileCache> received;
	for (uint32_t i = 0; i < file_count; i++) {
		String file;
		if (!reader.read_string(MAX_PATH_BYTES, file)) {
			FAIL_V_MSG(ERR_CONNECTION_ERROR, "Remote filesystem server disconnected while waiting for file info.");
		}
		// Nothing outside the mirrored folder is ever written or removed.
		CHECK_FAIL_V_MSG(file == String() || !is_safe_relative_path(file), ERR_CONNECTION_ERROR, "Invalid file name received from remote filesystem.");
		uint64_t server_time = 0;
		CHECK_FAIL_V_MSG(!reader.read_u64(server_time), ERR_CONNECTION_ERROR, "Remote filesystem server disconnected while waiting for file info.");
		FileCache fc;
		fc.path = file;
		fc.server_modified_time = server_time;
		received.push_back(fc);
		// Names to be removed are recorded as well, which keeps their old entries out of the new
		// list below.
		files_processed.insert(file);
	}

	bool disconnected = false;
	Vector<uint8_t> file_buffer;
	for (const FileCache &entry : received) {
		// Time 0 tells the client to delete the file. After an interruption the remaining files go
		// too, because the server listed them and their new contents can no longer be read.
		if (entry.server_modified_time == 0 || disconnected) {
			_remove_file(entry.path);
			continue;
		}
		uint64_t file_size = 0;
		bool ok = reader.read_u64(file_size);
		if (ok && file_size > MAX_FILE_SIZE) {
			ERROR_MSG(vformat("Remote filesystem file '%s' is larger than the client accepts.", entry.path));
			ok = false;
		}
		// Received in pieces: the buffer grows only with data that really arrived.
		file_buffer.clear();
		uint64_t got = 0;
		while (ok && got < file_size) {
			// A file of 150000 bytes arrives as 65536, 65536 and 18928.
			const uint32_t chunk = uint32_t(file_size - got < RECEIVE_CHUNK ? file_size - got : RECEIVE_CHUNK);
			if (file_buffer.resize(int64_t(got + chunk)) != OK || !reader.read(file_buffer.ptrw() + got, int(chunk))) {
				ok = false;
				break;
			}
			got += chunk;
		}
		if (!ok) {
			ERROR_MSG(vformat("Error retrieving file from remote filesystem: '%s'.", entry.path));
			// The place in the stream is unknown after a failed read, so no later size or content
			// can be read from it.
			disconnected = true;
			_remove_file(entry.path);
			continue;
		}
		uint64_t modified_time = 0;
		if (_store_file(entry.path, file_buffer.ptr(), file_size, modified_time) != OK) {
			// A failed local write ends the transfer in the same way, and the files still to come
			// are removed.
			disconnected = true;
			continue;
		}
		FileCache stored = entry;
		// The list keeps both times: the server's is sent back on the next run, the local one
		// reveals changes to the copy.
		stored.modified_time = modified_time;
		new_file_cache.push_back(stored);
	}

	print_verbose("Remote Filesystem: Updating the cache file.");
	for (const FileCache &fc : p_file_cache) {
		// Files the server did not mention are unchanged and keep their old entries.
		if (!files_processed.has(fc.path)) {
			new_file_cache.push_back(fc);
		}
	}

	// Written even after an interruption, so the next run still knows the files that did arrive.
	const Error err = _store_cache_file(new_file_cache);
	CHECK_FAIL_V_MSG(err != OK, ERR_FILE_CANT_OPEN, "Error writing the remote filesystem file cache.");

	// The cache list matches what arrived, but the mirror is incomplete: not a success.
	CHECK_FAIL_V_MSG(disconnected, ERR_CONNECTION_ERROR, "Remote filesystem transfer was interrupted; the files not received were left out of the cache.");
	return OK;
}

// r_cache_path works both ways: it goes in as the base folder and comes back as the folder with
// the mirrored files. The wrapper resets the state of the run whichever way the inner method
// returns.
Error RemoteFilesystemClient::synchronize_with_server(const String &p_host, int p_port, const String &p_password, String &r_cache_path) {
	const Error err = _synchronize_with_server(p_host, p_port, p_password, r_cache_path);
	// Folders may be deleted between runs, so the next one has to check them again.
	validated_directories.clear();
	cache_path = String();
	return err;
}

Error RemoteFilesystemClient::_synchronize_with_server(const String &p_host, int p_port, const String &p_password, String &r_cache_path) {
	{
		Ref<DirAccess> dir = DirAccess::create(DirAccess::ACCESS_FILESYSTEM);
		CHECK_FAIL_V(dir.is_null(), ERR_UNAVAILABLE);
		dir->change_dir(r_cache_path);
		// Reading the directory back gives the path that was really entered, and every later path
		// is built on it.
		cache_path = dir->get_current_dir();
	}

	Ref<StreamPeerTCP> tcp_client;
	tcp_client.instantiate();

	IPAddress ip;
	// A numeric address skips the lookup; a host name needs the IP singleton, and without it the
	// address stays invalid.
	if (IPAddress::is_valid_text(p_host)) {
		ip = IPAddress(p_host);
	} else if (IP::get_singleton()) {
		ip = IP::get_singleton()->resolve_hostname(p_host, IP::TYPE_ANY);
	}
	CHECK_FAIL_V_MSG(!ip.is_valid(), ERR_INVALID_PARAMETER, vformat("Unable to resolve remote filesystem server hostname: '%s'.", p_host));
	print_verbose(vformat("Remote Filesystem: Connecting to host %s, port %d.", String(ip), p_port));
	Error err = tcp_client->connect_to_host(ip, p_port);
	CHECK_FAIL_V_MSG(err != OK, err, vformat("Unable to open connection to remote file server (%s, port %d) failed.", p_host, p_port));

	// A connection that neither succeeds nor fails within the idle limit counts as failed.
	const std::chrono::steady_clock::time_point connect_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(idle_limit_msec);
	while (tcp_client->get_status() == StreamPeerTCP::STATUS_CONNECTING && std::chrono::steady_clock::now() < connect_deadline) {
		// Polling is what moves the status on from connecting; the short sleep keeps the loop from
		// using a whole core.
		tcp_client->poll();
		std::this_thread::sleep_for(std::chrono::microseconds(100));
	}
	if (tcp_client->get_status() != StreamPeerTCP::STATUS_CONNECTED) {
		FAIL_V_MSG(ERR_CANT_CONNECT, vformat("Connection to remote file server (%s, port %d) failed.", p_host, p_port));
	}

	print_verbose("Remote Filesystem: Connection OK.");
	print_verbose("Remote Filesystem: Sending header");
	// The order of the following fields is the protocol: 4 bytes of mark, 4 of version and 32 of
	// password, so the tag count starts at byte 40.
	tcp_client->put_data(reinterpret_cast<const uint8_t *>("ZRFS"), 4);
	tcp_client->put_u32(PROTOCOL_VERSION);

	// The password goes only to the peer, never to any output.
	print_verbose("Remote Filesystem: Sending password");
	uint8_t password[32] = {};
	// The field has a fixed size: "abc" is followed by 29 zero bytes, and anything after 32
	// characters is cut. Each character is narrowed to its low byte.
	for (int i = 0; i < 32 && i < p_password.length(); i++) {
		password[i] = uint8_t(p_password[i]);
	}
	tcp_client->put_data(password, 32);

	print_verbose("Remote Filesystem: Tags.");
	Vector<String> tags;
	OS *os = OS::get_singleton();
	if (os) {
		tags.push_back(os->get_identifier());
		switch (os->get_preferred_texture_format()) {
			case OS::PREFERRED_TEXTURE_FORMAT_S3TC_BPTC:
				tags.push_back("bptc");
				tags.push_back("s3tc");
				break;
			case OS::PREFERRED_TEXTURE_FORMAT_ETC2_ASTC:
				tags.push_back("etc2");
				tags.push_back("astc");
				break;
		}
	}
	// The count goes first and is 0 when there is no OS object; any other texture format leaves
	// just the identifier.
	tcp_client->put_u32(uint32_t(tags.size()));
	for (const String &tag : tags) {
		put_string(*tcp_client, tag);
	}

	print_verbose("Remote Filesystem: Sending file list");
	const Vector<FileCache> file_cache = _load_cache_file();
	if (file_cache.is_empty()) {
		// A single zero stands for an empty list, with no packed size or data after it. Otherwise
		// the plain length, the packed length and the packed bytes follow.
		tcp_client->put_u32(0);
	} else {
		String list;
		for (const FileCache &fc : file_cache) {
			// The local time stays out, as it only serves to detect changes on this side.
			list += fc.path + "::" + uitos(fc.server_modified_time) + "\n";
		}
		const CharString text = list.utf8();
		Vector<uint8_t> packed;
		// Sized for the worst case; only the packed_size bytes really produced are sent.
		packed.resize(Compression::get_max_compressed_buffer_size(text.length(), Compression::MODE_ZSTD));
		const int64_t packed_size = Compression::compress(packed.ptrw(), reinterpret_cast<const uint8_t *>(text.get_data()), text.length(), Compression::MODE_ZSTD);
		CHECK_FAIL_V(packed_size < 0, ERR_BUG);
		tcp_client->put_u32(uint32_t(text.length()));
		tcp_client->put_u32(uint32_t(packed_size));
		tcp_client->put_data(packed.ptr(), int(packed_size));
	}

	tcp_client->poll();
	// The sends above are not checked one by one; a connection lost during them shows here, before
	// any reply is awaited.
	CHECK_FAIL_V_MSG(tcp_client->get_status() != StreamPeerTCP::STATUS_CONNECTED, ERR_CONNECTION_ERROR, "Remote filesystem server disconnected after sending header.");

	err = _receive_files(*tcp_client, file_cache);
	if (err != OK) {
		return err;
	}

	print_verbose("Remote Filesystem: Update success.");
	// Reached only on success; after an error the caller's path is still the one it passed in.
	_update_cache_path(r_cache_path);
	return OK;
}
