// Checks of the Windows drivers that need Windows itself, run under wine by CTest in the Windows
// build: files (reserved names, modes, bare drives, directories, missing files, long native
// paths, the safe save and its recorded failure, read-write switching, seeks and flushes and the
// errors they record, sizes and times, alternate data streams),
// directories (listings with "." and "..", case-only renames, change_dir that never moves the
// process, reserved and nested creation), named and anonymous pipes, name resolution, loopback
// TCP and UDP, and (with socket_peer.py) IPv6, dual-stack and resolver checks against a Python
// peer, the MIDI driver with no device and the safe saving of dropped contents.

#include "core/io/dir_access.h"
#include "core/io/file_access.h"
#include "core/io/ip.h"
#include "core/io/net_socket.h"
#include "core/object/class_db.h"
#include "core/os/thread.h"
#include "core/string/string_name.h"
#include "core/string/ustring.h"
#include "drivers/windows/dir_access_windows.h"
#include "drivers/windows/drop_stream_windows.h"
#include "drivers/windows/file_access_windows.h"
#include "drivers/windows/file_access_windows_pipe.h"
#include "drivers/windows/net_socket_winsock.h"
#include "drivers/windows/windows_path_rules.h"
#include "drivers/wasapi/audio_driver_wasapi.h"
#include "drivers/winmidi/midi_driver_winmidi.h"
#include "core/config/engine.h"
#include "core/config/project_settings.h"
#include "platform/windows/os_windows.h"

#include "platform/windows/win32_headers.h"
#include <mmsystem.h>
#include <objidl.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Raised by check() and turned into the exit code by main.
int failures = 0;

// Records one result and carries on, so a failure does not end the run and later code must cope
// with what a failed step left behind. Each line is flushed at once, so the output up to a crash
// or hang is kept and shows the last check reached.
void check(bool p_ok, const std::string &p_what) {
	if (!p_ok) {
		failures++;
		fprintf(stdout, "FAILED: %s\n", p_what.c_str());
	} else {
		fprintf(stdout, "ok: %s\n", p_what.c_str());
	}
	fflush(stdout);
}

std::string to_std(const String &p_text) {
	return std::string(p_text.utf8().get_data());
}

// Counts the error reports made while it lives.
struct ReportCounter {
	// The error system is handed the address of this member and of the object itself, so a counter
	// must stay where it was built and must not be copied while it lives.
	ErrorHandlerRecord record;
	int count = 0;
	std::string last_message;
	// A plain function, as the callback needs one; the object comes back through p_userdata. The
	// message may be null, which std::string could not take.
	static void handler(void *p_userdata, const char *, const char *, int, const char *, const char *p_message, bool, ErrorType) {
		ReportCounter *self = static_cast<ReportCounter *>(p_userdata);
		self->count++;
		self->last_message = p_message ? p_message : "";
	}
	// The flag as it was before this counter, put back at the end. Nested counters therefore work
	// as long as the inner one is destroyed first.
	bool was_ready = false;
	ReportCounter() {
		// Reports reach the handlers once printing is declared ready.
		was_ready = printing_ready.exchange(true);
		record.callback = handler;
		record.userdata = this;
		add_error_handler(&record);
	}
	~ReportCounter() {
		// The handler must be unregistered before the record it points to goes away with this
		// object.
		remove_error_handler(&record);
		printing_ready = was_ready;
	}
};

// A fresh folder under the system's temporary folder, removed with its contents at the end.
struct TempFolder {
	std::filesystem::path path;
	TempFolder() {
		// The process id keeps runs that share the temporary folder apart.
		path = std::filesystem::temp_directory_path() / ("zunar-drivers-" + std::to_string(GetCurrentProcessId()));
		std::filesystem::create_directories(path);
	}
	~TempFolder() {
		// The overload with an error code does not throw on a failed removal, for example when a
		// file is still open. An exception leaving a destructor would end the program.
		std::error_code ignored;
		std::filesystem::remove_all(path, ignored);
	}
	// Gives the path with forward slashes, as the drivers' callers write it. An empty name yields
	// the folder with a trailing slash, which check_file_refusals relies on when it appends a name
	// directly.
	String join(const std::string &p_name) const {
		const std::u8string text = (path / p_name).generic_u8string();
		return String::parse_utf8(reinterpret_cast<const char *>(text.c_str()));
	}
	std::filesystem::path native(const std::string &p_name) const { return path / p_name; }
};

// Reads past the drivers, so a driver fault cannot hide itself. Binary mode keeps line ends as
// they are on disk. A missing file reads as an empty string, so an empty result does not prove
// that the file exists.
std::string file_text(const std::filesystem::path &p_path) {
	std::ifstream in(p_path, std::ios::binary);
	return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Returns an instance with nothing open; the caller opens it with reopen(), whose error code is
// what the checks compare.
Ref<FileAccessWindows> new_file() {
	Ref<FileAccessWindows> f;
	f.instantiate();
	return f;
}

void check_file_refusals(const TempFolder &p_folder) {
	// Takes in the reports that the refused calls may make. Its count is not checked here.
	ReportCounter quiet;
	const char *reserved[] = { "aux", "Aux.txt", "com1.tar.gz", "data/lpt\u00b3", "notes." };
	for (const char *name : reserved) {
		// The name is decoded as UTF-8 and appended. Passing it through join() would build a
		// filesystem path from a narrow string, which Windows reads in its own code page, spoiling
		// the superscript three.
		const String path = p_folder.join("") + String::parse_utf8(name);
		check(new_file()->reopen(path, FileAccess::WRITE) == ERR_INVALID_PARAMETER, std::string("reserved name refused: ") + name);
		check(!new_file()->file_exists(path), std::string("reserved name does not exist: ") + name);
	}
	for (int mode : { 0, 4, 5, 6 }) {
		check(new_file()->reopen(p_folder.join("m.txt"), mode) == ERR_INVALID_PARAMETER, "mode refused: " + std::to_string(mode));
	}
	const Error bare = new_file()->reopen("C:", FileAccess::READ);
	check(bare == ERR_FILE_CANT_OPEN, "bare drive C: gives " + std::to_string(int(bare)));
	check(new_file()->reopen("C:/", FileAccess::READ) == ERR_FILE_CANT_OPEN, "bare drive C:/");
	check(new_file()->reopen(p_folder.join(""), FileAccess::READ) == ERR_FILE_CANT_OPEN, "a directory cannot be opened");
	check(new_file()->reopen(p_folder.join("missing.txt"), FileAccess::READ) == ERR_FILE_NOT_FOUND, "a missing file is not found");
}

void check_file_data(const TempFolder &p_folder) {
	// One object is opened and closed repeatedly below, so this also checks that reopen() starts
	// afresh after close().
	Ref<FileAccessWindows> f = new_file();
	const String path = p_folder.join("data.bin");
	check(f->reopen(path, FileAccess::WRITE) == OK, "open for writing");
	check(f->store_string("hello windows"), "store");
	check(f->get_path() == path, "get_path is the text given");
	const String absolute = f->get_path_absolute();
	check(absolute.find_char('\\') == -1 && absolute.length() > 2 && absolute[1] == ':', "absolute path with a drive and '/': " + to_std(absolute));
	f->close();
	check(file_text(p_folder.native("data.bin")) == "hello windows", "bytes on disk");

	// Read-write must keep the contents: "hello windows" is 13 bytes, which the length check
	// confirms.
	const Error read_write = f->reopen(path, FileAccess::READ_WRITE);
	check(read_write == OK, "open read-write gives " + std::to_string(int(read_write)));
	check(f->get_length() == 13, "length");
	uint8_t five[5];
	check(f->get_buffer(five, 5) == 5, "read five");
	// The five bytes read leave the position at 5, on the space. The write must land there, giving
	// "hello!windows", and not wherever read-ahead has left the underlying file.
	check(f->store_string("!"), "write after read");
	f->seek(0);
	check(to_std(f->get_as_utf8_string()) == "hello!windows", "write after read lands at the position");
	f->seek_end(0);
	uint8_t byte;
	// At the end a read gives 0 bytes, and the error is set by that read, not by the seek before
	// it.
	check(f->get_buffer(&byte, 1) == 0 && f->get_error() == ERR_FILE_EOF, "end of file");
	f->seek(0);
	check(f->get_error() == OK, "a successful seek clears the end of file");
	// Which error a failed seek leaves depends on the flags the C runtime sets (wine's leaves the
	// end-of-file flag); it is never OK.
	f->seek_end(-100);
	check(f->get_error() != OK, "a seek before the start is an error: " + std::to_string(int(f->get_error())));
	f->seek(2);
	check(f->get_error() == OK && f->get_position() == 2, "and the next seek clears it");
	// Cuts "hello!windows" to its first four bytes. The file is closed before it is read back, so
	// nothing is left in a buffer.
	check(f->resize(4) == OK, "resize");
	f->close();
	check(file_text(p_folder.native("data.bin")) == "hell", "resized on disk");
	check(FileAccess::get_size(path) == 4, "size");
	// 1700000000 lies in November 2023, so a lookup that failed and gave 0 does not pass.
	check(FileAccess::get_modified_time(path) > 1700000000u, "modified time in Unix seconds");
	{
		// The block limits the counter to this one call, so its count is not mixed with reports
		// from the checks around it.
		ReportCounter reports;
		const int64_t size = FileAccess::get_size(p_folder.join(""));
		check(size == -1 && reports.count >= 1, "size of a directory is reported and -1: " + std::to_string(size) + ", " + std::to_string(reports.count));
	}
	const Error reopened = f->reopen(path, FileAccess::READ);
	const Error resized = f->resize(1);
	// Windows refuses with EACCES; wine's C runtime with EINVAL: either way the file stays.
	check(reopened == OK && (resized == ERR_FILE_CANT_OPEN || resized == ERR_INVALID_PARAMETER), "resize of a read-only stream refused: " + std::to_string(int(reopened)) + ", " + std::to_string(int(resized)));
	f->close();
	check(FileAccess::get_size(path) == 4, "the read-only stream did not resize the file");
	// Both attributes are set and then cleared. A file left read-only could hinder the later
	// checks and the removal of the folder.
	check(FileAccess::set_read_only_attribute(path, true) == OK && FileAccess::get_read_only_attribute(path), "read-only attribute set");
	check(FileAccess::set_read_only_attribute(path, false) == OK && !FileAccess::get_read_only_attribute(path), "read-only attribute cleared");
	check(FileAccess::set_hidden_attribute(path, true) == OK && FileAccess::get_hidden_attribute(path), "hidden attribute set");
	check(FileAccess::set_hidden_attribute(path, false) == OK && !FileAccess::get_hidden_attribute(path), "hidden attribute cleared");

	// The working directory belongs to the whole process, so it is saved and restored. Leaving it
	// inside the folder would shift later relative paths and keep Windows from deleting the
	// folder.
	const std::filesystem::path previous = std::filesystem::current_path();
	std::filesystem::current_path(p_folder.native(""));
	check(f->reopen("relative.txt", FileAccess::WRITE) == OK, "relative path opens");
	f->close();
	std::filesystem::current_path(previous);
	check(std::filesystem::exists(p_folder.native("relative.txt")), "relative path resolves against the working directory");
}

// Linux's /dev/full (reached through wine's Z: drive) takes bytes into the stream's buffer and
// refuses them when they are flushed: the flush records the write error.
void check_failed_flush() {
	Ref<FileAccessWindows> f = new_file();
	check(f->reopen("Z:/dev/full", FileAccess::WRITE) == OK, "the full device opens for writing");
	// No error may show yet, because the bytes have only reached the buffer. Callers who need to
	// know whether data landed have to look at the error after flush().
	check(f->store_string("bytes that cannot land") && f->get_error() == OK, "the store is buffered");
	f->flush();
	check(f->get_error() == ERR_FILE_CANT_WRITE, "a failed flush is recorded as a write error: " + std::to_string(int(f->get_error())));
	f->close();
}

void check_safe_save(const TempFolder &p_folder) {
	// The stream is a temporary that closes at the end of the statement, so the text is on disk
	// before the next line runs.
	std::ofstream(p_folder.native("a.txt")) << "old";
	// This setting is shared by all file objects, so it is switched off again at the end.
	// Otherwise the checks that follow would write through temporary files as well.
	FileAccess::set_save_and_swap_enabled(true);
	Ref<FileAccessWindows> f = new_file();
	check(f->reopen(p_folder.join("a.txt"), FileAccess::WRITE) == OK, "safe save opens");
	f->store_string("new");
	// Counts names that begin with "a.txt" and end in ".tmp". More than 9 characters are required,
	// 5 + 4 plus at least one, so there must be something between the two.
	int temporaries = 0;
	for (const auto &entry : std::filesystem::directory_iterator(p_folder.native(""))) {
		const std::string name = entry.path().filename().string();
		if (name.rfind("a.txt", 0) == 0 && name.size() > 9 && name.substr(name.size() - 4) == ".tmp") {
			temporaries++;
		}
	}
	check(temporaries == 1, "one temporary file beside the target");
	// The new text is in the temporary file until close() swaps it in, so a reader still sees the
	// old contents.
	check(file_text(p_folder.native("a.txt")) == "old", "target untouched before close");
	f->close();
	check(f->get_error() == OK && file_text(p_folder.native("a.txt")) == "new", "target replaced on close");

	std::ofstream(p_folder.native("locked.txt")) << "keep";
	// Opened before the target is locked below, so that opening succeeds and the failure falls on
	// the swap inside close().
	check(f->reopen(p_folder.join("locked.txt"), FileAccess::WRITE) == OK, "safe save over a file opens");
	f->store_string("data");
	// Another program holds the target open without sharing: neither replacing nor moving can
	// succeed while it does.
	HANDLE holder = CreateFileW(p_folder.native("locked.txt").wstring().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
	check(holder != INVALID_HANDLE_VALUE, "target held open");
	// Starts after the set-up, so the last message it holds comes from the close() that follows.
	ReportCounter reports;
	f->close();
	// Released before the contents are compared: while this handle is open without sharing,
	// file_text() could not open the file and would return an empty string.
	CloseHandle(holder);
	check(f->get_error() == ERR_FILE_CANT_WRITE, "a failed safe save is recorded as a write error: " + std::to_string(int(f->get_error())));
	check(reports.last_message.find("Safe save failed.") == 0, "and reported");
	check(file_text(p_folder.native("locked.txt")) == "keep", "the target keeps its contents");
	FileAccess::set_save_and_swap_enabled(false);
}

// Copies up to the terminating zero, which is left out, so the text cannot itself contain a zero
// byte.
Vector<uint8_t> bytes_of(const char *p_text) {
	Vector<uint8_t> bytes;
	for (const char *c = p_text; *c; c++) {
		bytes.push_back(uint8_t(*c));
	}
	return bytes;
}

// Extended attributes are alternate data streams ("file:name"). Wine keeps such a stream as a
// file of that name beside the file, so writing, reading and removing work; it refuses the
// stream-information query, so there the list of names is empty.
void check_alternate_data_streams(const TempFolder &p_folder) {
	std::ofstream(p_folder.native("tagged.txt")) << "main stream";
	const String path = p_folder.join("tagged.txt");
	check(FileAccess::set_extended_attribute(path, "author", bytes_of("someone")) == OK, "stream written");
	check(FileAccess::set_extended_attribute(path, "empty", Vector<uint8_t>()) == OK, "an empty stream written");
	check(FileAccess::get_extended_attribute(path, "author") == bytes_of("someone"), "stream read back");
	check(FileAccess::get_extended_attribute(path, "empty").is_empty() && FileAccess::get_extended_attribute(path, "missing").is_empty(), "empty and missing streams read as nothing");
	check(file_text(p_folder.native("tagged.txt")) == "main stream", "the main stream is untouched");
	// 10000 bytes take three reads: 4096, 4096 and 1808. The pattern repeats every 251 bytes,
	// which does not divide 4096, so the second block starts at value 80 and a lost, repeated or
	// swapped block shows up.
	Vector<uint8_t> large;
	for (int i = 0; i < 10000; i++) {
		large.push_back(uint8_t(i % 251));
	}
	check(FileAccess::set_extended_attribute(path, "large", large) == OK && FileAccess::get_extended_attribute(path, "large") == large, "a stream over several 4096-byte reads");

	// No access rights are asked for, as the handle serves only to query information about the
	// file.
	HANDLE handle = CreateFileW(p_folder.native("tagged.txt").wstring().c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
	// Static, to keep 64 KiB off the stack.
	static uint8_t info[65536];
	// Asks the system directly whether it supports the query. The answer picks the expected list
	// below, so the same program is right on Windows and under wine.
	const bool system_lists_streams = GetFileInformationByHandleEx(handle, FileStreamInfo, info, sizeof(info));
	CloseHandle(handle);
	const Vector<String> names = FileAccess::get_extended_attributes_list(path);
	if (system_lists_streams) {
		// Three names are expected although the file has four streams: the unnamed main stream is
		// not an extended attribute. The empty stream is listed, which is how it differs from a
		// missing one.
		check(names.size() == 3 && names.has("author") && names.has("empty") && names.has("large"), "the named streams are listed: " + std::to_string(names.size()));
	} else {
		check(names.is_empty(), "the system refuses the stream query (wine): no names listed");
	}

	check(FileAccess::remove_extended_attribute(path, "author") == OK, "stream removed");
	check(FileAccess::get_extended_attribute(path, "author").is_empty(), "a removed stream reads as nothing");
	check(FileAccess::remove_extended_attribute(path, "author") == FAILED, "removing it again fails");
	FileAccess::remove_extended_attribute(path, "empty");
	FileAccess::remove_extended_attribute(path, "large");
	{
		ReportCounter reports;
		// The three calls are joined by &&, so they run in order and each must behave as expected
		// for the next to run. That is why exactly three reports are expected below.
		check(FileAccess::set_extended_attribute(path, "", bytes_of("x")) == FAILED && FileAccess::get_extended_attribute(path, "").is_empty() && FileAccess::remove_extended_attribute(path, "") == FAILED, "an empty stream name is refused");
		check(reports.count == 3, "and reported each time: " + std::to_string(reports.count));
	}
	check(FileAccess::set_extended_attribute(p_folder.join("missing-dir/none.txt"), "author", bytes_of("x")) == FAILED, "a stream of a file in a missing folder cannot be written");
}

void check_directories(const TempFolder &p_folder) {
	Ref<DirAccessWindows> dir;
	dir.instantiate();
	// Kept for comparison: change_dir moves the object's own directory, against which the relative
	// names below are resolved, and must leave the process where it was.
	const std::filesystem::path process_dir = std::filesystem::current_path();
	check(dir->change_dir(p_folder.join("")) == OK, "change_dir to the folder");
	check(dir->change_dir("missing") == ERR_INVALID_PARAMETER, "change_dir to a missing folder");
	check(std::filesystem::current_path() == process_dir, "the process keeps its working directory");

	check(dir->make_dir("sub") == OK, "make_dir");
	check(dir->make_dir("sub") == ERR_ALREADY_EXISTS, "make_dir of an existing folder");
	check(dir->make_dir("con") == ERR_INVALID_PARAMETER && dir->make_dir("aux.txt") == ERR_INVALID_PARAMETER, "make_dir of reserved names");
	// A single folder is made per call; a missing parent is an error and is not created on the
	// way.
	check(dir->make_dir("none/deeper") == ERR_CANT_CREATE, "make_dir under a missing parent");
	check(dir->dir_exists("sub") && !dir->file_exists("sub"), "dir_exists and file_exists");

	std::ofstream(p_folder.native("Readme.txt")) << "r";
	// Where case is ignored, both names mean the same file. A rename that cleared away an existing
	// target first would delete the file it is about to move.
	check(dir->rename("Readme.txt", "README.txt") == OK, "case-only rename");
	bool upper_found = false;
	// The folder is listed to see the spelling on disk. Asking whether "README.txt" exists would
	// succeed with the old case too.
	for (const auto &entry : std::filesystem::directory_iterator(p_folder.native(""))) {
		upper_found |= entry.path().filename().string() == "README.txt";
	}
	check(upper_found && file_text(p_folder.native("README.txt")) == "r", "the new case is on disk");
	std::ofstream(p_folder.native("other.txt")) << "o";
	check(dir->rename("other.txt", "README.txt") == OK && file_text(p_folder.native("README.txt")) == "o", "rename replaces a file");
	check(dir->rename("README.txt", "sub") == FAILED, "rename onto a folder fails");

	check(dir->list_dir_begin() == OK, "listing starts");
	bool dot = false, dot_dot = false, sub_is_dir = false;
	// An empty name marks the end of the listing. current_is_dir() speaks of the entry returned
	// last, so it has to be asked before the next call.
	for (String name = dir->next_entry(); !name.is_empty(); name = dir->next_entry()) {
		dot |= name == ".";
		dot_dot |= name == "..";
		if (name == "sub") {
			sub_is_dir = dir->current_is_dir();
		}
	}
	check(dot && dot_dot && sub_is_dir, "listing has \".\", \"..\" and the folder");

	std::ofstream(p_folder.native("sub/f.txt")) << "f";
	// Done while "sub" still holds f.txt: a folder with contents must survive. The next check
	// removes the file first and then the emptied folder.
	check(dir->remove("sub") == FAILED && dir->remove("missing") == FAILED, "remove refuses a full folder and a missing path");
	check(dir->remove("sub/f.txt") == OK && dir->remove("sub") == OK, "remove a file and an empty folder");

	const String current = dir->get_current_dir();
	check(current.find_char('\\') == -1 && current[1] == ':', "current dir with a drive and '/': " + to_std(current));
	// Cutting two characters removes the drive, so "C:/x" becomes "/x".
	check(dir->get_current_dir(false) == current.substr(2), "current dir without the drive");
	// Drive indices run from 0 to the count minus one, so the count itself is just past the end
	// and must give an empty name.
	check(dir->drive_count() > 0 && dir->drive_name(dir->drive_count()).is_empty(), "drives");
	check(!to_std(dir->get_filesystem_type()).empty(), "file-system type");
}

void check_pipes() {
	// The process id keeps the pipe name apart from that of another run, whose pipe the first
	// opener would otherwise join.
	const String name = "pipe://zunar_checks_" + itos(GetCurrentProcessId());
	Ref<FileAccessWindowsPipe> server;
	server.instantiate();
	// The order decides the roles: the first to open the name creates the pipe and the second
	// connects to it. Both ends are in this one thread, so neither open may wait for the other.
	check(server->reopen(name, FileAccess::READ_WRITE) == OK, "first opener serves the pipe");
	Ref<FileAccessWindowsPipe> client;
	client.instantiate();
	check(client->reopen(name, FileAccess::READ_WRITE) == OK, "second opener connects");
	check(client->get_path_absolute() == name, "pipe path is the text given");
	check(server->get_length() == 0, "nothing waiting");
	uint8_t byte = 0;
	// Reading an empty pipe must return at once with 0 bytes and an error. If it waited, this
	// thread would hang, as it is also the one that writes.
	check(server->get_buffer(&byte, 1) == 0 && server->get_error() == ERR_FILE_CANT_READ, "empty read");
	check(client->store_string("line one\rline two\n"), "client writes");
	// Waits, for 200 rounds at most, until all 18 bytes have arrived: 8 + 1 for the first line and
	// 8 + 1 for the second.
	for (int i = 0; i < 200 && server->get_length() < 18; i++) {
		Sleep(1);
	}
	// After a carriage return the reader has to look at the next byte to see whether a line feed
	// belongs to it. Here that byte is the "l" of the second line, so it must be kept for the next
	// call.
	check(to_std(server->get_line()) == "line one", "first line (lone CR)");
	check(to_std(server->get_line()) == "line two", "second line keeps its first byte");

	HANDLE read_end = nullptr, write_end = nullptr;
	CreatePipe(&read_end, &write_end, nullptr, 0);
	Ref<FileAccessWindowsPipe> error_stream;
	error_stream.instantiate();
	// The read handle now belongs to the stream and goes with its close(). The write handle stays
	// with this function, which closes it at the end.
	check(error_stream->open_existing(read_end, nullptr, false) == OK, "anonymous pipe taken over");
	ReportCounter reports;
	const bool stored = error_stream->store_string("x");
	check(!stored && reports.count >= 1, "no write handle: reported, false: " + std::to_string(stored) + ", " + std::to_string(reports.count));
	DWORD written = 0;
	// Written before the read, so that the three bytes are already waiting.
	WriteFile(write_end, "abc", 3, &written, nullptr);
	uint8_t three[3] = {};
	check(error_stream->get_buffer(three, 3) == 3 && memcmp(three, "abc", 3) == 0, "anonymous pipe read");
	error_stream->close();
	CloseHandle(write_end);
}

void check_sockets() {
	register_windows_sockets();
	IP *ip = IP::create();
	List<IPAddress> addresses;
	ip->lookup_hostname(addresses, "localhost", IP::TYPE_IPV4);
	check(!addresses.is_empty() && String(addresses.front()->get()) == "127.0.0.1", "localhost resolves to 127.0.0.1");

	IP::Type type = IP::TYPE_IPV4;
	Ref<NetSocket> server(NetSocket::create());
	// The type is passed as a variable because open() takes it by reference and may change it; the
	// peer checks compare it afterwards.
	check(server->open(NetSocket::INET, NetSocket::TYPE_TCP, type) == OK, "TCP open");
	check(server->bind(NetSocket::Endpoint::inet(IPAddress("127.0.0.1"), 0)) == OK && server->listen(4) == OK, "bind and listen");
	NetSocket::Endpoint local;
	server->get_socket_address(&local);
	check(local.port != 0, "bound port");
	check(server->poll(NetSocket::POLL_TYPE_IN, 0) == ERR_BUSY, "poll with no time-out on an idle socket");

	Ref<NetSocket> client(NetSocket::create());
	client->open(NetSocket::INET, NetSocket::TYPE_TCP, type);
	client->set_blocking_enabled(false);
	const Error connecting = client->connect_to_host(NetSocket::Endpoint::inet(IPAddress("127.0.0.1"), local.port));
	check(connecting == OK || connecting == ERR_BUSY, "non-blocking connect");
	check(server->poll(NetSocket::POLL_TYPE_IN, 2000) == OK, "connection waiting");
	NetSocket::Endpoint peer;
	Ref<NetSocket> accepted = server->accept(peer);
	check(accepted.is_valid() && String(peer.ip()) == "127.0.0.1", "accept");
	check(client->poll(NetSocket::POLL_TYPE_OUT, 2000) == OK, "client writable");
	check(client->connect_to_host(NetSocket::Endpoint::inet(IPAddress("127.0.0.1"), local.port)) == OK, "connect again once connected");
	int sent = 0, read = 0;
	check(client->send(reinterpret_cast<const uint8_t *>("ping"), 4, sent) == OK && sent == 4, "send");
	uint8_t got[8] = {};
	// check() does not stop the run, so a failed accept leaves a null reference here and the
	// transfer has to be skipped.
	if (accepted.is_valid()) {
		// The result is not looked at: if nothing arrives in time, the byte count below fails and
		// tells the same.
		accepted->poll(NetSocket::POLL_TYPE_IN, 2000);
		check(accepted->get_available_bytes() == 4, "bytes waiting");
		check(accepted->recv(got, 8, read) == OK && read == 4 && memcmp(got, "ping", 4) == 0, "recv");
		check(accepted->recv(got, 8, read) == ERR_BUSY && read == -1, "recv with nothing waiting");
		ReportCounter reports;
		check(accepted->recv(got, -1, read) == ERR_INVALID_PARAMETER, "negative length refused");
	}

	Ref<NetSocket> a(NetSocket::create());
	Ref<NetSocket> b(NetSocket::create());
	a->open(NetSocket::INET, NetSocket::TYPE_UDP, type);
	b->open(NetSocket::INET, NetSocket::TYPE_UDP, type);
	a->set_blocking_enabled(false);
	a->bind(NetSocket::Endpoint::inet(IPAddress("127.0.0.1"), 0));
	NetSocket::Endpoint where;
	a->get_socket_address(&where);
	// Port 9 is expected to have no listener. Windows can hand the resulting rejection back to the
	// sending socket later on, and it must not spoil the send that follows.
	b->sendto(reinterpret_cast<const uint8_t *>("xyz"), 3, sent, IPAddress("127.0.0.1"), 9);
	check(b->sendto(reinterpret_cast<const uint8_t *>("xyz"), 3, sent, IPAddress("127.0.0.1"), where.port) == OK, "UDP send");
	a->poll(NetSocket::POLL_TYPE_IN, 2000);
	IPAddress from;
	uint16_t port = 0;
	check(a->recvfrom(got, 8, read, from, port) == OK && read == 3 && String(from) == "127.0.0.1", "UDP receive");
	check(a->recvfrom(got, 8, read, from, port) == ERR_BUSY, "UDP receive with nothing waiting");
	{
		ReportCounter reports;
		check(a->bind(NetSocket::Endpoint::inet(IPAddress("::1"), 0)) == ERR_INVALID_PARAMETER, "IPv6 address on an IPv4 socket");
		check(a->join_multicast_group(IPAddress("239.1.2.3"), "no-such-adapter") == ERR_INVALID_PARAMETER, "multicast on an unknown adapter");
	}
	// The references are dropped by hand because the locals would otherwise outlive the WinSock
	// cleanup below and close their sockets too late.
	server.unref();
	client.unref();
	accepted.unref();
	a.unref();
	b.unref();
	memdelete(ip);
	NetSocketWinSock::cleanup();
}

// ---- Sockets against the Python peer of socket_peer.py on the Linux side (wine sockets are host
// sockets). The peer passes its ports and its own resolver's answers for "localhost" in the
// environment, and connects to the dual-stack listener this program announces on standard output.

std::string environment(const char *p_name) {
	const char *value = getenv(p_name);
	return value ? value : "";
}

// Sends p_text and waits (up to two seconds) for the peer's whole answer of p_expected_length bytes.
std::string exchange(const Ref<NetSocket> &p_socket, const std::string &p_text, int p_expected_length) {
	int sent = 0;
	if (p_socket->send(reinterpret_cast<const uint8_t *>(p_text.data()), int(p_text.size()), sent) != OK || sent != int(p_text.size())) {
		return "<send failed>";
	}
	std::string answer;
	for (int i = 0; i < 20 && int(answer.size()) < p_expected_length; i++) {
		if (p_socket->poll(NetSocket::POLL_TYPE_IN, 100) != OK) {
			continue;
		}
		uint8_t buffer[256];
		int read = 0;
		if (p_socket->recv(buffer, sizeof(buffer), read) == OK && read > 0) {
			answer.append(reinterpret_cast<const char *>(buffer), size_t(read));
		}
	}
	return answer;
}

// A TCP client of the given IP type connected to the peer: "ping" comes back as "PING".
void check_tcp_client(IP::Type p_type, const char *p_address, uint16_t p_port, const std::string &p_what) {
	// A copy for open() to work on. Comparing it with p_type afterwards shows that the socket kept
	// the family asked for and did not fall back to another.
	IP::Type type = p_type;
	Ref<NetSocket> socket(NetSocket::create());
	check(socket->open(NetSocket::INET, NetSocket::TYPE_TCP, type) == OK && type == p_type, p_what + ": open");
	check(socket->connect_to_host(NetSocket::Endpoint::inet(IPAddress(p_address), p_port)) == OK, p_what + ": blocking connect to " + p_address);
	// The expected length is the 5 characters of "ping " plus the label. For "ipv4" that is 9, and
	// the answer must be "PING IPV4", since the label is put in capitals as well.
	const std::string answer = exchange(socket, "ping " + p_what, int(5 + p_what.size()));
	std::string upper = "PING " + p_what;
	for (char &c : upper) {
		c = char(toupper(c));
	}
	check(answer == upper, p_what + ": the peer's answer: " + answer);
}

// Joins with commas and keeps the order, so a comparison with the peer's text also checks the
// order of the addresses.
std::string joined(const PackedStringArray &p_list) {
	std::string text;
	for (int i = 0; i < p_list.size(); i++) {
		if (i > 0) {
			text += ",";
		}
		text += to_std(p_list[i]);
	}
	return text;
}

void check_sockets_with_peer() {
	const uint16_t tcp4 = uint16_t(atoi(environment("ZUNAR_PEER_TCP4").c_str()));
	const uint16_t tcp6 = uint16_t(atoi(environment("ZUNAR_PEER_TCP6").c_str()));
	const uint16_t udp6 = uint16_t(atoi(environment("ZUNAR_PEER_UDP6").c_str()));
	IP *ip = IP::create();

	// "localhost" through the resolver: the blocking form (and its cache) and the resolver thread.
	check(joined(ip->resolve_hostname_addresses("localhost", IP::TYPE_ANY)) == environment("ZUNAR_LOCALHOST_ANY"), "localhost, any family, as the host resolver answers: " + joined(ip->resolve_hostname_addresses("localhost", IP::TYPE_ANY)));
	check(joined(ip->resolve_hostname_addresses("localhost", IP::TYPE_IPV6)) == environment("ZUNAR_LOCALHOST_IPV6"), "localhost, IPv6 only, as the host resolver answers: " + joined(ip->resolve_hostname_addresses("localhost", IP::TYPE_IPV6)));
	const int item = ip->resolve_hostname_queue_item("localhost", IP::TYPE_IPV4);
	IP::ResolverStatus status = ip->get_resolve_item_status(item);
	// Up to 200 waits of 10 ms, about two seconds. The loop also ends on a failed lookup, which
	// the check below then tells apart from success.
	for (int i = 0; i < 200 && status == IP::RESOLVER_STATUS_WAITING; i++) {
		Sleep(10);
		status = ip->get_resolve_item_status(item);
	}
	check(status == IP::RESOLVER_STATUS_DONE && String(ip->get_resolve_item_address(item)) == "127.0.0.1", "localhost through the resolver thread gives 127.0.0.1");
	// The item stays in the queue until it is erased, so its address has to be read before this.
	ip->erase_resolve_item(item);
	List<IPAddress> none;
	ip->lookup_hostname(none, "no-such-host.invalid", IP::TYPE_ANY);
	check(none.is_empty(), "a name that does not resolve gives nothing");

	check_tcp_client(IP::TYPE_IPV4, "127.0.0.1", tcp4, "ipv4");
	check_tcp_client(IP::TYPE_IPV6, "::1", tcp6, "ipv6");
	// The same socket type is tried with an address of each family, since a dual-stack socket has
	// to reach both.
	check_tcp_client(IP::TYPE_ANY, "127.0.0.1", tcp4, "dual stack to ipv4");
	check_tcp_client(IP::TYPE_ANY, "::1", tcp6, "dual stack to ipv6");

	{
		ReportCounter reports;
		IP::Type type = IP::TYPE_IPV6;
		Ref<NetSocket> v6only(NetSocket::create());
		check(v6only->open(NetSocket::INET, NetSocket::TYPE_TCP, type) == OK, "IPv6-only socket opens");
		check(v6only->bind(NetSocket::Endpoint::inet(IPAddress("127.0.0.1"), 0)) == ERR_INVALID_PARAMETER, "an IPv6-only socket refuses an IPv4 address");
		// Set again because open() received the variable by reference above and may have changed
		// it.
		type = IP::TYPE_IPV6;
		Ref<NetSocket> udp(NetSocket::create());
		udp->open(NetSocket::INET, NetSocket::TYPE_UDP, type);
		check(udp->set_broadcasting_enabled(true) == ERR_UNAVAILABLE, "no broadcast on an IPv6-only socket");
	}

	// UDP over IPv6: the peer answers in capitals from its own address and port.
	{
		IP::Type type = IP::TYPE_IPV6;
		Ref<NetSocket> udp(NetSocket::create());
		// Bound to the loopback address itself, with a port chosen by the system, so the answer
		// has a fixed place to return to.
		check(udp->open(NetSocket::INET, NetSocket::TYPE_UDP, type) == OK && udp->bind(NetSocket::Endpoint::inet(IPAddress("::1"), 0)) == OK, "IPv6 UDP socket bound to ::1");
		int sent = 0;
		check(udp->sendto(reinterpret_cast<const uint8_t *>("datagram six"), 12, sent, IPAddress("::1"), udp6) == OK && sent == 12, "IPv6 UDP send");
		uint8_t got[64] = {};
		int read = 0;
		IPAddress from;
		uint16_t port = 0;
		check(udp->poll(NetSocket::POLL_TYPE_IN, 2000) == OK && udp->recvfrom(got, sizeof(got), read, from, port) == OK, "IPv6 UDP answer arrives");
		// Length, contents, address and port are compared together. A matching port shows that the
		// datagram came from the peer's socket and not from another sender on the host.
		check(read == 12 && memcmp(got, "DATAGRAM SIX", 12) == 0 && from == IPAddress("::1") && port == udp6, "from the peer's IPv6 address and port: " + to_std(String(from)));
	}

	// A dual-stack listener takes connections over both families; the peer sends "from v4" and
	// "from v6" and expects them back after "echo ".
	IP::Type type = IP::TYPE_ANY;
	Ref<NetSocket> server(NetSocket::create());
	check(server->open(NetSocket::INET, NetSocket::TYPE_TCP, type) == OK && type == IP::TYPE_ANY, "dual-stack listener opens");
	// The wildcard is needed here: bound to a single address, the socket would take connections of
	// one family only.
	check(server->bind(NetSocket::Endpoint::inet(IPAddress("*"), 0)) == OK && server->listen(4) == OK, "bound to the wildcard and listening");
	NetSocket::Endpoint local;
	server->get_socket_address(&local);
	// The peer reads the port from this line, so its wording is part of the agreement with the
	// script. It is printed after listen(), so the peer cannot connect too early, and flushed
	// because redirected output is held back in a buffer.
	fprintf(stdout, "peer: dual-stack listening on %d\n", int(local.port));
	fflush(stdout);
	std::string seen[2];
	// Serves the two connections one after the other. Leaving the loop early keeps an entry of
	// seen empty, so the final check fails too and shows what did arrive.
	for (int i = 0; i < 2; i++) {
		if (server->poll(NetSocket::POLL_TYPE_IN, 10000) != OK) {
			check(false, "connection " + std::to_string(i) + " from the peer");
			break;
		}
		NetSocket::Endpoint peer;
		Ref<NetSocket> accepted = server->accept(peer);
		if (accepted.is_null()) {
			check(false, "accept");
			break;
		}
		std::string payload;
		// Both expected texts, "from v4" and "from v6", are 7 bytes long. They may arrive in
		// pieces, so reading goes on until 7 are there or 40 polls of 100 ms have passed.
		for (int j = 0; j < 40 && payload.size() < 7; j++) {
			uint8_t buffer[64];
			int read = 0;
			if (accepted->poll(NetSocket::POLL_TYPE_IN, 100) == OK && accepted->recv(buffer, sizeof(buffer), read) == OK && read > 0) {
				payload.append(reinterpret_cast<const char *>(buffer), size_t(read));
			}
		}
		const std::string reply = "echo " + payload;
		int sent = 0;
		// In blocking mode the send waits for room and does not come back busy, so the short reply
		// needs no retry loop.
		accepted->set_blocking_enabled(true);
		accepted->send(reinterpret_cast<const uint8_t *>(reply.data()), int(reply.size()), sent);
		const IPAddress &from = peer.ip();
		seen[i] = (from == IPAddress("127.0.0.1") ? "IPv4 loopback" : (from == IPAddress("::1") ? "IPv6 loopback" : to_std(String(from)))) + " said " + payload;
	}
	// The order in which the two connections are accepted is not fixed, so both arrangements count
	// as correct.
	const bool both = (seen[0] == "IPv4 loopback said from v4" && seen[1] == "IPv6 loopback said from v6") || (seen[1] == "IPv4 loopback said from v4" && seen[0] == "IPv6 loopback said from v6");
	check(both, "the dual-stack listener served an IPv4 and an IPv6 peer: [" + seen[0] + "] [" + seen[1] + "]");
	server.unref();
	memdelete(ip);
}

void check_midi() {
	// Constructing the driver is what makes it the singleton, so the check comes before open().
	MIDIDriverWinMidi driver;
	check(MIDIDriver::get_singleton() == &driver, "MIDI driver is the singleton");
	// With a MIDI device present the outcome would depend on the machine, so open and close are
	// tested only when the system reports none.
	if (midiInGetNumDevs() == 0) {
		ReportCounter reports;
		check(driver.open() == OK && driver.get_connected_inputs().is_empty() && reports.count == 0, "MIDI open with no device");
		driver.close();
		check(driver.get_connected_inputs().is_empty(), "MIDI close");
	}
}

void check_drop_stream(const TempFolder &p_folder) {
	const char data[] = "dropped contents";
	// The size leaves out the terminating zero, so the saved file must hold exactly the visible
	// text.
	IStream *stream = SHCreateMemStream(reinterpret_cast<const BYTE *>(data), sizeof(data) - 1);
	// All zero, so its flags mark none of the optional fields as valid and the save has only the
	// stream to go by.
	FILEDESCRIPTORW descriptor = {};
	// Neither "drop" nor "inner" exists yet, so saving also has to create the folders. The
	// separators are turned into backslashes first, as the joined path is a native one.
	const String target = windows_join_drop_name(p_folder.join("drop").replace_char('/', '\\'), "inner/item.txt");
	check(save_stream_to_file(stream, &descriptor, target), "dropped contents saved");
	check(file_text(p_folder.native("drop/inner/item.txt")) == "dropped contents", "saved bytes");
	// Saving has read the stream to its end. It is rewound so that the second save has contents to
	// write and is refused because of the existing file.
	LARGE_INTEGER zero = {};
	stream->Seek(zero, STREAM_SEEK_SET, nullptr);
	check(!save_stream_to_file(stream, &descriptor, target), "an existing file is not overwritten");
	{
		ReportCounter reports;
		// The target is put together by hand because windows_join_drop_name would return an empty
		// path for such a name. This way the check inside save_stream_to_file itself is reached.
		check(!save_stream_to_file(stream, &descriptor, p_folder.join("drop").replace_char('/', '\\') + "\\..\\escaped.txt"), "a target leaving the drop folder is refused");
		check(!std::filesystem::exists(p_folder.native("escaped.txt")), "nothing written outside");
	}
	stream->Release();
}

// WASAPI on whatever wine offers: with a device, init opens it, the thread runs and finish stops
// it; without one, init fails with ERR_CANT_OPEN. The device list begins with "Default".
void check_wasapi() {
	// Both exist before the driver and are deleted after it, in reverse order. The inner block
	// ends the driver's life while they are still there.
	Engine *engine = memnew(Engine);
	ProjectSettings *settings = memnew(ProjectSettings);
	{
		AudioDriverWASAPI driver;
		const PackedStringArray devices = driver.get_output_device_list();
		check(devices.is_empty() || devices[0] == "Default", "WASAPI device list: " + std::to_string(devices.size()));
		ReportCounter reports;
		const Error err = driver.init();
		if (err == OK) {
			driver.start();
			// Gives the audio thread time to run before its values are read.
			Sleep(300);
			check(driver.get_mix_rate() > 0, "WASAPI mix rate " + std::to_string(driver.get_mix_rate()));
			check(driver.get_latency() >= 0.0f, "WASAPI latency");
			check(driver.get_output_device() == "Default", "WASAPI device in use");
			driver.set_output_device("no such device");
			// The new selection is taken up by the audio thread, not by the setter, so it gets a
			// moment to do so. An unknown name must remain selected and must not stop playback.
			Sleep(100);
			check(driver.get_output_device() == "no such device", "WASAPI thread took the selection (falling back to the default endpoint)");
			driver.finish();
			// Reached only if finish() returns. If stopping the thread hung, this line would be
			// missing from the output.
			check(true, "WASAPI finished");
		} else {
			check(err == ERR_CANT_OPEN, "WASAPI without a device: " + std::to_string(int(err)));
		}
	}
	memdelete(settings);
	memdelete(engine);
}

} // namespace

int main() {
	// The name table and the main-thread mark, as start-up brings them up.
	StringName::setup();
	// Marks the calling thread as the main one, so it has to run here, before other parts of the
	// program start.
	Thread::make_main_thread();
	{
		OS_Windows os(nullptr);
		os.initialize();
		// Registered before the folder checks, which use the static FileAccess functions as well
		// as the driver class directly.
		register_windows_file_access();
		FileAccessWindows::startup();
		{
			// The inner block deletes the folder before the drivers are shut down. The checks
			// share it and run in order, so a file that one leaves behind is visible to the next.
			TempFolder folder;
			check_file_refusals(folder);
			check_file_data(folder);
			check_safe_save(folder);
			check_failed_flush();
			check_alternate_data_streams(folder);
			check_directories(folder);
			check_drop_stream(folder);
		}
		check_pipes();
		check_sockets();
		// Runs only when the peer script has set its ports. WinSock is registered again because
		// check_sockets() ended with a cleanup.
		if (!environment("ZUNAR_PEER_TCP4").empty()) {
			register_windows_sockets();
			check_sockets_with_peer();
			NetSocketWinSock::cleanup();
		}
		check_midi();
		check_wasapi();
		// The end mirrors the start: file access is shut down while the OS object still exists,
		// and that object is finalized before its block ends.
		FileAccessWindows::shutdown();
		os.finalize();
		os.finalize_core();
	}
	// Class registrations refer to names, so they go first and the name table is cleaned up last.
	ClassDB::cleanup();
	StringName::cleanup();
	fprintf(stdout, "%d failed\n", failures);
	// CTest judges by the exit code, so the number of failures is reduced to 0 or 1; a raw count
	// could be cut off by the system and read as success.
	return failures == 0 ? 0 : 1;
}
