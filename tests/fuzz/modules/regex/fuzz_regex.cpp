// Fuzzes RegEx compiling and searching: the first line of the input is the pattern, the rest the
// subject. Every match lies inside the subject and every group inside its match's subject, and
// substitution and searching from every offset finish without a fault.
#include "modules/regex/regex.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	fuzz_setup_engine();
	// The class records are made with the first objects, before any input is judged for leaks.
	(void)RegEx::create_from_string("(a)", false)->search("a");
	return 0;
}

namespace {

void check_match(const Ref<RegExMatch> &p_match, const String &p_subject) {
	FUZZ_ASSERT(p_match->get_subject() == p_subject);
	for (int group = 0; group <= p_match->get_group_count(); group++) {
		const int start = p_match->get_start(group);
		const int end = p_match->get_end(group);
		if (start == -1) {
			FUZZ_ASSERT(end == -1);
			continue;
		}
		FUZZ_ASSERT(0 <= start && start <= end && end <= p_subject.length());
		(void)p_match->get_string(group);
	}
	(void)p_match->get_names();
	(void)p_match->get_strings();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	// Patterns beyond a few hundred characters only slow the search down.
	if (size > 4096) {
		return 0;
	}
	const String input = fuzz_text(data, size);
	const int newline = input.find_char('\n');
	const String pattern = newline < 0 ? input : input.substr(0, newline);
	const String subject = newline < 0 ? String("") : input.substr(newline + 1);

	Ref<RegEx> regex = RegEx::create_from_string(pattern, false);
	if (!regex->is_valid()) {
		return 0;
	}
	FUZZ_ASSERT(regex->get_pattern() == pattern);
	(void)regex->get_group_count();
	(void)regex->get_names();

	const Ref<RegExMatch> first = regex->search(subject);
	if (first.is_valid()) {
		check_match(first, subject);
	}
	const TypedArray<RegExMatch> all = regex->search_all(subject);
	for (int i = 0; i < all.size(); i++) {
		const Ref<RegExMatch> match = all[i];
		FUZZ_ASSERT(match.is_valid());
		check_match(match, subject);
	}
	// Offsets and ends inside, at and beyond the subject, and negative ones.
	const int length = subject.length();
	const int positions[] = { -1, 0, 1, length / 2, length, length + 1 };
	for (int offset : positions) {
		for (int end : positions) {
			const Ref<RegExMatch> match = regex->search(subject, offset, end);
			if (match.is_valid()) {
				check_match(match, subject);
			}
		}
	}
	(void)regex->sub(subject, "[$0|$1|${1}|$name|$$]", true);
	(void)regex->sub(subject, "x", false, 1, length);
	return 0;
}
