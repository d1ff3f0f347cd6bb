// The script interface of TextServer and TextServerManager as the class database holds them: the
// enumerations and their constants, the bound methods in order with their defaults and const
// flags, the older signatures, and the manager's methods and signals.
#include "core/object/class_db.h"
#include "core/object/method_bind.h"
#include "servers/text/text_server_dummy.h"
#include "servers/text/text_server_manager.h"

#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Compares tables written out by hand with what ClassDB reports after registration, so a binding
// that is dropped, renamed or reordered fails a test. The fixture registers the classes once, and
// every test then only queries the database; no text server is created. Names come back as
// StringName and pass through one converter, so mismatches print as readable text. Most lookups
// stop at the class itself, which keeps inherited members out of the counts.
std::string text_api_name(const StringName &p_name) {
	// std::string copies the bytes before the temporary UTF-8 buffer is destroyed at the end of
	// the statement.
	return std::string(String(p_name).utf8().get_data());
}

class TextServerApi : public ObjectLeakCheckTest {
protected:
	// Runs once before the first test of the suite, since registration belongs to the process and
	// not to one test. TextServer comes before the classes built on it.
	static void SetUpTestSuite() {
		ClassDB::register_abstract_class<TextServer>();
		ClassDB::register_class<TextServerExtension>();
		ClassDB::register_class<TextServerDummy>();
		ClassDB::register_class<TextServerManager>();
	}
};

} // namespace

// Checks the constants from two sides: the flat list of the class, and the members of each
// enumeration. A new constant needs both its row and the two totals changed.
TEST_F(TextServerApi, NineteenEnumerationsHold115Constants) {
	const StringName cls("TextServer");
	List<String> constants;
	ClassDB::get_integer_constant_list(cls, &constants, true);
	EXPECT_EQ(constants.size(), 115);
	const struct {
		const char *enumeration;
		int members;
		bool bitfield;
	} enums[] = {
		{ "FontAntialiasing", 3, false }, { "FontLCDSubpixelLayout", 6, false }, { "Direction", 4, false }, { "Orientation", 2, false },
		{ "JustificationFlag", 9, true }, { "AutowrapMode", 4, false }, { "LineBreakFlag", 9, true }, { "VisibleCharactersBehavior", 5, false },
		{ "OverrunBehavior", 7, false }, { "TextOverrunFlag", 7, true }, { "GraphemeFlag", 14, true }, { "Hinting", 3, false },
		{ "SubpixelPositioning", 6, false }, { "Feature", 15, false }, { "ContourPointTag", 3, false }, { "SpacingType", 5, false },
		{ "FontStyle", 3, true }, { "StructuredTextParser", 7, false }, { "FixedSizeScaleMode", 3, false },
	};
	int total = 0;
	for (const auto &e : enums) {
		SCOPED_TRACE(e.enumeration);
		// Stops the test at a missing enumeration, because the checks below would say nothing
		// useful about it.
		ASSERT_TRUE(ClassDB::has_enum(cls, e.enumeration, true));
		EXPECT_EQ(ClassDB::is_enum_bitfield(cls, e.enumeration, true), e.bitfield);
		List<StringName> members;
		ClassDB::get_enum_constants(cls, e.enumeration, &members, true);
		EXPECT_EQ(int(members.size()), e.members);
		// Adds the number from the table, not the number found, so the sum below checks the table
		// itself.
		total += e.members;
	}
	// The rows add up to 15 + 27 + 31 + 29 + 13 = 115, the size of the flat list. As each
	// enumeration also matches its row, no constant is left outside an enumeration.
	EXPECT_EQ(total, 115);
	const struct {
		const char *name;
		int64_t value;
		const char *enumeration;
	} samples[] = {
		{ "SUBPIXEL_POSITIONING_ONE_HALF_MAX_SIZE", 20, "SubpixelPositioning" },
		{ "SUBPIXEL_POSITIONING_ONE_QUARTER_MAX_SIZE", 16, "SubpixelPositioning" },
		{ "CONTOUR_CURVE_TAG_OFF_CONIC", 0, "ContourPointTag" },
		{ "CONTOUR_CURVE_TAG_ON", 1, "ContourPointTag" },
		{ "GRAPHEME_IS_SOFT_HYPHEN", 8192, "GraphemeFlag" },
		{ "FEATURE_UNICODE_SECURITY", 16384, "Feature" },
		{ "STRUCTURED_TEXT_QZSCRIPT", 5, "StructuredTextParser" },
		{ "BREAK_TRIM_END_EDGE_SPACES", 128, "LineBreakFlag" },
	};
	for (const auto &s : samples) {
		SCOPED_TRACE(s.name);
		bool found = false;
		EXPECT_EQ(ClassDB::get_integer_constant(cls, s.name, &found), s.value);
		// The value alone is not enough: CONTOUR_CURVE_TAG_OFF_CONIC is 0, which could not be told
		// from an empty answer without the flag.
		EXPECT_TRUE(found);
		EXPECT_EQ(text_api_name(ClassDB::get_integer_constant_enum(cls, s.name, true)), s.enumeration);
	}
	// The two flags are 256 and 8 in some order. Their union is the default mask that
	// shaped_text_get_word_breaks is expected to carry in the next test.
	EXPECT_EQ(TextServer::GRAPHEME_IS_SPACE | TextServer::GRAPHEME_IS_PUNCTUATION, 264);
}

TEST_F(TextServerApi, MethodsAreBoundInOrderWithTheirDefaults) {
	const StringName cls("TextServer");
	List<MethodInfo> methods;
	ClassDB::get_method_list(cls, &methods, true);
	std::vector<std::string> names;
	for (const MethodInfo &m : methods) {
		names.push_back(text_api_name(m.name));
	}
	// Must stop the test on a mismatch: the iterator range below reads the first 15 names and
	// would run past the end of a shorter list.
	ASSERT_EQ(names.size(), 244u);
	const std::vector<std::string> first = { "has_feature", "get_name", "get_features", "load_support_data", "get_support_data_filename",
		"get_support_data_info", "save_support_data", "get_support_data", "is_locale_using_support_data", "is_locale_right_to_left",
		"name_to_tag", "tag_to_name", "has", "free_rid", "create_font" };
	EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + first.size()), first);
	EXPECT_EQ(names.back(), "parse_structured_text");
	// A name that is not bound gives names.size(), here 244. If shaped_text_is_ready were missing,
	// the checks would ask for 245 or more, which no position reaches, so a missing anchor cannot
	// pass.
	auto position = [&](const char *p_name) { return std::find(names.begin(), names.end(), p_name) - names.begin(); };
	EXPECT_EQ(position("shaped_text_has_visible_chars"), position("shaped_text_is_ready") + 1);
	EXPECT_EQ(position("shaped_text_get_glyphs"), position("shaped_text_is_ready") + 2);
	EXPECT_EQ(position("shaped_text_sort_logical"), position("shaped_text_is_ready") + 3);
	EXPECT_EQ(position("shaped_text_get_dominant_direction_in_range"), position("shaped_text_draw_outline") + 1);
	for (const char *hidden : { "font_set_data_ptr", "reference_oversampling_level", "unreference_oversampling_level", "shaped_text_update_breaks",
				 "shaped_text_update_justification_ops", "cleanup" }) {
		// A null result means the method is not bound for scripts.
		EXPECT_EQ(ClassDB::get_method(cls, hidden), nullptr) << hidden;
	}

	// The methods with defaults, and how many trailing arguments have one; all others have none.
	const struct {
		const char *name;
		int defaults;
	} with_defaults[] = {
		{ "font_draw_glyph", 2 }, { "font_draw_glyph_outline", 2 }, { "create_shaped_text", 2 }, { "shaped_text_set_direction", 1 },
		{ "shaped_text_set_orientation", 1 }, { "shaped_text_add_string", 3 }, { "shaped_text_add_object", 3 }, { "shaped_text_resize_object", 2 },
		{ "shaped_set_span_update_font", 1 }, { "shaped_text_fit_to_width", 1 }, { "shaped_text_get_line_breaks_adv", 3 },
		{ "shaped_text_get_line_breaks", 2 }, { "shaped_text_get_word_breaks", 2 }, { "shaped_text_overrun_trim_to_width", 2 },
		{ "shaped_text_draw", 4 }, { "shaped_text_draw_outline", 5 }, { "format_number", 1 }, { "parse_number", 1 }, { "percent_sign", 1 },
		{ "string_get_word_breaks", 2 }, { "string_get_character_breaks", 1 }, { "string_to_upper", 1 }, { "string_to_lower", 1 },
		{ "string_to_title", 1 },
	};
	int counted = 0;
	for (const std::string &name : names) {
		MethodBind *bind = ClassDB::get_method(cls, name.c_str());
		ASSERT_NE(bind, nullptr) << name;
		// Stays 0 for a method without a row, so a default added to an unlisted method fails too.
		int expected = 0;
		for (const auto &d : with_defaults) {
			if (name == d.name) {
				expected = d.defaults;
				counted++;
			}
		}
		EXPECT_EQ(bind->get_default_argument_count(), expected) << name;
	}
	// Every one of the 24 rows must have met a bound method. Without this, a misspelled row would
	// never be compared and would go unnoticed.
	EXPECT_EQ(counted, int(std::size(with_defaults)));

	MethodBind *word_breaks = ClassDB::get_method(cls, "shaped_text_get_word_breaks");
	// Index 0 is the first argument that has a default, not the first argument of the method; the
	// shaped text before it has none.
	EXPECT_EQ(int64_t(word_breaks->get_default_arguments()[0]), 264);
	EXPECT_EQ(int64_t(word_breaks->get_default_arguments()[1]), 4);
	MethodBind *draw = ClassDB::get_method(cls, "font_draw_glyph");
	EXPECT_EQ(Color(draw->get_default_arguments()[0]), Color(1, 1, 1, 1));
	EXPECT_TRUE(draw->is_const());
	EXPECT_FALSE(ClassDB::get_method(cls, "shaped_text_sort_logical")->is_const());
	EXPECT_TRUE(ClassDB::get_method(cls, "shaped_text_get_carets")->is_const());
	EXPECT_TRUE(ClassDB::get_method(cls, "parse_structured_text")->is_const());
}

// Reads the class record directly, because the older forms are held in a map of their own and do
// not count among the 244 methods. For example, font_draw_glyph takes seven arguments now, and its
// older form takes six, without the trailing float.
TEST_F(TextServerApi, OlderSignaturesAreKeptApart) {
	const ClassDB::ClassInfo *info = ClassDB::classes.getptr("TextServer");
	ASSERT_NE(info, nullptr);
	const struct {
		const char *name;
		int arguments;
	} older[] = {
		{ "font_draw_glyph", 6 }, { "font_draw_glyph_outline", 7 }, { "shaped_text_draw", 6 }, { "shaped_text_draw_outline", 7 }, { "shaped_text_get_word_breaks", 2 },
	};
	EXPECT_EQ(info->compatibility_methods.size(), std::size(older));
	for (const auto &o : older) {
		SCOPED_TRACE(o.name);
		const LocalVector<MethodBind *> *binds = info->compatibility_methods.getptr(o.name);
		ASSERT_NE(binds, nullptr);
		// One older form per name; the check also guards the index 0 used below.
		ASSERT_EQ(binds->size(), 1u);
		EXPECT_EQ((*binds)[0]->get_argument_count(), o.arguments);
		EXPECT_TRUE((*binds)[0]->is_const());
	}
}

TEST_F(TextServerApi, TheManagerBindsEightMethodsAndTwoSignals) {
	const StringName cls("TextServerManager");
	List<MethodInfo> methods;
	ClassDB::get_method_list(cls, &methods, true);
	std::vector<std::string> names;
	for (const MethodInfo &m : methods) {
		names.push_back(text_api_name(m.name));
	}
	// Compares the whole vector, so order counts as well as presence, and an extra method fails.
	EXPECT_EQ(names, (std::vector<std::string>{ "add_interface", "get_interface_count", "remove_interface", "get_interface", "get_interfaces",
							 "find_interface", "set_primary_interface", "get_primary_interface" }));
	for (const char *signal : { "interface_added", "interface_removed" }) {
		MethodInfo info;
		ASSERT_TRUE(ClassDB::get_signal(cls, signal, &info)) << signal;
		// Guards the read of the first argument, which must be a StringName for both signals.
		ASSERT_EQ(info.arguments.size(), 1);
		EXPECT_EQ(info.arguments[0].type, Variant::STRING_NAME);
	}
}
