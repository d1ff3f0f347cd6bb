// What a text server's construction leaves behind: the eight text settings (an existing value
// stays), and the tables its string helpers read (letters and diacritics).
#include "core/config/project_settings.h"
#include "servers/text/text_server_dummy.h"

#include "tests/object_test_support.h"

#include <gtest/gtest.h>

TEST(TextServerConstruction, TheEightSettingsAreDefinedAndKeepExistingValues) {
	ProjectSettings *settings = memnew(ProjectSettings);
	settings->set_setting("gui/theme/default_font_hinting", 2);
	{
		Ref<TextServerDummy> first;
		first.instantiate();
		Ref<TextServerDummy> second;
		second.instantiate();
	}
	const struct {
		const char *key;
		Variant value;
		bool restart_if_changed;
		bool basic;
	} rows[] = {
		{ "gui/theme/default_font_antialiasing", 1, true, false },
		{ "gui/theme/default_font_hinting", 2, true, false },
		{ "gui/theme/default_font_subpixel_positioning", 1, true, false },
		{ "gui/theme/default_font_multichannel_signed_distance_field", false, true, false },
		{ "gui/theme/default_font_generate_mipmaps", false, true, false },
		{ "gui/theme/lcd_subpixel_layout", 1, false, false },
		{ "internationalization/locale/include_text_server_data", false, false, true },
		{ "internationalization/locale/line_breaking_strictness", 0, false, true },
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.key);
		ASSERT_TRUE(settings->has_setting(row.key));
		const Variant value = settings->get_setting(row.key);
		EXPECT_EQ(value.get_type(), row.value.get_type());
		EXPECT_EQ(value.booleanize() ? int64_t(value) : 0, row.value.booleanize() ? int64_t(row.value) : 0);
		const ProjectSettings::VariantContainer *entry = settings->get_props().getptr(row.key);
		ASSERT_NE(entry, nullptr);
		EXPECT_EQ(entry->restart_if_changed, row.restart_if_changed);
		EXPECT_EQ(entry->basic, row.basic);
		EXPECT_FALSE(entry->internal);
	}
	// The default is recorded as the initial value even where the project held another.
	EXPECT_EQ(int64_t(settings->get_props().getptr("gui/theme/default_font_hinting")->initial_value), 1);
	memdelete(settings);
}

TEST(TextServerConstruction, LettersAreFoundByBinarySearch) {
	Ref<TextServerDummy> ts;
	ts.instantiate();
	// Letters of Python's str.isalpha (Unicode 14) are letters; the table is the wider Unicode 17
	// Alphabetic property, which adds letter-like marks, letter numbers and newer letters
	// (tools/gen_text_letters.py --compare lists the differences).
	const struct {
		uint64_t c;
		bool letter;
	} cases[] = {
		{ 'A', true }, { 'z', true }, { '0', false }, { '_', false }, { ' ', false }, { 0xAA, true }, { 0xD7, false },
		{ 0x3042, true }, { 0x0301, false }, { 0x10FFFF, false }, { 0x110000, false }, { 0x20000, true }, { 0x1F600, false },
		// Alphabetic but not str.isalpha: a combining iota subscript, a Roman numeral, a circled letter.
		{ 0x0345, true }, { 0x2160, true }, { 0x24B6, true },
	};
	for (const auto &c : cases) {
		EXPECT_EQ(ts->is_valid_letter(c.c), c.letter) << std::hex << c.c;
	}
	EXPECT_EQ(TextServer::get_letter_range_count(), 761);
	EXPECT_TRUE(ts->is_valid_identifier("a_1"));
	EXPECT_FALSE(ts->is_valid_identifier("1a"));
}
