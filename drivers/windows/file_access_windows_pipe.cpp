// Windows pipes as FileAccess: local named pipes by path, anonymous pipe pairs by handle.

#include "drivers/windows/file_access_windows_pipe.h"

#include "core/errors/error_macros.h"

#include <windows.h>

namespace {

const wchar_t *wide(const Char16String &p_text) {
	return reinterpret_cast<const wchar_t *>(p_text.get_data());
}

// Byte type, byte read mode, calls return at once.
constexpr DWORD NON_BLOCKING_BYTE_MODE = PIPE_READMODE_BYTE | PIPE_NOWAIT;

// ReadFile and WriteFile take 32-bit counts.
constexpr uint64_t MAX_TRANSFER = 0xFFFFFFFFu;

} // namespace

String FileAccessWindowsPipe::pipe_name_for(const String &p_path) {
	return "\\\\.\\pipe\\LOCAL\\" + p_path.replace("pipe://", "").replace_char('/', '_');
}

void FileAccessWindowsPipe::_close() {
	if (fd[0]) {
		// A named pipe keeps one handle in both slots, and it must be closed only once.
		if (fd[1] && fd[1] != fd[0]) {
			CloseHandle(fd[1]);
		}
		CloseHandle(fd[0]);
		fd[0] = nullptr;
		fd[1] = nullptr;
	}
	// A byte held back from the old pipe must not turn up in the next one.
	lookahead = -1;
}

Error FileAccessWindowsPipe::open_internal(const String &p_path, int) {
	_close();
	given_path = p_path;
	CHECK_FAIL_V_MSG(fd[0] != nullptr || fd[1] != nullptr, ERR_ALREADY_IN_USE, "Pipe is already in use.");
	opened_path = pipe_name_for(p_path);
	const Char16String name = opened_path.utf16();
	// Tries to join as the client first. Whichever side opens the name first finds nobody there
	// and creates the pipe, so both can make the same call.
	HANDLE handle = CreateFileW(wide(name), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
	if (handle == INVALID_HANDLE_VALUE) {
		// No server yet: this end becomes it.
		handle = CreateNamedPipeW(wide(name), PIPE_ACCESS_DUPLEX, NON_BLOCKING_BYTE_MODE, 1, 4096, 4096, 0, nullptr);
		if (handle == INVALID_HANDLE_VALUE) {
			latest_error = ERR_FILE_CANT_OPEN;
			return latest_error;
		}
		// In PIPE_NOWAIT mode this returns at once, usually before a client has come, so its
		// result is not taken as a failure.
		ConnectNamedPipe(handle, nullptr);
	}
	fd[0] = handle;
	fd[1] = handle;
	latest_error = OK;
	return OK;
}

// Takes over both handles: _close closes them, so the caller must not. With p_blocking their mode
// is left as it was.
Error FileAccessWindowsPipe::open_existing(void *p_read_handle, void *p_write_handle, bool p_blocking) {
	_close();
	given_path = String();
	CHECK_FAIL_V_MSG(fd[0] != nullptr || fd[1] != nullptr, ERR_ALREADY_IN_USE, "Pipe is already in use.");
	fd[0] = p_read_handle;
	fd[1] = p_write_handle;
	if (!p_blocking) {
		DWORD mode = NON_BLOCKING_BYTE_MODE;
		if (fd[0]) {
			SetNamedPipeHandleState(fd[0], &mode, nullptr, nullptr);
		}
		if (fd[1] && fd[1] != fd[0]) {
			SetNamedPipeHandleState(fd[1], &mode, nullptr, nullptr);
		}
	}
	latest_error = OK;
	return OK;
}

uint64_t FileAccessWindowsPipe::get_length() const {
	CHECK_FAIL_V_MSG(fd[0] == nullptr, uint64_t(-1), "Pipe must be opened before use.");
	DWORD buf_rem = 0;
	CHECK_FAIL_V(!PeekNamedPipe(fd[0], nullptr, 0, nullptr, &buf_rem, nullptr), 0);
	// Peeking leaves the bytes in the pipe. A held-back byte has already left it and is added: 5
	// waiting and 1 held give 6.
	return uint64_t(buf_rem) + (lookahead >= 0 ? 1 : 0);
}

// Swallows the "\n" of a "\r\n" pair. A pipe cannot seek back, so any other byte is kept in
// lookahead: after "\rA" the "A" is held and get_buffer hands it out first.
void FileAccessWindowsPipe::_read_lf_after_cr() const {
	CHECK_FAIL_MSG(fd[0] == nullptr, "Pipe must be opened before use.");
	if (lookahead >= 0) {
		if (lookahead == '\n') {
			lookahead = -1;
		}
		return;
	}
	uint8_t next = 0;
	DWORD read = 0;
	if (ReadFile(fd[0], &next, 1, &read, nullptr) && read == 1 && next != '\n') {
		lookahead = next;
	}
}

uint64_t FileAccessWindowsPipe::get_buffer(uint8_t *p_dst, uint64_t p_length) const {
	CHECK_FAIL_V_MSG(fd[0] == nullptr, uint64_t(-1), "Pipe must be opened before use.");
	CHECK_FAIL_V(!p_dst && p_length > 0, uint64_t(-1));
	uint64_t handed = 0;
	if (lookahead >= 0 && p_length > 0) {
		p_dst[0] = uint8_t(lookahead);
		lookahead = -1;
		handed = 1;
	}
	// One read of at most what a 32-bit count can ask for: a longer request reads less and says so.
	const DWORD wanted = DWORD(MIN(p_length - handed, MAX_TRANSFER));
	DWORD read = 0;
	// When the held-back byte already fills the request the pipe is not touched, so a one-byte
	// read does not wait for more data.
	const bool ok = wanted == 0 || ReadFile(fd[0], p_dst + handed, wanted, &read, nullptr);
	const uint64_t total = handed + (ok ? uint64_t(read) : 0);
	// A non-blocking pipe often has less than was asked for. That sets the error, yet the bytes
	// counted in the return value are valid.
	latest_error = total == p_length ? OK : ERR_FILE_CANT_READ;
	return total;
}

bool FileAccessWindowsPipe::store_buffer(const uint8_t *p_src, uint64_t p_length) {
	CHECK_FAIL_V_MSG(fd[1] == nullptr, false, "Pipe must be opened before use.");
	CHECK_FAIL_V(!p_src && p_length > 0, false);
	// A count beyond 32 bits would be cut short silently by the conversion: refused whole.
	if (p_length > MAX_TRANSFER) {
		latest_error = ERR_FILE_CANT_WRITE;
		return false;
	}
	DWORD written = 0;
	const bool ok = p_length == 0 || WriteFile(fd[1], p_src, DWORD(p_length), &written, nullptr);
	// A full non-blocking pipe may take only part of the data, or none; that counts as failure.
	latest_error = ok && written == p_length ? OK : ERR_FILE_CANT_WRITE;
	return latest_error == OK;
}

FileAccessWindowsPipe::~FileAccessWindowsPipe() {
	_close();
}
