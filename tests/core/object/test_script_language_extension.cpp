// ScriptLanguageExtension's enumerations as scripts see them: 28 integer constants in three
// enumerations, with their values (the completion locations are not consecutive).

#include "core/object/class_db.h"
#include "core/object/script_language_extension.h"

#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

std::string text(const String &p_string) {
	return std::string(p_string.utf8().get_data());
}

TEST(ScriptLanguageExtensionEnums, ConstantsAreRegisteredInTheirEnumerations) {
	ScriptLanguageExtension::initialize_class();
	const StringName cls = ScriptLanguageExtension::get_class_static();

	struct Expected {
		const char *enumeration;
		int64_t value;
	};
	const std::map<std::string, Expected> expected = {
		{ "LOOKUP_RESULT_SCRIPT_LOCATION", { "LookupResultType", 0 } },
		{ "LOOKUP_RESULT_CLASS", { "LookupResultType", 1 } },
		{ "LOOKUP_RESULT_CLASS_CONSTANT", { "LookupResultType", 2 } },
		{ "LOOKUP_RESULT_CLASS_PROPERTY", { "LookupResultType", 3 } },
		{ "LOOKUP_RESULT_CLASS_METHOD", { "LookupResultType", 4 } },
		{ "LOOKUP_RESULT_CLASS_SIGNAL", { "LookupResultType", 5 } },
		{ "LOOKUP_RESULT_CLASS_ENUM", { "LookupResultType", 6 } },
		{ "LOOKUP_RESULT_CLASS_TBD_GLOBALSCOPE", { "LookupResultType", 7 } },
		{ "LOOKUP_RESULT_CLASS_ANNOTATION", { "LookupResultType", 8 } },
		{ "LOOKUP_RESULT_LOCAL_CONSTANT", { "LookupResultType", 9 } },
		{ "LOOKUP_RESULT_LOCAL_VARIABLE", { "LookupResultType", 10 } },
		{ "LOOKUP_RESULT_MAX", { "LookupResultType", 11 } },
		{ "LOCATION_LOCAL", { "CodeCompletionLocation", 0 } },
		{ "LOCATION_PARENT_MASK", { "CodeCompletionLocation", 256 } },
		{ "LOCATION_OTHER_USER_CODE", { "CodeCompletionLocation", 512 } },
		{ "LOCATION_OTHER", { "CodeCompletionLocation", 1024 } },
		{ "CODE_COMPLETION_KIND_CLASS", { "CodeCompletionKind", 0 } },
		{ "CODE_COMPLETION_KIND_FUNCTION", { "CodeCompletionKind", 1 } },
		{ "CODE_COMPLETION_KIND_SIGNAL", { "CodeCompletionKind", 2 } },
		{ "CODE_COMPLETION_KIND_VARIABLE", { "CodeCompletionKind", 3 } },
		{ "CODE_COMPLETION_KIND_MEMBER", { "CodeCompletionKind", 4 } },
		{ "CODE_COMPLETION_KIND_ENUM", { "CodeCompletionKind", 5 } },
		{ "CODE_COMPLETION_KIND_CONSTANT", { "CodeCompletionKind", 6 } },
		{ "CODE_COMPLETION_KIND_NODE_PATH", { "CodeCompletionKind", 7 } },
		{ "CODE_COMPLETION_KIND_FILE_PATH", { "CodeCompletionKind", 8 } },
		{ "CODE_COMPLETION_KIND_PLAIN_TEXT", { "CodeCompletionKind", 9 } },
		{ "CODE_COMPLETION_KIND_KEYWORD", { "CodeCompletionKind", 10 } },
		{ "CODE_COMPLETION_KIND_MAX", { "CodeCompletionKind", 11 } },
	};

	// Exactly these constants, in the order of the three tables.
	List<String> constants;
	ClassDB::get_integer_constant_list(cls, &constants, true);
	ASSERT_EQ(constants.size(), 28);
	auto listed = constants.begin();
	EXPECT_EQ(text(*listed), "LOOKUP_RESULT_SCRIPT_LOCATION");
	for (const String &name : constants) {
		SCOPED_TRACE(text(name));
		const auto found = expected.find(text(name));
		ASSERT_NE(found, expected.end());
		bool success = false;
		EXPECT_EQ(ClassDB::get_integer_constant(cls, StringName(name), &success), found->second.value);
		EXPECT_TRUE(success);
		EXPECT_EQ(text(ClassDB::get_integer_constant_enum(cls, StringName(name), true)), found->second.enumeration);
	}

	List<StringName> enums;
	ClassDB::get_enum_list(cls, &enums, true);
	EXPECT_EQ(enums.size(), 3);
	for (const char *enumeration : { "LookupResultType", "CodeCompletionLocation", "CodeCompletionKind" }) {
		EXPECT_FALSE(ClassDB::is_enum_bitfield(cls, enumeration)) << enumeration;
	}
}

} // namespace
