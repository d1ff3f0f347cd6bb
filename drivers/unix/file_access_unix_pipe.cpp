// FileAccessUnixPipe: reads and writes on the descriptors of a pipe pair, the count of bytes
// waiting (FIONREAD), and the fixed answers of everything a pipe does not have.

#include "drivers/unix/file_access_unix_pipe.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

void FileAccessUnixPipe::_close() {
	if (fd[1] >= 0 && fd[1] != fd[0]) {
		::close(fd[1]);
	}
	if (fd[0] >= 0) {
		::close(fd[0]);
	}
	fd[0] = -1;
	fd[1] = -1;
	lookahead = -1;
}

Error FileAccessUnixPipe::open_internal(const String &p_path, int p_mode_flags) {
	(void)p_mode_flags;
	_close();
	given_path = p_path;
	latest_error = ERR_UNAVAILABLE;
	FAIL_V_MSG(ERR_UNAVAILABLE, "Named pipes are not supported on this platform; pipes come from OS.execute_with_pipe().");
}

Error FileAccessUnixPipe::open_existing(int p_read_fd, int p_write_fd, bool p_blocking) {
	_close();
	given_path = String();
	fd[0] = p_read_fd;
	fd[1] = p_write_fd;
	if (!p_blocking) {
		for (int i = 0; i < 2; i++) {
			if (fd[i] >= 0) {
				const int flags = fcntl(fd[i], F_GETFL);
				if (flags != -1) {
					fcntl(fd[i], F_SETFL, flags | O_NONBLOCK);
				}
			}
		}
	}
	latest_error = OK;
	return OK;
}

uint64_t FileAccessUnixPipe::get_length() const {
	CHECK_FAIL_V_MSG(fd[0] < 0, uint64_t(-1), "Pipe must be opened before use.");
	int waiting = 0;
	CHECK_FAIL_V(ioctl(fd[0], FIONREAD, &waiting) != 0, 0);
	return uint64_t(waiting > 0 ? waiting : 0) + (lookahead >= 0 ? 1 : 0);
}

int64_t FileAccessUnixPipe::_read_fd(uint8_t *p_dst, uint64_t p_length) const {
	ssize_t got;
	do {
		got = ::read(fd[0], p_dst, p_length);
	} while (got < 0 && errno == EINTR);
	return int64_t(got);
}

void FileAccessUnixPipe::_read_lf_after_cr() const {
	CHECK_FAIL_MSG(fd[0] < 0, "Pipe must be opened before use.");
	if (lookahead >= 0) {
		if (lookahead == '\n') {
			lookahead = -1;
		}
		return;
	}
	uint8_t next = 0;
	if (_read_fd(&next, 1) == 1 && next != '\n') {
		lookahead = next;
	}
}

uint64_t FileAccessUnixPipe::get_buffer(uint8_t *p_dst, uint64_t p_length) const {
	CHECK_FAIL_V_MSG(fd[0] < 0, uint64_t(-1), "Pipe must be opened before use.");
	CHECK_FAIL_V(!p_dst && p_length > 0, uint64_t(-1));
	uint64_t handed = 0;
	if (lookahead >= 0 && p_length > 0) {
		p_dst[0] = uint8_t(lookahead);
		lookahead = -1;
		handed = 1;
		if (p_length == 1) {
			latest_error = OK;
			return 1;
		}
	}
	const int64_t got = _read_fd(p_dst + handed, p_length - handed);
	if (got < 0) {
		// Nothing waiting on a non-blocking pipe, or a read error: no bytes.
		latest_error = ERR_FILE_CANT_READ;
		return handed;
	}
	latest_error = handed + uint64_t(got) == p_length ? OK : ERR_FILE_CANT_READ;
	return handed + uint64_t(got);
}

bool FileAccessUnixPipe::store_buffer(const uint8_t *p_src, uint64_t p_length) {
	CHECK_FAIL_V_MSG(fd[1] < 0, false, "Pipe must be opened before use.");
	CHECK_FAIL_V(!p_src && p_length > 0, false);
	// A write to a pipe whose reader has gone raises SIGPIPE, which would end the whole program:
	// the signal is held back on this thread for the write and a raised one is taken away.
	sigset_t pipe_signal;
	sigset_t previous;
	sigemptyset(&pipe_signal);
	sigaddset(&pipe_signal, SIGPIPE);
	pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
	sigset_t pending;
	sigpending(&pending);
	const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
	bool broke = false;

	uint64_t written = 0;
	while (written < p_length) {
		const ssize_t put = ::write(fd[1], p_src + written, p_length - written);
		if (put < 0) {
			if (errno == EINTR) {
				continue;
			}
			broke = errno == EPIPE;
			break; // a full non-blocking pipe, or the reader is gone
		}
		written += uint64_t(put);
	}
	if (broke && !was_pending) {
		const timespec no_wait = { 0, 0 };
		sigtimedwait(&pipe_signal, nullptr, &no_wait);
	}
	pthread_sigmask(SIG_SETMASK, &previous, nullptr);
	latest_error = written == p_length ? OK : ERR_FILE_CANT_WRITE;
	return latest_error == OK;
}

FileAccessUnixPipe::~FileAccessUnixPipe() {
	_close();
}
