// Child processes and standard streams of the POSIX OS layer: starting programs with posix_spawn
// from an argument vector (no shell ever parses the arguments), collecting output through pipes,
// the table of tracked children with waitpid bookkeeping, and the standard-stream queries.

#include "drivers/unix/os_unix.h"

#include "core/templates/local_vector.h"
#include "core/templates/vector.h"
#include "core/variant/dictionary.h"
#include "drivers/unix/file_access_unix_pipe.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// The program and its arguments as the NUL-terminated vector posix_spawn takes. The texts live as
// long as the object.
class ArgumentVector {
	LocalVector<CharString> texts;
	LocalVector<char *> pointers;

public:
	ArgumentVector(const String &p_path, const List<String> &p_arguments) {
		texts.push_back(p_path.utf8());
		for (const String &argument : p_arguments) {
			texts.push_back(argument.utf8());
		}
		for (CharString &text : texts) {
			pointers.push_back(const_cast<char *>(text.get_data()));
		}
		pointers.push_back(nullptr);
	}
	char *const *argv() const { return pointers.ptr(); }
	const char *program() const { return pointers[0]; }
};

// The command line as the failure report shows it: the program and each argument, separated by
// spaces, arguments with blanks or quotes in double quotes.
String command_line_text(const String &p_path, const List<String> &p_arguments) {
	String text = p_path;
	for (const String &argument : p_arguments) {
		const bool quote = argument.is_empty() || argument.contains(" ") || argument.contains("\t") || argument.contains("\"");
		text += " " + (quote ? "\"" + argument + "\"" : argument);
	}
	return text;
}

// The exit code of a wait status: the program's own code, or 128 + the signal that ended it.
int exit_code_of(int p_status) {
	if (WIFEXITED(p_status)) {
		return WEXITSTATUS(p_status);
	}
	if (WIFSIGNALED(p_status)) {
		return 128 + WTERMSIG(p_status);
	}
	return -1;
}

// waitpid, resumed after interruptions by signals.
pid_t wait_for_child(pid_t p_pid, int *r_status, int p_options) {
	pid_t got;
	do {
		got = waitpid(p_pid, r_status, p_options);
	} while (got == -1 && errno == EINTR);
	return got;
}

// A child receives only its three standard streams: every other descriptor of the engine (files,
// sockets, other children's pipes) is closed in it.
void keep_only_standard_streams(posix_spawn_file_actions_t *p_actions) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
	posix_spawn_file_actions_addclosefrom_np(p_actions, STDERR_FILENO + 1);
#else
	(void)p_actions;
#endif
}

void close_fds(std::initializer_list<int> p_fds) {
	for (int fd : p_fds) {
		if (fd >= 0) {
			close(fd);
		}
	}
}

// Appends decoded bytes to the caller's output, under its mutex when one is given.
void append_output(const char *p_bytes, size_t p_count, String *r_pipe, Mutex *p_mutex) {
	if (p_count == 0) {
		return;
	}
	String text;
	text.append_utf8(p_bytes, int(p_count));
	if (p_mutex) {
		p_mutex->lock();
	}
	*r_pipe += text;
	if (p_mutex) {
		p_mutex->unlock();
	}
}

} // namespace

// ---- Running a program to its end

Error OS_Unix::execute(const String &p_path, const List<String> &p_arguments, String *r_pipe, int *r_exitcode, bool p_read_stderr, Mutex *p_pipe_mutex, bool p_open_console) {
	(void)p_open_console;
	const ArgumentVector args(p_path, p_arguments);

	int pipe_fds[2] = { -1, -1 };
	if (r_pipe) {
		// Close-on-exec: the child keeps only the copies placed on its standard streams.
		CHECK_FAIL_V_MSG(pipe2(pipe_fds, O_CLOEXEC) != 0, ERR_CANT_FORK, "Could not create the pipe for the child's output.");
	}
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	if (r_pipe) {
		posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
		if (p_read_stderr) {
			posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
		}
	}
	keep_only_standard_streams(&actions);

	pid_t pid = 0;
	const int spawn_error = posix_spawnp(&pid, args.program(), &actions, nullptr, args.argv(), environ);
	posix_spawn_file_actions_destroy(&actions);
	if (spawn_error != 0) {
		close_fds({ pipe_fds[0], pipe_fds[1] });
		CHECK_FAIL_V_MSG(spawn_error != 0, ERR_CANT_FORK, "Could not create child process: " + command_line_text(p_path, p_arguments));
	}

	if (r_pipe) {
		// Without the parent's write end the read ends once every writer (the child and any of
		// its own children) has closed the pipe.
		close(pipe_fds[1]);
		LocalVector<char> waiting;
		char chunk[4096];
		while (true) {
			const ssize_t got = read(pipe_fds[0], chunk, sizeof(chunk));
			if (got < 0 && errno == EINTR) {
				continue;
			}
			if (got <= 0) {
				break;
			}
			// Whole lines go out at once; the rest waits for its line end.
			ssize_t last_line_end = -1;
			for (ssize_t i = got - 1; i >= 0; i--) {
				if (chunk[i] == '\n') {
					last_line_end = i;
					break;
				}
			}
			if (last_line_end < 0) {
				for (ssize_t i = 0; i < got; i++) {
					waiting.push_back(chunk[i]);
				}
				continue;
			}
			for (ssize_t i = 0; i <= last_line_end; i++) {
				waiting.push_back(chunk[i]);
			}
			append_output(waiting.ptr(), waiting.size(), r_pipe, p_pipe_mutex);
			waiting.clear();
			for (ssize_t i = last_line_end + 1; i < got; i++) {
				waiting.push_back(chunk[i]);
			}
		}
		append_output(waiting.ptr(), waiting.size(), r_pipe, p_pipe_mutex);
		close(pipe_fds[0]);
	}

	int status = 0;
	if (wait_for_child(pid, &status, 0) == pid && r_exitcode) {
		*r_exitcode = exit_code_of(status);
	}
	return OK;
}

// ---- Starting programs that run on

Dictionary OS_Unix::execute_with_pipe(const String &p_path, const List<String> &p_arguments, bool p_blocking) {
	Dictionary result;
	const ArgumentVector args(p_path, p_arguments);

	// Input, output and error pipes; [0] is the read end.
	int in_fds[2] = { -1, -1 };
	int out_fds[2] = { -1, -1 };
	int err_fds[2] = { -1, -1 };
	if (pipe2(in_fds, O_CLOEXEC) != 0 || pipe2(out_fds, O_CLOEXEC) != 0 || pipe2(err_fds, O_CLOEXEC) != 0) {
		close_fds({ in_fds[0], in_fds[1], out_fds[0], out_fds[1], err_fds[0], err_fds[1] });
		FAIL_V_MSG(result, "Could not create the pipes for the child's standard streams.");
	}

	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_adddup2(&actions, in_fds[0], STDIN_FILENO);
	posix_spawn_file_actions_adddup2(&actions, out_fds[1], STDOUT_FILENO);
	posix_spawn_file_actions_adddup2(&actions, err_fds[1], STDERR_FILENO);
	keep_only_standard_streams(&actions);
	pid_t pid = 0;
	const int spawn_error = posix_spawnp(&pid, args.program(), &actions, nullptr, args.argv(), environ);
	posix_spawn_file_actions_destroy(&actions);
	// The child's ends belong to the child alone.
	close_fds({ in_fds[0], out_fds[1], err_fds[1] });
	if (spawn_error != 0) {
		close_fds({ in_fds[1], out_fds[0], err_fds[0] });
		FAIL_V_MSG(result, "Could not create child process: " + command_line_text(p_path, p_arguments));
	}

	{
		MutexLock lock(process_mutex);
		processes[ProcessID(pid)] = ChildProcess();
	}

	Ref<FileAccessUnixPipe> stdio;
	stdio.instantiate();
	stdio->open_existing(out_fds[0], in_fds[1], p_blocking);
	Ref<FileAccessUnixPipe> stderr_pipe;
	stderr_pipe.instantiate();
	stderr_pipe->open_existing(err_fds[0], -1, p_blocking);

	result["stdio"] = stdio;
	result["stderr"] = stderr_pipe;
	result["pid"] = int64_t(pid);
	return result;
}

Error OS_Unix::create_process(const String &p_path, const List<String> &p_arguments, ProcessID *r_child_id, bool p_open_console) {
	(void)p_open_console;
	const ArgumentVector args(p_path, p_arguments);
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	keep_only_standard_streams(&actions);
	pid_t pid = 0;
	const int spawn_error = posix_spawnp(&pid, args.program(), &actions, nullptr, args.argv(), environ);
	posix_spawn_file_actions_destroy(&actions);
	CHECK_FAIL_V_MSG(spawn_error != 0, ERR_CANT_FORK, "Could not create child process: " + command_line_text(p_path, p_arguments));
	if (r_child_id) {
		*r_child_id = ProcessID(pid);
	}
	MutexLock lock(process_mutex);
	processes[ProcessID(pid)] = ChildProcess();
	return OK;
}

// ---- Tracked children

void OS_Unix::_poll_child(ProcessID p_pid, ChildProcess &p_child) const {
	if (!p_child.running) {
		return;
	}
	int status = 0;
	const pid_t got = wait_for_child(pid_t(p_pid), &status, WNOHANG);
	if (got == pid_t(p_pid)) {
		p_child.running = false;
		p_child.exit_code = exit_code_of(status);
	}
	// 0: still running. -1: reaped elsewhere; the entry stays as it is.
}

Error OS_Unix::kill(const ProcessID &p_pid) {
	// kill(0) and negative ids signal process groups, -1 every process the user owns.
	CHECK_FAIL_V_MSG(p_pid <= 0, FAILED, vformat("Can't kill process %d: not a process id.", p_pid));
	MutexLock lock(process_mutex);
	ChildProcess *child = processes.getptr(p_pid);
	if (!child) {
		return ::kill(pid_t(p_pid), SIGKILL) == 0 ? OK : FAILED;
	}
	const bool was_running = child->running;
	processes.erase(p_pid);
	if (!was_running) {
		// Already reaped: its id may belong to another process by now.
		return OK;
	}
	const bool killed = ::kill(pid_t(p_pid), SIGKILL) == 0;
	// SIGKILL cannot be caught, so the wait is short; it leaves no zombie behind.
	int status = 0;
	wait_for_child(pid_t(p_pid), &status, 0);
	return killed ? OK : FAILED;
}

bool OS_Unix::is_process_running(const ProcessID &p_pid) const {
	if (p_pid == ProcessID(getpid())) {
		return true;
	}
	MutexLock lock(process_mutex);
	ChildProcess *child = processes.getptr(p_pid);
	if (!child) {
		return false;
	}
	_poll_child(p_pid, *child);
	return child->running;
}

int OS_Unix::get_process_exit_code(const ProcessID &p_pid) const {
	MutexLock lock(process_mutex);
	ChildProcess *child = processes.getptr(p_pid);
	if (!child) {
		return -1;
	}
	_poll_child(p_pid, *child);
	return child->running ? -1 : child->exit_code;
}

OS_Unix::~OS_Unix() {
	// Ended children are reaped so they do not linger as zombies; running ones run on.
	MutexLock lock(process_mutex);
	for (KeyValue<ProcessID, ChildProcess> &E : processes) {
		_poll_child(E.key, E.value);
	}
	processes.clear();
}

// ---- Standard streams

String OS_Unix::read_string_from_stdin(int64_t p_buffer_size) {
	if (get_stdin_type() == STD_HANDLE_INVALID) {
		return String();
	}
	const Vector<uint8_t> bytes = read_buffer_from_stdin(p_buffer_size);
	if (bytes.is_empty()) {
		return String();
	}
	String text;
	text.append_utf8(reinterpret_cast<const char *>(bytes.ptr()), bytes.size());
	text = text.replace("\r\n", "\n");
	while (text.ends_with("\n")) {
		text = text.substr(0, text.length() - 1);
	}
	return text;
}

Vector<uint8_t> OS_Unix::read_buffer_from_stdin(int64_t p_buffer_size) {
	Vector<uint8_t> buffer;
	CHECK_FAIL_V_MSG(p_buffer_size <= 0, buffer, vformat("Can't read %d bytes from standard input: the buffer size must be positive.", p_buffer_size));
	CHECK_FAIL_V(buffer.resize(p_buffer_size) != OK, Vector<uint8_t>());
	ssize_t got;
	do {
		got = read(STDIN_FILENO, buffer.ptrw(), size_t(p_buffer_size));
	} while (got < 0 && errno == EINTR);
	if (got <= 0) {
		return Vector<uint8_t>();
	}
	buffer.resize(got);
	return buffer;
}

OS::StdHandleType OS_Unix::get_std_handle_type(int p_fd) {
	struct stat info;
	if (fstat(p_fd, &info) != 0) {
		return errno == EBADF ? STD_HANDLE_INVALID : STD_HANDLE_UNKNOWN;
	}
	if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) {
		return STD_HANDLE_PIPE;
	}
	if (S_ISREG(info.st_mode)) {
		return STD_HANDLE_FILE;
	}
	if (S_ISCHR(info.st_mode)) {
		// A character device that is no terminal (/dev/null) reads and writes like a file.
		return isatty(p_fd) ? STD_HANDLE_CONSOLE : STD_HANDLE_FILE;
	}
	return STD_HANDLE_UNKNOWN;
}

OS::StdHandleType OS_Unix::get_stdin_type() const {
	return get_std_handle_type(STDIN_FILENO);
}

OS::StdHandleType OS_Unix::get_stdout_type() const {
	return get_std_handle_type(STDOUT_FILENO);
}

OS::StdHandleType OS_Unix::get_stderr_type() const {
	return get_std_handle_type(STDERR_FILENO);
}
