// Key codes as text: the key-name table against its fixture both ways, codes with modifiers to
// text and back, which keys type characters, and the character helpers.
#include "core/input/keyboard.h"
#include "tests/test_text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

// One fixture line: the key code in decimal before the tab, the key's name after it.
struct NamedKey {
	int32_t code;
	std::string name;
};

// tests/data/input/key_names.txt, written by tools/gen_key_names.py from the runs of key codes.
std::vector<NamedKey> load_key_names() {
	std::vector<NamedKey> rows;
	std::ifstream in(std::string(ZUNAR_TEST_DATA_DIR) + "/input/key_names.txt");
	std::string line;
	while (std::getline(in, line)) {
		const size_t tab = line.find('\t');
		// std::stol throws on a line that doesn't start with a number, so a blank line in the
		// fixture ends the test with an exception. A missing file only gives no rows, which the
		// size check in the table test reports.
		rows.push_back({ int32_t(std::stol(line.substr(0, tab))), line.substr(tab + 1) });
	}
	return rows;
}

// Modifier bits lie above every key code used here, so a code and its modifiers combine with | and
// don't overlap. As plain numbers, they also pin the values that the key code functions must use.
constexpr int32_t CTRL = 0x10000000;
constexpr int32_t SHIFT = 0x2000000;
constexpr int32_t ALT = 0x4000000;
constexpr int32_t META = 0x8000000;
constexpr int32_t CMD_OR_CTRL = 0x1000000;

} // namespace

TEST(KeyboardNames, TableMatchesFixtureBothWays) {
	const std::vector<NamedKey> rows = load_key_names();
	// Both sizes are asserted, not just expected: the loop below indexes rows with the table's own
	// count and would run past the end if the fixture were shorter.
	ASSERT_EQ(rows.size(), 191u);
	ASSERT_EQ(key_name_count(), 191);
	for (int i = 0; i < key_name_count(); i++) {
		EXPECT_EQ(int32_t(key_name_code(i)), rows[i].code) << i;
		EXPECT_EQ(std::string(key_name_text(i)), rows[i].name) << i;
	}
	for (const NamedKey &row : rows) {
		SCOPED_TRACE(row.name);
		EXPECT_EQ(std::string(key_name(Key(row.code))), row.name);
		EXPECT_EQ(std_string(keycode_to_text(Key(row.code))), row.name);
		EXPECT_EQ(int32_t(keycode_from_text(String::parse_utf8(row.name.c_str()))), row.code);
		// Names are compared ignoring case.
		EXPECT_EQ(int32_t(keycode_from_text(String::parse_utf8(row.name.c_str()).to_lower())), row.code);
	}
}

TEST(KeyboardNames, UnnamedCodesHaveNoName) {
	// key_name looks up the exact code and strips no modifiers, so A with Shift has no name here,
	// although keycode_to_text does spell out such combinations.
	for (int32_t code : { 0, 0x400000, 0x40003F, 0x400044, 0x400080, 0x41 | SHIFT }) {
		EXPECT_STREQ(key_name(Key(code)), "") << code;
	}
}

TEST(KeyboardNames, CodeToText) {
	const struct {
		int32_t code;
		const char *text;
	} cases[] = {
		{ 0, "" },
		{ SHIFT, "Shift" },
		{ 0x41 | CTRL | SHIFT, "Ctrl+Shift+A" },
		{ 0x41 | CMD_OR_CTRL | CTRL, "Ctrl+Ctrl+A" },
		{ 0x400017 | META, "Windows+Windows" },
		{ 0x41 | META | SHIFT | ALT | CTRL, "Ctrl+Alt+Shift+Windows+A" },
		{ 0x41 | 0x20000000 | 0x40000000, "A" },
		{ 0xE9, "\xC3\xA9" },
	};
	// Modifiers come out in a fixed order, whatever order they were combined in: Ctrl, Alt, Shift,
	// Windows, then the key. CMD_OR_CTRL and CTRL each add their own "Ctrl", the bits 0x20000000
	// and 0x40000000 add nothing, and a code without a name, such as 0xE9, is written as its
	// character.
	for (const auto &c : cases) {
		EXPECT_EQ(std_string(keycode_to_text(Key(c.code))), c.text) << c.code;
	}
}

TEST(KeyboardNames, TextToCode) {
	const struct {
		const char *text;
		int32_t code;
	} cases[] = {
		{ "ctrl+shift+a", 0x41 | CTRL | SHIFT },
		{ "Windows+Kp 1", 0x400087 | META },
		{ "Meta+A", 0x41 },
		// The key part is empty or unknown: the modifiers alone.
		{ "Ctrl++", CTRL },
		{ "Shift++", SHIFT },
		{ "Alt++", ALT },
		{ "Windows++", META },
		{ "Ctrl+Shift+", CTRL | SHIFT },
		{ "Alt+Nokey", ALT },
		{ "Plus", 0x2B },
		{ "Alt+Escape", 0x400001 | ALT },
		{ "\xC3\xA9", 0 },
		{ "", 0 },
		{ "Ctrl+", CTRL },
		{ "Nokey", 0 },
		{ "Foo+Nokey", 0 },
	};
	// An unknown prefix is dropped while the key still counts, so "Meta+A" gives plain A. The plus
	// key must be spelled "Plus", since "+" only separates. Text to code knows names, not
	// characters: 0xE9 becomes "é" as text, but "é" reads back as 0.
	for (const auto &c : cases) {
		EXPECT_EQ(int32_t(keycode_from_text(String::parse_utf8(c.text))), c.code) << c.text;
	}
}

TEST(KeyboardNames, WhichKeysTypeCharacters) {
	const std::set<int32_t> named_special = [] {
		std::set<int32_t> set;
		for (const NamedKey &row : load_key_names()) {
			if (row.code >= 0x400001 && row.code <= 0x400073) {
				set.insert(row.code);
			}
		}
		return set;
	}();
	// The range holds 115 codes (0x73), of which 104 are named. The 11 unnamed ones must count as
	// typing characters, and so must codes past 0x400073, such as the keypad's 0x400087.
	EXPECT_EQ(named_special.size(), 104u);
	for (int32_t code = 0x400000; code <= 0x400090; code++) {
		EXPECT_EQ(keycode_is_unicode(Key(code)), named_special.count(code) == 0) << std::hex << code;
	}
	for (int32_t code : { 0, 0x41, 0x7FFFFF, 0x400086 }) {
		EXPECT_TRUE(keycode_is_unicode(Key(code))) << code;
	}
}

TEST(KeyboardNames, CharacterHelpers) {
	// Letters map to their upper-case code, also outside ASCII: 0xE9 becomes 0xC9. Control
	// characters, 127 included, give the fallback passed as second argument. Labels are stricter:
	// the same 0xE9 yields the fallback.
	EXPECT_EQ(keycode_for_character(U'a', Key::ESCAPE), Key::A);
	EXPECT_EQ(keycode_for_character(U'\u00e9', Key::ESCAPE), Key(0xC9));
	EXPECT_EQ(keycode_for_character(U'\r', Key::ENTER), Key::ENTER);
	EXPECT_EQ(keycode_for_character(127, Key::BACKSPACE), Key::BACKSPACE);
	EXPECT_EQ(key_label_for_character(U'b', Key::ESCAPE), Key::B);
	EXPECT_EQ(key_label_for_character(U'\u00e9', Key::ESCAPE), Key::ESCAPE);
	EXPECT_EQ(key_label_for_character(U' ', Key::ESCAPE), Key::SPACE);
	EXPECT_EQ(unicode_for_character(U'\t'), 0u);
	EXPECT_EQ(unicode_for_character(127), 0u);
	EXPECT_EQ(unicode_for_character(U'x'), char32_t(U'x'));
}
