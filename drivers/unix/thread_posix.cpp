// POSIX thread naming through pthread_setname_np, the only thread hook this host supplies.

#include "drivers/unix/thread_posix.h"

#include "core/os/thread.h"
#include "core/string/ustring.h"

#include <pthread.h>
#include <cstring>

Error set_current_thread_name(const String &p_name) {
	// The kernel's limit: 16 bytes with the terminating NUL.
	static constexpr size_t MAX_NAME_BYTES = 15;
	const CharString utf8 = p_name.utf8();
	char name[MAX_NAME_BYTES + 1] = {};
	size_t length = strlen(utf8.get_data());
	if (length > MAX_NAME_BYTES) {
		length = MAX_NAME_BYTES;
		// Step back over continuation bytes (10xxxxxx) so no character is cut in half.
		while (length > 0 && (uint8_t(utf8.get_data()[length]) & 0xC0) == 0x80) {
			length--;
		}
	}
	memcpy(name, utf8.get_data(), length);
	// A refused name is a bad argument for the caller; the thread keeps its previous name.
	return pthread_setname_np(pthread_self(), name) == 0 ? OK : ERR_INVALID_PARAMETER;
}

void install_thread_naming() {
	Thread::PlatformFunctions functions;
	functions.set_name = set_current_thread_name;
	Thread::set_platform_functions(functions);
}
