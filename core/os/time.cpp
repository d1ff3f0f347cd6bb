// Calendar arithmetic of the Time singleton: proleptic Gregorian dates with astronomical year
// numbering (year 0 exists and is a leap year), no time zones, no leap seconds. Splitting a
// Unix time costs a fixed amount of work whatever the year: no loop runs over years.
#include "core/os/time.h"

#include "core/object/class_db.h"
#include "core/os/os.h"
#include "core/variant/variant.h"

// Holds the one registered instance. The constructor fills it and the destructor empties it, so it
// is null before the first Time is built and after that one is gone.
Time *Time::singleton = nullptr;

namespace {

constexpr int64_t SECONDS_PER_DAY = 86400;
// Days from 0000-01-01 to 1970-01-01.
constexpr int64_t DAYS_TO_UNIX_EPOCH = 719528;

// Row 0 is a common year and row 1 a leap year; the column is the month minus one, so any month
// used as an index must already lie in 1 to 12.
constexpr uint8_t MONTH_DAYS_TABLE[2][12] = {
	{ 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 },
	{ 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 },
};

// The fields of a date and time as read from text or a dictionary, before validation.
struct DateTimeFields {
	// The defaults together spell Unix time 0, so a part missing from the input adds nothing to
	// the result. The narrower fields are signed so that a negative number from the input arrives
	// intact and validate_fields can report it.
	int64_t year = 1970;
	int32_t month = 1;
	int32_t day = 1;
	int32_t hour = 0;
	int32_t minute = 0;
	int32_t second = 0;
};

// The fields of a valid date and time, as splitting a Unix time produces them.
struct SplitTime {
	int64_t year = 1970;
	uint8_t month = 1;
	uint8_t day = 1;
	// Weekdays count from 0 for Sunday; 1970-01-01 was a Thursday, hence 4.
	uint8_t weekday = 4;
	uint8_t hour = 0;
	uint8_t minute = 0;
	uint8_t second = 0;
};

bool is_leap_year(int64_t p_year) {
	// The remainders are only compared with zero, so the sign of the year does not matter: -4 and
	// 0 are leap years, 1900 is not, 2000 is.
	return (p_year % 4 == 0) && ((p_year % 100 != 0) || (p_year % 400 == 0));
}

// Days from 0000-01-01 to 1 January of p_year, negative before year 0. Wide arithmetic keeps
// years far outside the Unix-time range from overflowing.
__int128 days_to_year_start(int64_t p_year) {
	const __int128 y = p_year;
	if (y >= 1) {
		// The quotients count the leap years from 1 to y - 1, and the final 1 is the leap day of
		// year 0. For 1970: 719050 + 492 - 19 + 4 + 1 = 719528, the epoch constant above.
		return 365 * y + (y - 1) / 4 - (y - 1) / 100 + (y - 1) / 400 + 1;
	}
	// Quotients truncate toward zero, which counts the leap years from -4 down to p_year.
	return 365 * y + y / 4 - y / 100 + y / 400;
}

// Days of the year before the first day of p_month (1 to 12; months beyond add the whole year).
int64_t days_before_month(int64_t p_year, int64_t p_month) {
	// Takes the year only to pick the length of February: for March the sum is 31 + 29 = 60 in
	// 2024 and 59 in 2023. A month of 1 or less gives 0.
	const uint8_t *row = MONTH_DAYS_TABLE[is_leap_year(p_year) ? 1 : 0];
	int64_t days = 0;
	for (int64_t m = 1; m < p_month && m <= 12; m++) {
		days += row[m - 1];
	}
	return days;
}

// Integer division that rounds toward negative infinity, where the language rounds toward zero.
// The divisor must not be 0; the one caller passes the seconds of a day.
int64_t floor_div(int64_t p_a, int64_t p_b) {
	int64_t q = p_a / p_b;
	// An inexact quotient with operands of opposite sign was rounded up, so it is one too high: -1
	// / 86400 gives 0 and becomes -1, the day before the epoch.
	if ((p_a % p_b != 0) && ((p_a < 0) != (p_b < 0))) {
		q--;
	}
	return q;
}

// Splits a Unix time (seconds since 1970-01-01 00:00:00 UTC) into calendar fields. Every 64-bit
// value is accepted. The day number uses exact integer floor division rather than a floating
// one, so it agrees with the second of the day even beyond 2^53 seconds.
SplitTime split_unix_time(int64_t p_unix_time) {
	SplitTime r;
	int64_t second_of_day = p_unix_time % SECONDS_PER_DAY;
	// The remainder takes the sign of the dividend, so times before 1970 need shifting into 0 to
	// 86399. Unix time -1 becomes 86399, which is 23:59:59, and pairs with day number -1 below.
	if (second_of_day < 0) {
		second_of_day += SECONDS_PER_DAY;
	}
	r.hour = uint8_t(second_of_day / 3600);
	r.minute = uint8_t((second_of_day / 60) % 60);
	r.second = uint8_t(second_of_day % 60);

	const int64_t day_number = floor_div(p_unix_time, SECONDS_PER_DAY);
	const int64_t day_from_year_zero = day_number + DAYS_TO_UNIX_EPOCH;

	// Estimate the year from the mean length of a 400-year cycle, then correct by at most one.
	int64_t year = (400 * day_number + 287811200) / 146097;
	// Division truncates toward zero, so a negative numerator needs one year less to be rounded
	// down. When the division was exact this goes one year too far, and the last correction below
	// brings it back.
	if (400 * day_number + 287811200 < 0) {
		year--;
	}
	// Late in a leap year the mean-length estimate can already reach the next year. For 2096-12-31
	// it gives 2097, whose first day is 765915 while the day sought is 765914, so the year steps
	// back to 2096.
	if (days_to_year_start(year) > day_from_year_zero) {
		year--;
	}
	// The opposite case: the following year has already begun by this day. After both corrections
	// the day lies on or after the start of the year and before the start of the next, which the
	// month loop below relies on.
	if (days_to_year_start(year + 1) <= day_from_year_zero) {
		year++;
	}
	r.year = year;

	// Zero-based, from 0 to 364 or 365, so the difference fits 64 bits although the year start is
	// computed in 128.
	int64_t day_of_year = int64_t(day_from_year_zero - days_to_year_start(year));
	const uint8_t *row = MONTH_DAYS_TABLE[is_leap_year(year) ? 1 : 0];
	int month = 0;
	// Takes whole months off until the rest falls inside one. Day 59 leaves 28 after January; in a
	// common year February takes those 28 too and the result is 1 March, in a leap year 28 is less
	// than 29 and the result is 29 February. The bound of 11 keeps the row index within December.
	while (month < 11 && day_of_year >= row[month]) {
		day_of_year -= row[month];
		month++;
	}
	r.month = uint8_t(month + 1);
	r.day = uint8_t(day_of_year + 1);

	// Day 0 is a Thursday, so adding 4 makes Sunday 0. Before the epoch the remainder can be
	// negative: day -5 gives -1, which becomes 6, a Saturday.
	int64_t weekday = (day_number + 4) % 7;
	if (weekday < 0) {
		weekday += 7;
	}
	r.weekday = uint8_t(weekday);
	return r;
}

// Reports the first invalid field (in a fixed order) and returns false; the year has no range.
bool validate_fields(const DateTimeFields &p_fields) {
	const int64_t month = p_fields.month;
	const int64_t day = p_fields.day;
	const int64_t hour = p_fields.hour;
	const int64_t minute = p_fields.minute;
	const int64_t second = p_fields.second;
	// The month is checked first because the day limit further down uses it as a table index. Each
	// check returns at once, so a date with several bad fields reports just the first of them.
	CHECK_FAIL_V_MSG(month == 0, false, "Invalid month value of: " + itos(month) + ", months are 1-indexed and cannot be 0. See the Time.Month enum for valid values.");
	CHECK_FAIL_V_MSG(month < 0, false, "Invalid month value of: " + itos(month) + ".");
	CHECK_FAIL_V_MSG(month > 12, false, "Invalid month value of: " + itos(month) + ". See the Time.Month enum for valid values.");
	CHECK_FAIL_V_MSG(hour > 23, false, "Invalid hour value of: " + itos(hour) + ".");
	CHECK_FAIL_V_MSG(hour < 0, false, "Invalid hour value of: " + itos(hour) + ".");
	CHECK_FAIL_V_MSG(minute > 59, false, "Invalid minute value of: " + itos(minute) + ".");
	CHECK_FAIL_V_MSG(minute < 0, false, "Invalid minute value of: " + itos(minute) + ".");
	CHECK_FAIL_V_MSG(second > 59, false, "Invalid second value of: " + itos(second) + " (leap seconds are not supported).");
	CHECK_FAIL_V_MSG(second < 0, false, "Invalid second value of: " + itos(second) + ".");
	CHECK_FAIL_V_MSG(day == 0, false, "Invalid day value of: " + itos(day) + ", days are 1-indexed and cannot be 0.");
	CHECK_FAIL_V_MSG(day < 0, false, "Invalid day value of: " + itos(day) + ".");
	// The month is known to be 1 to 12 here, so the index is in range. The limit depends on the
	// year as well: 29 February passes for 2024 and fails for 2023.
	const int64_t days_in_this_month = MONTH_DAYS_TABLE[is_leap_year(p_fields.year) ? 1 : 0][month - 1];
	CHECK_FAIL_V_MSG(day > days_in_this_month, false, "Invalid day value of: " + itos(day) + " which is larger than the maximum for this month, " + itos(days_in_this_month) + ".");
	return true;
}

// Composes validated fields into a Unix time. Years whose seconds do not fit 64 bits are
// reported and give false instead of wrapping.
bool compose_unix_time(const DateTimeFields &p_fields, int64_t &r_unix_time) {
	// The day is one-based, so the first of a month adds nothing. The fields must have passed
	// validate_fields: this function checks only the final range and would turn 31 April into 1
	// May without a report.
	const __int128 day_of_year = (p_fields.day - 1) + days_before_month(p_fields.year, p_fields.month);
	const __int128 days = day_of_year + days_to_year_start(p_fields.year) - DAYS_TO_UNIX_EPOCH;
	// Summed in 128 bits so that the range test sees the true value. For 1970-01-02 00:00:01 the
	// day count is 1 and the sum 86401. On failure r_unix_time keeps what the caller put there.
	const __int128 seconds = days * SECONDS_PER_DAY + p_fields.hour * 3600 + p_fields.minute * 60 + p_fields.second;
	const bool out_of_range = seconds > __int128(INT64_MAX) || seconds < __int128(INT64_MIN);
	CHECK_FAIL_V_MSG(out_of_range, false, "The year " + itos(p_fields.year) + " lies beyond the range of a 64-bit Unix time.");
	r_unix_time = int64_t(seconds);
	return true;
}

// Reads ISO 8601-style text: a date, a time, or both separated by "T" or a space. Missing parts
// keep 1970-01-01 00:00:00. Reports and returns false when a part has too few numbers.
bool parse_datetime_string(const String &p_datetime, DateTimeFields &r_fields) {
	String date_text;
	String time_text;
	bool has_date = false;
	bool has_time = false;
	const char *separator = nullptr;
	// The joined forms are tested first, because a full date and time also contains dashes and
	// colons and would otherwise be taken for a date alone. A separator at index 0 does not count,
	// as no date would stand before it.
	if (p_datetime.find_char('T') > 0) {
		separator = "T";
	} else if (p_datetime.find_char(' ') > 0) {
		separator = " ";
	} else if (p_datetime.find_char('-', 1) > 0) {
		has_date = true;
		date_text = p_datetime;
	} else if (p_datetime.find_char(':') > 0) {
		has_time = true;
		time_text = p_datetime;
	}
	if (separator) {
		const Vector<String> array = p_datetime.split(separator);
		CHECK_FAIL_V_MSG(array.size() < 2, false, "Invalid ISO 8601 date/time string.");
		date_text = array[0];
		time_text = array[1];
		has_date = true;
		has_time = true;
	}
	if (has_date) {
		// Fewer than three numbers is an error and numbers after the third are ignored. Ranges are
		// not looked at here; callers that need a real date run validate_fields afterwards.
		const Vector<int> array = date_text.split_ints("-", false);
		CHECK_FAIL_V_MSG(array.size() < 3, false, "Invalid ISO 8601 date string.");
		r_fields.year = array[0];
		r_fields.month = array[1];
		r_fields.day = array[2];
		// Splitting at the dashes loses the sign of a negative year, so it is restored from the
		// first character of the text: "-0044-03-15" yields 44, 3 and 15, and then the year
		// becomes -44.
		if (p_datetime.begins_with("-")) {
			r_fields.year = -r_fields.year;
		}
	}
	if (has_time) {
		const Vector<int> array = time_text.split_ints(":", false);
		CHECK_FAIL_V_MSG(array.size() < 3, false, "Invalid ISO 8601 time string.");
		r_fields.hour = array[0];
		r_fields.minute = array[1];
		r_fields.second = array[2];
	}
	return true;
}

// Absent keys keep the defaults, so a dictionary with only a year means 1 January of it at
// midnight. Other keys, such as "weekday" and "dst", are ignored, which lets the dictionaries
// produced below be passed back in.
DateTimeFields read_datetime_dict(const Dictionary &p_datetime) {
	DateTimeFields fields;
	if (p_datetime.has("year")) {
		fields.year = int64_t(p_datetime["year"]);
	}
	// Pairs each key with the field it fills. The pointers refer to the local result, so the table
	// must not outlive this function.
	const struct {
		const char *key;
		int32_t *field;
	} narrow_fields[] = {
		{ "month", &fields.month },
		{ "day", &fields.day },
		{ "hour", &fields.hour },
		{ "minute", &fields.minute },
		{ "second", &fields.second },
	};
	for (const auto &entry : narrow_fields) {
		if (p_datetime.has(entry.key)) {
			*entry.field = int32_t(p_datetime[entry.key]);
		}
	}
	return fields;
}

String format_datetime(int64_t p_year, int64_t p_month, int64_t p_day, int64_t p_hour, int64_t p_minute, int64_t p_second, bool p_use_space) {
	const char *format = p_use_space ? "%04d-%02d-%02d %02d:%02d:%02d" : "%04d-%02d-%02dT%02d:%02d:%02d";
	return vformat(format, p_year, p_month, p_day, p_hour, p_minute, p_second);
}

String format_date(int64_t p_year, int64_t p_month, int64_t p_day) {
	return vformat("%04d-%02d-%02d", p_year, p_month, p_day);
}

String format_time(int64_t p_hour, int64_t p_minute, int64_t p_second) {
	return vformat("%02d:%02d:%02d", p_hour, p_minute, p_second);
}

// The Unix-time and system-clock dictionaries both go through this helper and the next one, which
// keeps their keys and key order the same. Scripts read these keys by name, and read_datetime_dict
// expects the same spelling.
void write_date_keys(Dictionary &r_dict, int64_t p_year, uint8_t p_month, uint8_t p_day, uint8_t p_weekday) {
	r_dict["year"] = p_year;
	r_dict["month"] = p_month;
	r_dict["day"] = p_day;
	r_dict["weekday"] = p_weekday;
}

void write_time_keys(Dictionary &r_dict, uint8_t p_hour, uint8_t p_minute, uint8_t p_second) {
	r_dict["hour"] = p_hour;
	r_dict["minute"] = p_minute;
	r_dict["second"] = p_second;
}

// Single entry to the OS clock for the calendar getters below. Without an OS instance the error is
// reported and a default-constructed value comes back, which the callers then format like any
// other.
OS::SystemDateTime system_datetime(bool p_utc) {
	const OS *os = OS::get_singleton();
	CHECK_NULL_V(os, OS::SystemDateTime());
	return os->get_system_datetime(p_utc);
}

} // namespace

// ---- Unix time to fields and text

Dictionary Time::get_datetime_dict_from_unix_time(int64_t p_unix_time_val) const {
	const SplitTime t = split_unix_time(p_unix_time_val);
	Dictionary dict;
	write_date_keys(dict, t.year, t.month, t.day, t.weekday);
	write_time_keys(dict, t.hour, t.minute, t.second);
	return dict;
}

Dictionary Time::get_date_dict_from_unix_time(int64_t p_unix_time_val) const {
	const SplitTime t = split_unix_time(p_unix_time_val);
	Dictionary dict;
	write_date_keys(dict, t.year, t.month, t.day, t.weekday);
	return dict;
}

Dictionary Time::get_time_dict_from_unix_time(int64_t p_unix_time_val) const {
	const SplitTime t = split_unix_time(p_unix_time_val);
	Dictionary dict;
	write_time_keys(dict, t.hour, t.minute, t.second);
	return dict;
}

String Time::get_datetime_string_from_unix_time(int64_t p_unix_time_val, bool p_use_space) const {
	const SplitTime t = split_unix_time(p_unix_time_val);
	return format_datetime(t.year, t.month, t.day, t.hour, t.minute, t.second, p_use_space);
}

String Time::get_date_string_from_unix_time(int64_t p_unix_time_val) const {
	const SplitTime t = split_unix_time(p_unix_time_val);
	return format_date(t.year, t.month, t.day);
}

String Time::get_time_string_from_unix_time(int64_t p_unix_time_val) const {
	const SplitTime t = split_unix_time(p_unix_time_val);
	return format_time(t.hour, t.minute, t.second);
}

// ---- Text and dictionaries back to fields and Unix time

Dictionary Time::get_datetime_dict_from_datetime_string(const String &p_datetime, bool p_weekday) const {
	DateTimeFields fields;
	// An empty dictionary marks text that could not be parsed. Fields that parse are handed on
	// without a range check, so a day of 40 appears in the result as 40.
	if (!parse_datetime_string(p_datetime, fields)) {
		return Dictionary();
	}
	Dictionary dict;
	dict["year"] = fields.year;
	dict["month"] = uint8_t(fields.month);
	dict["day"] = fields.day;
	if (p_weekday) {
		// Months past December count the whole year; no validation runs before this.
		const __int128 day_of_year = int64_t(fields.day) - 1 + days_before_month(fields.year, fields.month);
		// The constant is the epoch day number less 4, which puts Sunday at 0 as in
		// split_unix_time. For 1970-01-01 the sum is 0 + 719528 - 719524 = 4, a Thursday. Dates
		// before the epoch can leave a negative remainder, shifted up below.
		int64_t weekday = int64_t((day_of_year + days_to_year_start(fields.year) - 719524) % 7);
		if (weekday < 0) {
			weekday += 7;
		}
		dict["weekday"] = weekday;
	}
	dict["hour"] = fields.hour;
	dict["minute"] = fields.minute;
	dict["second"] = fields.second;
	return dict;
}

String Time::get_datetime_string_from_datetime_dict(const Dictionary &p_datetime, bool p_use_space) const {
	// Tested separately because the defaults would otherwise turn an empty dictionary into a valid
	// 1970-01-01.
	CHECK_FAIL_V_MSG(p_datetime.is_empty(), String(), "Invalid datetime Dictionary: Dictionary is empty.");
	const DateTimeFields f = read_datetime_dict(p_datetime);
	if (!validate_fields(f)) {
		return String();
	}
	return format_datetime(f.year, f.month, f.day, f.hour, f.minute, f.second, p_use_space);
}

int64_t Time::get_unix_time_from_datetime_dict(const Dictionary &p_datetime) const {
	CHECK_FAIL_V_MSG(p_datetime.is_empty(), 0, "Invalid datetime Dictionary: Dictionary is empty");
	const DateTimeFields f = read_datetime_dict(p_datetime);
	int64_t unix_time = 0;
	// The order matters: composing relies on validated fields, and the short circuit skips it when
	// validation fails. The 0 returned on failure is also the value of 1970-01-01 00:00:00, so a
	// caller has to tell the two apart by the reported error.
	if (!validate_fields(f) || !compose_unix_time(f, unix_time)) {
		return 0;
	}
	return unix_time;
}

int64_t Time::get_unix_time_from_datetime_string(const String &p_datetime) const {
	DateTimeFields f;
	// Text that cannot be parsed gives -1, while text that parses into an impossible or
	// unrepresentable date gives 0 below. Both numbers are also genuine Unix times.
	if (!parse_datetime_string(p_datetime, f)) {
		return -1;
	}
	int64_t unix_time = 0;
	if (!validate_fields(f) || !compose_unix_time(f, unix_time)) {
		return 0;
	}
	return unix_time;
}

String Time::get_offset_string_from_offset_minutes(int64_t p_offset_minutes) const {
	const char *sign = p_offset_minutes < 0 ? "-" : "+";
	// The magnitude in unsigned arithmetic, so the most negative offset does not overflow.
	const uint64_t magnitude = p_offset_minutes < 0 ? uint64_t(0) - uint64_t(p_offset_minutes) : uint64_t(p_offset_minutes);
	// The sign is printed apart from the digits because an offset under an hour has 0 hours and
	// would lose it: -30 gives "-00:30". Likewise 330 gives "+05:30" and 0 gives "+00:00".
	return vformat("%s%02d:%02d", sign, magnitude / 60, magnitude % 60);
}

// ---- The system clock

Dictionary Time::get_datetime_dict_from_system(bool p_utc) const {
	const OS::SystemDateTime dt = system_datetime(p_utc);
	Dictionary dict;
	write_date_keys(dict, dt.year, dt.month, dt.day, dt.weekday);
	write_time_keys(dict, dt.hour, dt.minute, dt.second);
	// Only the system clock supplies this key; dictionaries made from a Unix time do not have it.
	dict["dst"] = dt.dst;
	return dict;
}

Dictionary Time::get_date_dict_from_system(bool p_utc) const {
	const OS::SystemDateTime dt = system_datetime(p_utc);
	Dictionary dict;
	write_date_keys(dict, dt.year, dt.month, dt.day, dt.weekday);
	return dict;
}

// Each getter reads the clock anew, so a date and a time fetched by two calls can fall on either
// side of midnight. A caller that needs both to agree should use the combined getter.
Dictionary Time::get_time_dict_from_system(bool p_utc) const {
	const OS::SystemDateTime dt = system_datetime(p_utc);
	Dictionary dict;
	write_time_keys(dict, dt.hour, dt.minute, dt.second);
	return dict;
}

String Time::get_datetime_string_from_system(bool p_utc, bool p_use_space) const {
	const OS::SystemDateTime dt = system_datetime(p_utc);
	return format_datetime(dt.year, dt.month, dt.day, dt.hour, dt.minute, dt.second, p_use_space);
}

String Time::get_date_string_from_system(bool p_utc) const {
	const OS::SystemDateTime dt = system_datetime(p_utc);
	return format_date(dt.year, dt.month, dt.day);
}

String Time::get_time_string_from_system(bool p_utc) const {
	const OS::SystemDateTime dt = system_datetime(p_utc);
	return format_time(dt.hour, dt.minute, dt.second);
}

Dictionary Time::get_time_zone_from_system() const {
	const OS *os = OS::get_singleton();
	CHECK_NULL_V(os, Dictionary());
	const OS::SystemTimeZone zone = os->get_system_time_zone();
	Dictionary dict;
	dict["bias"] = zone.bias;
	dict["name"] = zone.name;
	return dict;
}

// Public face of days_to_year_start, counted from 0000-01-01: 1970 gives 719528. The 128-bit
// result is clamped to the ends of the 64-bit range, so extreme years give a limit instead of
// wrapping around.
int64_t Time::days_before_year(int64_t p_year) {
	const __int128 days = days_to_year_start(p_year);
	if (days > INT64_MAX) {
		return INT64_MAX;
	}
	if (days < INT64_MIN) {
		return INT64_MIN;
	}
	return int64_t(days);
}

double Time::get_unix_time_from_system() const {
	const OS *os = OS::get_singleton();
	CHECK_NULL_V(os, 0);
	return os->get_unix_time();
}

uint64_t Time::get_ticks_msec() const {
	// Derived from the microsecond counter, so the two share one origin. The division drops the
	// fraction: 1999 microseconds are 1 millisecond.
	return get_ticks_usec() / 1000;
}

uint64_t Time::get_ticks_usec() const {
	const OS *os = OS::get_singleton();
	CHECK_NULL_V(os, 0);
	return os->get_ticks_usec();
}

// ---- Registration

void Time::_bind_methods() {
	// The names are what scripts call, so renaming one breaks them even if the C++ method stays.
	// Values after a method pointer stand for that method's last parameters when a caller leaves
	// them out.
	ClassDB::bind_method("get_datetime_dict_from_unix_time", &Time::get_datetime_dict_from_unix_time);
	ClassDB::bind_method("get_date_dict_from_unix_time", &Time::get_date_dict_from_unix_time);
	ClassDB::bind_method("get_time_dict_from_unix_time", &Time::get_time_dict_from_unix_time);
	ClassDB::bind_method("get_datetime_string_from_unix_time", &Time::get_datetime_string_from_unix_time, false);
	ClassDB::bind_method("get_date_string_from_unix_time", &Time::get_date_string_from_unix_time);
	ClassDB::bind_method("get_time_string_from_unix_time", &Time::get_time_string_from_unix_time);
	ClassDB::bind_method("get_datetime_dict_from_datetime_string", &Time::get_datetime_dict_from_datetime_string);
	ClassDB::bind_method("get_datetime_string_from_datetime_dict", &Time::get_datetime_string_from_datetime_dict);
	ClassDB::bind_method("get_unix_time_from_datetime_dict", &Time::get_unix_time_from_datetime_dict);
	ClassDB::bind_method("get_unix_time_from_datetime_string", &Time::get_unix_time_from_datetime_string);
	ClassDB::bind_method("get_offset_string_from_offset_minutes", &Time::get_offset_string_from_offset_minutes);

	ClassDB::bind_method("get_datetime_dict_from_system", &Time::get_datetime_dict_from_system, false);
	ClassDB::bind_method("get_date_dict_from_system", &Time::get_date_dict_from_system, false);
	ClassDB::bind_method("get_time_dict_from_system", &Time::get_time_dict_from_system, false);
	ClassDB::bind_method("get_datetime_string_from_system", &Time::get_datetime_string_from_system, false, false);
	ClassDB::bind_method("get_date_string_from_system", &Time::get_date_string_from_system, false);
	ClassDB::bind_method("get_time_string_from_system", &Time::get_time_string_from_system, false);
	ClassDB::bind_method("get_time_zone_from_system", &Time::get_time_zone_from_system);
	ClassDB::bind_method("get_unix_time_from_system", &Time::get_unix_time_from_system);
	ClassDB::bind_method("get_ticks_msec", &Time::get_ticks_msec);
	ClassDB::bind_method("get_ticks_usec", &Time::get_ticks_usec);

	static const char *month_names[12] = { "MONTH_JANUARY", "MONTH_FEBRUARY", "MONTH_MARCH", "MONTH_APRIL",
		"MONTH_MAY", "MONTH_JUNE", "MONTH_JULY", "MONTH_AUGUST", "MONTH_SEPTEMBER", "MONTH_OCTOBER",
		"MONTH_NOVEMBER", "MONTH_DECEMBER" };
	const StringName month_enum("Month");
	// Relies on the Month values being consecutive and on the names being listed in the same
	// order, as each value is computed from January plus the index.
	for (int i = 0; i < 12; i++) {
		ClassDB::bind_integer_constant(get_class_static(), month_enum, month_names[i], MONTH_JANUARY + i);
	}
	static const char *weekday_names[7] = { "WEEKDAY_SUNDAY", "WEEKDAY_MONDAY", "WEEKDAY_TUESDAY",
		"WEEKDAY_WEDNESDAY", "WEEKDAY_THURSDAY", "WEEKDAY_FRIDAY", "WEEKDAY_SATURDAY" };
	const StringName weekday_enum("Weekday");
	// The same scheme from Sunday; these values must match the weekday numbers that
	// split_unix_time produces, where Thursday is 4.
	for (int i = 0; i < 7; i++) {
		ClassDB::bind_integer_constant(get_class_static(), weekday_enum, weekday_names[i], WEEKDAY_SUNDAY + i);
	}
}

Time::Time() {
	// A second instance is reported and leaves early, so the first one stays registered.
	CHECK_FAIL_MSG(singleton, "Singleton for Time already exists.");
	singleton = this;
}

Time::~Time() {
	// An instance that was refused registration must not clear the pointer to the one still in
	// use.
	if (singleton == this) {
		singleton = nullptr;
	}
}
