// Checks of the Windows layer that need Windows itself, run under wine by CTest in the Windows
// build: command-line quoting read back by CommandLineToArgvW (directly and through a child that
// echoes its arguments), child processes (exit codes, line-wise output, kill, a child talked to
// through the pipes execute_with_pipe hands back), the code pages
// against Python's codecs, the environment and the system error texts, dynamic libraries (the
// executable's folder, hidden copies, the library's own folder, symbols), the file-manager wording. The program is also its
// own child: "echo-args", "lines", "answer" and "wait" are the children's roles.

#include "core/io/file_access.h"
#include "core/object/class_db.h"
#include "core/os/midi_driver.h"
#include "core/os/thread.h"
#include "core/string/string_name.h"
#include "core/string/ustring.h"
#include "core/templates/list.h"
#include "core/templates/vector.h"
#include "core/variant/dictionary.h"
#include "core/variant/variant.h"
#include "platform/windows/os_windows.h"
#include "platform/windows/process_command_line.h"
#include "platform/windows/windows_system_tables.h"
#include "servers/audio/audio_driver.h"
#include "tests/error_capture.h"

#include "platform/windows/win32_headers.h"
#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Raised by check() and turned into the exit status at the end of main. A child process has its
// own copy, so what goes wrong in a child counts only through the parent's checks.
int failures = 0;

// Records a result and carries on, so callers must guard pointers themselves before using them
// further down. The description is built whether or not the check holds, which is why descriptions
// that look into a capture test for an empty one first.
void check(bool p_ok, const std::string &p_what) {
	if (!p_ok) {
		failures++;
		fprintf(stdout, "FAILED: %s\n", p_what.c_str());
	} else {
		fprintf(stdout, "ok: %s\n", p_what.c_str());
	}
	// Output to a pipe or file is buffered; flushing each line keeps the results so far if a later
	// check crashes the program.
	fflush(stdout);
}

// The copy is made while the temporary UTF-8 buffer still exists; a pointer into it would be
// dangling after the return.
std::string to_std(const String &p_text) {
	return std::string(p_text.utf8().get_data());
}

// Hex digits let any argument travel as exactly one line of output: a line feed inside becomes
// "0a", "a&b" becomes "612662", and an empty argument is an empty line. The echoing child and the
// parent's expected text both use it.
std::string hex_of(const String &p_text) {
	const CharString utf8 = p_text.utf8();
	std::string hex;
	char digits[3];
	for (int i = 0; i < utf8.length(); i++) {
		// The cast keeps bytes from 0x80 up positive. With a signed char, 0xc3 would widen to
		// ffffffc3, and the three-byte buffer would keep only "ff" of it.
		snprintf(digits, sizeof(digits), "%02x", uint8_t(utf8[i]));
		hex += digits;
	}
	return hex;
}

// Arguments that a naive quoting loses or splits.
const char *const round_trip_arguments[] = {
	"plain", "hello world", "a\"b", "", "\t", "tab\there", "new\nline", "back\\slash", "trail\\", "trail space\\",
	"q\\\"uote", "\"\"", "say \"hi\" now", "a&b", "x=(1)", "C:\\Program Files\\x\\", "\\\\server\\share", "x\\\\\"",
	"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac", "  ", "^;,=",
};

// Keeps the array's order, which lets the checks compare argument i with row i. The rows are
// UTF-8, so they are parsed as such.
List<String> round_trip_list() {
	List<String> arguments;
	for (const char *argument : round_trip_arguments) {
		arguments.push_back(String::parse_utf8(argument));
	}
	return arguments;
}

// The children's roles.
int child_echo_args() {
	int argc = 0;
	// Splits the raw wide command line instead of using main's narrow argv, which cannot carry
	// every Unicode character.
	wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
	// Entry 0 is the program and entry 1 the role "echo-args"; the arguments under test start at
	// 2.
	for (int i = 2; i < argc; i++) {
		fprintf(stdout, "%s\n", hex_of(String::parse_utf16((const char16_t *)argv[i])).c_str());
	}
	// The pointer array and its strings are one block, released with a single call.
	LocalFree(argv);
	return 0;
}

int child_lines() {
	fputs("a\n", stdout);
	fflush(stdout);
	// The pause after the flush lets "a" and its line feed reach the parent well before "b", so
	// the parent has to join output that arrives in pieces.
	Sleep(300);
	// There is no line feed after "b": the reader has to hand over an unfinished last line when
	// the output ends.
	fputs("b", stdout);
	fflush(stdout);
	fputs("to the error stream\n", stderr);
	// An exit code that neither success nor a common failure would give, so the parent can tell it
	// was really passed on.
	return 7;
}

// Reads one line from standard input and answers on both output streams.
int child_answer() {
	char line[256] = {};
	// Input that is closed or empty ends the child with 1, which the parent can tell from the 5 of
	// a completed exchange.
	if (!fgets(line, sizeof(line), stdin)) {
		return 1;
	}
	// strcspn gives the index of the first line-break character, or the length if there is none,
	// so the write stays inside the buffer. "ping\n" becomes "ping", and the count sent to the
	// error stream is 4.
	line[strcspn(line, "\r\n")] = 0;
	fprintf(stdout, "got %s\n", line);
	fflush(stdout);
	fprintf(stderr, "answered %d bytes\n", int(strlen(line)));
	fflush(stderr);
	return 5;
}

// Tests the quoting without starting a process, so a failure here points to the quoting itself and
// not to the pipes or the child. The program path has a space, so it needs quoting as well.
void check_quoting_through_command_line_to_argv() {
	const String command_line = build_process_command_line("C:\\Program Files\\game.exe", round_trip_list());
	int argc = 0;
	// The temporary UTF-16 text lives until the call returns, and the result has its own storage.
	wchar_t **argv = CommandLineToArgvW((LPCWSTR)command_line.utf16().get_data(), &argc);
	check(argv != nullptr, "CommandLineToArgvW splits the command line");
	if (!argv) {
		return;
	}
	const int expected = int(sizeof(round_trip_arguments) / sizeof(round_trip_arguments[0]));
	// The extra entry is the program path. A larger count means an argument was split; a smaller
	// one means that arguments were lost or merged.
	check(argc == expected + 1, "every argument arrives as one (" + std::to_string(argc - 1) + " of " + std::to_string(expected) + ")");
	check(String::parse_utf16((const char16_t *)argv[0]) == "C:\\Program Files\\game.exe", "the program path arrives whole");
	// Both limits are needed: if the counts differ, the loop still compares what is there without
	// reading past either array.
	for (int i = 0; i < expected && i + 1 < argc; i++) {
		const String got = String::parse_utf16((const char16_t *)argv[i + 1]);
		check(got == String::parse_utf8(round_trip_arguments[i]), "argument " + std::to_string(i) + " reads back unchanged: [" + to_std(got) + "]");
	}
	LocalFree(argv);
}

void check_child_processes(OS_Windows &p_os) {
	// The children are this same program, started again with a role as its first argument.
	const String self = p_os.get_executable_path();

	// A child echoing what it received, one argument per line.
	List<String> arguments = round_trip_list();
	// The role has to come first, because main looks for it in argv[1] and the child echoes from
	// argv[2] on.
	arguments.push_front("echo-args");
	String output;
	int exit_code = -1;
	check(p_os.execute(self, arguments, &output, &exit_code) == OK, "execute starts the echoing child");
	String expected;
	for (const char *argument : round_trip_arguments) {
		// Builds the text the child should print: the hex form of each argument and a line feed,
		// with a blank line for the empty argument.
		expected += String::parse_utf8(hex_of(String::parse_utf8(argument)).c_str()) + "\n";
	}
	// The child's standard output is in text mode, where the C runtime writes a line feed as CR
	// LF; the replacement undoes that before comparing.
	check(output.replace("\r\n", "\n") == expected, "the child receives exactly our arguments");
	check(exit_code == 0, "the echoing child ends with 0");

	// Line-wise output and the exit code; standard error is not collected unless asked for.
	List<String> lines_role;
	lines_role.push_back("lines");
	// Cleared so that the comparison sees this child's text alone.
	output = String();
	check(p_os.execute(self, lines_role, &output, &exit_code) == OK, "execute runs the writing child");
	check(output.replace("\r\n", "\n") == "a\nb", "output collected whole, without standard error: [" + to_std(output) + "]");
	check(exit_code == 7, "exit code 7 arrives (" + std::to_string(exit_code) + ")");
	output = String();
	p_os.execute(self, lines_role, &output, &exit_code, true);
	// Only the presence of the line is checked, since the order in which the two streams arrive is
	// not fixed.
	check(output.replace("\r\n", "\n").contains("to the error stream"), "standard error collected when asked for");

	// A child whose standard output is our pipe and which has no standard input.
	List<String> kinds_role;
	kinds_role.push_back("stream-kinds");
	output = String();
	p_os.execute(self, kinds_role, &output, &exit_code);
	// The first line shows the stream types as numbers, 0 for the input and 3 for the output. The
	// second shows the sizes read for requests of 0 and -5 bytes.
	check(output.replace("\r\n", "\n") == "0 3\n0 0\n", "a child without input and with piped output sees INVALID and PIPE; reads below 1 byte give nothing: [" + to_std(output) + "]");

	// A program that does not exist.
	check(p_os.execute("C:/no/such/program.exe", List<String>(), nullptr, nullptr) == ERR_CANT_FORK, "a missing program gives ERR_CANT_FORK");

	// The process table: the own process, a child that ends, a child that is killed.
	const OS::ProcessID own = p_os.get_process_id();
	check(p_os.is_process_running(own), "the own process is running");
	// -1 stands for "no exit code" both for a running process and for an id that is not known, so
	// it does not tell the two apart.
	check(p_os.get_process_exit_code(own) == -1, "the own process has no exit code");
	check(p_os.get_process_exit_code(999999) == -1, "an unknown process has no exit code");

	OS::ProcessID child = 0;
	check(p_os.create_process(self, lines_role, &child) == OK && child > 0, "create_process starts a child");
	// Polls for at most 100 times 50 ms, about five seconds. A child that hangs then fails the
	// next check instead of blocking the whole run.
	for (int i = 0; i < 100 && p_os.is_process_running(child); i++) {
		Sleep(50);
	}
	check(!p_os.is_process_running(child), "the child ends");
	// The code has to be available after the process is gone, and after earlier calls have already
	// noticed its end.
	check(p_os.get_process_exit_code(child) == 7, "its exit code is kept after it ended");

	// A child talked to through the pipes: our line reaches its standard input, its answers come
	// back through "stdio" and "stderr", and it stays in the process table with its exit code.
	List<String> answer_role;
	answer_role.push_back("answer");
	const Dictionary piped = p_os.execute_with_pipe(self, answer_role, true);
	check(piped.has("stdio") && piped.has("stderr") && piped.has("pid"), "execute_with_pipe gives stdio, stderr and pid");
	const Ref<FileAccess> stdio = piped.get("stdio", Variant());
	const Ref<FileAccess> stderr_pipe = piped.get("stderr", Variant());
	// The default of 0 makes a missing "pid" fail the check below instead of passing for a
	// process.
	const OS::ProcessID piped_pid = OS::ProcessID(int64_t(piped.get("pid", Variant(int64_t(0)))));
	check(stdio.is_valid() && stderr_pipe.is_valid() && piped_pid > 0, "both pipes are open and the pid is set");
	// check() does not stop the function, so invalid references have to be kept from being used
	// here.
	if (stdio.is_valid() && stderr_pipe.is_valid()) {
		// The line feed matters: the child's fgets keeps waiting for more until it gets one, the
		// buffer fills or the input closes.
		check(stdio->store_string("ping\n"), "a line is written to the child's standard input");
		// The line must have left this process before the read below, or parent and child would
		// each wait for the other.
		stdio->flush();
		// Stripping the edges also drops a carriage return that the child's text-mode output puts
		// before the line feed.
		const String answer = stdio->get_line().strip_edges();
		check(answer == "got ping", "the child's answer is read through stdio: [" + to_std(answer) + "]");
		const String error_line = stderr_pipe->get_line().strip_edges();
		check(error_line == "answered 4 bytes", "its error output is read through stderr: [" + to_std(error_line) + "]");
	}
	for (int i = 0; i < 100 && p_os.is_process_running(piped_pid); i++) {
		Sleep(50);
	}
	// 5 is returned only after both answers were written, so it also shows that the child got
	// through the whole exchange.
	check(p_os.get_process_exit_code(piped_pid) == 5, "the piped child is in the process table with its exit code");
	check(p_os.execute_with_pipe("C:/no/such/program.exe", List<String>()).is_empty(), "a missing program gives an empty result");

	List<String> wait_role;
	wait_role.push_back("wait");
	OS::ProcessID waiting = 0;
	check(p_os.create_process(self, wait_role, &waiting) == OK, "create_process starts a waiting child");
	// The child sleeps for 20 seconds, long enough to be still alive here, yet it ends by itself
	// if the kill below fails.
	check(p_os.is_process_running(waiting), "the waiting child runs");
	check(p_os.kill(waiting) == OK, "kill ends it");
	// Asked once and without polling: the process must count as stopped as soon as kill has
	// returned.
	check(!p_os.is_process_running(waiting), "a killed child is no longer running");
	// Unlike a child that ended by itself, whose 7 was kept above, a killed one leaves no exit
	// code behind.
	check(p_os.get_process_exit_code(waiting) == -1, "a killed child's entry is gone");
}

// One row of the included case list: the text is UTF-8, and the bytes are its expected encoding
// without a terminating NUL.
struct CodePageCase {
	const char *encoding;
	const char *text;
	int size;
	std::vector<uint8_t> bytes;
};

void check_code_pages(OS_Windows &p_os) {
	const CodePageCase cases[] = {
#include "tests/platform/windows/wine/code_page_cases.inc"
	};
	HashMap<String, int32_t> code_pages;
	fill_code_page_table(code_pages);
	for (const CodePageCase &c : cases) {
		const String text = String::parse_utf8(c.text);
		// The table only supplies the number for asking the system. Which code pages are installed
		// differs between systems, so a row that cannot be served is checked for its empty results
		// and not counted as a failure.
		if (!IsValidCodePage(UINT(code_pages[c.encoding]))) {
			// A code page this system does not serve (wine lacks some): the conversion reports
			// the system's error and gives nothing, in both directions.
			Vector<uint8_t> bytes;
			bytes.push_back('x');
			check(p_os.string_to_multibyte(c.encoding, text).is_empty() && p_os.multibyte_to_string(c.encoding, bytes).is_empty(),
					std::string(c.encoding) + ": not served by this system, both conversions give nothing");
			continue;
		}
		Vector<uint8_t> expected;
		for (uint8_t byte : c.bytes) {
			expected.push_back(byte);
		}
		const Vector<uint8_t> encoded = p_os.string_to_multibyte(c.encoding, text);
		// Encoding adds a NUL but decoding is given the bytes without one, so the two directions
		// need separate vectors.
		Vector<uint8_t> with_nul = expected;
		with_nul.push_back(0);
		check(encoded == with_nul, std::string(c.encoding) + ": encodes as Python's codecs do (and ends with NUL)");
		// The table's keys are in upper case; passing the name in lower case shows that the
		// conversion does not depend on the caller's spelling.
		check(p_os.multibyte_to_string(String(c.encoding).to_lower(), expected) == text, std::string(c.encoding) + ": decodes back (name in lower case)");
	}
	Vector<uint8_t> abc;
	abc.push_back('a');
	abc.push_back('b');
	abc.push_back('c');
	abc.push_back(0);
	check(p_os.string_to_multibyte("WINDOWS-1252", "abc") == abc, "abc in WINDOWS-1252 is 61 62 63 00");
	// Decodes the same four bytes, and the result is three characters long: the terminator does
	// not become part of the text.
	check(p_os.multibyte_to_string("windows-1252", abc) == "abc", "decoding stops at the NUL");
	check(p_os.string_to_multibyte("LATIN1", "abc").is_empty(), "an unknown name gives nothing");
	// The UTF-8 byte-order mark followed by one character. If the mark were kept, the text would
	// have two characters instead of one.
	const uint8_t bom[] = { 0xef, 0xbb, 0xbf, 'x' };
	Vector<uint8_t> with_bom;
	for (uint8_t byte : bom) {
		with_bom.push_back(byte);
	}
	check(p_os.multibyte_to_string("utf-8", with_bom) == "x", "a leading byte-order mark is dropped");
}

void check_environment_and_errors(OS_Windows &p_os) {
	p_os.set_environment("ZUNAR_WINE_CHECK", "value with spaces");
	check(p_os.has_environment("ZUNAR_WINE_CHECK"), "a variable that was set exists");
	check(p_os.get_environment("ZUNAR_WINE_CHECK") == "value with spaces", "and reads back");
	p_os.set_environment("ZUNAR_WINE_EMPTY", "");
	check(p_os.get_environment("ZUNAR_WINE_EMPTY") == "", "an empty value reads back empty");
	p_os.unset_environment("ZUNAR_WINE_CHECK");
	check(!p_os.has_environment("ZUNAR_WINE_CHECK"), "an unset variable is gone");
	{
		ErrorCapture capture;
		p_os.set_environment("BAD=NAME", "x");
		// Asks for "BAD" because a system call given "BAD=NAME=x" would split it at the first '='
		// and create that variable.
		check(!p_os.has_environment("BAD"), "a name with '=' changes nothing");
		// The text is compared in full, so rewording the condition in the name check means
		// changing this line as well.
		check(capture.last_error() == "Condition \"p_var.is_empty() || p_var.contains_char('=')\" is true.", "and is reported as the failed name check: " + capture.last_error());
	}
	const String name = String("N").repeat(100);
	// 100 units of name, the '=', 32665 units of value and the closing zero make 32767.
	p_os.set_environment(name, String("v").repeat(32665));
	check(p_os.get_environment(name).length() == 32665, "name and value of 32767 units in all are accepted");
	p_os.set_environment(name, String("w").repeat(32666));
	// The second value is made of "w", so a leading "v" shows that the refused call left the
	// earlier value untouched, neither shortened nor removed.
	check(p_os.get_environment(name).begins_with("v"), "one unit more is refused");

	const String error = describe_system_error(2);
	// "Error 2: " is nine characters, so a longer text means that the system supplied a
	// description. Its wording depends on the system and is not compared.
	check(error.begins_with("Error 2: ") && error.length() > 9, "system error 2 has its text: " + to_std(error));
	check(!error.contains("\r") && !error.contains("\n"), "without line breaks");

	check(p_os.get_name() == "Windows", "the system's name");
	check(!p_os.get_version().is_empty(), "a system version: " + to_std(p_os.get_version()));
	check(!p_os.get_temp_dir().ends_with("/") && !p_os.get_temp_dir().is_empty(), "a temporary folder without trailing slash: " + to_std(p_os.get_temp_dir()));
	check(p_os.get_executable_path().ends_with("wine_checks.exe") && !p_os.get_executable_path().contains("\\"), "the executable path with '/' separators");
	uint8_t random[32] = {};
	check(p_os.get_entropy(random, 32) == OK, "random bytes from the system");
}

void check_platform_strings(OS_Windows &p_os) {
	ErrorCapture capture;
	check(p_os.get_platform_string(0) == "Open in File Explorer", "platform string 0 in File Explorer's words");
	check(p_os.get_platform_string(1) == "Show in File Explorer", "platform string 1 in File Explorer's words");
	// Has to come before the request for id 2, which adds a report to the same capture.
	check(capture.errors.empty(), "the two known ids report nothing");
	check(p_os.get_platform_string(2).is_empty(), "platform string 2 is empty");
	check(capture.last_error() == "Couldn't find a string for platform string: 2.", "and the base reports it: " + capture.last_error());
}

String path_text(const std::filesystem::path &p_path) {
	// generic_u8string gives UTF-8 with '/' separators. Its characters are char8_t, which does not
	// convert to char by itself, and the named variable keeps the buffer alive during the parse.
	const std::u8string text = p_path.generic_u8string();
	return String::parse_utf8(reinterpret_cast<const char *>(text.c_str()));
}

// The file a loaded module came from, with '/' separators.
String module_file(void *p_handle) {
	// Starts out zeroed, so a failed query reads as an empty text. For a null handle Windows names
	// the executable itself, so a library that did not load cannot pass for the copy.
	wchar_t name[MAX_PATH] = {};
	GetModuleFileNameW((HMODULE)p_handle, name, MAX_PATH);
	return String::parse_utf16((const char16_t *)name).replace("\\", "/");
}

// The shape shared by the exported zunar_check_answer and zunar_check_twice. Symbols arrive as
// plain pointers and must be cast to it before a call.
typedef int (*AnswerFn)();

// Libraries built with this program: zunar_check_library.dll beside it, zunar_check_user.dll and
// the zunar_check_base.dll it needs in bin/libraries.
void check_dynamic_libraries(OS_Windows &p_os) {
	namespace fs = std::filesystem;
	const fs::path exe_dir = fs::path(p_os.get_executable_path().utf8().get_data()).parent_path();
	// The process id keeps runs at the same time apart. Ids are reused, so a folder left by an
	// older run is removed first.
	const fs::path work = fs::temp_directory_path() / ("zunar-libraries-" + std::to_string(GetCurrentProcessId()));
	fs::remove_all(work);
	fs::create_directories(work / "deps");
	fs::create_directories(work / "lonely");

	// A path that does not exist falls back to the file of that name beside the executable.
	String resolved;
	OS::DynamicLibraryOptions beside;
	// The option takes an address to write to, so the string has to outlive the call that fills
	// it.
	beside.resolved_path = &resolved;
	void *library = nullptr;
	// The handle is tested after the call has set it, because && evaluates from left to right.
	check(p_os.open_dynamic_library("C:/no/such/folder/zunar_check_library.dll", library, &beside) == OK && library, "a missing path loads the library of that name beside the executable");
	check(resolved == path_text(exe_dir / "zunar_check_library.dll"), "and names it as the resolved path: " + to_std(resolved));
	void *symbol = nullptr;
	// The order of the conditions matters: the function is called only when the look-up succeeded
	// and gave a non-null address.
	check(p_os.get_dynamic_library_symbol_handle(library, "zunar_check_answer", symbol) == OK && symbol && ((AnswerFn)symbol)() == 42, "its symbol resolves and answers");
	{
		ErrorCapture capture;
		check(p_os.get_dynamic_library_symbol_handle(library, "zunar_missing", symbol, true) == ERR_CANT_RESOLVE && capture.errors.empty(), "a missing optional symbol is ERR_CANT_RESOLVE without a report");
		// The count of exactly one relies on the optional look-up just before it having reported
		// nothing into the same capture.
		check(p_os.get_dynamic_library_symbol_handle(library, "zunar_missing", symbol) == ERR_CANT_RESOLVE && capture.errors.size() == 1, "a missing symbol is reported");
		check(capture.last_error() == "Method/function failed. Returning: ERR_CANT_RESOLVE", "with the failed-method text: " + capture.last_error());
		// rfind with position 0 tests for a prefix. What follows "Error 127: " is the system's own
		// wording and may differ, so it is left out.
		check(!capture.errors.empty() && capture.errors.back().message.rfind("Can't resolve symbol zunar_missing, error: \"Error 127: ", 0) == 0, "naming the symbol and the system error: " + (capture.errors.empty() ? std::string() : capture.errors.back().message));
	}
	check(p_os.close_dynamic_library(library) == OK, "the library closes");
	{
		ErrorCapture capture;
		check(p_os.open_dynamic_library("C:/no/such/folder/zunar_no_library.dll", library) == ERR_FILE_NOT_FOUND, "a library found nowhere is ERR_FILE_NOT_FOUND");
		check(capture.last_error() == "Condition \"!FileAccess::exists(path)\" is true. Returning: ERR_FILE_NOT_FOUND", "reported as the failed existence check: " + capture.last_error());
	}

	// A hidden copy "~a.dll" is loaded in place of a.dll, replacing one left behind, and goes
	// when the library is closed.
	fs::copy_file(exe_dir / "zunar_check_library.dll", work / "a.dll");
	{
		std::FILE *stale = _wfopen((work / "~a.dll").wstring().c_str(), L"wb");
		// The content is plain text and no loadable library, so the load below can succeed only if
		// this file is really replaced.
		fputs("left by an earlier run", stale);
		fclose(stale);
	}
	OS::DynamicLibraryOptions copy;
	copy.use_temporary_copy = true;
	{
		ErrorCapture capture;
		check(p_os.open_dynamic_library(path_text(work / "a.dll"), library, &copy) == OK && library, "a library loads from a temporary copy");
		// Expects the warning that is given once per process, so this has to stay the first load
		// from a temporary copy in the program.
		check(capture.errors.size() == 1 && capture.errors[0].type == ERROR_TYPE_WARNING && capture.errors[0].error == "Renaming PDB files is only available in debug builds. If your libraries use PDB files, then the original ones will be used.", "the release build says once that debug symbols stay with the original: " + capture.last_error());
	}
	check(module_file(library).ends_with("/~a.dll"), "the module is the copy: " + to_std(module_file(library)));
	check(fs::file_size(work / "~a.dll") == fs::file_size(work / "a.dll"), "the stale copy was replaced");
	check(FileAccess::get_hidden_attribute(path_text(work / "~a.dll")), "the copy is hidden");
	symbol = nullptr;
	check(p_os.get_dynamic_library_symbol_handle(library, "zunar_check_answer", symbol) == OK && ((AnswerFn)symbol)() == 42, "the copy answers");
	// Windows does not let a library file be deleted while it is loaded, so the copy's absence
	// also shows that the module was released before the deletion.
	check(p_os.close_dynamic_library(library) == OK && !fs::exists(work / "~a.dll") && fs::exists(work / "a.dll"), "closing deletes the copy and keeps the library");

	// A library needing another from its own folder loads only with that folder searched, and the
	// folder leaves the search path afterwards, also after a failed load.
	fs::copy_file(exe_dir / "libraries" / "zunar_check_user.dll", work / "deps" / "zunar_check_user.dll");
	fs::copy_file(exe_dir / "libraries" / "zunar_check_base.dll", work / "deps" / "zunar_check_base.dll");
	const String user = path_text(work / "deps" / "zunar_check_user.dll");
	{
		ErrorCapture capture;
		// The dependency exists in the same folder as the library, but that folder is not searched
		// by default. The check means something only as long as no zunar_check_base.dll lies
		// beside the executable.
		check(p_os.open_dynamic_library(user, library) == ERR_CANT_OPEN, "without its folder searched the library's dependency is missing");
		check(capture.last_error() == "Parameter \"p_library_handle\" is null.", "reported as the null handle: " + capture.last_error());
		// System error 126 means that a module was not found, here the dependency, although the
		// message names the library that was asked for.
		check(!capture.errors.empty() && capture.errors.back().message.rfind("Can't open dynamic library: " + to_std(user) + ". Error: Error 126: ", 0) == 0, "with the path and the system error: " + (capture.errors.empty() ? std::string() : capture.errors.back().message));
	}
	OS::DynamicLibraryOptions with_folder;
	with_folder.add_library_directory = true;
	check(p_os.open_dynamic_library(user, library, &with_folder) == OK && library, "with its folder searched it loads");
	symbol = nullptr;
	// 84 is twice the 42 returned by the base library, so the call went through both.
	check(p_os.get_dynamic_library_symbol_handle(library, "zunar_check_twice", symbol) == OK && ((AnswerFn)symbol)() == 84, "and calls into its dependency");
	check(p_os.close_dynamic_library(library) == OK, "it closes");
	// These flags search the executable's folder, the system folder and the folders added by the
	// process, so finding nothing shows that the added folder was taken out. The library must be
	// closed first: a module that is still loaded would be found by its name.
	check(LoadLibraryExW(L"zunar_check_base.dll", nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS) == nullptr, "its folder is no longer searched");

	fs::copy_file(exe_dir / "libraries" / "zunar_check_user.dll", work / "lonely" / "zunar_check_user.dll");
	// Stored under another name on purpose: the dependency stays missing, so the load fails, while
	// the folder holds a valid library that the probe below would find if the folder were still
	// searched.
	fs::copy_file(exe_dir / "libraries" / "zunar_check_base.dll", work / "lonely" / "zunar_check_probe.dll");
	{
		ErrorCapture capture;
		check(p_os.open_dynamic_library(path_text(work / "lonely" / "zunar_check_user.dll"), library, &with_folder) == ERR_CANT_OPEN, "a load whose dependency is missing fails");
	}
	check(LoadLibraryExW(L"zunar_check_probe.dll", nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS) == nullptr, "and its folder is not left in the search path");
	// With an error code the removal does not throw, so a file that is still held open cannot end
	// the run during clean-up.
	std::error_code ignored;
	fs::remove_all(work, ignored);
}

// Writes one registry string with the system's reg.exe (the fixtures of the registry checks).
bool reg_add(OS_Windows &p_os, const char *p_key, const char *p_value, const String &p_data) {
	List<String> arguments;
	arguments.push_back("add");
	arguments.push_back(p_key);
	arguments.push_back("/v");
	arguments.push_back(p_value);
	arguments.push_back("/t");
	arguments.push_back("REG_SZ");
	arguments.push_back("/d");
	arguments.push_back(p_data);
	// Overwrites an existing value without asking. The checks write the same values several times,
	// and a prompt would wait for an answer.
	arguments.push_back("/f");
	int exit_code = -1;
	String output;
	// Starting reg.exe is not enough: a refused write shows only in its exit code.
	return p_os.execute("reg.exe", arguments, &output, &exit_code) == OK && exit_code == 0;
}

void check_registry_answers(OS_Windows &p_os) {
	const char *bios = "HKLM\\Hardware\\Description\\System\\BIOS";
	// The spaces around the product name are part of the fixture: they must be stripped before the
	// comparison with the placeholder.
	check(reg_add(p_os, bios, "SystemProductName", " System Product Name ") && reg_add(p_os, bios, "BaseBoardProduct", "Base Board Product"), "BIOS fixture written");
	check(p_os.get_model_name() == "GenericDevice", "placeholder BIOS names give GenericDevice: " + to_std(p_os.get_model_name()));
	reg_add(p_os, bios, "BaseBoardProduct", "  Fixture Board  ");
	// Only the board value was rewritten, and the answer changes with it, so the name is read from
	// the registry again on each call.
	check(p_os.get_model_name() == "Fixture Board", "the board stands in for a placeholder product: " + to_std(p_os.get_model_name()));
	reg_add(p_os, bios, "SystemProductName", "  Fixture Model ");
	check(p_os.get_model_name() == "Fixture Model", "the product name, stripped: " + to_std(p_os.get_model_name()));

	check(reg_add(p_os, "HKLM\\Hardware\\Description\\System\\CentralProcessor\\0", "ProcessorNameString", "  Fixture CPU @ 1.00GHz  "), "processor fixture written");
	check(p_os.get_processor_name() == "Fixture CPU @ 1.00GHz", "the processor name, stripped: " + to_std(p_os.get_processor_name()));

	const std::string adapters = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}";
	// The first instance of the adapter has no driver version; the second is found by its
	// adapter string, with a provider; another adapter has a version of its own.
	reg_add(p_os, (adapters + "\\0100").c_str(), "DriverDesc", "Fixture \"Quoted\" GPU");
	reg_add(p_os, (adapters + "\\0101").c_str(), "HardwareInformation.AdapterString", "Fixture \"Quoted\" GPU");
	reg_add(p_os, (adapters + "\\0101").c_str(), "ProviderName", " Fixture Vendor ");
	reg_add(p_os, (adapters + "\\0101").c_str(), "DriverVersion", "31.0.15.1234");
	reg_add(p_os, (adapters + "\\0102").c_str(), "DriverDesc", "Other GPU");
	reg_add(p_os, (adapters + "\\0102").c_str(), "DriverVersion", "1.0");
	const Vector<String> info = OS_Windows::find_adapter_driver_in_registry("Fixture \"Quoted\" GPU");
	// The result is the provider and then the version. 31.0.15.1234 comes from the second
	// instance, so the search must go on after a matching instance without a version.
	check(info.size() == 2 && info[0] == "Fixture Vendor" && info[1] == "31.0.15.1234", "the adapter instance with a version answers");
	const Vector<String> other = OS_Windows::find_adapter_driver_in_registry("Other GPU");
	// The first place is never left empty here: with no ProviderName stored, the DriverDesc text
	// "Other GPU" fills it.
	check(other.size() == 2 && other[0] == "Other GPU" && other[1] == "1.0", "without a provider the description stands in");
	check(OS_Windows::find_adapter_driver_in_registry("Missing GPU").is_empty(), "an unknown adapter gives nothing");

	// A quote and a backslash are the characters that need escaping in the query. Whether WMI
	// knows any adapter depends on the system, so only the shape of the answer is checked.
	for (const char *name : { "Fixture \"Quoted\" GPU", "back\\slash GPU" }) {
		const Vector<String> wmi = OS_Windows::find_adapter_driver_in_wmi(name);
		check(wmi.is_empty() || wmi.size() == 2, std::string("WMI answers nothing or two entries for ") + name + " (" + std::to_string(wmi.size()) + ")");
	}

	const char *preferences = "HKCU\\SOFTWARE\\Microsoft\\DirectX\\UserGpuPreferences";
	// The values written below stay in the registry after the run. The last one is
	// GpuPreference=2, which also gives false, so this check holds in a registry used before.
	check(!p_os.get_user_prefers_integrated_gpu(), "no preference value: no integrated preference");
	// The value is named after the executable's path in the native form with backslashes, while
	// get_executable_path gives '/'.
	const String executable = p_os.get_executable_path().replace("/", "\\");
	reg_add(p_os, preferences, executable.utf8().get_data(), "SwapEffectUpgradeEnable=1;GpuPreference=1;");
	check(p_os.get_user_prefers_integrated_gpu(), "GpuPreference=1 for this executable prefers the integrated adapter");
	reg_add(p_os, preferences, executable.utf8().get_data(), "GpuPreference=2;");
	check(!p_os.get_user_prefers_integrated_gpu(), "GpuPreference=2 does not");
}

// The description the system keeps for the calling thread; "<none>" when it cannot be read.
String current_thread_description() {
	typedef HRESULT(WINAPI * GetThreadDescriptionFn)(HANDLE, PWSTR *);
	GetThreadDescriptionFn get_description = (GetThreadDescriptionFn)(void *)GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetThreadDescription");
	PWSTR description = nullptr;
	if (!get_description || FAILED(get_description(GetCurrentThread(), &description))) {
		return "<none>";
	}
	const String text = String::parse_utf16((const char16_t *)description);
	// The system allocates the description and the caller has to free it, here after the text has
	// been converted.
	LocalFree(description);
	return text;
}

void check_thread_naming() {
	// The accented letter shows that the name reaches the system as Unicode and not through a
	// narrow code page.
	check(Thread::set_name(String::parse_utf8("zunar worker \xc3\xa9")) == OK, "naming the calling thread succeeds");
	check(current_thread_description() == String::parse_utf8("zunar worker \xc3\xa9"), "the system keeps the name: " + to_std(current_thread_description()));
	check(Thread::set_name("") == OK && current_thread_description() == "", "an empty name sets an empty description");
}

void check_fonts(OS_Windows &p_os) {
	if (!p_os.check_platform_feature("system_fonts")) {
		// Without the feature the queries must still be callable and give empty answers; the
		// remaining checks need real fonts.
		check(p_os.get_system_fonts().is_empty() && p_os.get_system_font_path("Tahoma").is_empty(), "without DirectWrite every font answer is empty");
		return;
	}
	const Vector<String> families = p_os.get_system_fonts();
	check(!families.is_empty(), "installed font families are listed (" + std::to_string(families.size()) + ")");
	bool unique = true;
	for (int i = 0; i < families.size(); i++) {
		// Starting at i + 1 compares each pair once and never an entry with itself.
		for (int j = i + 1; j < families.size(); j++) {
			unique = unique && families[i] != families[j];
		}
	}
	check(unique, "no family is listed twice");
	if (!families.is_empty()) {
		// Uses a family from the system's own list, since no particular font can be expected to be
		// installed.
		const String path = p_os.get_system_font_path(families[0]);
		check(!path.is_empty() && !path.contains("\\"), "the first family has a file with '/' separators: " + to_std(path));
	}
	check(p_os.get_system_font_path("No Such Family Anywhere").is_empty(), "a family that is not installed has no file");
	const Vector<String> fallback = p_os.get_system_font_path_for_text(families.is_empty() ? String("Tahoma") : families[0], "abc", "en");
	check(!fallback.is_empty() || !p_os.check_platform_feature("system_fonts"), "the fallback finds files for Latin text");
}

// The OS object owns the platform's audio output and MIDI input drivers: registered while it
// lives, gone from the registry with it.
void check_platform_drivers() {
	// Holds only while no OS object exists, so main runs this function before it creates its own.
	check(AudioDriverManager::find_driver("WASAPI") == -1, "no WASAPI driver before the OS object");
	{
		OS_Windows os(nullptr);
		const int index = AudioDriverManager::find_driver("WASAPI");
		check(index >= 0, "the OS object registers the WASAPI audio driver");
		// The dummy driver takes the last place, so an index below the count minus one lies in
		// front of it.
		check(index >= 0 && index < AudioDriverManager::get_driver_count() - 1, "in front of the dummy driver");
		check(MIDIDriver::get_singleton() != nullptr, "its WinMM MIDI driver is the MIDI driver");
	}
	// The inner scope has ended, so the OS object's destructor has run by now.
	check(AudioDriverManager::find_driver("WASAPI") == -1, "the WASAPI driver leaves the registry with the OS object");
	check(MIDIDriver::get_singleton() == nullptr, "and so does the MIDI driver");
}

} // namespace

// The roles are handled before any set-up, so a child does only its own small job and never runs
// the checks, which would start further children.
int main(int argc, char **argv) {
	if (argc > 1 && strcmp(argv[1], "echo-args") == 0) {
		return child_echo_args();
	}
	if (argc > 1 && strcmp(argv[1], "lines") == 0) {
		return child_lines();
	}
	if (argc > 1 && strcmp(argv[1], "answer") == 0) {
		return child_answer();
	}
	if (argc > 1 && strcmp(argv[1], "stream-kinds") == 0) {
		// The object is made without initialize(): the stream queries are asked on it straight
		// after construction.
		OS_Windows os(nullptr);
		fprintf(stdout, "%d %d\n", int(os.get_stdin_type()), int(os.get_stdout_type()));
		fprintf(stdout, "%d %d\n", int(os.read_buffer_from_stdin(0).size()), int(os.read_string_from_stdin(-5).length()));
		return 0;
	}
	if (argc > 1 && strcmp(argv[1], "wait") == 0) {
		Sleep(20000);
		return 0;
	}
	// The name table and the main-thread mark, as start-up brings them up (the library copy makes
	// a directory access object).
	StringName::setup();
	Thread::make_main_thread();
	check_platform_drivers();
	{
		// The scope makes sure the OS object is destroyed before the class and name tables are
		// cleaned up below.
		OS_Windows os(nullptr);
		os.initialize();
		check_quoting_through_command_line_to_argv();
		check_child_processes(os);
		check_code_pages(os);
		check_environment_and_errors(os);
		check_platform_strings(os);
		check_dynamic_libraries(os);
		check_fonts(os);
		check_registry_answers(os);
		check_thread_naming();
		// The two finalize steps match initialize() and run after the last check that uses the
		// object.
		os.finalize();
		os.finalize_core();
	}
	ClassDB::cleanup();
	StringName::cleanup();
	fprintf(stdout, "%d failed\n", failures);
	// CTest reads the exit status, so any number of failures becomes 1; the count itself is in the
	// line printed before.
	return failures == 0 ? 0 : 1;
}
