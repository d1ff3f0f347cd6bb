// Fuzzes Time's reading of ISO 8601-style date and time text from scripts: to a dictionary (with
// and without the weekday) and to a Unix time. A text that reads as a valid Unix time within the
// years 1 to 9999 is written back and read again to the same time.
#include "core/os/time.h"
#include "core/string/print_string.h"
#include "core/variant/dictionary.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdint>

namespace {
Time *time_singleton = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	fuzz_setup_engine();
	time_singleton = memnew(Time);
	std::atexit([] { memdelete(time_singleton); });
	print_error_enabled = false;
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	const String text = fuzz_text(data, size);
	const Dictionary plain = time_singleton->get_datetime_dict_from_datetime_string(text, false);
	const Dictionary with_weekday = time_singleton->get_datetime_dict_from_datetime_string(text, true);
	FUZZ_ASSERT(plain.is_empty() == with_weekday.is_empty());
	if (!with_weekday.is_empty()) {
		const int64_t weekday = with_weekday["weekday"];
		FUZZ_ASSERT(weekday >= 0 && weekday < 7);
	}
	const int64_t unix_time = time_singleton->get_unix_time_from_datetime_string(text);
	// 253402300799 is 9999-12-31T23:59:59; 0 and -1 are the refusals.
	if (unix_time > 0 && unix_time <= 253402300799) {
		const String written = time_singleton->get_datetime_string_from_unix_time(unix_time);
		FUZZ_ASSERT(time_singleton->get_unix_time_from_datetime_string(written) == unix_time);
	}
	return 0;
}
