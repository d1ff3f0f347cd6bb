// The Windows layer's tables and text rules, checked on every host: code-page names, the
// user-interface locale table, version names, system error texts and the small parsers of
// registry and standard-input text; the release form of the debug-symbol copy.
#include "platform/windows/windows_system_tables.h"
#include "platform/windows/windows_utils.h"
#include "tests/error_capture.h"

#include <gtest/gtest.h>

#include <cstring>

// The exact row count makes a dropped row show up, and a name entered twice too, since equal keys
// share one entry. The samples include near-identical names with different numbers: "ISO-2022-JP"
// is 50222 while "CSISO2022JP" is 50221.
TEST(WindowsCodePageTable, NamesAndNumbers) {
	HashMap<String, int32_t> table;
	fill_code_page_table(table);
	EXPECT_EQ(table.size(), 153u);
	const struct {
		const char *name;
		int32_t code_page;
	} cases[] = {
		{ "", 0 }, { "CP_ACP", 0 }, { "CP_SYMBOL", 42 }, { "UTF-8", 65001 }, { "WINDOWS-1252", 1252 }, { "SHIFT_JIS", 932 },
		{ "ISO-2022-JP", 50222 }, { "CSISO2022JP", 50221 }, { "EUC-JP", 51932 }, { "EBCDIC-CN-EXT", 50935 }, { "KOI8-R", 20866 },
		{ "GB18030", 54936 }, { "X-CHINESE_CNS", 20000 }, { "X_CHINESE-ETEN", 20002 }, { "KS_C_5601-1987", 949 },
	};
	for (const auto &c : cases) {
		// The assertion stops the test before a missing name's null pointer is read, and names the
		// row that is absent.
		const int32_t *found = table.getptr(c.name);
		ASSERT_NE(found, nullptr) << c.name;
		EXPECT_EQ(*found, c.code_page) << c.name;
	}
	// Names without a row give null, so a caller can tell them from "" and "CP_ACP", whose number
	// really is 0.
	EXPECT_EQ(table.getptr("LATIN1"), nullptr);
	EXPECT_EQ(table.getptr("ISO-8859-16"), nullptr);
	// Callers' names are upper-cased before the look-up.
	EXPECT_NE(table.getptr(String("utf-8").to_upper()), nullptr);
}

TEST(WindowsLocaleTable, LanguageIdentifiers) {
	// An identifier holds the primary language in its low ten bits and the sublanguage above them:
	// 0x0C09 is language 0x09 with sublanguage 3, and 0x0409 is the same language with sublanguage
	// 1.
	EXPECT_EQ(locale_for_language_id(0x0409), "en_US");
	EXPECT_EQ(locale_for_language_id(0x0C09), "en_AU");
	EXPECT_EQ(locale_for_language_id(0x2009), "en"); // a sublanguage without a row
	EXPECT_EQ(locale_for_language_id(0x042B), "en"); // Armenian has no rows at all
	EXPECT_EQ(locale_for_language_id(0x0814), "no_NO_NY");
	EXPECT_EQ(locale_for_language_id(0x0427), "lt"); // only the neutral row
	EXPECT_EQ(locale_for_language_id(0x0804), "zh_CN");
}

TEST(WindowsVersionAlias, MarketingNames) {
	// Windows 11 still reports major version 10, so the build number has to tell the two apart.
	// The last argument picks the server names, and a major version other than 10, as in the last
	// case, gives "Unknown" with the build kept.
	EXPECT_EQ(windows_version_alias(10, 19045, false), "10 (build 19045)");
	EXPECT_EQ(windows_version_alias(10, 22631, false), "11 (build 22631)");
	EXPECT_EQ(windows_version_alias(10, 26100, true), "Server 2025 (build 26100)");
	EXPECT_EQ(windows_version_alias(10, 20348, true), "Server 2022 (build 20348)");
	EXPECT_EQ(windows_version_alias(10, 17763, true), "Server 2019 (build 17763)");
	EXPECT_EQ(windows_version_alias(10, 14393, true), "Server 2016 (build 14393)");
	EXPECT_EQ(windows_version_alias(6, 9600, false), "Unknown (build 9600)");
}

TEST(WindowsSystemText, ErrorTextHasNoLineBreaks) {
	EXPECT_EQ(compose_system_error_text(2, "The system cannot find the file specified.\r\n"), "Error 2: The system cannot find the file specified.");
	// Line breaks are removed wherever they stand and nothing takes their place, so the pieces
	// join up as "abc".
	EXPECT_EQ(compose_system_error_text(5, "a\r\nb\nc\r"), "Error 5: abc");
	// The code is printed as an unsigned number, so the largest one does not turn into -1. An
	// empty text still leaves the colon and the space.
	EXPECT_EQ(compose_system_error_text(4294967295u, ""), "Error 4294967295: ");
}

TEST(WindowsSystemText, RegistryStringsAreBounded) {
	const uint8_t terminated[] = { 'H', 0, 'i', 0, 0, 0, 'x', 0 };
	// The bytes are little-endian UTF-16 units. Reading ends at the first zero unit, so the "x"
	// stored after it is dropped even though the size covers it.
	EXPECT_EQ(decode_registry_string(terminated, sizeof(terminated)), "Hi");
	// Without its terminating zero, and with an odd last byte.
	const uint8_t unterminated[] = { 'A', 0, 'B', 0, 'C' };
	// Five bytes hold two whole units. The fifth is half a unit and must be ignored, not completed
	// from beyond the buffer.
	EXPECT_EQ(decode_registry_string(unterminated, sizeof(unterminated)), "AB");
	EXPECT_EQ(decode_registry_string(nullptr, 0), "");
	// A surrogate pair.
	const uint8_t pair[] = { 0x3d, 0xd8, 0x00, 0xde };
	// The units are 0xD83D and 0xDE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
	EXPECT_EQ(decode_registry_string(pair, sizeof(pair)), String::chr(0x1f600));
}

TEST(WindowsSystemText, ModelNameSkipsPlaceholders) {
	// The product name comes first, then the board, then "GenericDevice". Placeholders are
	// recognised in any letter case, and an empty name counts as one.
	EXPECT_EQ(choose_model_name("System Product Name", "Base Board Product"), "GenericDevice");
	EXPECT_EQ(choose_model_name("SYSTEM PRODUCT NAME", "X570 Board"), "X570 Board");
	EXPECT_EQ(choose_model_name("ThinkPad X1", "whatever"), "ThinkPad X1");
	EXPECT_EQ(choose_model_name("", ""), "GenericDevice");
}

TEST(WindowsSystemText, GpuPreferenceValues) {
	EXPECT_TRUE(gpu_preference_is_power_saving("SwapEffectUpgradeEnable=1;GpuPreference=1;"));
	EXPECT_FALSE(gpu_preference_is_power_saving("GpuPreference=2;"));
	// The value is compared whole: "10" begins with "1" but is another preference.
	EXPECT_FALSE(gpu_preference_is_power_saving("GpuPreference=10;"));
	EXPECT_FALSE(gpu_preference_is_power_saving(""));
}

TEST(WindowsSystemText, WmiLiteralsAreEscaped) {
	EXPECT_EQ(wql_string_literal("Basic Adapter"), "\"Basic Adapter\"");
	EXPECT_EQ(wql_string_literal("a\"b\\c"), "\"a\\\"b\\\\c\"");
}

TEST(WindowsSystemText, StandardInputText) {
	const char *line = "hello\r\n";
	EXPECT_EQ(stdin_bytes_to_text((const uint8_t *)line, strlen(line)), "hello");
	const char *lines = "a\r\nb\r\n\r\n";
	// Inner CR LF pairs become single line feeds, while all the line ends at the close of the text
	// go, not just the last one.
	EXPECT_EQ(stdin_bytes_to_text((const uint8_t *)lines, strlen(lines)), "a\nb");
	EXPECT_EQ(stdin_bytes_to_text(nullptr, 0), "");
}

TEST(WindowsFontTables, GenericFamiliesWeightsAndStretches) {
	EXPECT_EQ(resolve_generic_font_family("SANS-SERIF"), "Arial");
	EXPECT_EQ(resolve_generic_font_family("serif"), "Times New Roman");
	EXPECT_EQ(resolve_generic_font_family("monospace"), "Courier New");
	EXPECT_EQ(resolve_generic_font_family("Cursive"), "Comic Sans MS");
	EXPECT_EQ(resolve_generic_font_family("fantasy"), "Gabriola");
	// "Sans" is not one of the generic names, so it comes back unchanged as a family of its own.
	EXPECT_EQ(resolve_generic_font_family("Sans"), "Sans");
	// Pairs of input and expected weight, placed on both sides of the midpoints. A midpoint goes
	// up: 325 lies halfway between 300 and 350 and gives 350, while 324 gives 300.
	const int weights[][2] = { { 100, 100 }, { 149, 100 }, { 150, 200 }, { 324, 300 }, { 325, 350 }, { 374, 350 }, { 375, 400 }, { 400, 400 }, { 849, 800 }, { 850, 900 }, { 924, 900 }, { 925, 950 }, { 999, 950 } };
	for (const auto &w : weights) {
		EXPECT_EQ(to_directwrite_weight(w[0]), w[1]) << w[0];
	}
	// Percentages against DirectWrite's stretch steps from 1 to 9, where 100 is the normal step 5.
	// Neighbouring inputs fix the borders: 143 gives 7 and 144 gives 8, 161 gives 8 and 162 gives
	// 9.
	const int stretches[][2] = { { 50, 1 }, { 56, 2 }, { 75, 3 }, { 100, 5 }, { 136, 6 }, { 143, 7 }, { 144, 8 }, { 161, 8 }, { 162, 9 }, { 200, 9 } };
	for (const auto &s : stretches) {
		EXPECT_EQ(to_directwrite_stretch(s[0]), s[1]) << s[0];
	}
}

TEST(WindowsUtilsDebugSymbols, ReleaseBuildsSkipOnceWithAWarning) {
	ErrorCapture capture;
	EXPECT_EQ(WindowsUtils::copy_and_rename_pdb("C:/ext/~a.dll"), ERR_SKIP);
	EXPECT_EQ(WindowsUtils::copy_and_rename_pdb("C:/ext/~b.dll"), ERR_SKIP);
	// Both calls skip, but only the first warns although the paths differ, so the warning is
	// remembered across calls. An earlier call in the same process, outside this capture, would
	// use it up and fail this check.
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].type, ERROR_TYPE_WARNING);
	EXPECT_EQ(capture.errors[0].error, "Renaming PDB files is only available in debug builds. If your libraries use PDB files, then the original ones will be used.");
}
