// Fuzzes NodePath from text: parsing, printing and parsing again gives an equal path with the same
// hash, and the path operations (simplifying, slicing, the property path, relative paths) stay
// inside the names they were given.
#include "core/string/node_path.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	fuzz_setup_engine();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	const String text = fuzz_text(data, size);
	const NodePath path(text);

	const String printed = path;
	const NodePath reparsed(printed);
	FUZZ_ASSERT(reparsed == path);
	FUZZ_ASSERT(reparsed.hash() == path.hash());
	FUZZ_ASSERT(String(reparsed) == printed);

	const int names = path.get_name_count();
	const int subnames = path.get_subname_count();
	for (int i = 0; i < names; i++) {
		(void)path.get_name(i);
	}
	for (int i = 0; i < subnames; i++) {
		(void)path.get_subname(i);
	}
	(void)path.get_concatenated_names();
	(void)path.get_concatenated_subnames();

	const NodePath property = path.get_as_property_path();
	FUZZ_ASSERT(property.get_name_count() == 0);

	// Slices by every pair of positions from the end and the start (bounded for long paths).
	const int total = names + subnames;
	for (int begin = -2; begin <= 2 && begin <= total; begin++) {
		for (int end = -2; end <= total && end <= 4; end++) {
			(void)path.slice(begin, end);
		}
	}

	if (path.is_absolute()) {
		const NodePath to_self = path.rel_path_to(path);
		(void)String(to_self);
	}

	// simplified() rewrites the shared record, so it works on a copy made from the text.
	NodePath copy(printed);
	const NodePath simple = copy.simplified();
	FUZZ_ASSERT(simple.get_name_count() <= names);
	NodePath with_period(printed);
	with_period.prepend_period();
	return 0;
}
