// Tests of the Time singleton: Unix time ↔ calendar fields and text across leap years, year 0
// and negative years, parsing and validation of date-time text and dictionaries, the system
// clock queries through the OS layer, and the singleton's life cycle and script registration.
#include "core/os/time.h"

#include "core/object/class_db.h"
#include "platform/linux/os_linux.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

namespace {

// An OS whose clock reads fixed values, so the system queries can be checked exactly.
class FixedClockOS : public OS_Linux {
public:
	SystemDateTime local_time;
	SystemDateTime utc_time;
	SystemTimeZone zone;
	uint64_t ticks = 0;
	double unix_time = 0;

	// The flag picks between two stored records and no zone arithmetic happens here, so a caller
	// that passes the wrong flag shows up as a wrong hour.
	SystemDateTime get_system_datetime(bool p_utc) const override { return p_utc ? utc_time : local_time; }
	SystemTimeZone get_system_time_zone() const override { return zone; }
	uint64_t get_ticks_usec() const override { return ticks; }
	double get_unix_time() const override { return unix_time; }
};

// An independent reference for the calendar: days since 1970-01-01 of a proleptic Gregorian
// date, by the era-based method (400-year eras shifted to start in March).
int64_t reference_days_from_civil(int64_t y, int64_t m, int64_t d) {
	// January and February count as the end of the previous year, which puts the leap day last in
	// the shifted year and keeps it out of the month arithmetic.
	y -= m <= 2;
	// C++ division truncates toward zero, so negative years are moved down by 399 first to get a
	// floor: year -1 gives -400 / 400 = -1, not 0. That keeps yoe within 0 to 399.
	const int64_t era = (y >= 0 ? y : y - 399) / 400;
	const int64_t yoe = y - era * 400;
	// Months are numbered from March = 0, and (153 * n + 2) / 5 gives the days before month n. 1
	// March gives 0, and 1 January (n = 10) gives 1532 / 5 = 306.
	const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
	const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
	// A 400-year era has 146097 days, and 719468 is the distance from 1 March of year 0 to
	// 1970-01-01. For that last date the shifted year is 1969, so era is 4, doe is 135080, and
	// 584388 + 135080 - 719468 = 0.
	return era * 146097 + doe - 719468;
}

// One moment in three forms: seconds, fields and text. Weekdays count from Sunday = 0. The year is
// 64 bits wide like the seconds, while the other fields fit in an int.
struct ExpectedDateTime {
	int64_t unix_time;
	int64_t year;
	int month, day, weekday, hour, minute, second;
	const char *text;
};

// Gives each test its own Time. The object is created after the base SetUp and deleted before the
// base TearDown, so its whole life lies between the two; keep that order when adding to either
// method.
class TimeTest : public ObjectLeakCheckTest {
protected:
	// TearDown deletes whatever this points to, so a test that deletes the object itself must
	// store a new one here before it ends.
	Time *time = nullptr;

	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		time = memnew(Time);
	}
	void TearDown() override {
		memdelete(time);
		ObjectLeakCheckTest::TearDown();
	}
};

// Runs each row in both directions, so an error in splitting cannot hide behind a matching error
// in composing. Times before 1970 need floored division: -1 is day -1 at second 86399, which is
// 23:59:59 on 31 December 1969.
TEST_F(TimeTest, SplitsUnixTimesIncludingLeapYearsYearZeroAndBeyond) {
	const ExpectedDateTime cases[] = {
		{ 0, 1970, 1, 1, 4, 0, 0, 0, "1970-01-01T00:00:00" },
		{ -1, 1969, 12, 31, 3, 23, 59, 59, "1969-12-31T23:59:59" },
		{ 951782400, 2000, 2, 29, 2, 0, 0, 0, "2000-02-29T00:00:00" }, // 2000 is a leap year
		{ 4107542400, 2100, 3, 1, 1, 0, 0, 0, "2100-03-01T00:00:00" }, // 2100 is not
		{ -2203891200, 1900, 3, 1, 4, 0, 0, 0, "1900-03-01T00:00:00" }, // nor is 1900
		{ 1000000000, 2001, 9, 9, 0, 1, 46, 40, "2001-09-09T01:46:40" },
		{ -62135596800, 1, 1, 1, 1, 0, 0, 0, "0001-01-01T00:00:00" },
		{ -62167219200, 0, 1, 1, 6, 0, 0, 0, "0000-01-01T00:00:00" }, // year 0 exists
		{ -62167219201, -1, 12, 31, 5, 23, 59, 59, "-001-12-31T23:59:59" },
		{ 253402300799, 9999, 12, 31, 5, 23, 59, 59, "9999-12-31T23:59:59" },
		{ 253402300800, 10000, 1, 1, 6, 0, 0, 0, "10000-01-01T00:00:00" }, // five year digits
	};
	for (const ExpectedDateTime &c : cases) {
		SCOPED_TRACE(c.text);
		const Dictionary dict = time->get_datetime_dict_from_unix_time(c.unix_time);
		EXPECT_EQ(int64_t(dict["year"]), c.year);
		EXPECT_EQ(int(dict["month"]), c.month);
		EXPECT_EQ(int(dict["day"]), c.day);
		EXPECT_EQ(int(dict["weekday"]), c.weekday);
		EXPECT_EQ(int(dict["hour"]), c.hour);
		EXPECT_EQ(int(dict["minute"]), c.minute);
		EXPECT_EQ(int(dict["second"]), c.second);
		EXPECT_EQ(time->get_datetime_string_from_unix_time(c.unix_time), String(c.text));
		// The split result goes back in unchanged, weekday key included, and must compose to the
		// starting second.
		EXPECT_EQ(time->get_unix_time_from_datetime_dict(dict), c.unix_time);
		// The expected text is parsed too, so a leading minus has to be read as the sign of the
		// year and not as a field separator, and a year may have five digits.
		EXPECT_EQ(time->get_unix_time_from_datetime_string(c.text), c.unix_time);
	}
}

TEST_F(TimeTest, DictionariesHoldExactlyTheirKeysInOrder) {
	// This is day 11574 plus 6400 seconds, and 6400 = 1 * 3600 + 46 * 60 + 40, hence the 01:46:40
	// below.
	const int64_t t = 1000000000;
	struct KeyCase {
		Dictionary dict;
		std::vector<const char *> keys;
	} cases[] = {
		{ time->get_datetime_dict_from_unix_time(t), { "year", "month", "day", "weekday", "hour", "minute", "second" } },
		{ time->get_date_dict_from_unix_time(t), { "year", "month", "day", "weekday" } },
		{ time->get_time_dict_from_unix_time(t), { "hour", "minute", "second" } },
	};
	for (const KeyCase &c : cases) {
		const Array keys = c.dict.keys();
		// A fatal check, because the loop below indexes keys by the expected count and must not
		// run past a shorter array.
		ASSERT_EQ(keys.size(), int64_t(c.keys.size()));
		for (size_t i = 0; i < c.keys.size(); i++) {
			EXPECT_EQ(String(keys[int64_t(i)]), String(c.keys[i]));
		}
	}
	EXPECT_EQ(time->get_date_string_from_unix_time(t), String("2001-09-09"));
	EXPECT_EQ(time->get_time_string_from_unix_time(t), String("01:46:40"));
	// Just before the epoch the time of day still counts forward from midnight: -1 is the last
	// second of the previous day, not a negative time.
	EXPECT_EQ(time->get_time_string_from_unix_time(-1), String("23:59:59"));
	EXPECT_EQ(time->get_datetime_string_from_unix_time(0, true), String("1970-01-01 00:00:00"));
}

TEST_F(TimeTest, AgreesWithAnIndependentCalendarAcrossTwelveThousandYears) {
	// Years -4000 to 8000, at a time of day that varies with the day: every 101st day (which lands
	// on every day of the month and of the week many times over), and the end of February and
	// first of March of every year, so every leap day and every century rule is met.
	const int64_t first_day = reference_days_from_civil(-4000, 1, 1);
	const int64_t last_day = reference_days_from_civil(8000, 12, 31);
	int failures = 0;
	// Checks one day: split, compare with the reference calendar, then compose back. It reports
	// failures without stopping, and the loops use the failure count to decide when to end.
	const auto check_day = [&](int64_t days) {
		// The second remainder brings negative days into 0 to 86399: day -1 gives -7919 + 86400 =
		// 78481, or 21:48:01. The product passes 32 bits at the ends of the range, so days must
		// stay 64-bit.
		const int64_t second_of_day = ((days * 7919) % 86400 + 86400) % 86400;
		const int64_t t = days * 86400 + second_of_day;
		const Dictionary dict = time->get_datetime_dict_from_unix_time(t);
		// Day 0 was a Thursday (4). The added 7 handles days before the epoch: day -5 gives -1 + 7
		// = 6, a Saturday.
		const int64_t weekday = ((days + 4) % 7 + 7) % 7;
		const int64_t month = int64_t(dict["month"]);
		const int64_t day = int64_t(dict["day"]);
		// The reference formula accepts fields outside their range, so 32 January would count as 1
		// February. The bounds are therefore checked first, and the reference is called only when
		// they hold.
		const bool fields_valid = month >= 1 && month <= 12 && day >= 1 && day <= 31;
		const bool same_day = fields_valid && reference_days_from_civil(int64_t(dict["year"]), month, day) == days;
		const bool same_time = int64_t(dict["hour"]) * 3600 + int64_t(dict["minute"]) * 60 + int64_t(dict["second"]) == second_of_day;
		// Composing back also catches a day too large for its month, such as 30 February: the
		// reference would count it as a day in March, but the dictionary validation rejects it.
		if (!same_day || !same_time || int64_t(dict["weekday"]) != weekday || time->get_unix_time_from_datetime_dict(dict) != t) {
			ADD_FAILURE() << "mismatch at Unix time " << t;
			failures++;
		}
	};
	// Five mismatches end the scan, so a broken calendar does not print a failure for thousands of
	// days.
	for (int64_t days = first_day; days <= last_day && failures < 5; days += 101) {
		check_day(days);
	}
	for (int64_t year = -4000; year <= 8000 && failures < 5; year++) {
		const int64_t march_first = reference_days_from_civil(year, 3, 1);
		// Counting back from 1 March needs no leap test here: in a leap year these are 28 and 29
		// February, in a common year 27 and 28 February.
		check_day(march_first - 2);
		check_day(march_first - 1);
		check_day(march_first);
	}
}

// Near INT64_MIN the second fits in 64 bits but the midnight before it does not, because 86400
// does not divide 2^63. Composing must therefore reach the right sum without overflowing on days *
// 86400.
TEST_F(TimeTest, ExtremeUnixTimesSplitWithoutFailing) {
	const int64_t extremes[] = { INT64_MAX, INT64_MIN, INT64_MAX - 86399, INT64_MIN + 1 };
	for (int64_t t : extremes) {
		ErrorCapture capture;
		const Dictionary dict = time->get_datetime_dict_from_unix_time(t);
		EXPECT_TRUE(capture.errors.empty());
		// The year is about 292 billion in size here, too large for an int. It is not compared
		// directly; the round trip below covers it.
		const int month = int(dict["month"]);
		const int day = int(dict["day"]);
		EXPECT_GE(month, 1);
		EXPECT_LE(month, 12);
		EXPECT_GE(day, 1);
		EXPECT_LE(day, 31);
		// Composing the fields back gives the same second: the day number is exact here too.
		EXPECT_EQ(time->get_unix_time_from_datetime_dict(dict), t);
	}
}

// The first minus is a sign and the later ones separate fields. Year 0 is counted, so -44 follows
// -45 and precedes -43 with no gap at the start of the era.
TEST_F(TimeTest, NegativeYearsParseFormatAndRoundTrip) {
	const Dictionary parsed = time->get_datetime_dict_from_datetime_string("-0044-03-15", false);
	EXPECT_EQ(int64_t(parsed["year"]), -44);
	EXPECT_EQ(int(parsed["month"]), 3);
	EXPECT_EQ(int(parsed["day"]), 15);

	const int64_t t = time->get_unix_time_from_datetime_string("-0044-03-15");
	EXPECT_EQ(t, reference_days_from_civil(-44, 3, 15) * 86400);
	const Dictionary split = time->get_datetime_dict_from_unix_time(t);
	EXPECT_EQ(int64_t(split["year"]), -44);
	EXPECT_EQ(int(split["month"]), 3);
	EXPECT_EQ(int(split["day"]), 15);
	// The sign sits inside the minimum width of four characters.
	EXPECT_EQ(time->get_datetime_string_from_unix_time(t), String("-044-03-15T00:00:00"));
}

// Shows how lenient the parser is: a missing part takes its default, and a fraction or zone suffix
// is dropped without an error.
TEST_F(TimeTest, ParsesDateTimeTextForms) {
	struct ParseCase {
		const char *text;
		int64_t unix_time;
	} cases[] = {
		{ "2024-05-06T07:08:09", reference_days_from_civil(2024, 5, 6) * 86400 + 7 * 3600 + 8 * 60 + 9 },
		{ "2024-05-06 07:08:09", reference_days_from_civil(2024, 5, 6) * 86400 + 7 * 3600 + 8 * 60 + 9 },
		{ "2024-05-06", reference_days_from_civil(2024, 5, 6) * 86400 },
		{ "12:34:56", 12 * 3600 + 34 * 60 + 56 }, // time only: 1970-01-01
		{ "T12:00:00", 12 * 3600 }, // a T at index 0 does not separate; the number parse skips it
		{ "2024-05-06T07:08:09.5Z", reference_days_from_civil(2024, 5, 6) * 86400 + 7 * 3600 + 8 * 60 + 9 },
		{ "2024-05-06T07:08:09+02:00", reference_days_from_civil(2024, 5, 6) * 86400 + 7 * 3600 + 8 * 60 + 9 }, // no zone applied
		{ "abc", 0 }, // nothing recognisable: 1970-01-01 00:00:00
	};
	for (const ParseCase &c : cases) {
		SCOPED_TRACE(c.text);
		ErrorCapture capture;
		EXPECT_EQ(time->get_unix_time_from_datetime_string(c.text), c.unix_time);
		// Zero is both a valid result and the value returned when validation fails, so the absence
		// of errors is what proves that "abc" was accepted.
		EXPECT_TRUE(capture.errors.empty());
	}
	// The weekday is computed only when asked for, and without validation.
	const Dictionary with_weekday = time->get_datetime_dict_from_datetime_string("2024-05-06T07:08:09", true);
	EXPECT_EQ(int(with_weekday["weekday"]), 1);
	EXPECT_FALSE(time->get_datetime_dict_from_datetime_string("2024-05-06T07:08:09", false).has("weekday"));
	const Array keys = with_weekday.keys();
	// Fatal, since index 3 is read next. The weekday stands between day and hour, the same order
	// that splitting a Unix time produces.
	ASSERT_EQ(keys.size(), 7);
	EXPECT_EQ(String(keys[3]), String("weekday"));
}

// Text with too few fields fails before any value is checked. "2024-05-06T" has a complete date,
// but the separator promises a time, and the empty part after it is reported as a bad time.
TEST_F(TimeTest, MalformedTextReportsAndReturnsNeutralValues) {
	struct BadText {
		const char *text;
		const char *message;
		const char *condition;
	} cases[] = {
		{ "2024-05", "Invalid ISO 8601 date string.", "array.size() < 3" },
		{ "12:34", "Invalid ISO 8601 time string.", "array.size() < 3" },
		{ "2024-05-06T", "Invalid ISO 8601 time string.", "array.size() < 3" },
	};
	for (const BadText &c : cases) {
		SCOPED_TRACE(c.text);
		{
			ErrorCapture capture;
			// Unsplittable text gives -1, whereas fields that split but fail validation give 0. As
			// -1 is also a real time, the last second of 1969, callers cannot tell failure from
			// the value alone.
			EXPECT_EQ(time->get_unix_time_from_datetime_string(c.text), -1);
			ASSERT_EQ(capture.errors.size(), 1u);
			EXPECT_EQ(capture.errors[0].message, c.message);
			EXPECT_NE(capture.errors[0].error.find(c.condition), std::string::npos) << capture.errors[0].error;
		}
		{
			// A fresh capture in its own scope keeps the error from the first call out of this
			// count.
			ErrorCapture capture;
			EXPECT_TRUE(time->get_datetime_dict_from_datetime_string(c.text, true).is_empty());
			ASSERT_EQ(capture.errors.size(), 1u);
			EXPECT_EQ(capture.errors[0].message, c.message);
		}
	}
}

TEST_F(TimeTest, ParsedDictionaryIsNotValidatedButUnixTimeIs) {
	const Dictionary dict = time->get_datetime_dict_from_datetime_string("2024-02-30", false);
	EXPECT_EQ(int(dict["day"]), 30);

	ErrorCapture capture;
	// The text splits well, so this is a validation failure and returns 0 rather than -1. The
	// limit in the message is 29 because 2024 is a leap year.
	EXPECT_EQ(time->get_unix_time_from_datetime_string("2024-02-30"), 0);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].message, "Invalid day value of: 30 which is larger than the maximum for this month, 29.");
}

TEST_F(TimeTest, DictionaryValidationMessagesInOrder) {
	struct ValidationCase {
		Dictionary dict;
		const char *message;
	};
	// Writes all six keys each time, so no default fills a gap and the error can come only from
	// the values given.
	auto make = [](int64_t p_year, int p_month, int p_day, int p_hour, int p_minute, int p_second) {
		Dictionary d;
		d["year"] = p_year;
		d["month"] = p_month;
		d["day"] = p_day;
		d["hour"] = p_hour;
		d["minute"] = p_minute;
		d["second"] = p_second;
		return d;
	};
	const ValidationCase cases[] = {
		{ make(2000, 0, 1, 0, 0, 0), "Invalid month value of: 0, months are 1-indexed and cannot be 0. See the Time.Month enum for valid values." },
		{ make(2000, -3, 1, 0, 0, 0), "Invalid month value of: -3." },
		{ make(2000, 13, 1, 0, 0, 0), "Invalid month value of: 13. See the Time.Month enum for valid values." },
		{ make(2000, 1, 1, 24, 0, 0), "Invalid hour value of: 24." },
		{ make(2000, 1, 1, -1, 0, 0), "Invalid hour value of: -1." },
		{ make(2000, 1, 1, 0, 60, 0), "Invalid minute value of: 60." },
		{ make(2000, 1, 1, 0, -1, 0), "Invalid minute value of: -1." },
		{ make(2000, 1, 1, 0, 0, 60), "Invalid second value of: 60 (leap seconds are not supported)." },
		{ make(2000, 1, 1, 0, 0, -1), "Invalid second value of: -1." },
		{ make(2000, 1, 0, 0, 0, 0), "Invalid day value of: 0, days are 1-indexed and cannot be 0." },
		{ make(2000, 1, -2, 0, 0, 0), "Invalid day value of: -2." },
		{ make(2001, 2, 29, 0, 0, 0), "Invalid day value of: 29 which is larger than the maximum for this month, 28." },
		// The month check comes first even when the hour is also wrong.
		{ make(2000, 13, 1, 99, 0, 0), "Invalid month value of: 13. See the Time.Month enum for valid values." },
	};
	for (const ValidationCase &c : cases) {
		SCOPED_TRACE(c.message);
		{
			ErrorCapture capture;
			EXPECT_EQ(time->get_unix_time_from_datetime_dict(c.dict), 0);
			ASSERT_EQ(capture.errors.size(), 1u);
			EXPECT_EQ(capture.errors[0].message, c.message);
		}
		{
			ErrorCapture capture;
			// The text conversion must apply the same checks with the same messages as the Unix
			// conversion above; only the failure value differs, an empty string instead of 0.
			EXPECT_EQ(time->get_datetime_string_from_datetime_dict(c.dict, false), String());
			ASSERT_EQ(capture.errors.size(), 1u);
			EXPECT_EQ(capture.errors[0].message, c.message);
		}
	}
}

// A missing month or day counts as 1, and a missing hour, minute or second as 0, so a year alone
// means its first midnight.
TEST_F(TimeTest, DictionaryDefaultsAndIgnoredKeys) {
	Dictionary only_year;
	only_year["year"] = 2000;
	EXPECT_EQ(time->get_datetime_string_from_datetime_dict(only_year, false), String("2000-01-01T00:00:00"));
	EXPECT_EQ(time->get_datetime_string_from_datetime_dict(only_year, true), String("2000-01-01 00:00:00"));

	// A contradicting weekday and a dst flag change nothing.
	Dictionary with_extras = time->get_datetime_dict_from_unix_time(1000000000);
	// The date is a Sunday (0), so 5 contradicts it. The result must come from the date fields
	// alone.
	with_extras["weekday"] = 5;
	with_extras["dst"] = true;
	EXPECT_EQ(time->get_unix_time_from_datetime_dict(with_extras), 1000000000);

	{
		ErrorCapture capture;
		EXPECT_EQ(time->get_unix_time_from_datetime_dict(Dictionary()), 0);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].message, "Invalid datetime Dictionary: Dictionary is empty");
	}
	{
		ErrorCapture capture;
		EXPECT_EQ(time->get_datetime_string_from_datetime_dict(Dictionary(), false), String());
		ASSERT_EQ(capture.errors.size(), 1u);
		// This message ends with a period and the one for the Unix conversion does not, so the two
		// expected texts cannot be shared.
		EXPECT_EQ(capture.errors[0].message, "Invalid datetime Dictionary: Dictionary is empty.");
	}
}

TEST_F(TimeTest, YearsBeyondTheUnixRangeAreReportedNotWrapped) {
	Dictionary far;
	// 2^60 years is about 4.2e20 days, beyond 64 bits even before multiplying by 86400, so the
	// range check must cover the day count as well as the seconds.
	far["year"] = int64_t(1) << 60;
	ErrorCapture capture;
	EXPECT_EQ(time->get_unix_time_from_datetime_dict(far), 0);
	ASSERT_EQ(capture.errors.size(), 1u);
}

// The sign is written once and the digits come from the magnitude: -90 is 1 hour 30 minutes,
// giving -01:30. For -1 the hour part is 0 and carries no sign of its own. Two hour digits are a
// minimum, so 6000 minutes gives 100 hours.
TEST_F(TimeTest, OffsetStrings) {
	const struct {
		int64_t minutes;
		const char *text;
	} cases[] = {
		{ 0, "+00:00" },
		{ -90, "-01:30" },
		{ 330, "+05:30" },
		{ 6000, "+100:00" },
		{ -1, "-00:01" },
	};
	for (const auto &c : cases) {
		EXPECT_EQ(time->get_offset_string_from_offset_minutes(c.minutes), String(c.text));
	}
}

TEST_F(TimeTest, SystemQueriesPassTheOsClockThrough) {
	// The object is never handed to time; constructing it is enough for the queries to read it, so
	// it must stay alive until the last of them.
	FixedClockOS os;
	// The order is year, month, day, weekday, hour, minute, second, dst. Local and UTC differ in
	// hour and dst, so mixing them up is visible in the checks below.
	os.local_time = { 2024, 7, 4, 4, 15, 30, 45, true };
	os.utc_time = { 2024, 7, 4, 4, 13, 30, 45, false };
	os.zone.bias = 120;
	os.zone.name = "Summer Time";
	os.ticks = 123456789;
	// A quarter is exact in binary, so the comparison below would notice a lost fraction.
	os.unix_time = 1720103445.25;

	const Dictionary local = time->get_datetime_dict_from_system(false);
	EXPECT_EQ(int64_t(local["year"]), 2024);
	EXPECT_EQ(int(local["hour"]), 15);
	EXPECT_EQ(bool(local["dst"]), true);
	// The seven calendar keys plus dst, which a dictionary split from a Unix time does not have.
	EXPECT_EQ(local.keys().size(), 8);
	const Dictionary utc = time->get_datetime_dict_from_system(true);
	EXPECT_EQ(int(utc["hour"]), 13);
	EXPECT_EQ(bool(utc["dst"]), false);

	// The first argument selects UTC and the second a space instead of T. The two calls flip both,
	// so each setting is seen once.
	EXPECT_EQ(time->get_datetime_string_from_system(false, false), String("2024-07-04T15:30:45"));
	EXPECT_EQ(time->get_datetime_string_from_system(true, true), String("2024-07-04 13:30:45"));
	EXPECT_EQ(time->get_date_string_from_system(), String("2024-07-04"));
	EXPECT_EQ(time->get_time_string_from_system(true), String("13:30:45"));
	EXPECT_EQ(time->get_date_dict_from_system().keys().size(), 4);
	EXPECT_EQ(int(time->get_time_dict_from_system(true)["minute"]), 30);

	const Dictionary zone = time->get_time_zone_from_system();
	EXPECT_EQ(int(zone["bias"]), 120);
	EXPECT_EQ(String(zone["name"]), String("Summer Time"));
	EXPECT_DOUBLE_EQ(time->get_unix_time_from_system(), 1720103445.25);
	EXPECT_EQ(time->get_ticks_usec(), 123456789u);
	// Microseconds are divided with truncation: 123456789 gives 123456, where rounding would give
	// 123457.
	EXPECT_EQ(time->get_ticks_msec(), 123456u);
}

TEST_F(TimeTest, SingletonLifeCycle) {
	EXPECT_EQ(Time::get_singleton(), time);
	{
		ErrorCapture capture;
		// Constructing a second Time reports an error but still yields a usable object, which the
		// test owns and must delete itself.
		Time *second = memnew(Time);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].message, "Singleton for Time already exists.");
		EXPECT_EQ(Time::get_singleton(), time);
		// The extra object works but never replaces the singleton, and its end leaves it alone.
		EXPECT_EQ(second->get_date_string_from_unix_time(0), String("1970-01-01"));
		memdelete(second);
		EXPECT_EQ(Time::get_singleton(), time);
	}
	memdelete(time);
	// Non-fatal on purpose of safety for TearDown: a fatal check here would return while time
	// still points to the deleted object, and TearDown would delete it again.
	EXPECT_EQ(Time::get_singleton(), nullptr);
	time = memnew(Time);
	EXPECT_EQ(Time::get_singleton(), time);
}

TEST_F(TimeTest, ScriptRegistrationTakesDefaultsAndEnumConstants) {
	EXPECT_TRUE(ClassDB::has_method("Time", "get_ticks_usec"));
	EXPECT_TRUE(ClassDB::has_method("Time", "get_offset_string_from_offset_minutes"));

	// A call with fewer arguments takes the registered default (use space: false).
	const Variant zero = int64_t(0);
	const Variant *args[] = { &zero };
	Callable::CallError call_error;
	// Goes through the script call path with one argument, so the second must be filled from the
	// registration and not from a C++ default argument.
	const Variant text = time->callp("get_datetime_string_from_unix_time", args, 1, call_error);
	EXPECT_EQ(call_error.error, Callable::CallError::CALL_OK);
	EXPECT_EQ(String(text), String("1970-01-01T00:00:00"));

	const struct {
		const char *name;
		int64_t value;
		const char *enum_name;
	} constants[] = {
		{ "MONTH_JANUARY", 1, "Month" },
		{ "MONTH_DECEMBER", 12, "Month" },
		{ "WEEKDAY_SUNDAY", 0, "Weekday" },
		{ "WEEKDAY_SATURDAY", 6, "Weekday" },
	};
	for (const auto &c : constants) {
		// The flag shows that the name is registered. The value alone would not settle it for
		// WEEKDAY_SUNDAY, which is 0.
		bool found = false;
		EXPECT_EQ(ClassDB::get_integer_constant("Time", c.name, &found), c.value);
		EXPECT_TRUE(found) << c.name;
		EXPECT_EQ(ClassDB::get_integer_constant_enum("Time", c.name), StringName(c.enum_name));
	}
}

} // namespace

// Calls a static function, so no Time object or fixture is needed. Year 0 is a leap year, hence
// 366 for year 1, while year -1 has 365 days, hence -365. The 719528 for 1970 is 60 more than the
// constant in reference_days_from_civil, which starts at 1 March of year 0, after 31 + 29 days.
TEST(TimeDaysBeforeYear, CountsDaysFromYearZeroOnBothSides) {
	const struct {
		int64_t year;
		int64_t days;
	} table[] = {
		{ -400, -146097 },
		{ -4, -1461 },
		{ -1, -365 },
		{ 0, 0 },
		{ 1, 366 },
		{ 400, 146097 },
		{ 1970, 719528 },
	};
	for (const auto &c : table) {
		EXPECT_EQ(Time::days_before_year(c.year), c.days) << c.year;
	}
	// The step from one year to the next is the length of that year.
	for (int64_t y = -1200; y <= 2400; y++) {
		// Testing the remainder against 0 works for negative years too, since only a nonzero
		// remainder takes their sign.
		const bool leap = (y % 4 == 0) && ((y % 100 != 0) || (y % 400 == 0));
		// Fatal, so one wrong step ends the loop instead of reporting thousands of years.
		ASSERT_EQ(Time::days_before_year(y + 1) - Time::days_before_year(y), leap ? 366 : 365) << y;
	}
	// The century rules hold below zero as well: -100 is a common year and -400 a leap year.
	EXPECT_EQ(Time::days_before_year(-99) - Time::days_before_year(-100), 365);
	EXPECT_EQ(Time::days_before_year(-399) - Time::days_before_year(-400), 366);
	// Years whose day count leaves 64 bits saturate instead of wrapping.
	EXPECT_EQ(Time::days_before_year(INT64_MAX), INT64_MAX);
	EXPECT_EQ(Time::days_before_year(INT64_MIN), INT64_MIN);
}
