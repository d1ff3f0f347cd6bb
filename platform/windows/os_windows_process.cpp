// OS_Windows: child processes. Command lines are quoted so that the child's CommandLineToArgvW
// gives back exactly our arguments; output is read in blocks and handed on in whole lines.

#include "platform/windows/os_windows.h"

#include "core/templates/vector.h"
#include "core/variant/dictionary.h"
#include "drivers/windows/file_access_windows_pipe.h"
#include "platform/windows/process_command_line.h"

#include "platform/windows/win32_headers.h"

namespace {

// Only an absolute path is turned into native form. A bare name such as "git" is left as it is, so
// that CreateProcessW, which gets no separate application name, searches the usual folders and
// PATH for it.
String process_command_line(const String &p_path, const List<String> &p_arguments) {
	const String program = p_path.is_absolute_path() ? make_native_path(p_path) : p_path;
	return build_process_command_line(program, p_arguments);
}

// The child's working directory: ours, in its short form when too long for the classic limit.
Vector<wchar_t> child_working_directory() {
	Vector<wchar_t> directory;
	const DWORD size = GetCurrentDirectoryW(0, nullptr);
	directory.resize(size + 1);
	// Leaves an empty, terminated text in the buffer if the second call fails.
	directory.write[0] = 0;
	GetCurrentDirectoryW(size + 1, directory.ptrw());
	// The buffer holds two units more than the path, so the short form is tried from 258
	// characters on: 258 + 2 = 260 = MAX_PATH. If no short form is available, the long one is used
	// after all.
	if (directory.size() >= MAX_PATH) {
		Vector<wchar_t> short_form;
		short_form.resize(directory.size());
		if (GetShortPathNameW(directory.ptr(), short_form.ptrw(), DWORD(short_form.size())) > 0) {
			return short_form;
		}
	}
	return directory;
}

// Serves as the fallback decoder that append_pipe_text hands to decode_pipe_text. The first
// conversion only measures and the second fills r_text. The return value is the number of UTF-16
// units, 0 on failure, and no terminating zero is added because the input length is explicit.
int decode_with_ansi_code_page(const uint8_t *p_bytes, int p_count, std::vector<char16_t> &r_text) {
	const int units = MultiByteToWideChar(CP_ACP, 0, (LPCCH)p_bytes, p_count, nullptr, 0);
	if (units <= 0) {
		return 0;
	}
	r_text.resize(size_t(units));
	return MultiByteToWideChar(CP_ACP, 0, (LPCCH)p_bytes, p_count, (LPWSTR)r_text.data(), units);
}

// Carries the destination through the untyped user pointer of the splitter's callback. Both
// pointers are borrowed from the caller of execute, and mutex may be null when no other thread
// reads the output.
struct PipeTextTarget {
	String *output;
	Mutex *mutex;
};

void append_pipe_text(const uint8_t *p_bytes, size_t p_count, void *p_userdata) {
	const PipeTextTarget *target = (const PipeTextTarget *)p_userdata;
	// Decoding happens before the lock is taken, so a thread that watches the output waits only
	// for the append.
	const String text = decode_pipe_text(p_bytes, p_count, decode_with_ansi_code_page);
	if (target->mutex) {
		target->mutex->lock();
	}
	*target->output += text;
	if (target->mutex) {
		target->mutex->unlock();
	}
}

// The two sets are alternatives: Windows ignores CREATE_NO_WINDOW when it is combined with
// CREATE_NEW_CONSOLE.
const DWORD CREATION_FLAGS_CONSOLE = CREATE_NEW_CONSOLE | NORMAL_PRIORITY_CLASS;
const DWORD CREATION_FLAGS_HIDDEN = CREATE_NO_WINDOW | NORMAL_PRIORITY_CLASS;

} // namespace

// Runs a program and blocks until it has exited. With r_pipe, its output is appended there while
// it runs, under p_pipe_mutex if one is given; without r_pipe no handles are inherited. The exit
// code is written only after a successful start.
Error OS_Windows::execute(const String &p_path, const List<String> &p_arguments, String *r_pipe, int *r_exitcode, bool p_read_stderr, Mutex *p_pipe_mutex, bool p_open_console) {
	const String command = process_command_line(p_path, p_arguments);
	// CreateProcessW may write into the command line it is given, so it needs a modifiable copy.
	Char16String command_utf16 = command.utf16();
	const Vector<wchar_t> directory = child_working_directory();

	STARTUPINFOEXW startup = {};
	// With EXTENDED_STARTUPINFO_PRESENT the size has to be that of the extended structure, or the
	// attribute list is not accepted.
	startup.StartupInfo.cb = sizeof(startup);
	DWORD flags = p_open_console ? CREATION_FLAGS_CONSOLE : CREATION_FLAGS_HIDDEN;
	BOOL inherit = FALSE;
	HANDLE pipe[2] = { nullptr, nullptr };
	Vector<uint8_t> attribute_storage;
	LPPROC_THREAD_ATTRIBUTE_LIST attributes = nullptr;
	if (r_pipe) {
		SECURITY_ATTRIBUTES security = {};
		security.nLength = sizeof(security);
		security.bInheritHandle = TRUE;
		CHECK_FAIL_V(!CreatePipe(&pipe[0], &pipe[1], &security, 0), ERR_CANT_FORK);
		// Only the read end stays ours: the child must not inherit it.
		SetHandleInformation(pipe[0], HANDLE_FLAG_INHERIT, 0);
		startup.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
		startup.StartupInfo.hStdOutput = pipe[1];
		// Both streams share one write end, which keeps the output and error text in the order in
		// which they were written. Without this the child gets no error handle and its error text
		// is not captured.
		if (p_read_stderr) {
			startup.StartupInfo.hStdError = pipe[1];
		}
		SIZE_T attribute_size = 0;
		// This call is expected to fail; it only reports how many bytes a list with one attribute
		// needs.
		InitializeProcThreadAttributeList(nullptr, 1, 0, &attribute_size);
		attribute_storage.resize(attribute_size);
		attributes = (LPPROC_THREAD_ATTRIBUTE_LIST)attribute_storage.ptrw();
		bool attributes_ready = InitializeProcThreadAttributeList(attributes, 1, 0, &attribute_size);
		// Inheritance is switched on for the whole call below, and this list narrows it to the
		// write end, so other inheritable handles of this process do not leak into the child. The
		// list stores a pointer to pipe[1], which must therefore stay valid until the list is
		// deleted.
		if (!attributes_ready || !UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &pipe[1], sizeof(HANDLE), nullptr, nullptr)) {
			CloseHandle(pipe[0]);
			CloseHandle(pipe[1]);
			if (attributes_ready) {
				DeleteProcThreadAttributeList(attributes);
			}
			FAIL_V(ERR_CANT_FORK);
		}
		startup.lpAttributeList = attributes;
		inherit = TRUE;
		flags |= EXTENDED_STARTUPINFO_PRESENT;
	}

	PROCESS_INFORMATION process = {};
	const BOOL ret = CreateProcessW(nullptr, (LPWSTR)command_utf16.ptrw(), nullptr, nullptr, inherit, flags, nullptr, directory.ptr(), (LPSTARTUPINFOW)&startup, &process);
	if (ret == 0) {
		if (r_pipe) {
			CloseHandle(pipe[0]);
			CloseHandle(pipe[1]);
			DeleteProcThreadAttributeList(attributes);
		}
		CHECK_FAIL_V_MSG(ret == 0, ERR_CANT_FORK, "Could not create child process: " + command);
	}

	if (r_pipe) {
		// Without our copy of the write end the read ends when the child closes its own.
		CloseHandle(pipe[1]);
		PipeTextTarget target = { r_pipe, p_pipe_mutex };
		PipeLineSplitter splitter;
		uint8_t block[4096];
		DWORD read = 0;
		// The loop ends when ReadFile fails because the last write end has been closed. It must
		// come before the wait for the process: a child that fills the pipe blocks until somebody
		// reads, and waiting first would then hang both sides.
		while (ReadFile(pipe[0], block, sizeof(block), &read, nullptr) && read > 0) {
			splitter.push(block, read, append_pipe_text, &target);
		}
		splitter.finish(append_pipe_text, &target);
		CloseHandle(pipe[0]);
	}

	WaitForSingleObject(process.hProcess, INFINITE);
	if (r_exitcode) {
		DWORD code = 0;
		GetExitCodeProcess(process.hProcess, &code);
		*r_exitcode = int(code);
	}
	CloseHandle(process.hProcess);
	CloseHandle(process.hThread);
	if (r_pipe) {
		DeleteProcThreadAttributeList(attributes);
	}
	return OK;
}

// Starts a program without waiting and returns its pipes and id under "stdio", "stderr" and "pid".
// On failure the dictionary is empty, so callers can test for that.
Dictionary OS_Windows::execute_with_pipe(const String &p_path, const List<String> &p_arguments, bool p_blocking) {
	Dictionary ret;
	const String command = process_command_line(p_path, p_arguments);
	Char16String command_utf16 = command.utf16();
	const Vector<wchar_t> directory = child_working_directory();

	SECURITY_ATTRIBUTES sa = {};
	sa.nLength = sizeof(sa);
	sa.bInheritHandle = TRUE;
	// [0] is the read end of each pipe.
	HANDLE pipe_in[2] = { nullptr, nullptr };
	HANDLE pipe_out[2] = { nullptr, nullptr };
	HANDLE pipe_err[2] = { nullptr, nullptr };
	// Pointing at the variables lets close_all work at whatever stage setup fails: pipes not yet
	// created are still null and are skipped. If the third CreatePipe fails, the four handles of
	// the first two are closed.
	HANDLE *const all_handles[6] = { &pipe_in[0], &pipe_in[1], &pipe_out[0], &pipe_out[1], &pipe_err[0], &pipe_err[1] };
	const auto close_all = [&all_handles]() {
		for (HANDLE *handle : all_handles) {
			if (*handle) {
				CloseHandle(*handle);
				*handle = nullptr;
			}
		}
	};

	CHECK_FAIL_V(!CreatePipe(&pipe_in[0], &pipe_in[1], &sa, 0), ret);
	if (!CreatePipe(&pipe_out[0], &pipe_out[1], &sa, 0) || !CreatePipe(&pipe_err[0], &pipe_err[1], &sa, 0)) {
		close_all();
		FAIL_V(ret);
	}
	const BOOL error_end_private = SetHandleInformation(pipe_err[0], HANDLE_FLAG_INHERIT, 0);
	if (!error_end_private) {
		close_all();
	}
	CHECK_FAIL_V(!error_end_private, ret);
	// The parent's other ends are not the child's either (the handle list below already keeps
	// them out; this also keeps them from children other threads start meanwhile).
	SetHandleInformation(pipe_in[1], HANDLE_FLAG_INHERIT, 0);
	SetHandleInformation(pipe_out[0], HANDLE_FLAG_INHERIT, 0);

	STARTUPINFOEXW startup = {};
	startup.StartupInfo.cb = sizeof(startup);
	startup.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
	startup.StartupInfo.hStdInput = pipe_in[0];
	startup.StartupInfo.hStdOutput = pipe_out[1];
	startup.StartupInfo.hStdError = pipe_err[1];

	// The child inherits exactly its three ends.
	HANDLE child_handles[3] = { pipe_in[0], pipe_out[1], pipe_err[1] };
	SIZE_T attribute_size = 0;
	InitializeProcThreadAttributeList(nullptr, 1, 0, &attribute_size);
	Vector<uint8_t> attribute_storage;
	attribute_storage.resize(attribute_size);
	LPPROC_THREAD_ATTRIBUTE_LIST attributes = (LPPROC_THREAD_ATTRIBUTE_LIST)attribute_storage.ptrw();
	const bool attributes_ready = InitializeProcThreadAttributeList(attributes, 1, 0, &attribute_size);
	// The size is given in bytes for all three handles, and child_handles has to outlive the
	// attribute list, which refers to it rather than copying it.
	if (!attributes_ready || !UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, child_handles, sizeof(child_handles), nullptr, nullptr)) {
		close_all();
		if (attributes_ready) {
			DeleteProcThreadAttributeList(attributes);
		}
		FAIL_V(ret);
	}
	startup.lpAttributeList = attributes;

	PROCESS_INFORMATION process = {};
	const DWORD flags = CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT | NORMAL_PRIORITY_CLASS;
	if (!CreateProcessW(nullptr, (LPWSTR)command_utf16.ptrw(), nullptr, nullptr, TRUE, flags, nullptr, directory.ptr(), (LPSTARTUPINFOW)&startup, &process)) {
		close_all();
		DeleteProcThreadAttributeList(attributes);
		FAIL_V_MSG(ret, "Could not create child process: " + command);
	}
	// The child's ends belong to the child alone: without our copies, reads end when it exits.
	CloseHandle(pipe_in[0]);
	CloseHandle(pipe_out[1]);
	CloseHandle(pipe_err[1]);
	DeleteProcThreadAttributeList(attributes);

	// The process and thread handles now belong to the map entry and must not be closed here; the
	// status queries and kill work through them.
	record_child_process(process.hProcess, process.hThread, process.dwProcessId);

	Ref<FileAccessWindowsPipe> stdio;
	stdio.instantiate();
	// One object covers both directions: it reads the child's output and writes to its input. The
	// error pipe is read only, hence the null write end below.
	stdio->open_existing(pipe_out[0], pipe_in[1], p_blocking);
	Ref<FileAccessWindowsPipe> stderr_pipe;
	stderr_pipe.instantiate();
	stderr_pipe->open_existing(pipe_err[0], nullptr, p_blocking);

	ret["stdio"] = stdio;
	ret["stderr"] = stderr_pipe;
	ret["pid"] = int64_t(process.dwProcessId);
	return ret;
}

// Starts a program and returns at once, with no pipes and no inherited handles. The recorded entry
// is what later lets is_process_running and get_process_exit_code answer for this id.
Error OS_Windows::create_process(const String &p_path, const List<String> &p_arguments, ProcessID *r_child_id, bool p_open_console) {
	const String command = process_command_line(p_path, p_arguments);
	Char16String command_utf16 = command.utf16();
	const Vector<wchar_t> directory = child_working_directory();
	STARTUPINFOW startup = {};
	startup.cb = sizeof(startup);
	PROCESS_INFORMATION process = {};
	const DWORD flags = p_open_console ? CREATION_FLAGS_CONSOLE : CREATION_FLAGS_HIDDEN;
	const BOOL ret = CreateProcessW(nullptr, (LPWSTR)command_utf16.ptrw(), nullptr, nullptr, FALSE, flags, nullptr, directory.ptr(), &startup, &process);
	CHECK_FAIL_V_MSG(ret == 0, ERR_CANT_FORK, "Could not create child process: " + command);
	if (r_child_id) {
		*r_child_id = ProcessID(process.dwProcessId);
	}
	record_child_process(process.hProcess, process.hThread, process.dwProcessId);
	return OK;
}

void OS_Windows::record_child_process(void *p_process_handle, void *p_thread_handle, uint32_t p_process_id) {
	ProcessInfo info;
	info.process_handle = p_process_handle;
	info.thread_handle = p_thread_handle;
	info.process_id = p_process_id;
	// The lock covers only the map access. The functions that look up or erase entries take the
	// same mutex.
	MutexLock lock(process_map_mutex);
	if (process_map) {
		(*process_map)[ProcessID(p_process_id)] = info;
	}
}

Error OS_Windows::kill(const ProcessID &p_pid) {
	MutexLock lock(process_map_mutex);
	BOOL terminated = FALSE;
	if (process_map && process_map->has(p_pid)) {
		// Copied by value, because the entry is erased before its handles are used.
		const ProcessInfo info = (*process_map)[p_pid];
		process_map->erase(p_pid);
		terminated = TerminateProcess(info.process_handle, 0);
		// GetCurrentProcess returns a pseudo handle, which is not a real one to be closed.
		if (info.process_handle != GetCurrentProcess()) {
			CloseHandle(info.process_handle);
		}
		if (info.thread_handle) {
			CloseHandle(info.thread_handle);
		}
	} else if (p_pid > 0 && p_pid <= ProcessID(UINT32_MAX)) {
		// For processes not started through this class. The range check comes first because the id
		// is narrowed to 32 bits: 4294967304 would otherwise become 8 and hit an unrelated
		// process.
		HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, DWORD(p_pid));
		if (process) {
			terminated = TerminateProcess(process, 0);
			CloseHandle(process);
		}
	}
	return terminated ? OK : FAILED;
}

// Records the exit code the first time the process is seen to have ended; later calls answer from
// the entry without asking the system. The callers hold process_map_mutex, since the entry is
// modified here.
bool OS_Windows::poll_process_exit(ProcessInfo &p_info) {
	if (!p_info.is_running) {
		return true;
	}
	DWORD code = 0;
	if (!GetExitCodeProcess(p_info.process_handle, &code) || code == STILL_ACTIVE) {
		return false;
	}
	p_info.is_running = false;
	p_info.exit_code = code;
	return true;
}

bool OS_Windows::is_process_running(const ProcessID &p_pid) const {
	MutexLock lock(process_map_mutex);
	if (!process_map || !process_map->has(p_pid)) {
		return false;
	}
	// A reference, so that what poll_process_exit records stays in the map even though this method
	// is const.
	ProcessInfo &info = (*process_map)[p_pid];
	if (!info.is_running) {
		return false;
	}
	DWORD code = 0;
	// Asked separately because poll_process_exit returns false both for a running process and for
	// a failed query; without this check a failure would be reported as running.
	if (!GetExitCodeProcess(info.process_handle, &code)) {
		return false;
	}
	return !poll_process_exit(info);
}

int OS_Windows::get_process_exit_code(const ProcessID &p_pid) const {
	MutexLock lock(process_map_mutex);
	if (!process_map || !process_map->has(p_pid)) {
		return -1;
	}
	ProcessInfo &info = (*process_map)[p_pid];
	// -1 stands for an unknown id as well as for a process that has not ended yet, so callers that
	// need to tell them apart should ask is_process_running first.
	return poll_process_exit(info) ? int(info.exit_code) : -1;
}

int OS_Windows::get_process_id() const {
	return int(GetCurrentProcessId());
}
