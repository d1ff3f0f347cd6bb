// The Linux OS layer: XDG folders, clocks and sleeping, the environment, paths, system
// information, feature tags, and opening addresses with xdg-open without a shell.

#include "platform/linux/os_linux.h"

#include "core/io/dir_access.h"
#include "core/io/file_access.h"
#include "core/os/midi_driver.h"
#include "core/variant/dictionary.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"
#include "tests/temp_folder.h"
#include "tests/test_text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

// Sets environment variables for one scope and puts the previous values back afterwards.
class EnvironmentScope {
	// The had flag tells an unset variable from one set to an empty text, which have to be
	// restored differently.
	struct Saved {
		std::string name;
		bool had = false;
		std::string value;
	};
	std::vector<Saved> saved;

	// Keeps the first value seen for each name. A second set() of the same variable in one scope
	// must not replace it, or the destructor would restore a value the test itself wrote.
	void remember(const char *p_name) {
		for (const Saved &s : saved) {
			if (s.name == p_name) {
				return;
			}
		}
		const char *value = getenv(p_name);
		// The text is copied because the pointer from getenv may stop being valid once the
		// variable is changed.
		saved.push_back({ p_name, value != nullptr, value ? value : "" });
	}

public:
	// A null value unsets the variable.
	void set(const char *p_name, const char *p_value) {
		remember(p_name);
		if (p_value) {
			setenv(p_name, p_value, 1);
		} else {
			unsetenv(p_name);
		}
	}
	~EnvironmentScope() {
		for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
			if (it->had) {
				setenv(it->name.c_str(), it->value.c_str(), 1);
			} else {
				unsetenv(it->name.c_str());
			}
		}
	}
};

// The stream is flushed and closed on return, so the file is complete before anyone reads or runs
// it. A path that cannot be opened is not reported here.
void write_file(const std::string &p_path, const std::string &p_text) {
	std::ofstream out(p_path, std::ios::binary);
	out << p_text;
}

// Reads the bytes unchanged, including NULs. A missing file gives an empty text, which callers use
// to mean that nothing is there.
std::string read_file(const std::string &p_path) {
	std::ifstream in(p_path, std::ios::binary);
	std::stringstream text;
	text << in.rdbuf();
	return text.str();
}

// True for folders too, which the check for /dev/snd relies on. A link whose target is missing
// counts as absent.
bool file_exists(const std::string &p_path) {
	struct stat info;
	return stat(p_path.c_str(), &info) == 0;
}

} // namespace

TEST(OSLinux, XdgBaseFoldersFollowTheVariablesAndTheirDefaults) {
	const char *kUnset = nullptr;
	struct Case {
		const char *home;
		const char *data;
		const char *config;
		const char *cache;
		const char *expected_data;
		const char *expected_config;
		const char *expected_cache;
	} cases[] = {
		// Defaults below $HOME.
		{ "/home/ann", kUnset, kUnset, kUnset, "/home/ann/.local/share", "/home/ann/.config", "/home/ann/.cache" },
		// Absolute values win.
		{ "/home/ann", "/data/d", "/data/c", "/data/k", "/data/d", "/data/c", "/data/k" },
		// Relative values are invalid and ignored; empty ones too.
		{ "/home/ann", "rel/d", "", "./k", "/home/ann/.local/share", "/home/ann/.config", "/home/ann/.cache" },
		// Without a home folder: the working directory, and the temporary folder for the cache.
		{ kUnset, kUnset, kUnset, kUnset, ".", ".", "/tmp" },
	};
	for (const Case &c : cases) {
		// The scope is created before the OS object, so the object is destroyed first and the
		// variables are put back after it.
		EnvironmentScope env;
		env.set("HOME", c.home);
		env.set("XDG_DATA_HOME", c.data);
		env.set("XDG_CONFIG_HOME", c.config);
		env.set("XDG_CACHE_HOME", c.cache);
		// Cleared for the last case, whose cache folder falls back to the temporary folder; a
		// TMPDIR from the machine would change the expected /tmp.
		env.set("TMPDIR", nullptr);
		OS_Linux os;
		SCOPED_TRACE(c.expected_data);
		EXPECT_EQ(std_string(os.get_data_dir()), c.expected_data);
		EXPECT_EQ(std_string(os.get_config_dir()), c.expected_config);
		EXPECT_EQ(std_string(os.get_cache_dir()), c.expected_cache);
	}
}

TEST(OSLinux, TemporaryFolderHasNoTrailingSeparatorAndStaysPut) {
	struct Case {
		const char *tmpdir;
		const char *expected;
	} cases[] = {
		{ nullptr, "/tmp" },
		{ "/var/tmp/", "/var/tmp" },
		{ "/scratch//", "/scratch" },
		{ "relative/tmp", "/tmp" },
		{ "/", "/" },
	};
	for (const Case &c : cases) {
		EnvironmentScope env;
		env.set("TMPDIR", c.tmpdir);
		// A new object for each case, because the folder is looked up once per object and a shared
		// one would keep the first answer. All trailing separators go, so "/scratch//" becomes
		// "/scratch", but the root keeps its single one.
		OS_Linux os;
		EXPECT_EQ(std_string(os.get_temp_dir()), c.expected) << (c.tmpdir ? c.tmpdir : "(unset)");
		// Looked up once: a later change of the variable does not move it.
		env.set("TMPDIR", "/elsewhere");
		EXPECT_EQ(std_string(os.get_temp_dir()), c.expected);
	}
}

TEST(OSLinux, UserDataFolderIsComposedBelowTheDataHome) {
	EnvironmentScope env;
	env.set("XDG_DATA_HOME", "/srv/data");
	OS_Linux os;
	EXPECT_EQ(std_string(os.get_user_data_dir_for("zunar/app_userdata/My Game")), "/srv/data/zunar/app_userdata/My Game");
	// A backslash in the given folder is turned into a forward slash.
	EXPECT_EQ(std_string(os.get_user_data_dir_for("custom\\dir")), "/srv/data/custom/dir");
	// Without project settings the project has no name.
	EXPECT_EQ(std_string(os.get_user_data_dir()), "/srv/data/zunar/app_userdata/[unnamed project]");
}

TEST(OSLinux, SystemFoldersComeFromUserDirsFileWithoutRunningIt) {
	TempFolder config;
	ASSERT_FALSE(config.get().empty());
	// The documents entry below holds a command that would create this file if the configuration
	// were handed to a shell. Its absence at the end shows the text was only parsed.
	const std::string marker = config.join("ran");
	write_file(config.join("user-dirs.dirs"),
			"# written by xdg-user-dirs-update\n"
			"XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
			"XDG_MUSIC_DIR=\"/media/music/\"\n"
			"XDG_DOCUMENTS_DIR=\"$(touch " +
					marker + ")\"\n"
							 "XDG_PICTURES_DIR=\"relative/pics\"\n");
	EnvironmentScope env;
	env.set("HOME", "/home/ann");
	env.set("XDG_CONFIG_HOME", config.get().c_str());
	OS_Linux os;
	struct Case {
		OS::SystemDir kind;
		const char *expected;
	} cases[] = {
		{ OS::SYSTEM_DIR_DESKTOP, "/home/ann/Schreibtisch" },
		{ OS::SYSTEM_DIR_MUSIC, "/media/music" },
		{ OS::SYSTEM_DIR_RINGTONES, "/media/music" },
		// Not a path: the default folder.
		{ OS::SYSTEM_DIR_DOCUMENTS, "/home/ann/Documents" },
		{ OS::SYSTEM_DIR_PICTURES, "/home/ann/Pictures" },
		{ OS::SYSTEM_DIR_DCIM, "/home/ann/Pictures" },
		// Not in the file.
		{ OS::SYSTEM_DIR_DOWNLOADS, "/home/ann/Downloads" },
		{ OS::SYSTEM_DIR_MOVIES, "/home/ann/Videos" },
	};
	// Ringtones share the music folder and DCIM shares the pictures folder, including the default
	// used when the pictures entry is rejected.
	for (const Case &c : cases) {
		EXPECT_EQ(std_string(os.get_system_dir(c.kind)), c.expected) << int(c.kind);
	}
	EXPECT_FALSE(file_exists(marker));

	ErrorCapture capture;
	// The cases above cover eight kinds. Values outside them, here 8 and -1, give an empty path
	// and one logged error each.
	EXPECT_TRUE(os.get_system_dir(OS::SystemDir(8)).is_empty());
	EXPECT_TRUE(os.get_system_dir(OS::SystemDir(-1)).is_empty());
	EXPECT_EQ(capture.errors.size(), 2u);
}

TEST(OSLinux, ExpandsOnlyTheUsersOwnHome) {
	EnvironmentScope env;
	env.set("HOME", "/home/ann");
	OS_Linux os;
	struct Case {
		const char *path;
		const char *expected;
	} cases[] = {
		{ "~", "/home/ann" },
		{ "~/Documents/a.txt", "/home/ann/Documents/a.txt" },
		{ "~bob/x", "~bob/x" },
		{ "/abs/~/x", "/abs/~/x" },
		{ "rel", "rel" },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(std_string(os.expand_home_path(c.path)), c.expected) << c.path;
	}
	// The same object sees the change, so HOME is read at the time of the call. Without it the
	// path comes back as it was, tilde included.
	env.set("HOME", nullptr);
	EXPECT_EQ(std_string(os.expand_home_path("~/x")), "~/x");
}

TEST(OSLinux, TicksAreMonotonicAndDelaySleepsAtLeastTheTime) {
	OS_Linux os;
	uint64_t previous = os.get_ticks_usec();
	for (int i = 0; i < 1000; i++) {
		const uint64_t now = os.get_ticks_usec();
		// Equal readings are allowed, since two calls can fall within the same microsecond.
		ASSERT_GE(now, previous);
		previous = now;
	}
	// Zero must return without trouble, and the last value is longer than a second, so it covers a
	// wait that needs both whole seconds and a remainder.
	for (uint32_t usec : { 0u, 1500u, 20000u, 1000000u + 5000u }) {
		const uint64_t before = os.get_ticks_usec();
		// A second, independent clock, so a fault in the tick counter cannot hide a sleep that was
		// too short.
		const auto wall_before = std::chrono::steady_clock::now();
		os.delay_usec(usec);
		const uint64_t slept = os.get_ticks_usec() - before;
		const auto wall = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - wall_before).count();
		EXPECT_GE(slept, usec);
		EXPECT_GE(uint64_t(wall), usec);
		EXPECT_EQ(os.get_ticks_msec(), os.get_ticks_usec() / 1000);
	}
}

namespace {
void ignore_signal(int) {}
} // namespace

// Interrupts a 200 ms delay about every 10 ms, five times. A delay that returned at the first
// interruption would last around 10 ms and fail; it has to go back to sleep for the remaining
// time.
TEST(OSLinux, DelayResumesAfterASignal) {
	OS_Linux os;
	struct sigaction action = {};
	struct sigaction previous = {};
	action.sa_handler = ignore_signal; // No SA_RESTART: the sleep is interrupted.
	sigemptyset(&action.sa_mask);
	ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
	// Taken here so that the other thread can aim the signal at this one. A signal sent to the
	// whole process could be delivered to a thread that is not sleeping.
	const pthread_t sleeper = pthread_self();
	std::thread interrupter([sleeper]() {
		for (int i = 0; i < 5; i++) {
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
			pthread_kill(sleeper, SIGUSR1);
		}
	});
	const uint64_t before = os.get_ticks_usec();
	os.delay_usec(200000);
	const uint64_t slept = os.get_ticks_usec() - before;
	// Joined before the old handler returns: a signal arriving after that could meet the default
	// action of SIGUSR1, which ends the process.
	interrupter.join();
	sigaction(SIGUSR1, &previous, nullptr);
	EXPECT_GE(slept, 200000u);
}

TEST(OSLinux, EnvironmentSetGetUnset) {
	OS_Linux os;
	EnvironmentScope env;
	// Besides clearing the variable, this makes the scope remember it, so the changes made through
	// the OS object below are undone at the end.
	env.set("ZUNAR_TEST_VARIABLE", nullptr);
	EXPECT_FALSE(os.has_environment("ZUNAR_TEST_VARIABLE"));
	EXPECT_TRUE(os.get_environment("ZUNAR_TEST_VARIABLE").is_empty());

	// The value has a two-byte UTF-8 letter and an equals sign. The sign is refused in names but
	// must be kept in values.
	os.set_environment("ZUNAR_TEST_VARIABLE", String::parse_utf8("v\xC3\xA9rt=1"));
	EXPECT_TRUE(os.has_environment("ZUNAR_TEST_VARIABLE"));
	EXPECT_EQ(os.get_environment("ZUNAR_TEST_VARIABLE"), String::parse_utf8("v\xC3\xA9rt=1"));
	// Read through the C library to show that the change reached the process environment, encoded
	// as UTF-8.
	EXPECT_STREQ(getenv("ZUNAR_TEST_VARIABLE"), "v\xC3\xA9rt=1");

	// An empty value is a variable that exists.
	os.set_environment("ZUNAR_TEST_VARIABLE", "");
	EXPECT_TRUE(os.has_environment("ZUNAR_TEST_VARIABLE"));
	EXPECT_TRUE(os.get_environment("ZUNAR_TEST_VARIABLE").is_empty());

	os.unset_environment("ZUNAR_TEST_VARIABLE");
	EXPECT_FALSE(os.has_environment("ZUNAR_TEST_VARIABLE"));
	EXPECT_EQ(getenv("ZUNAR_TEST_VARIABLE"), nullptr);
}

TEST(OSLinux, EnvironmentRejectsEmptyNamesAndNamesWithEquals) {
	OS_Linux os;
	EnvironmentScope env;
	// Set so that a call which cut "A=B" down to "A" would be noticed: the final check expects
	// this value untouched.
	env.set("A", "kept");
	const char *names[] = { "", "A=B", "=A" };
	for (const char *name : names) {
		ErrorCapture capture;
		os.set_environment(name, "value");
		os.unset_environment(name);
		// One error from setting and one from unsetting. The assertion stops the test before the
		// loop below inspects an unexpected list.
		ASSERT_EQ(capture.errors.size(), 2u) << name;
		for (const CapturedError &e : capture.errors) {
			// This is the source text of the failing condition, so rewording that condition or
			// renaming its parameter means changing this line as well.
			EXPECT_EQ(e.error, "Condition \"p_var.is_empty() || p_var.contains_char('=')\" is true.");
			EXPECT_EQ(e.message, "Invalid environment variable name '" + std::string(name) + "', cannot be empty or include '='.");
		}
		EXPECT_FALSE(os.has_environment(name));
	}
	EXPECT_STREQ(getenv("A"), "kept");
}

TEST(OSLinux, ExecutablePathAndWorkingDirectory) {
	OS_Linux os;
	const std::string exe = std_string(os.get_executable_path());
	ASSERT_FALSE(exe.empty());
	EXPECT_EQ(exe[0], '/');
	EXPECT_TRUE(file_exists(exe));
	EXPECT_NE(access(exe.c_str(), X_OK), -1);

	const String original = os.get_current_dir();
	TempFolder folder;
	// The temporary folder may be reached through a symbolic link, while the working directory is
	// reported with links resolved, so the comparison needs the real path.
	char resolved[PATH_MAX];
	ASSERT_NE(realpath(folder.get().c_str(), resolved), nullptr);
	EXPECT_EQ(os.set_cwd(folder.get().c_str()), OK);
	EXPECT_EQ(std_string(os.get_current_dir()), resolved);
	// A failed change must leave the working directory where it was, which the next line confirms.
	EXPECT_EQ(os.set_cwd(folder.join("missing").c_str()), ERR_CANT_OPEN);
	EXPECT_EQ(std_string(os.get_current_dir()), resolved);
	// The working directory belongs to the whole process, so it is put back for the tests that
	// follow.
	EXPECT_EQ(os.set_cwd(original), OK);
	EXPECT_EQ(os.get_current_dir(), original);
}

TEST(OSLinux, LocaleIsLanguageAndCountryWithoutEncoding) {
	struct Case {
		const char *lc_all;
		const char *lc_messages;
		const char *lang;
		const char *expected;
	} cases[] = {
		{ nullptr, nullptr, "en_US.UTF-8", "en_US" },
		{ nullptr, "pt_BR.utf8", "en_US.UTF-8", "pt_BR" },
		{ "de_DE.UTF-8@euro", "pt_BR", "en_US", "de_DE" },
		{ "", "", "sr_RS@latin", "sr_RS" },
		{ nullptr, nullptr, "fil_PH", "fil_PH" },
		{ nullptr, nullptr, "zh-TW", "zh_TW" },
		{ nullptr, nullptr, "C.UTF-8", "en" },
		{ "POSIX", nullptr, nullptr, "en" },
		{ nullptr, nullptr, nullptr, "en" },
	};
	// LC_ALL is preferred over LC_MESSAGES, and that over LANG; an empty value counts as unset.
	// The encoding and modifier are cut off, so "de_DE.UTF-8@euro" gives "de_DE", and a hyphen
	// becomes an underscore. C, POSIX and no setting at all give "en".
	for (const Case &c : cases) {
		EnvironmentScope env;
		env.set("LC_ALL", c.lc_all);
		env.set("LC_MESSAGES", c.lc_messages);
		env.set("LANG", c.lang);
		OS_Linux os;
		EXPECT_EQ(std_string(os.get_locale()), c.expected) << c.expected;
	}
}

TEST(OSLinux, FeatureTagsOfThePlatform) {
	OS_Linux os;
	struct Case {
		const char *feature;
		bool expected;
	} cases[] = {
		{ "linux", true },
		{ "pc", true },
		{ "x86_64", true },
		{ "64", true },
		{ "windows", false },
		{ "android", false },
		{ "arm64", false },
		{ "Linux", false },
		{ "", false },
	};
	for (const Case &c : cases) {
		// Tags are compared with their case, so "Linux" is not "linux". The expected list
		// describes a 64-bit x86 build; on another processor these rows would have to change.
		EXPECT_EQ(os.check_platform_feature(c.feature), c.expected) << c.feature;
	}
	EXPECT_EQ(std_string(os.get_name()), "Linux");
	EXPECT_EQ(std_string(os.get_identifier()), "linux");
	// The general query must also report the tags that the platform check accepts.
	EXPECT_TRUE(os.has_feature("linux"));
	EXPECT_TRUE(os.has_feature("pc"));
}

TEST(OSLinux, SystemInformation) {
	OS_Linux os;
	utsname info;
	ASSERT_EQ(uname(&info), 0);
	// The version is the kernel release as uname reports it, not the version of the distribution.
	EXPECT_EQ(std_string(os.get_version()), info.release);
	EXPECT_FALSE(os.get_distribution_name().is_empty());
	EXPECT_FALSE(os.get_model_name().is_empty());
	EXPECT_GT(os.get_processor_count(), 0);
	EXPECT_FALSE(os.get_processor_name().is_empty());

	const Dictionary memory = os.get_memory_info();
	const int64_t physical = memory["physical"];
	const int64_t free = memory["free"];
	const int64_t available = memory["available"];
	const int64_t stack = memory["stack"];
	EXPECT_GT(physical, 0);
	EXPECT_GT(free, 0);
	// The amounts change while the test runs, so only their signs and this bound are checked, not
	// exact values.
	EXPECT_LE(free, physical);
	EXPECT_GT(available, 0);
	EXPECT_GT(stack, 0);
}

// Asks from a thread created with a 1 MiB stack. An answer that described the main thread or the
// process limit would normally differ from that size.
TEST(OSLinux, MemoryInfoReportsTheCallingThreadsStack) {
	OS_Linux os;
	// Starts at a value no stack size can have, so a thread that did not store its answer fails
	// the comparison.
	int64_t stack = -1;
	pthread_attr_t attributes;
	pthread_attr_init(&attributes);
	pthread_attr_setstacksize(&attributes, 1024 * 1024);
	pthread_t thread;
	// A thread function receives a single pointer, so both addresses travel in one struct. It
	// lives on this function's stack and stays valid because the thread is joined before the
	// function returns.
	struct Run {
		OS_Linux *os;
		int64_t *stack;
	} run = { &os, &stack };
	ASSERT_EQ(pthread_create(&thread, &attributes, [](void *p_run) -> void * {
		Run *r = static_cast<Run *>(p_run);
		*r->stack = int64_t(r->os->get_memory_info()["stack"]);
		return nullptr;
	}, &run), 0);
	// The join must come before the result is read: it makes the thread's write complete and
	// visible here.
	pthread_join(thread, nullptr);
	pthread_attr_destroy(&attributes);
	EXPECT_EQ(stack, 1024 * 1024);
}

TEST(OSLinux, UniqueIdIsTheMachineId) {
	OS_Linux os;
	const std::string machine_id = read_file("/etc/machine-id");
	if (machine_id.empty()) {
		GTEST_SKIP() << "no /etc/machine-id on this machine";
	}
	// Drops trailing spaces and newlines: for "abc\n" the last other character is at index 2, so
	// three characters are kept. If there is none, npos + 1 wraps to 0 and the result is empty.
	const std::string expected = machine_id.substr(0, machine_id.find_last_not_of(" \n") + 1);
	EXPECT_EQ(std_string(os.get_unique_id()), expected);
}

TEST(OSLinux, EntropyFillsTheBuffer) {
	OS_Linux os;
	uint8_t first[64] = {};
	uint8_t second[64] = {};
	EXPECT_EQ(os.get_entropy(first, sizeof(first)), OK);
	EXPECT_EQ(os.get_entropy(second, sizeof(second)), OK);
	// Two random blocks of 64 bytes are practically never equal, so a match would mean the buffers
	// were left at zero or filled with the same bytes.
	EXPECT_NE(memcmp(first, second, sizeof(first)), 0);
	// A null buffer is accepted when nothing is to be written, but not with a length of 4 as
	// below.
	EXPECT_EQ(os.get_entropy(nullptr, 0), OK);
	ErrorCapture capture;
	EXPECT_EQ(os.get_entropy(first, -1), ERR_INVALID_PARAMETER);
	EXPECT_EQ(os.get_entropy(nullptr, 4), ERR_INVALID_PARAMETER);
	EXPECT_EQ(capture.errors.size(), 2u);
}

TEST(OSLinux, RootCertificatesArePemText) {
	OS_Linux os;
	if (!file_exists("/etc/ssl/certs/ca-certificates.crt")) {
		GTEST_SKIP() << "no certificate bundle installed";
	}
	const std::string pem = std_string(os.get_system_ca_certificates());
	// Searching backwards from position 0 can only match at the very start, so no text may stand
	// before the first certificate.
	EXPECT_EQ(pem.rfind("-----BEGIN CERTIFICATE-----", 0), 0u);
	EXPECT_NE(pem.find("-----END CERTIFICATE-----"), std::string::npos);
}

TEST(OSLinux, SystemClockAndTimeZone) {
	OS_Linux os;
	EnvironmentScope env;
	// Read the clock twice around the call so a second changing in between is noticed.
	for (int attempt = 0; attempt < 3; attempt++) {
		const time_t before = time(nullptr);
		const OS::SystemDateTime utc = os.get_system_datetime(true);
		const double unix_time = os.get_unix_time();
		const time_t after = time(nullptr);
		// The second turned during the calls, so the readings may belong to different seconds; try
		// again.
		if (before != after) {
			continue;
		}
		tm expected = {};
		gmtime_r(&before, &expected);
		// The C structure counts years from 1900 and months from 0, while the OS layer uses the
		// calendar numbers. Weekdays need no shift.
		EXPECT_EQ(utc.year, expected.tm_year + 1900);
		EXPECT_EQ(utc.month, expected.tm_mon + 1);
		EXPECT_EQ(utc.day, expected.tm_mday);
		EXPECT_EQ(utc.weekday, expected.tm_wday);
		EXPECT_EQ(utc.hour, expected.tm_hour);
		EXPECT_EQ(utc.minute, expected.tm_min);
		EXPECT_EQ(utc.second, expected.tm_sec);
		EXPECT_FALSE(utc.dst);
		EXPECT_GE(unix_time, double(before));
		// The fraction of a second is kept, so the value may lie past the whole second but not
		// reach the next one.
		EXPECT_LT(unix_time, double(before) + 1.0);
		break;
	}

	struct Case {
		const char *tz;
		int32_t bias;
		const char *name;
	} cases[] = {
		{ "UTC0", 0, "UTC" },
		{ "<+0530>-5:30", 330, "+0530" },
		{ "<-03>3", -180, "-03" },
	};
	for (const Case &c : cases) {
		// POSIX zone texts count hours west of UTC as positive, so "-5:30" lies east and gives a
		// bias of +330 minutes, and "3" gives -180. The test does not call tzset here, so the OS
		// layer has to notice the change itself.
		env.set("TZ", c.tz);
		const OS::SystemTimeZone zone = os.get_system_time_zone();
		EXPECT_EQ(zone.bias, c.bias) << c.tz;
		EXPECT_EQ(std_string(zone.name), c.name) << c.tz;
		// The local reading is the UTC one moved by the bias (unless a minute turns in between).
		const OS::SystemDateTime local = os.get_system_datetime(false);
		const OS::SystemDateTime utc = os.get_system_datetime(true);
		const int local_minutes = local.hour * 60 + local.minute;
		const int utc_minutes = utc.hour * 60 + utc.minute;
		// Brings the shifted time back into one day even when it is negative: 01:00 UTC with a
		// bias of -180 is 60 - 180 = -120, which becomes 1320, or 22:00.
		const int shifted = ((utc_minutes + c.bias) % 1440 + 1440) % 1440;
		// Allows one minute of drift, across midnight too: readings of 0 and 1439 differ by 1439,
		// and the remainder is 0.
		EXPECT_LE(std::abs(local_minutes - shifted) % 1439, 1) << c.tz;
		EXPECT_FALSE(local.dst);
	}
	env.set("TZ", nullptr);
	// Makes the C library read the variable again, so it does not keep the zone of the last case.
	tzset();
}

// The inherited check runs after the test body has ended, so file objects still alive then make
// the test fail.
class OSLinuxFiles : public ObjectLeakCheckTest {};

TEST_F(OSLinuxFiles, AreReachableOnceTheOSExists) {
	OS_Linux os;
	TempFolder folder;
	const String path = String::parse_utf8(folder.join("note.txt").c_str());
	{
		// The inner block releases the last reference before the content is read back, so buffered
		// text has reached the disk by then.
		Ref<FileAccess> file = FileAccess::open(path, FileAccess::WRITE);
		ASSERT_TRUE(file.is_valid());
		file->store_string("hello");
	}
	EXPECT_TRUE(FileAccess::exists(path));
	EXPECT_EQ(read_file(folder.join("note.txt")), "hello");
	EXPECT_TRUE(DirAccess::dir_exists_absolute(String::parse_utf8(folder.get().c_str())));
}

TEST(OSLinux, OwnsTheMidiDriverAndOpensWithoutDevices) {
	OS_Linux os;
	// Creating the OS object is enough to make the driver available; nothing else here sets it up.
	ASSERT_NE(MIDIDriver::get_singleton(), nullptr);
	if (file_exists("/dev/snd")) {
		GTEST_SKIP() << "this machine has sound devices; the empty list cannot be asserted";
	}
	ErrorCapture capture;
	os.open_midi_inputs();
	EXPECT_TRUE(os.get_connected_midi_inputs().is_empty());
	os.close_midi_inputs();
	EXPECT_TRUE(capture.errors.empty());
}

// ---- Opening addresses

class OSLinuxShellOpen : public testing::Test {
protected:
	TempFolder folder;
	// Declared after the folder, so it is destroyed first: PATH is restored before the folder it
	// points to goes away.
	EnvironmentScope env;
	std::string record;

	void SetUp() override {
		ASSERT_FALSE(folder.get().empty());
		record = folder.join("argv");
		// A stand-in for xdg-open: records its arguments, NUL-separated, and exits with the
		// code the test asks for.
		const std::string script = folder.join("xdg-open");
		// NUL is the separator because it cannot occur inside an argument, whereas a newline can,
		// as one of the addresses shows. The script appends to the record, so a test that opens
		// several addresses has to remove it in between.
		write_file(script,
				"#!/bin/sh\n"
				"for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$ZUNAR_FAKE_RECORD\"; done\n"
				"exit \"${ZUNAR_FAKE_EXIT:-0}\"\n");
		ASSERT_EQ(chmod(script.c_str(), 0755), 0);
		const char *path = getenv("PATH");
		const std::string search = folder.get() + ":" + (path ? path : "/usr/bin:/bin");
		env.set("PATH", search.c_str());
		env.set("ZUNAR_FAKE_RECORD", record.c_str());
		// Left unset, the script falls back to exit code 0.
		env.set("ZUNAR_FAKE_EXIT", nullptr);
	}

	// Splits the record at its NULs: "a\0b\0" gives "a" and "b". Text after the last NUL is
	// dropped, and a missing record gives an empty list.
	std::vector<std::string> recorded_arguments() const {
		std::vector<std::string> args;
		const std::string text = read_file(record);
		size_t start = 0;
		for (size_t i = 0; i < text.size(); i++) {
			if (text[i] == '\0') {
				args.push_back(text.substr(start, i - start));
				start = i + 1;
			}
		}
		return args;
	}
};

TEST_F(OSLinuxShellOpen, TheAddressIsOneArgumentAndNeverReachesAShell) {
	OS_Linux os;
	const std::string marker = folder.join("ran");
	const std::string addresses[] = {
		"https://example.com/a b?q=1&r=2",
		"/home/ann/My Files/report; touch " + marker,
		"$(touch " + marker + ") `touch " + marker + "` | touch " + marker,
		"file:///tmp/x'y\"z\nnext line",
	};
	for (const std::string &address : addresses) {
		// Without this, the appended record would still hold the previous address and the count
		// below would be two.
		remove(record.c_str());
		EXPECT_EQ(os.shell_open(String::parse_utf8(address.c_str())), OK) << address;
		// Read right after the call returns, so shell_open has to wait for the opener to finish.
		const std::vector<std::string> args = recorded_arguments();
		ASSERT_EQ(args.size(), 1u) << address;
		EXPECT_EQ(args[0], address);
	}
	// Several addresses hold commands that would create this file if any part of them were
	// interpreted by a shell.
	EXPECT_FALSE(file_exists(marker));
}

TEST_F(OSLinuxShellOpen, ExitCodesBecomeErrors) {
	OS_Linux os;
	struct Case {
		const char *exit_code;
		Error expected;
	} cases[] = {
		{ "0", OK },
		{ "1", FAILED },
		{ "2", ERR_FILE_NOT_FOUND },
		{ "3", ERR_UNAVAILABLE },
		{ "4", FAILED },
	};
	for (const Case &c : cases) {
		// The opener is started with the current environment, so the code is set before each call.
		// Codes 1 and 4 both give the general failure; 2 and 3 have errors of their own.
		env.set("ZUNAR_FAKE_EXIT", c.exit_code);
		EXPECT_EQ(os.shell_open("https://example.com"), c.expected) << c.exit_code;
	}
}

TEST_F(OSLinuxShellOpen, RefusesOptionLikeTextAndMissingOpener) {
	OS_Linux os;
	{
		ErrorCapture capture;
		// Text starting with a dash would be read by xdg-open as an option, so it is refused
		// before anything is started; the missing record confirms that.
		EXPECT_EQ(os.shell_open("--manual"), ERR_INVALID_PARAMETER);
		EXPECT_EQ(os.shell_open(""), ERR_INVALID_PARAMETER);
		EXPECT_EQ(capture.errors.size(), 2u);
		EXPECT_FALSE(file_exists(record));
	}
	TempFolder empty;
	env.set("PATH", empty.get().c_str());
	ErrorCapture capture;
	EXPECT_EQ(os.shell_open("https://example.com"), ERR_UNAVAILABLE);
	// An assertion, because the next line reads the first entry.
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_NE(capture.errors[0].message.find("Can't run xdg-open"), std::string::npos);
}
