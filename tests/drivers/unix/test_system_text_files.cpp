// The readers of the OS layer's system text files over texts shaped like /proc/meminfo,
// /proc/cpuinfo and /etc/os-release, damaged figures included.
#include "drivers/unix/system_text_files.h"

#include "tests/error_capture.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

namespace {

TEST(SystemTextFiles, MemoryFiguresInBytes) {
	const String meminfo = "MemTotal:       16303548 kB\nMemFree:  1 kB\nMemAvailable: -5 kB\n"
						   "CommitLimit: 99999999999999999999 kB\nSwapTotal: 9007199254740992 kB\nHuge:x kB\n";
	const struct {
		const char *key;
		int64_t bytes;
	} rows[] = {
		{ "MemTotal", int64_t(16303548) * 1024 },
		{ "MemFree", 1024 },
		{ "MemAvailable", 0 }, // negative: unknown
		{ "CommitLimit", 0 }, // beyond 64 bits: unknown
		{ "SwapTotal", 0 }, // 2^53 KiB is 2^63 bytes, one past the largest
		{ "Huge", 0 },
		{ "Absent", 0 },
	};
	ErrorCapture capture; // The number reader reports the value beyond 64 bits.
	for (const auto &row : rows) {
		EXPECT_EQ(system_text_files::meminfo_bytes(meminfo, row.key), row.bytes) << row.key;
	}
}

TEST(SystemTextFiles, KeyedLinesAndQuotes) {
	const String cpuinfo = "processor\t: 0\nmodel name\t: Example CPU @ 3.00GHz  \nflags: a b\n";
	EXPECT_EQ(system_text_files::find_keyed_line(cpuinfo, "model name", ":"), "Example CPU @ 3.00GHz");
	EXPECT_EQ(system_text_files::find_keyed_line(cpuinfo, "missing", ":"), "");
	const String release = "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nID=debian\n";
	EXPECT_EQ(system_text_files::unquote(system_text_files::find_keyed_line(release, "NAME", "=")), "Debian GNU/Linux");
	EXPECT_EQ(system_text_files::unquote(system_text_files::find_keyed_line(release, "ID", "=")), "debian");
	EXPECT_EQ(system_text_files::unquote("\""), "\"");
	EXPECT_EQ(system_text_files::unquote("\"\""), "");
}

} // namespace
