// POSIX services of the OS layer: the clocks, sleeping, the environment, the XDG folders, system
// information read from /proc, /sys and /etc, opening addresses with xdg-open, and code-page
// conversion through iconv.

#include "drivers/unix/os_unix.h"

#include "core/io/logger.h"
#include "core/string/ustring.h"
#include "core/templates/local_vector.h"
#include "core/templates/vector.h"
#include "core/variant/dictionary.h"
#include "drivers/unix/file_access_unix.h"
#include "drivers/unix/net_socket_unix.h"
#include "drivers/unix/system_text_files.h"
#include "drivers/unix/terminal_logger.h"
#include "drivers/unix/thread_posix.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iconv.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

uint64_t monotonic_usec() {
	timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
}

bool valid_variable_name(const String &p_var) {
	return !p_var.is_empty() && !p_var.contains("=");
}

} // namespace

OS_Unix::OS_Unix() {
	install_thread_naming();
	// Files and folders are reachable as soon as the OS object exists.
	register_unix_file_access();
	register_unix_sockets();
	ticks_start_usec = monotonic_usec();
	Vector<Logger *> loggers;
	loggers.push_back(memnew(TerminalLogger));
	set_logger(memnew(CompositeLogger(loggers)));
}

// ---- Version

String OS_Unix::get_version() const {
	utsname info;
	if (uname(&info) != 0) {
		return String();
	}
	return String::parse_utf8(info.release);
}

String OS_Unix::get_distribution_name() const {
	String release;
	if (system_text_files::read("/etc/os-release", release) || system_text_files::read("/usr/lib/os-release", release)) {
		const String name = system_text_files::unquote(system_text_files::find_keyed_line(release, "NAME", "="));
		if (!name.is_empty()) {
			return name;
		}
	}
	return get_name();
}

// ---- Clocks

uint64_t OS_Unix::get_ticks_usec() const {
	return monotonic_usec() - ticks_start_usec;
}

void OS_Unix::delay_usec(uint32_t p_usec) const {
	timespec requested = { time_t(p_usec / 1000000u), long(p_usec % 1000000u) * 1000l };
	timespec remaining;
	while (nanosleep(&requested, &remaining) == -1 && errno == EINTR) {
		requested = remaining;
	}
}

OS::SystemDateTime OS_Unix::get_system_datetime(bool p_utc) const {
	const time_t now = time(nullptr);
	tm parts = {};
	if (p_utc) {
		gmtime_r(&now, &parts);
	} else {
		// localtime_r reads the zone only once; tzset takes a changed TZ into account.
		tzset();
		localtime_r(&now, &parts);
	}
	SystemDateTime result;
	result.year = int64_t(parts.tm_year) + 1900;
	result.month = uint8_t(parts.tm_mon + 1);
	result.day = uint8_t(parts.tm_mday);
	result.weekday = uint8_t(parts.tm_wday);
	result.hour = uint8_t(parts.tm_hour);
	result.minute = uint8_t(parts.tm_min);
	// A leap second reads as 60; the calendar has no such second.
	result.second = uint8_t(parts.tm_sec > 59 ? 59 : parts.tm_sec);
	result.dst = !p_utc && parts.tm_isdst > 0;
	return result;
}

OS::SystemTimeZone OS_Unix::get_system_time_zone() const {
	const time_t now = time(nullptr);
	tm parts = {};
	tzset();
	localtime_r(&now, &parts);
	SystemTimeZone zone;
	// tm_gmtoff already includes daylight saving when it is in effect.
	zone.bias = int32_t(parts.tm_gmtoff / 60);
	zone.name = parts.tm_zone ? String::parse_utf8(parts.tm_zone) : String();
	return zone;
}

double OS_Unix::get_unix_time() const {
	timespec ts;
	clock_gettime(CLOCK_REALTIME, &ts);
	return double(ts.tv_sec) + double(ts.tv_nsec) / 1000000000.0;
}

// ---- Shell

Error OS_Unix::shell_open(const String &p_uri) {
	// xdg-open reads a leading '-' as an option; such a text is never a path or address it can open.
	if (p_uri.is_empty() || p_uri.begins_with("-")) {
		FAIL_V_MSG(ERR_INVALID_PARAMETER, vformat("Can't open \"%s\": not a path or address.", p_uri));
	}
	const CharString uri = p_uri.utf8();
	char program[] = "xdg-open";
	char *argv[] = { program, const_cast<char *>(uri.get_data()), nullptr };
	pid_t pid = 0;
	const int spawn_error = posix_spawnp(&pid, program, nullptr, nullptr, argv, environ);
	if (spawn_error != 0) {
		FAIL_V_MSG(ERR_UNAVAILABLE, vformat("Can't run xdg-open: %s.", String::parse_utf8(strerror(spawn_error))));
	}
	int status = 0;
	while (waitpid(pid, &status, 0) == -1) {
		if (errno != EINTR) {
			return FAILED;
		}
	}
	if (!WIFEXITED(status)) {
		return FAILED;
	}
	// xdg-open's documented exit codes.
	switch (WEXITSTATUS(status)) {
		case 0:
			return OK;
		case 2:
			return ERR_FILE_NOT_FOUND;
		case 3:
			return ERR_UNAVAILABLE;
		default:
			return FAILED;
	}
}

// ---- Environment

bool OS_Unix::has_environment(const String &p_var) const {
	if (!valid_variable_name(p_var)) {
		return false;
	}
	MutexLock lock(environment_mutex);
	return getenv(p_var.utf8().get_data()) != nullptr;
}

String OS_Unix::get_environment(const String &p_var) const {
	if (!valid_variable_name(p_var)) {
		return String();
	}
	MutexLock lock(environment_mutex);
	const char *value = getenv(p_var.utf8().get_data());
	return value ? String::parse_utf8(value) : String();
}

void OS_Unix::set_environment(const String &p_var, const String &p_value) const {
	if (!check_environment_name(p_var, ZN_ERR_FUNCTION)) {
		return;
	}
	MutexLock lock(environment_mutex);
	setenv(p_var.utf8().get_data(), p_value.utf8().get_data(), 1);
}

void OS_Unix::unset_environment(const String &p_var) const {
	if (!check_environment_name(p_var, ZN_ERR_FUNCTION)) {
		return;
	}
	MutexLock lock(environment_mutex);
	unsetenv(p_var.utf8().get_data());
}

// ---- Paths and folders

String OS_Unix::get_executable_path() const {
	LocalVector<char> buffer;
	buffer.resize(PATH_MAX);
	while (true) {
		const ssize_t length = readlink("/proc/self/exe", buffer.ptr(), buffer.size());
		if (length < 0) {
			// Without /proc, the path start-up recorded from the command line.
			return OS::get_executable_path();
		}
		if (size_t(length) < buffer.size()) {
			buffer[length] = 0;
			return String::parse_utf8(buffer.ptr());
		}
		// The link may have been cut to fit: read it again with room to spare.
		buffer.resize(buffer.size() * 2);
	}
}

String OS_Unix::get_current_dir() const {
	LocalVector<char> buffer;
	buffer.resize(PATH_MAX);
	while (!getcwd(buffer.ptr(), buffer.size())) {
		if (errno != ERANGE) {
			return ".";
		}
		buffer.resize(buffer.size() * 2);
	}
	return String::parse_utf8(buffer.ptr());
}

Error OS_Unix::set_cwd(const String &p_path) {
	return chdir(p_path.utf8().get_data()) == 0 ? OK : ERR_CANT_OPEN;
}

String OS_Unix::xdg_base_dir(const char *p_variable, const char *p_home_fallback) const {
	const String value = get_environment(p_variable);
	if (!value.is_empty() && value.is_absolute_path()) {
		return value;
	}
	const String home = get_environment("HOME");
	return home.is_empty() ? String() : home.path_join(p_home_fallback);
}

String OS_Unix::get_data_dir() const {
	const String dir = xdg_base_dir("XDG_DATA_HOME", ".local/share");
	return dir.is_empty() ? String(".") : dir;
}

String OS_Unix::get_config_dir() const {
	const String dir = xdg_base_dir("XDG_CONFIG_HOME", ".config");
	return dir.is_empty() ? String(".") : dir;
}

String OS_Unix::get_cache_dir() const {
	MutexLock lock(folder_cache_mutex);
	if (cache_dir.is_empty()) {
		cache_dir = xdg_base_dir("XDG_CACHE_HOME", ".cache");
	}
	if (cache_dir.is_empty()) {
		cache_dir = get_temp_dir();
	}
	return cache_dir;
}

String OS_Unix::get_temp_dir() const {
	MutexLock lock(folder_cache_mutex);
	if (temp_dir.is_empty()) {
		const String value = get_environment("TMPDIR");
		temp_dir = (!value.is_empty() && value.is_absolute_path()) ? value : String("/tmp");
		// "/" itself keeps its one separator.
		while (temp_dir.length() > 1 && temp_dir.ends_with("/")) {
			temp_dir = temp_dir.substr(0, temp_dir.length() - 1);
		}
	}
	return temp_dir;
}

String OS_Unix::get_user_data_dir_for(const String &p_user_dir) const {
	return get_data_dir().path_join(p_user_dir).replace("\\", "/");
}

String OS_Unix::get_system_dir(SystemDir p_dir, bool p_shared_storage) const {
	(void)p_shared_storage;
	// The user-dirs.dirs key and the default folder below $HOME of each kind.
	struct UserDir {
		const char *key;
		const char *fallback;
	};
	static const UserDir user_dirs[] = {
		{ "XDG_DESKTOP_DIR", "Desktop" }, // SYSTEM_DIR_DESKTOP
		{ "XDG_PICTURES_DIR", "Pictures" }, // SYSTEM_DIR_DCIM
		{ "XDG_DOCUMENTS_DIR", "Documents" }, // SYSTEM_DIR_DOCUMENTS
		{ "XDG_DOWNLOAD_DIR", "Downloads" }, // SYSTEM_DIR_DOWNLOADS
		{ "XDG_VIDEOS_DIR", "Videos" }, // SYSTEM_DIR_MOVIES
		{ "XDG_MUSIC_DIR", "Music" }, // SYSTEM_DIR_MUSIC
		{ "XDG_PICTURES_DIR", "Pictures" }, // SYSTEM_DIR_PICTURES
		{ "XDG_MUSIC_DIR", "Music" }, // SYSTEM_DIR_RINGTONES
	};
	CHECK_INDEX_V(int(p_dir), int(sizeof(user_dirs) / sizeof(user_dirs[0])), String());
	const UserDir &kind = user_dirs[p_dir];
	const String home = get_environment("HOME");

	// Lines look like XDG_MUSIC_DIR="$HOME/Music" or hold an absolute path; "$HOME" is the only
	// expansion the format allows.
	String config;
	if (system_text_files::read(get_config_dir().path_join("user-dirs.dirs").utf8().get_data(), config)) {
		String value = system_text_files::unquote(system_text_files::find_keyed_line(config, kind.key, "="));
		if (value.begins_with("$HOME")) {
			value = home.is_empty() ? String() : home + value.substr(5);
		}
		if (!value.is_empty() && value.is_absolute_path()) {
			return value.length() > 1 ? value.trim_suffix("/") : value;
		}
	}
	CHECK_FAIL_V_MSG(home.is_empty(), String(), "Can't find the user's folders: HOME is not set.");
	return home.path_join(kind.fallback);
}

String OS_Unix::expand_home_path(const String &p_path) const {
	if (p_path == "~" || p_path.begins_with("~/")) {
		const String home = get_environment("HOME");
		if (!home.is_empty()) {
			return home + p_path.substr(1);
		}
	}
	return p_path;
}

// ---- System information

String OS_Unix::get_model_name() const {
	// Firmware placeholders that name no model.
	const auto is_named = [](const String &p_text, const char *p_placeholder) {
		return !p_text.is_empty() && p_text.to_lower() != p_placeholder;
	};
	String product;
	if (system_text_files::read("/sys/devices/virtual/dmi/id/product_name", product)) {
		product = product.strip_edges();
		if (is_named(product, "system product name")) {
			return product;
		}
	}
	String board;
	if (system_text_files::read("/sys/devices/virtual/dmi/id/board_name", board)) {
		board = board.strip_edges();
		if (is_named(board, "base board product")) {
			return board;
		}
	}
	return OS::get_model_name();
}

String OS_Unix::get_processor_name() const {
	String cpuinfo;
	String name;
	if (system_text_files::read("/proc/cpuinfo", cpuinfo)) {
		name = system_text_files::find_keyed_line(cpuinfo, "model name", ":");
	}
	CHECK_FAIL_V_MSG(name.is_empty(), String(), "Couldn't get the CPU model name. Returning an empty string.");
	return name;
}

Dictionary OS_Unix::get_memory_info() const {
	Dictionary info = OS::get_memory_info();
	String meminfo;
	if (system_text_files::read("/proc/meminfo", meminfo)) {
		const int64_t physical = system_text_files::meminfo_bytes(meminfo, "MemTotal");
		const int64_t free = system_text_files::meminfo_bytes(meminfo, "MemAvailable");
		const int64_t available = system_text_files::meminfo_bytes(meminfo, "CommitLimit");
		// A figure the system gives as 0 is unknown, not empty: -1 stays.
		if (physical > 0) {
			info["physical"] = physical;
		}
		if (free > 0) {
			info["free"] = free;
		}
		if (available > 0) {
			info["available"] = available;
		}
	}
	// The calling thread's own stack; for the main thread the system derives it from the stack limit.
	int64_t stack = 0;
	pthread_attr_t attributes;
	if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
		void *address = nullptr;
		size_t size = 0;
		if (pthread_attr_getstack(&attributes, &address, &size) == 0) {
			stack = int64_t(size);
		}
		pthread_attr_destroy(&attributes);
	}
	if (stack <= 0) {
		rlimit limit;
		if (getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
			stack = int64_t(limit.rlim_cur);
		}
	}
	if (stack > 0) {
		info["stack"] = stack;
	}
	return info;
}

String OS_Unix::get_locale() const {
	// The variables in the order the C library consults them for messages.
	const char *variables[] = { "LC_ALL", "LC_MESSAGES", "LANG" };
	String locale;
	for (const char *variable : variables) {
		locale = get_environment(variable);
		if (!locale.is_empty()) {
			break;
		}
	}
	// "de_DE.UTF-8@euro" → "de_DE": the encoding and the modifier are not part of a locale name.
	for (int i = 0; i < locale.length(); i++) {
		if (locale[i] == '.' || locale[i] == '@') {
			locale = locale.substr(0, i);
			break;
		}
	}
	if (locale.is_empty() || locale == "C" || locale == "POSIX") {
		return OS::get_locale();
	}
	return locale.replace("-", "_");
}

String OS_Unix::get_unique_id() const {
	String id;
	if (!system_text_files::read("/etc/machine-id", id)) {
		system_text_files::read("/var/lib/dbus/machine-id", id);
	}
	id = id.strip_edges();
	CHECK_FAIL_V_MSG(id.is_empty(), String(), "Couldn't read the machine id from /etc/machine-id.");
	return id;
}

Error OS_Unix::get_entropy(uint8_t *r_buffer, int p_bytes) {
	CHECK_FAIL_V(p_bytes < 0, ERR_INVALID_PARAMETER);
	CHECK_FAIL_V(p_bytes > 0 && !r_buffer, ERR_INVALID_PARAMETER);
	size_t filled = 0;
	while (filled < size_t(p_bytes)) {
		const ssize_t got = getrandom(r_buffer + filled, size_t(p_bytes) - filled, 0);
		if (got < 0) {
			if (errno == EINTR) {
				continue;
			}
			FAIL_V_MSG(FAILED, vformat("getrandom failed: %s.", String::parse_utf8(strerror(errno))));
		}
		filled += size_t(got);
	}
	return OK;
}

String OS_Unix::get_system_ca_certificates() {
	// Where the common distributions keep their bundle of trusted roots, as one PEM file.
	const char *bundles[] = {
		"/etc/ssl/certs/ca-certificates.crt", // Debian, Ubuntu, Arch, Gentoo
		"/etc/pki/tls/certs/ca-bundle.crt", // Fedora, RHEL
		"/etc/ssl/ca-bundle.pem", // openSUSE
		"/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem", // CentOS
		"/etc/ssl/cert.pem", // Alpine
	};
	for (const char *bundle : bundles) {
		String text;
		if (system_text_files::read(bundle, text) && !text.is_empty()) {
			return text;
		}
	}
	FAIL_V_MSG(String(), "Failed to read the root certificate store.");
}

// ---- Code pages

// The iconv name for an encoding name; the host's own code page is UTF-8.
static CharString iconv_encoding_name(const String &p_encoding) {
	const String name = p_encoding.to_upper();
	if (name.is_empty() || name.begins_with("CP_")) {
		return CharString("UTF-8");
	}
	return name.utf8();
}

// Runs one conversion over all of p_in. Sequences the source code page cannot hold are
// replaced by p_replacement (the converter skips one input byte for each); the result is false
// only when the converter itself fails.
static bool iconv_convert_all(iconv_t p_cd, const char *p_in, size_t p_in_len, const char *p_replacement, LocalVector<char> &r_out) {
	char *in = const_cast<char *>(p_in);
	size_t in_left = p_in_len;
	char buffer[4096];
	bool flushed = false;
	while (true) {
		char *out = buffer;
		size_t out_left = sizeof(buffer);
		const size_t res = iconv(p_cd, in_left ? &in : nullptr, in_left ? &in_left : nullptr, &out, &out_left);
		for (char *c = buffer; c < out; c++) {
			r_out.push_back(*c);
		}
		if (res != (size_t)-1) {
			if (in_left == 0) {
				if (flushed) {
					return true;
				}
				// One more call without input writes a stateful code page's closing shift sequence.
				flushed = true;
			}
			continue;
		}
		if (errno == E2BIG) {
			continue;
		}
		if ((errno == EILSEQ || errno == EINVAL) && in_left > 0) {
			for (const char *r = p_replacement; *r; r++) {
				r_out.push_back(*r);
			}
			in++;
			in_left--;
			continue;
		}
		return false;
	}
}

String OS_Unix::multibyte_to_string(const String &p_encoding, const Vector<uint8_t> &p_array) const {
	const CharString from = iconv_encoding_name(p_encoding);
	iconv_t cd = iconv_open("UTF-8", from.get_data());
	const iconv_t *encoding = cd == (iconv_t)-1 ? nullptr : &cd;
	CHECK_NULL_V_MSG(encoding, String(), "Conversion failed: Unknown encoding");
	LocalVector<char> utf8;
	bool ok = !p_array.is_empty() && iconv_convert_all(cd, reinterpret_cast<const char *>(p_array.ptr()), p_array.size(), "\xEF\xBF\xBD", utf8);
	const int err = p_array.is_empty() ? EINVAL : errno;
	iconv_close(cd);
	if (!ok) {
		FAIL_V_MSG(String(), String("Conversion failed: ") + String(strerror(err)));
	}
	utf8.push_back(0);
	// Decoding stops at the first NUL and drops a leading byte-order mark.
	return String::parse_utf8(utf8.ptr());
}

Vector<uint8_t> OS_Unix::string_to_multibyte(const String &p_encoding, const String &p_string) const {
	const CharString to = iconv_encoding_name(p_encoding);
	iconv_t cd = iconv_open(to.get_data(), "UTF-8");
	const iconv_t *encoding = cd == (iconv_t)-1 ? nullptr : &cd;
	CHECK_NULL_V_MSG(encoding, Vector<uint8_t>(), "Conversion failed: Unknown encoding");
	// The terminating NUL is converted too, as the code page writes it.
	const CharString utf8 = p_string.utf8();
	LocalVector<char> out;
	bool ok = !p_string.is_empty() && iconv_convert_all(cd, utf8.get_data(), utf8.length() + 1, "?", out);
	const int err = p_string.is_empty() ? EINVAL : errno;
	iconv_close(cd);
	if (!ok) {
		FAIL_V_MSG(Vector<uint8_t>(), String("Conversion failed: ") + String(strerror(err)));
	}
	Vector<uint8_t> result;
	result.resize(out.size());
	memcpy(result.ptrw(), out.ptr(), out.size());
	return result;
}

String OS_Unix::get_stdin_string(int64_t p_buffer_size) {
	if (p_buffer_size < 2) {
		p_buffer_size = 2;
	}
	LocalVector<char> buffer;
	buffer.resize(uint32_t(p_buffer_size));
	if (!std::fgets(buffer.ptr(), int(p_buffer_size), stdin)) {
		return String();
	}
	String line = String::parse_utf8(buffer.ptr());
	// fgets keeps the line end; callers want the text alone.
	while (line.ends_with("\n") || line.ends_with("\r")) {
		line = line.substr(0, line.length() - 1);
	}
	return line;
}

bool OS_Unix::is_stdin_at_end() const {
	return std::feof(stdin) != 0;
}

int OS_Unix::get_process_id() const {
	return int(getpid());
}
