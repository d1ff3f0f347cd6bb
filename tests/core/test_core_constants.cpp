// The global constant registry: the whole table against the committed fixture (index, name, value,
// enumeration), the lookups by name and enumeration, their reports, and the empty registry before
// registration and after release.

#include "core/core_constants.h"
#include "core/input/input_enums.h"
#include "core/variant/variant.h"

#include "tests/error_capture.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One data line of the fixture. The enumeration is empty for a constant that belongs to none.
struct FixtureRow {
	int index;
	std::string name;
	int64_t value;
	std::string enumeration;
};

// Skips blank lines and lines starting with '#'. A file that cannot be opened yields no rows
// rather than an error, so callers assert a count before relying on the result.
std::vector<FixtureRow> read_fixture() {
	std::vector<FixtureRow> rows;
	std::ifstream in(std::string(ZUNAR_TEST_DATA_DIR) + "/core/global_constants.tsv");
	std::string line;
	while (std::getline(in, line)) {
		if (line.empty() || line[0] == '#') {
			continue;
		}
		std::vector<std::string> fields;
		std::stringstream stream(line);
		std::string field;
		while (std::getline(stream, field, '\t')) {
			fields.push_back(field);
		}
		// getline() produces no final field when a line ends in a tab, so a constant without an
		// enumeration splits into three fields. Padding to four makes the last one an empty string
		// and keeps fields[3] valid.
		fields.resize(4);
		rows.push_back({ std::stoi(fields[0]), fields[1], std::stoll(fields[2]), fields[3] });
	}
	return rows;
}

// The result is copied into a std::string before the temporary UTF-8 buffer is destroyed at the
// end of the return statement.
std::string str(const StringName &p_name) {
	return String(p_name).utf8().get_data();
}

class CoreConstantsRegistered : public testing::Test {
protected:
	void SetUp() override {
		// The registry is global state, so anything left by an earlier test would show here. A
		// failed assertion skips the test body, and TearDown() empties the registry for the next
		// test.
		ASSERT_EQ(CoreConstants::get_global_constant_count(), 0);
		register_global_constants();
	}
	void TearDown() override { unregister_global_constants(); }
};

TEST_F(CoreConstantsRegistered, MatchesTheFixtureRowByRow) {
	const std::vector<FixtureRow> rows = read_fixture();
	ASSERT_EQ(rows.size(), 528u);
	// The loop below walks the fixture only, so this count is what catches constants registered
	// beyond its rows.
	ASSERT_EQ(CoreConstants::get_global_constant_count(), 528);
	for (const FixtureRow &row : rows) {
		EXPECT_STREQ(CoreConstants::get_global_constant_name(row.index), row.name.c_str()) << row.index;
		EXPECT_EQ(CoreConstants::get_global_constant_value(row.index), row.value) << row.name;
		EXPECT_EQ(str(CoreConstants::get_global_constant_enum(row.index)), row.enumeration) << row.name;
		// The reverse lookup must lead back to the same row, which also fails if two rows share a
		// name.
		EXPECT_EQ(CoreConstants::get_global_constant_index(StringName(row.name.c_str())), row.index) << row.name;
	}
}

TEST_F(CoreConstantsRegistered, EnumerationsInTableOrder) {
	const std::vector<FixtureRow> rows = read_fixture();
	std::vector<std::string> enums;
	for (const FixtureRow &row : rows) {
		// Comparing with the last entry alone is enough while the rows of an enumeration stay
		// together. One interrupted by another enumeration would be listed twice and upset the
		// count of 22.
		if (!row.enumeration.empty() && (enums.empty() || enums.back() != row.enumeration)) {
			enums.push_back(row.enumeration);
		}
	}
	ASSERT_EQ(enums.size(), 22u);
	for (const std::string &e : enums) {
		EXPECT_TRUE(CoreConstants::is_global_enum(StringName(e.c_str()))) << e;
		HashMap<StringName, int64_t> values;
		CoreConstants::get_enum_values(StringName(e.c_str()), &values);
		int count = 0;
		for (const FixtureRow &row : rows) {
			if (row.enumeration == e) {
				count++;
				const int64_t *v = values.getptr(StringName(row.name.c_str()));
				ASSERT_NE(v, nullptr) << row.name;
				EXPECT_EQ(*v, row.value) << row.name;
			}
		}
		// The lookups above catch missing or wrong values; comparing sizes catches extra entries
		// in the map.
		EXPECT_EQ(values.size(), uint32_t(count)) << e;
	}
}

TEST_F(CoreConstantsRegistered, EdgeCases) {
	EXPECT_STREQ(CoreConstants::get_global_constant_name(0), "SIDE_LEFT");
	EXPECT_STREQ(CoreConstants::get_global_constant_name(527), "OP_MAX");
	EXPECT_EQ(CoreConstants::get_global_constant_index("OK"), 316);
	EXPECT_EQ(CoreConstants::get_global_constant_value(460), INT64_MIN);
	EXPECT_TRUE(CoreConstants::get_global_constant_enum(461) == StringName());
	// Constants and enumerations are looked up separately: a constant's name is not an
	// enumeration, nor the reverse.
	EXPECT_FALSE(CoreConstants::is_global_enum("KEY_A"));
	EXPECT_FALSE(CoreConstants::is_global_constant("Key"));
	EXPECT_TRUE(CoreConstants::is_global_enum("Variant.Type"));
	EXPECT_FALSE(CoreConstants::is_global_enum("Variant::Type"));
	// The enumeration types themselves carry the table's values.
	EXPECT_EQ(int64_t(Key::UNKNOWN), CoreConstants::get_global_constant_value(160));
	EXPECT_EQ(int64_t(KeyModifierMask::CODE_MASK), CoreConstants::get_global_constant_value(232));

	// The map starts with a stale value and a foreign key to show that get_enum_values() merges
	// into it without clearing. The stale 7 becomes 1, 42 survives, and the size of 6 is the
	// enumeration's five constants plus the foreign key.
	HashMap<StringName, int64_t> values;
	values[StringName("MOUSE_BUTTON_MASK_LEFT")] = 7;
	values[StringName("unrelated")] = 42;
	CoreConstants::get_enum_values("MouseButtonMask", &values);
	EXPECT_EQ(values.size(), 6u);
	EXPECT_EQ(values[StringName("MOUSE_BUTTON_MASK_LEFT")], 1);
	EXPECT_EQ(values[StringName("unrelated")], 42);
	EXPECT_EQ(values[StringName("MOUSE_BUTTON_MASK_MB_XBUTTON2")], 0x100);

	HashMap<StringName, int64_t> inline_values;
	CoreConstants::get_enum_values("InlineAlignment", &inline_values);
	EXPECT_EQ(inline_values.size(), 13u);
}

TEST_F(CoreConstantsRegistered, Reports) {
	ErrorCapture capture;
	EXPECT_EQ(CoreConstants::get_global_constant_index("NOT_A_CONSTANT"), -1);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"!_global_constants_map.has(p_name)\" is true. Returning: -1");
	EXPECT_EQ(capture.errors[0].message, "Trying to get index of non-existing constant.");

	// Both arguments are bad here, yet only the null map is reported, so that check comes before
	// the enumeration lookup.
	CoreConstants::get_enum_values("NotAnEnum", nullptr);
	ASSERT_EQ(capture.errors.size(), 2u);
	EXPECT_EQ(capture.errors[1].error, "Parameter \"p_values\" is null.");

	HashMap<StringName, int64_t> values;
	values[StringName("kept")] = 1;
	CoreConstants::get_enum_values("NotAnEnum", &values);
	ASSERT_EQ(capture.errors.size(), 3u);
	EXPECT_EQ(capture.errors[2].error, "Condition \"!_global_enums.has(p_enum)\" is true.");
	EXPECT_EQ(capture.errors[2].message, "Trying to get values of non-existing enum.");
	// A failed lookup leaves the caller's map as it was.
	EXPECT_EQ(values.size(), 1u);
}

// Does not use the fixture class, because the registry has to be empty at the start. The second
// round begins after a release, so it checks both that everything was cleared and that registering
// again restores all 528 constants.
TEST(CoreConstantsEmpty, BeforeRegistrationAndAfterRelease) {
	for (int round = 0; round < 2; round++) {
		EXPECT_EQ(CoreConstants::get_global_constant_count(), 0);
		EXPECT_FALSE(CoreConstants::is_global_constant("OK"));
		EXPECT_FALSE(CoreConstants::is_global_enum("Error"));
		// Asking whether a name exists is an ordinary query, while asking for the index of an
		// absent constant returns -1 and makes one report.
		ErrorCapture capture;
		EXPECT_EQ(CoreConstants::get_global_constant_index("OK"), -1);
		EXPECT_EQ(capture.errors.size(), 1u);
		register_global_constants();
		EXPECT_EQ(CoreConstants::get_global_constant_count(), 528);
		unregister_global_constants();
	}
}

} // namespace
