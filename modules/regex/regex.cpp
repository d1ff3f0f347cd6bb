// RegEx and RegExMatch over PCRE2's 32-bit interface: a String's code points go to the library
// unconverted, so every offset PCRE2 takes or reports is a character index of the String.
// Every PCRE2 object of one RegEx is allocated through that RegEx's general context.
#define PCRE2_CODE_UNIT_WIDTH 32

#include "modules/regex/regex.h"

#include "core/variant/typed_array.h"

#include "core/errors/error_macros.h"
#include "core/object/class_db.h"
#include "core/os/memory.h"

#include <pcre2.h>

// The casts in units, error_text and for_each_named_group reinterpret one type as the other, so a
// differing size would make them read wrong characters.
static_assert(sizeof(char32_t) == sizeof(PCRE2_UCHAR32), "String code points are handed to PCRE2 as 32-bit code units.");

namespace {

// Given to PCRE2 together with regex_free in the RegEx constructor: what one allocates the other
// releases, so the two have to change together. The unnamed parameter is PCRE2's user data, which
// is null here.
void *regex_alloc(PCRE2_SIZE p_size, void *) {
	return Memory::alloc_static(p_size, false);
}

void regex_free(void *p_ptr, void *) {
	if (p_ptr) {
		Memory::free_static(p_ptr, false);
	}
}

// The code units of a String; an empty String gives a pointer to an empty array.
PCRE2_SPTR32 units(const String &p_text) {
	return reinterpret_cast<PCRE2_SPTR32>(p_text.get_data());
}

// Serves both kinds of PCRE2 code, the positive ones from compiling and the negative ones from
// matching and substituting. A message longer than the buffer is cut but still ends in a zero,
// which the String constructor relies on.
String error_text(int p_code) {
	PCRE2_UCHAR32 buffer[256];
	pcre2_get_error_message_32(p_code, buffer, 256);
	return String(reinterpret_cast<const char32_t *>(buffer));
}

// The part of the subject PCRE2 sees: all of it, or the first p_end characters when
// 0 <= p_end < length.
int searched_length(const String &p_subject, int p_end) {
	// For a subject of 10 characters, p_end 4 gives 4 and p_end 0 gives 0, an empty text, while
	// -1, 10 and 25 all give 10.
	const int length = p_subject.length();
	return (p_end >= 0 && p_end < length) ? p_end : length;
}

// Walks the pattern's name table in table order (names sorted, shared names once per group),
// handing each entry's group number and name to p_visit.
template <typename F>
void for_each_named_group(const pcre2_code_32 *p_code, F &&p_visit) {
	// A pattern without named groups keeps the count at 0, so the table is not touched. The code
	// must not be null; both callers check is_valid first.
	uint32_t name_count = 0;
	uint32_t entry_size = 0;
	PCRE2_SPTR32 table = nullptr;
	pcre2_pattern_info_32(p_code, PCRE2_INFO_NAMECOUNT, &name_count);
	pcre2_pattern_info_32(p_code, PCRE2_INFO_NAMEENTRYSIZE, &entry_size);
	pcre2_pattern_info_32(p_code, PCRE2_INFO_NAMETABLE, &table);
	for (uint32_t i = 0; i < name_count; i++) {
		// In the 32-bit library an entry is one unit of group number, then the zero-terminated
		// name, padded to the size of the longest. With "year" as the longest name the size is 1 +
		// 4 + 1 = 6, so entry 2 starts at unit 12.
		const PCRE2_SPTR32 entry = table + size_t(i) * entry_size;
		p_visit(uint32_t(entry[0]), String(reinterpret_cast<const char32_t *>(entry + 1)));
	}
}

} // namespace

// ---- RegExMatch

int RegExMatch::_find(const Variant &p_group) const {
	switch (p_group.get_type()) {
		case Variant::INT:
		case Variant::FLOAT: {
			// The range is checked in 64 bits before narrowing: 4294967297 would otherwise shrink
			// to 1 and pass for a real group.
			const int64_t index = int64_t(p_group);
			return (index >= 0 && index < data.size()) ? int(index) : -1;
		}
		case Variant::STRING:
		case Variant::STRING_NAME: {
			// The map holds only groups that took part, so a name of an unused group gives -1 just
			// like an unknown name. Looked up by number, the same group is found and its range
			// holds the -1.
			const int *index = names.getptr(String(p_group));
			return index ? *index : -1;
		}
		default:
			return -1;
	}
}

String RegExMatch::get_subject() const {
	return subject;
}

int RegExMatch::get_group_count() const {
	// The whole match at index 0 is not counted, so three ranges mean two groups. An object that
	// no search has filled has no ranges and answers 0 instead of -1.
	return data.is_empty() ? 0 : data.size() - 1;
}

Dictionary RegExMatch::get_names() const {
	Dictionary result;
	for (const KeyValue<String, int> &entry : names) {
		result[Variant(entry.key)] = entry.value;
	}
	return result;
}

PackedStringArray RegExMatch::get_strings() const {
	PackedStringArray result;
	for (int i = 0; i < data.size(); i++) {
		const Range &range = data[i];
		// A group that took no part still adds an empty string, which keeps each position equal to
		// its group number. Only get_start tells such a group from one that matched empty text.
		result.push_back(range.start == -1 ? String() : subject.substr(range.start, range.end - range.start));
	}
	return result;
}

String RegExMatch::get_string(const Variant &p_group) const {
	const int index = _find(p_group);
	if (index < 0) {
		return String();
	}
	const Range &range = data[index];
	if (range.start == -1) {
		return String();
	}
	// With "([a-z]+)([0-9]+)" on "ab12", group 2 has the range 2 to 4, so two characters from
	// index 2 give "12".
	return subject.substr(range.start, range.end - range.start);
}

int RegExMatch::get_start(const Variant &p_group) const {
	const int index = _find(p_group);
	// An unknown group and a group that took no part both answer -1, the latter from its stored
	// range.
	return index < 0 ? -1 : data[index].start;
}

int RegExMatch::get_end(const Variant &p_group) const {
	const int index = _find(p_group);
	return index < 0 ? -1 : data[index].end;
}

void RegExMatch::_bind_methods() {
	ClassDB::bind_method("get_subject", &RegExMatch::get_subject);
	ClassDB::bind_method("get_group_count", &RegExMatch::get_group_count);
	ClassDB::bind_method("get_names", &RegExMatch::get_names);
	ClassDB::bind_method("get_strings", &RegExMatch::get_strings);
	// The default 0 selects the whole match and has to agree with the default in the header, which
	// C++ callers use.
	ClassDB::bind_method("get_string", &RegExMatch::get_string, 0);
	ClassDB::bind_method("get_start", &RegExMatch::get_start, 0);
	ClassDB::bind_method("get_end", &RegExMatch::get_end, 0);

	const StringName cls = get_class_static();
	ClassDB::add_property(cls, PropertyInfo(Variant::STRING, "subject"), StringName(), "get_subject");
	ClassDB::add_property(cls, PropertyInfo(Variant::DICTIONARY, "names"), StringName(), "get_names");
	ClassDB::add_property(cls, PropertyInfo(Variant::ARRAY, "strings"), StringName(), "get_strings");
}

// ---- RegEx

RegEx::RegEx() {
	general_ctx = pcre2_general_context_create_32(&regex_alloc, &regex_free, nullptr);
}

RegEx::~RegEx() {
	// The code is null when nothing was compiled, when the last pattern was refused or after
	// clear.
	if (code) {
		pcre2_code_free_32(static_cast<pcre2_code_32 *>(code));
	}
	if (general_ctx) {
		pcre2_general_context_free_32(static_cast<pcre2_general_context_32 *>(general_ctx));
	}
}

Ref<RegEx> RegEx::create_from_string(const String &p_pattern, bool p_report_errors) {
	Ref<RegEx> regex;
	regex.instantiate();
	// The result of compile is not passed on: a refused pattern still yields an object, and the
	// caller has to ask is_valid.
	regex->compile(p_pattern, p_report_errors);
	return regex;
}

Ref<RegEx> RegEx::_create_from_string_compat(const String &p_pattern) {
	return create_from_string(p_pattern, true);
}

void RegEx::clear() {
	if (code) {
		pcre2_code_free_32(static_cast<pcre2_code_32 *>(code));
		// Resetting the pointer makes is_valid answer false and keeps the destructor from freeing
		// the code a second time. The pattern text stays readable.
		code = nullptr;
	}
}

Error RegEx::compile(const String &p_pattern, bool p_report_errors) {
	// Stored first: get_pattern names the text even when it is refused.
	pattern = p_pattern;
	// The old code goes before the new pattern is tried, so a refused pattern leaves the RegEx
	// invalid instead of matching with the previous one.
	clear();

	pcre2_general_context_32 *gctx = static_cast<pcre2_general_context_32 *>(general_ctx);
	// Carries default settings and is needed for this one call only, so it is freed before the
	// outcome is looked at.
	pcre2_compile_context_32 *cctx = pcre2_compile_context_create_32(gctx);
	int error_code = 0;
	PCRE2_SIZE error_offset = 0;
	// No UTF mode: each 32-bit unit is one character and no encoding check is made.
	code = pcre2_compile_32(units(pattern), PCRE2_SIZE(pattern.length()), PCRE2_DUPNAMES, &error_code, &error_offset, cctx);
	pcre2_compile_context_free_32(cctx);

	if (!code) {
		if (p_report_errors) {
			// The offset is the character of the pattern where compiling stopped: "a(b" fails at
			// its end, so the message starts with "3: ".
			ERROR_MSG(String::num_int64(int64_t(error_offset)) + ": " + error_text(error_code));
		}
		return FAILED;
	}
	return OK;
}

Error RegEx::_compile_compat(const String &p_pattern) {
	return compile(p_pattern, true);
}

Ref<RegExMatch> RegEx::search(const String &p_subject, int p_offset, int p_end) const {
	CHECK_FAIL_V(!is_valid(), nullptr);
	// The offset is later cast to an unsigned size, where -1 would turn into a huge number.
	CHECK_FAIL_V_MSG(p_offset < 0, nullptr, "RegEx search offset must be >= 0");

	Ref<RegExMatch> result;
	result.instantiate();

	pcre2_general_context_32 *gctx = static_cast<pcre2_general_context_32 *>(general_ctx);
	const pcre2_code_32 *c = static_cast<const pcre2_code_32 *>(code);
	pcre2_match_context_32 *mctx = pcre2_match_context_create_32(gctx);
	pcre2_match_data_32 *match = pcre2_match_data_create_from_pattern_32(c, gctx);

	// PCRE2 takes the cut as the end of the text: "b$" on "abc" with p_end 2 matches at 1 to 2.
	const int length = searched_length(p_subject, p_end);
	const int res = pcre2_match_32(c, units(p_subject), PCRE2_SIZE(length), PCRE2_SIZE(p_offset), 0, match, mctx);
	// No match and a failed match are treated alike, both giving null without a message. An offset
	// beyond the searched length also lands here, and search_all counts on that to stop. A result
	// of 0, meaning too few pairs, cannot occur because the match data was sized from the pattern.
	if (res < 0) {
		pcre2_match_data_free_32(match);
		pcre2_match_context_free_32(mctx);
		return nullptr;
	}

	// Counts every group of the pattern plus the whole match, where res stops at the highest group
	// that took part. "(a)|(b)" on "a" gives res 2 but 3 pairs, the last one unset.
	const uint32_t pairs = pcre2_get_ovector_count_32(match);
	// The pairs belong to the match data and must be copied before it is freed.
	const PCRE2_SIZE *ovector = pcre2_get_ovector_pointer_32(match);
	result->data.resize(int(pairs));
	for (uint32_t i = 0; i < pairs; i++) {
		// The low 32 bits: PCRE2_UNSET becomes -1 for a group that took no part.
		result->data.write[i].start = int(uint32_t(ovector[i * 2] & 0xFFFFFFFFu));
		result->data.write[i].end = int(uint32_t(ovector[i * 2 + 1] & 0xFFFFFFFFu));
	}
	pcre2_match_data_free_32(match);
	pcre2_match_context_free_32(mctx);

	result->subject = p_subject;

	// Reads the ranges filled in above, so it has to come after them. With "(?<n>a)|(?<n>b)" on
	// "b", group 1 has start -1 and is passed over, so n maps to 2.
	for_each_named_group(c, [&](uint32_t p_group, const String &p_name) {
		if (p_group >= pairs || result->data[int(p_group)].start == -1) {
			return;
		}
		// Shared names map to the first group, in pattern order, that took part.
		if (!result->names.has(p_name)) {
			result->names.insert(p_name, int(p_group));
		}
	});
	return result;
}

TypedArray<RegExMatch> RegEx::search_all(const String &p_subject, int p_offset, int p_end) const {
	TypedArray<RegExMatch> result;
	CHECK_FAIL_V_MSG(p_offset < 0, TypedArray<RegExMatch>(), "RegEx search offset must be >= 0");
	// An invalid RegEx makes search return null, which leaves the array empty. For "a*" on "baa"
	// the matches are 0 to 0, 1 to 3 and 3 to 3; the next search would start at 4, beyond the end,
	// and finishes the loop. Each search gets the full subject, so lookbehind sees the text before
	// the offset.
	Ref<RegExMatch> match = search(p_subject, p_offset, p_end);
	while (match.is_valid()) {
		const int start = match->get_start(0);
		const int end = match->get_end(0);
		result.push_back(match);
		// After an empty match the next search starts one character on, so the loop always advances.
		match = search(p_subject, end == start ? end + 1 : end, p_end);
	}
	return result;
}

// The caller must have checked that a pattern is compiled and that the offset is not negative. On
// failure r_output is left untouched.
int RegEx::_sub(const String &p_subject, const String &p_replacement, int p_offset, int p_end, uint32_t p_flags, String &r_output) const {
	// A first guess, enough for results shorter than the subject because PCRE2 also needs room for
	// a closing zero. Replacing each "a" of "aaa" by "bbbb" needs 13 units, so the first pass
	// fails and the second gets the size it reported.
	PCRE2_SIZE capacity = p_subject.length() > 0 ? PCRE2_SIZE(p_subject.length()) : 1;
	Vector<char32_t> buffer;
	buffer.resize(int64_t(capacity) + 1);

	const int length = searched_length(p_subject, p_end);

	pcre2_general_context_32 *gctx = static_cast<pcre2_general_context_32 *>(general_ctx);
	const pcre2_code_32 *c = static_cast<const pcre2_code_32 *>(code);
	pcre2_match_context_32 *mctx = pcre2_match_context_create_32(gctx);
	pcre2_match_data_32 *match = pcre2_match_data_create_from_pattern_32(c, gctx);

	int res = pcre2_substitute_32(c, units(p_subject), PCRE2_SIZE(length), PCRE2_SIZE(p_offset), p_flags, match, mctx,
			units(p_replacement), PCRE2_SIZE(p_replacement.length()), reinterpret_cast<PCRE2_UCHAR32 *>(buffer.ptrw()), &capacity);
	if (res == PCRE2_ERROR_NOMEMORY) {
		// With PCRE2_SUBSTITUTE_OVERFLOW_LENGTH the capacity now holds the size needed.
		buffer.resize(int64_t(capacity) + 1);
		res = pcre2_substitute_32(c, units(p_subject), PCRE2_SIZE(length), PCRE2_SIZE(p_offset), p_flags, match, mctx,
				units(p_replacement), PCRE2_SIZE(p_replacement.length()), reinterpret_cast<PCRE2_UCHAR32 *>(buffer.ptrw()), &capacity);
	}

	pcre2_match_data_free_32(match);
	pcre2_match_context_free_32(mctx);

	if (res >= 0) {
		// On success the capacity holds the length without the closing zero. PCRE2 never saw the
		// text after the cut, so it is added back: replacing every "X" of "aXbX" by "-" with p_end
		// 2 yields "a-" and then "bX". A result of 0, no match, returns the subject unchanged.
		r_output = String(buffer.ptr(), int64_t(capacity)) + p_subject.substr(length);
	}
	return res;
}

String RegEx::sub(const String &p_subject, const String &p_replacement, bool p_all, int p_offset, int p_end) const {
	CHECK_FAIL_V(!is_valid(), String());
	CHECK_FAIL_V_MSG(p_offset < 0, String(), "RegEx sub offset must be >= 0");

	// Unset-empty lets a group that took no part insert nothing: "(a)|(b)" on "a" with "[$2]"
	// gives "[]". The overflow flag is what makes the second pass in _sub possible.
	uint32_t flags = PCRE2_SUBSTITUTE_UNSET_EMPTY | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH;
	if (p_all) {
		flags |= PCRE2_SUBSTITUTE_GLOBAL;
	}

	String output;
	const int res = _sub(p_subject, p_replacement, p_offset, p_end, flags, output);
	if (res < 0) {
		ERROR_MSG(String("PCRE2 Error: ") + error_text(res));
		// Only a reference to an unknown group is tried again; after other errors, such as a
		// malformed replacement, the output stays empty.
		if (res == PCRE2_ERROR_NOSUBSTRING) {
			// References to groups the pattern does not define then insert nothing.
			_sub(p_subject, p_replacement, p_offset, p_end, flags | PCRE2_SUBSTITUTE_UNKNOWN_UNSET, output);
		}
	}
	return output;
}

bool RegEx::is_valid() const {
	return code != nullptr;
}

String RegEx::get_pattern() const {
	return pattern;
}

int RegEx::get_group_count() const {
	CHECK_FAIL_V(!is_valid(), 0);
	uint32_t count = 0;
	// Counts the groups written in the pattern, without the whole match, so it agrees with the
	// group count of every match search returns.
	pcre2_pattern_info_32(static_cast<const pcre2_code_32 *>(code), PCRE2_INFO_CAPTURECOUNT, &count);
	return int(count);
}

PackedStringArray RegEx::get_names() const {
	PackedStringArray result;
	CHECK_FAIL_V(!is_valid(), result);

	const pcre2_code_32 *c = static_cast<const pcre2_code_32 *>(code);
	// The names come sorted, not in pattern order: "(?<b>x)(?<a>y)" gives a, then b. A name shared
	// by several groups is listed once.
	for_each_named_group(c, [&](uint32_t, const String &p_name) {
		if (!result.has(p_name)) {
			result.push_back(p_name);
		}
	});
	return result;
}

void RegEx::_bind_methods() {
	const StringName cls = get_class_static();
	ClassDB::bind_static_method(cls, "create_from_string", &RegEx::create_from_string, true);
	ClassDB::bind_method("clear", &RegEx::clear);
	ClassDB::bind_method("compile", &RegEx::compile, true);
	ClassDB::bind_method("search", &RegEx::search, 0, -1);
	ClassDB::bind_method("search_all", &RegEx::search_all, 0, -1);
	ClassDB::bind_method("sub", &RegEx::sub, false, 0, -1);
	ClassDB::bind_method("is_valid", &RegEx::is_valid);
	ClassDB::bind_method("get_pattern", &RegEx::get_pattern);
	ClassDB::bind_method("get_group_count", &RegEx::get_group_count);
	ClassDB::bind_method("get_names", &RegEx::get_names);
}

void RegEx::_bind_compatibility_methods() {
	// Keeps the one-argument forms callable under the public names. The static one is built by
	// hand and has to be given its class before it is bound.
	ClassDB::bind_compatibility_method("compile", &RegEx::_compile_compat);
	const StringName cls = get_class_static();
	MethodBind *bind = make_static_method_bind(&RegEx::_create_from_string_compat);
	if (bind) {
		bind->set_instance_class(cls);
		ClassDB::_bind_with_defaults(bind, true, "create_from_string");
	}
}
