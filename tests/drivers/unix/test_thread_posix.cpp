// POSIX thread naming installed as Thread's platform hook: short names are kept, long names are
// cut to the kernel's 15 bytes without splitting a UTF-8 character.

#include "drivers/unix/thread_posix.h"

#include "core/os/thread.h"
#include "core/string/ustring.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <string>

namespace {

struct NameCase {
	const char32_t *name;
	const char *expected;
};

struct NamingRun {
	String name;
	Error result = FAILED;
	std::string seen;
};

void name_and_read(void *p_userdata) {
	NamingRun *run = static_cast<NamingRun *>(p_userdata);
	run->result = Thread::set_name(run->name);
	char buffer[64] = {};
	if (pthread_getname_np(pthread_self(), buffer, sizeof(buffer)) == 0) {
		run->seen = buffer;
	}
}

} // namespace

TEST(ThreadPosix, NamesTheCallingThreadThroughTheHook) {
	install_thread_naming();
	const NameCase cases[] = {
		{ U"audio", "audio" },
		{ U"", "" }, // An empty name clears the name.
		{ U"exactly15bytes!", "exactly15bytes!" },
		{ U"a much longer thread name", "a much longer t" },
		// 14 ASCII bytes, then a two-byte character that would straddle the limit: dropped whole.
		{ U"worker-thread-\u00e9\u00e9", "worker-thread-" },
		// Three two-byte characters after 10 ASCII bytes: two fit (14 bytes), the third does not.
		{ U"0123456789\u00e9\u00e9\u00e9", "0123456789\xc3\xa9\xc3\xa9" },
	};
	for (const NameCase &c : cases) {
		NamingRun run;
		run.name = String(c.name);
		Thread thread;
		thread.start(name_and_read, &run);
		thread.wait_to_finish();
		EXPECT_EQ(run.result, OK) << c.expected;
		EXPECT_EQ(run.seen, std::string(c.expected)) << c.expected;
	}
	Thread::set_platform_functions(Thread::PlatformFunctions());
}
