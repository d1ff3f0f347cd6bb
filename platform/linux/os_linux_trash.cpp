// The freedesktop.org trash on Linux: the user's "home trash" below the data folder. An item is
// moved into Trash/files under a name not used yet, and Trash/info gets its ".trashinfo" record
// (original path, deletion time) so that file managers can restore it.

#include "platform/linux/os_linux.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The path as the trash format stores it: percent-encoded UTF-8, "/" kept.
String encode_trash_path(const String &p_path) {
	const CharString bytes = p_path.utf8();
	String encoded;
	for (int i = 0; i < bytes.length(); i++) {
		const uint8_t c = uint8_t(bytes[i]);
		const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
		if (plain) {
			encoded += char32_t(c);
		} else {
			char hex[4];
			snprintf(hex, sizeof(hex), "%%%02X", c);
			encoded += hex;
		}
	}
	return encoded;
}

// Creates the folder and any missing parents, private to the user as the trash must be.
bool make_dir_700(const String &p_path) {
	if (mkdir(p_path.utf8().get_data(), 0700) == 0 || errno == EEXIST) {
		return true;
	}
	const String parent = p_path.get_base_dir();
	if (errno != ENOENT || parent.is_empty() || parent == p_path) {
		return false;
	}
	return make_dir_700(parent) && (mkdir(p_path.utf8().get_data(), 0700) == 0 || errno == EEXIST);
}

} // namespace

Error OS_Linux::move_to_trash(const String &p_path) {
	CHECK_FAIL_V_MSG(!p_path.is_absolute_path(), ERR_INVALID_PARAMETER, vformat("Can't move \"%s\" to the trash: the path must be absolute.", p_path));
	String path = p_path.simplify_path();
	while (path.length() > 1 && path.ends_with("/")) {
		path = path.substr(0, path.length() - 1);
	}
	CHECK_FAIL_V_MSG(path == "/", ERR_INVALID_PARAMETER, "Can't move the root folder to the trash.");
	struct stat item;
	CHECK_FAIL_V_MSG(lstat(path.utf8().get_data(), &item) != 0, ERR_FILE_NOT_FOUND, vformat("Can't move \"%s\" to the trash: %s.", path, String::parse_utf8(strerror(errno))));

	const String trash = get_data_dir().path_join("Trash");
	const String files_dir = trash.path_join("files");
	const String info_dir = trash.path_join("info");
	CHECK_FAIL_V_MSG(!make_dir_700(trash) || !make_dir_700(files_dir) || !make_dir_700(info_dir), FAILED, "Can't create the trash folders in " + trash + ".");

	// The name is reserved by creating its info file exclusively, so two programs trashing
	// items of the same name at once never pick the same one.
	const String base = path.get_file();
	String name;
	String info_path;
	int info_fd = -1;
	for (int n = 1; n < 10000 && info_fd < 0; n++) {
		name = n == 1 ? base : vformat("%s.%d", base, n);
		info_path = info_dir.path_join(name + ".trashinfo");
		info_fd = open(info_path.utf8().get_data(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
		CHECK_FAIL_V_MSG(info_fd < 0 && errno != EEXIST, FAILED, "Can't write the trash record " + info_path + ".");
	}
	CHECK_FAIL_V_MSG(info_fd < 0, FAILED, "Can't find a free name in the trash for " + base + ".");

	const time_t now = time(nullptr);
	tm local = {};
	localtime_r(&now, &local);
	char date[32];
	strftime(date, sizeof(date), "%Y-%m-%dT%H:%M:%S", &local);
	const CharString record = ("[Trash Info]\nPath=" + encode_trash_path(path) + "\nDeletionDate=" + String(date) + "\n").utf8();
	const bool written = write(info_fd, record.get_data(), size_t(record.length())) == ssize_t(record.length());
	close(info_fd);

	const String target = files_dir.path_join(name);
	if (!written || rename(path.utf8().get_data(), target.utf8().get_data()) != 0) {
		const int reason = written ? errno : EIO;
		unlink(info_path.utf8().get_data());
		CHECK_FAIL_V_MSG(reason == EXDEV, ERR_UNAVAILABLE, vformat("Can't move \"%s\" to the trash: it is on another file system than %s.", path, trash));
		FAIL_V_MSG(FAILED, vformat("Can't move \"%s\" to the trash: %s.", path, String::parse_utf8(strerror(reason))));
	}
	return OK;
}
