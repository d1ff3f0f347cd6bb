// Tests of the built-in shader include table: registration order, lookups, the expansion of
// include lines (nested, unregistered, malformed), the cycle guard, and the script bindings.
#include "servers/rendering/storage/shader_include_db.h"

#include "core/object/class_db.h"
#include "core/object/method_bind.h"
#include "tests/class_db_test_support.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

namespace shader_include_test {

// The include table is static and outlives a single test. Clearing it on both sides keeps names
// from leaking into the next test, or in from code that ran earlier.
class ShaderIncludeDBTest : public testing::Test {
protected:
	void SetUp() override { ShaderIncludeDB::clear_built_in_include_files(); }
	void TearDown() override { ShaderIncludeDB::clear_built_in_include_files(); }
};

} // namespace shader_include_test

using namespace shader_include_test;

TEST_F(ShaderIncludeDBTest, RegistrationKeepsFirstPositionAndReplacesText) {
	ShaderIncludeDB::register_built_in_include_file("x", "one");
	ShaderIncludeDB::register_built_in_include_file("y", "two");
	ShaderIncludeDB::register_built_in_include_file("x", "three");
	// Three registrations give two names: the second "x" replaces the text but adds no new
	// position.
	const PackedStringArray names = ShaderIncludeDB::list_built_in_include_files();
	ASSERT_EQ(names.size(), 2);
	EXPECT_EQ(names[0], "x");
	EXPECT_EQ(names[1], "y");
	EXPECT_EQ(ShaderIncludeDB::get_built_in_include_file("x"), "three");
	EXPECT_TRUE(ShaderIncludeDB::has_built_in_include_file("y"));
	EXPECT_FALSE(ShaderIncludeDB::has_built_in_include_file("X")); // Case-sensitive.
	EXPECT_EQ(ShaderIncludeDB::get_built_in_include_file("z"), "");
}

TEST_F(ShaderIncludeDBTest, ExpansionCases) {
	ShaderIncludeDB::register_built_in_include_file("x", "1\n2");
	// Expanding this gives o1, then the two lines of x, then o2, which shows that included text is
	// itself searched for include lines.
	ShaderIncludeDB::register_built_in_include_file("outer", "o1\n#include \"x\"\no2");
	ShaderIncludeDB::register_built_in_include_file("empty", "");
	struct Case {
		const char *code;
		const char *expected;
	};
	// Code without an include directive comes back unchanged. Once a directive is present, even
	// one left as it stands, the text is rebuilt line by line and each line gets a line break, the
	// last included. That is why "b" becomes "b\n", and why input already ending in a break gains
	// another.
	const Case cases[] = {
		{ "no includes here", "no includes here" }, // Unchanged, no line break added.
		{ "a\n#include \"x\"\nb", "a\n1\n2\nb\n" },
		{ "#include \"missing\"", "#include \"missing\"\n" },
		{ "#include <x>", "#include <x>\n" },
		{ "  #include \"x\"", "  #include \"x\"\n" }, // Leading blanks: not an include line.
		{ "#include \"x", "#include \"x\n" }, // No closing quote.
		{ "#include \"empty\"", "#include \"empty\"\n" },
		{ "#include   \"x\"  ", "1\n2\n" },
		{ "#include \"outer\"\nend", "o1\n1\n2\no2\nend\n" }, // Nested, in one call.
		{ "a\n\n#include \"x\"\n", "a\n\n1\n2\n\n" }, // Empty lines are kept.
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.code);
		EXPECT_EQ(ShaderIncludeDB::parse_include_files(String(c.code)), String(c.expected));
	}
}

TEST_F(ShaderIncludeDBTest, CyclesAndRunawayNestingStop) {
	ErrorCapture capture;
	ShaderIncludeDB::register_built_in_include_file("self", "s\n#include \"self\"");
	// The outer line is expanded once. The inner one names a file already being expanded, so it
	// stays in the output as plain text and one error is reported.
	EXPECT_EQ(ShaderIncludeDB::parse_include_files("#include \"self\""), String("s\n#include \"self\"\n"));
	ASSERT_EQ(capture.errors.size(), 1u);

	ShaderIncludeDB::register_built_in_include_file("a", "A\n#include \"b\"");
	ShaderIncludeDB::register_built_in_include_file("b", "B\n#include \"a\"");
	// a opens b, and b names a again while a is still open, so that last line is kept as text. The
	// error count runs on from the self-include above, hence 2.
	EXPECT_EQ(ShaderIncludeDB::parse_include_files("#include \"a\""), String("A\nB\n#include \"a\"\n"));
	EXPECT_EQ(capture.errors.size(), 2u);

	// Each level includes the next twice: without a bound the text would double per level.
	for (int i = 0; i < 40; i++) {
		// Level 0 names level 1 twice, and so on down to level 39, which names level 40 twice.
		// Expanded in full, that would be 2^40 leaves. No file includes itself, so the cycle guard
		// alone would not stop it.
		const String next = "#include \"level" + itos(i + 1) + "\"";
		ShaderIncludeDB::register_built_in_include_file("level" + itos(i), next + "\n" + next);
	}
	ShaderIncludeDB::register_built_in_include_file("level40", "leaf");
	const String expanded = ShaderIncludeDB::parse_include_files("#include \"level0\"");
	// Allows each expansion two lines of at most 20 characters: the longest, #include "level39",
	// has 18 plus its line break.
	EXPECT_LT(expanded.length(), 2 * ShaderIncludeDB::MAX_INCLUDE_EXPANSIONS * 20);
	EXPECT_EQ(capture.errors.size(), 3u); // The bound is reported once.
}

TEST_F(ShaderIncludeDBTest, ScriptBindingsAreStatic) {
	free_class_db_at_exit();
	ClassDB::register_class<ShaderIncludeDB>();
	for (const char *name : { "list_built_in_include_files", "has_built_in_include_file", "get_built_in_include_file" }) {
		SCOPED_TRACE(name);
		MethodBind *bind = ClassDB::get_method("ShaderIncludeDB", name);
		ASSERT_NE(bind, nullptr);
		EXPECT_TRUE(bind->is_static());
	}
	// Expansion and registration stay out of reach of scripts; only the three lookups above are
	// bound.
	EXPECT_EQ(ClassDB::get_method("ShaderIncludeDB", "parse_include_files"), nullptr);
	EXPECT_EQ(ClassDB::get_method("ShaderIncludeDB", "register_built_in_include_file"), nullptr);

	ShaderIncludeDB::register_built_in_include_file("x", "text");
	MethodBind *get = ClassDB::get_method("ShaderIncludeDB", "get_built_in_include_file");
	const Variant name = String("x");
	const Variant *args[] = { &name };
	Callable::CallError error;
	// The bound method is static, so it is called with a null object. The arguments go in as an
	// array of pointers to Variants, with their count beside it.
	EXPECT_EQ(String(get->call(nullptr, args, 1, error)), "text");
}
