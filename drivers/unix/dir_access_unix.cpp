// POSIX directories. change_dir resolves the target with realpath instead of chdir, so objects
// on different threads never disturb each other or the process's working directory, and a
// resources or user-data object can never step outside its root (".." past it fails).
#include "drivers/unix/dir_access_unix.h"

#include "core/variant/variant.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/vfs.h>
#endif

namespace {

// The canonical absolute form of an existing path (symbolic links resolved); empty when the
// path does not exist or cannot be resolved.
String canonical_path(const String &p_path) {
	// With a null buffer realpath allocates the result itself, so this function owns it and frees
	// it once the bytes are copied into a String.
	char *resolved = realpath(p_path.utf8().get_data(), nullptr);
	if (!resolved) {
		return String();
	}
	String result = String::parse_utf8(resolved);
	free(resolved);
	return result;
}

} // namespace

DirAccessUnix::DirAccessUnix() {
	char buffer[PATH_MAX];
	if (getcwd(buffer, sizeof(buffer))) {
		current_dir = String::parse_utf8(buffer);
	} else {
		// getcwd fails when the working directory has been deleted or its path exceeds the buffer.
		// The root stands in so that current_dir is absolute from the start, which _to_native_path
		// needs to resolve relative paths.
		current_dir = "/";
	}
}

DirAccessUnix::~DirAccessUnix() {
	list_dir_end();
}

String DirAccessUnix::_to_native_path(const String &p_path) const {
	String path = fix_path(p_path.replace_char('\\', '/'));
	if (path.is_relative_path()) {
		// With current_dir "/srv/data", the path "../logs" joins to "/srv/data/../logs" and
		// simplifies to "/srv/logs".
		path = current_dir.path_join(path);
	}
	return path.simplify_path();
}

Error DirAccessUnix::list_dir_begin() {
	entry_is_dir = false;
	entry_is_hidden = false;
	// A listing still open from an earlier call is closed first; overwriting dir_stream would leak
	// its handle.
	list_dir_end();
	dir_stream = opendir(current_dir.utf8().get_data());
	return dir_stream ? OK : ERR_CANT_OPEN;
}

String DirAccessUnix::next_entry() {
	if (!dir_stream) {
		return String();
	}
	errno = 0;
	const dirent *entry = readdir(dir_stream);
	if (!entry) {
		// Closing at the end leaves dir_stream null, so further calls return an empty string until
		// list_dir_begin runs again.
		list_dir_end();
		return String();
	}
	const String name = String::parse_utf8(entry->d_name);
	bool is_dir = false;
	if (entry->d_type == DT_DIR) {
		is_dir = true;
	} else if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
		// Unknown types and links: ask the file system (a link to a directory counts as one).
		struct stat st;
		// A dangling link fails stat and is listed as a non-directory. The name is joined to
		// current_dir, so a listing relies on current_dir staying the directory it was opened on.
		is_dir = stat(current_dir.path_join(name).utf8().get_data(), &st) == 0 && S_ISDIR(st.st_mode);
	}
	entry_is_dir = is_dir;
	entry_is_hidden = name.begins_with(".") && name != "." && name != "..";
	return name;
}

void DirAccessUnix::list_dir_end() {
	if (dir_stream) {
		closedir(dir_stream);
		dir_stream = nullptr;
	}
}

Error DirAccessUnix::change_dir(const String &p_dir) {
	// Links are resolved before the root check below, so a link inside the root that leads
	// elsewhere is judged by where it really points.
	const String target = canonical_path(_to_native_path(p_dir));
	if (target.is_empty()) {
		return ERR_INVALID_PARAMETER;
	}
	struct stat st;
	// realpath also succeeds for plain files, so the type has to be checked separately.
	if (stat(target.utf8().get_data(), &st) != 0 || !S_ISDIR(st.st_mode)) {
		return ERR_INVALID_PARAMETER;
	}
	const String root = root_directory();
	if (!root.is_empty()) {
		const String canonical_root = canonical_path(root);
		if (canonical_root.is_empty()) {
			return ERR_INVALID_PARAMETER;
		}
		// The added slash keeps a sibling out: with root "/srv/game", "/srv/game-old" shares the
		// prefix but not "/srv/game/". A root of "/" needs its own case because "//" begins no
		// canonical path.
		const bool inside = target == canonical_root || canonical_root == "/" || target.begins_with(canonical_root + "/");
		if (!inside) {
			return ERR_INVALID_PARAMETER;
		}
	}
	// Assigned only after every check has passed, so a failed change keeps the previous directory.
	current_dir = target;
	return OK;
}

String DirAccessUnix::get_current_dir(bool) const {
	const String root = root_directory();
	if (!root.is_empty()) {
		const String canonical_root = canonical_path(root);
		if (!canonical_root.is_empty() && (current_dir == canonical_root || current_dir.begins_with(canonical_root + "/"))) {
			// For root "/srv/game" and current_dir "/srv/game/levels" the remainder is "/levels",
			// which becomes root_prefix() + "levels". At the root itself the remainder is empty
			// and the prefix stands alone.
			String rest = current_dir.substr(canonical_root.length());
			if (rest.begins_with("/")) {
				rest = rest.substr(1);
			}
			return root_prefix() + rest;
		}
	}
	// POSIX paths carry no drive, so the flag changes nothing here.
	return current_dir;
}

Error DirAccessUnix::make_dir(const String &p_dir) {
	const String path = _to_native_path(p_dir);
	if (mkdir(path.utf8().get_data(), 0777) == 0) {
		return OK;
	}
	// EEXIST also covers a plain file of that name. A missing parent gives ERR_CANT_CREATE, since
	// mkdir creates one level only.
	return errno == EEXIST ? ERR_ALREADY_EXISTS : ERR_CANT_CREATE;
}

bool DirAccessUnix::file_exists(const String &p_file) {
	struct stat st;
	return stat(_to_native_path(p_file).utf8().get_data(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirAccessUnix::dir_exists(const String &p_dir) {
	struct stat st;
	return stat(_to_native_path(p_dir).utf8().get_data(), &st) == 0 && S_ISDIR(st.st_mode);
}

uint64_t DirAccessUnix::get_space_left() {
	struct statvfs vfs;
	if (statvfs(current_dir.utf8().get_data(), &vfs) != 0) {
		return 0;
	}
	// Blocks available to unprivileged users times the fragment size. Widening before multiplying
	// matters where the fields are 32-bit: 2,000,000 blocks of 4096 bytes are 8,192,000,000, past
	// the 32-bit range.
	return uint64_t(vfs.f_bavail) * uint64_t(vfs.f_frsize);
}

Error DirAccessUnix::rename(const String &p_from, const String &p_to) {
	const String from = _to_native_path(p_from);
	const String to = _to_native_path(p_to);
	// Tested before the directory check, which would otherwise refuse renaming a directory to
	// itself. Nothing on disk is consulted, so a missing source also returns OK here.
	if (from == to) {
		return OK;
	}
	// Renaming onto an existing directory is refused (POSIX would silently replace an empty one).
	if (dir_exists(to)) {
		return FAILED;
	}
	// An existing file at the destination is replaced. A move to another file system fails, as
	// rename does not copy.
	return ::rename(from.utf8().get_data(), to.utf8().get_data()) == 0 ? OK : FAILED;
}

Error DirAccessUnix::remove(const String &p_name) {
	const CharString path = _to_native_path(p_name).utf8();
	struct stat st;
	// lstat describes the link itself, so a link to a directory goes to unlink and its target
	// survives. rmdir removes only empty directories.
	if (lstat(path.get_data(), &st) != 0) {
		return FAILED;
	}
	const int result = S_ISDIR(st.st_mode) ? rmdir(path.get_data()) : unlink(path.get_data());
	return result == 0 ? OK : FAILED;
}

bool DirAccessUnix::is_link(const String &p_file) {
	struct stat st;
	// A trailing slash would make lstat follow the link.
	String path = _to_native_path(p_file);
	while (path.length() > 1 && path.ends_with("/")) {
		path = path.substr(0, path.length() - 1);
	}
	return lstat(path.utf8().get_data(), &st) == 0 && S_ISLNK(st.st_mode);
}

String DirAccessUnix::read_link(const String &p_file) {
	const String path = _to_native_path(p_file);
	char buffer[PATH_MAX];
	const ssize_t length = readlink(path.utf8().get_data(), buffer, sizeof(buffer) - 1);
	if (length < 0) {
		return path;
	}
	// readlink writes no terminating NUL, so the length must be passed along. The text is returned
	// as stored in the link, possibly relative; a path that is not a link came back unchanged
	// above.
	return String::parse_utf8(buffer, int(length));
}

Error DirAccessUnix::create_link(const String &p_source, const String &p_target) {
	const String source = _to_native_path(p_source);
	const String target = _to_native_path(p_target);
	// The link stores the absolute form of the source, even if a relative one was given, and
	// symlink does not require the source to exist.
	return symlink(source.utf8().get_data(), target.utf8().get_data()) == 0 ? OK : FAILED;
}

String DirAccessUnix::get_filesystem_type() const {
#if defined(__linux__)
	struct statfs fs;
	if (statfs(current_dir.utf8().get_data(), &fs) != 0) {
		return String();
	}
	// The common Linux file systems by their superblock magic numbers.
	switch (uint64_t(fs.f_type)) {
		// ext2 and ext3 share this number, so they are reported as EXT4 too.
		case 0xEF53:
			return "EXT4";
		case 0x9123683E:
			return "BTRFS";
		case 0x58465342:
			return "XFS";
		case 0x01021994:
			return "TMPFS";
		case 0x794C7630:
			return "OVERLAYFS";
		case 0x6969:
			return "NFS";
		case 0x4D44:
			return "FAT";
		case 0x5346544E:
			return "NTFS";
		case 0x2011BAB0:
			return "EXFAT";
		case 0xFF534D42:
			return "CIFS";
		case 0x65735546:
			return "FUSE";
		default:
			return "UNKNOWN";
	}
#else
	return String();
#endif
}

bool DirAccessUnix::is_equivalent(const String &p_path_a, const String &p_path_b) const {
	struct stat st_a;
	struct stat st_b;
	if (stat(_to_native_path(p_path_a).utf8().get_data(), &st_a) != 0 || stat(_to_native_path(p_path_b).utf8().get_data(), &st_b) != 0) {
		return DirAccess::is_equivalent(p_path_a, p_path_b);
	}
	// An inode number is unique only within its device, so both must match. stat follows links,
	// which makes a link equivalent to its target, and hard links to one file are equivalent as
	// well.
	return st_a.st_dev == st_b.st_dev && st_a.st_ino == st_b.st_ino;
}
