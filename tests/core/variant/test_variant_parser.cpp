// Reading the text value form: the character streams (string and file, buffered and not), the
// tokenizer with its escapes and errors, every value form and its error messages, the object
// switch for untrusted text, the nesting bound, and the tag and assignment readers.

#include "core/io/file_access.h"
#include "core/io/resource_loader.h"
#include "core/io/resource_uid.h"
#include "core/object/class_db.h"
#include "core/object/object.h"
#include "core/object/ref_counted.h"
#include "core/object/script_language.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"
#include "core/variant/variant.h"
#include "core/variant/variant_parser.h"
#include "drivers/unix/file_access_unix.h"

#include "tests/class_db_test_support.h"
#include "tests/core/io/raw_file_helpers.h"
#include "tests/core/variant/variant_test_support.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"
#include "tests/temp_folder.h"
#include "tests/test_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <pthread.h>
#include <limits>
#include <string>
#include <vector>

namespace {

// A plain object with two stored properties; counts live instances so tests can see frees.
class ParserPlainObject : public Object {
	ZCLASS(ParserPlainObject, Object);

public:
	// Raised by the constructor and lowered by the destructor. Tests compare it with a value taken
	// beforehand, not with zero, so objects held elsewhere do not disturb them.
	static inline int live = 0;
	int64_t number = 0;
	String label;

	void set_number(int64_t p_number) { number = p_number; }
	int64_t get_number() const { return number; }
	void set_label(const String &p_label) { label = p_label; }
	String get_label() const { return label; }

	ParserPlainObject() { live++; }
	~ParserPlainObject() override { live--; }

protected:
	// The properties name their setter and getter by text, so the four methods are bound before
	// add_property refers to them.
	static void _bind_methods() {
		ClassDB::bind_method("set_number", &ParserPlainObject::set_number);
		ClassDB::bind_method("get_number", &ParserPlainObject::get_number);
		ClassDB::bind_method("set_label", &ParserPlainObject::set_label);
		ClassDB::bind_method("get_label", &ParserPlainObject::get_label);
		ClassDB::add_property(get_class_static(), PropertyInfo(Variant::INT, "number"), "set_number", "get_number");
		ClassDB::add_property(get_class_static(), PropertyInfo(Variant::STRING, "label"), "set_label", "get_label");
	}
};

// A resource that a test loader hands out for "res://<name>.ptst".
class ParserTestResource : public Resource {
	ZCLASS(ParserTestResource, Resource);
};

// A valid script whose instances extend RefCounted; a hook hands it out for typed containers.
class ParserTestScript : public Script {
	ZCLASS(ParserTestScript, Script);

public:
	// TypedContainersNamingScripts turns this off on a live script to see the same reference stop
	// typing the container.
	bool valid = true;
	// This script serves only as the type of a container. It refuses instances here and hands out
	// null from instance_create, and no test needs one.
	bool can_instantiate() const override { return false; }
	ScriptInstance *instance_create(Object *) override { return nullptr; }
	Ref<Script> get_base_script() const override { return Ref<Script>(); }
	ScriptLanguage *get_language() const override { return nullptr; }
	bool is_valid() const override { return valid; }
	// An array typed by this script must report this name as its class name, which
	// TypedContainersNamingScripts checks.
	StringName get_instance_base_type() const override { return "RefCounted"; }
};

// Answers for paths ending in ".ptst" without touching the disk. The count and the last path let a
// test tell whether the parser loaded anything and which of two written paths it chose.
class ParserTestLoader : public ResourceFormatLoader {
	ZCLASS(ParserTestLoader, ResourceFormatLoader);

public:
	int loads = 0;
	String last_path;
	void get_recognized_extensions(List<String> *p_extensions) const override { p_extensions->push_back("ptst"); }
	bool handles_type(const String &p_type) const override { return p_type == "ParserTestResource" || p_type == "Resource"; }
	String get_resource_type(const String &p_path) const override { return p_path.ends_with(".ptst") ? "ParserTestResource" : ""; }
	// The call is counted before the outcome is decided, so a failed load shows in loads as well.
	// Each success makes a fresh resource, and the cache mode is ignored.
	Ref<Resource> load(const String &p_path, const String &, Error *r_error, bool, std::atomic<float> *, CacheMode) override {
		loads++;
		last_path = p_path;
		if (p_path.contains("missing")) {
			// The error pointer is optional, so it is tested before each write.
			if (r_error) {
				*r_error = ERR_FILE_NOT_FOUND;
			}
			return Ref<Resource>();
		}
		Ref<ParserTestResource> res;
		res.instantiate();
		if (r_error) {
			*r_error = OK;
		}
		return res;
	}
};

class VariantParserTest : public ObjectLeakCheckTest {
protected:
	// GoogleTest runs this once for each suite, and every fixture derived below is a suite of its
	// own. The builtin tables are therefore set up again each time, to match the teardown, while
	// the classes are registered on the first run only.
	static void SetUpTestSuite() {
		free_class_db_at_exit();
		Variant::register_builtin_tables();
		// Stays true for the whole process, because TearDownTestSuite takes down the builtin
		// tables and leaves the registered classes alone.
		static bool registered = false;
		if (!registered) {
			registered = true;
			// Parents come before the classes that extend them: Object, then RefCounted, then
			// Resource, and Script before ParserTestScript. Keep that order when adding a class.
			ClassDB::register_class<Object>();
			ClassDB::register_class<RefCounted>();
			ClassDB::register_class<Resource>();
			ClassDB::register_class<ParserPlainObject>();
			ClassDB::register_class<ParserTestResource>();
			ClassDB::register_abstract_class<Script>();
			ClassDB::register_class<ParserTestScript>();
			ClassDB::register_class<ResourceFormatLoader>();
			ClassDB::register_class<ParserTestLoader>();
		}
	}
	static void TearDownTestSuite() { Variant::unregister_builtin_tables(); }
};

// The derived fixtures add nothing to the base. They split the tests into suites, so one area can
// be picked with a GoogleTest filter.
class VariantParserStreams : public VariantParserTest {};
class VariantParserTokens : public VariantParserTest {};
class VariantParserValues : public VariantParserTest {};
class VariantParserObjects : public VariantParserTest {};
class VariantParserTags : public VariantParserTest {};

struct ParseOutcome {
	Error error = OK;
	Variant value;
	std::string message;
	int line = 0;
};

// Reads one value from a fresh string stream. The stream is local, so text after the value is
// lost; a test that wants to read on must hold its own stream, as StopsRightAfterTheValue does. By
// default there are no hooks and objects are allowed.
ParseOutcome parse(const String &p_text, VariantParser::ResourceHooks *p_hooks = nullptr, bool p_allow_objects = true) {
	VariantParser::StreamString stream;
	stream.text = p_text;
	ParseOutcome outcome;
	// A marker no test input produces. If it is still there after a failed read, the parser did
	// not write a partial value to its output.
	outcome.value = "untouched";
	String message;
	outcome.error = VariantParser::read_variant(&stream, outcome.value, message, outcome.line, p_hooks, p_allow_objects);
	outcome.message = std_string(message);
	return outcome;
}

struct TokenSeen {
	VariantParser::TokenType type;
	Variant value;
};

// Collects tokens up to and including the one that ends the run, TK_EOF or TK_ERROR. "1 ; note\n2"
// thus gives three entries: two numbers and the end. The line counter belongs to the caller and
// carries on from the value it has.
std::vector<TokenSeen> tokens(VariantParser::Stream &p_stream, int &r_line, std::string *r_error = nullptr) {
	std::vector<TokenSeen> out;
	// The cap makes a tokenizer that fails to reach its end show up as a wrong token count and not
	// as a hanging test. Inputs used with this helper must stay under 100 tokens.
	for (int guard = 0; guard < 100; guard++) {
		VariantParser::Token token;
		String message;
		const Error e = VariantParser::read_token(&p_stream, token, r_line, message);
		// Stored before the checks below, so the final token is in the list and the list has at
		// least one entry. Tests rely on this when they use seen[0] or seen.back().
		out.push_back({ token.type, token.value });
		// Either sign of failure enters this branch, and the two expectations then demand both. A
		// token reader that returned an error without setting TK_ERROR, or the reverse, would fail
		// here.
		if (e != OK || token.type == VariantParser::TK_ERROR) {
			EXPECT_EQ(e, ERR_PARSE_ERROR);
			EXPECT_EQ(token.type, VariantParser::TK_ERROR);
			if (r_error) {
				*r_error = std_string(message);
			}
			break;
		}
		if (token.type == VariantParser::TK_EOF) {
			break;
		}
	}
	return out;
}

std::vector<TokenSeen> tokens_of(const String &p_text, std::string *r_error = nullptr, int *r_line = nullptr) {
	VariantParser::StreamString stream;
	stream.text = p_text;
	int line = 0;
	std::vector<TokenSeen> out = tokens(stream, line, r_error);
	if (r_line) {
		*r_line = line;
	}
	return out;
}

// A file stream over the given bytes, in a temporary folder that lives as long as the stream.
struct FileSource {
	// Declared before the stream on purpose. Members are destroyed in reverse order, so the file
	// handle is let go before the folder is.
	TempFolder folder;
	VariantParser::StreamFile stream;

	// The bytes are written raw, so a test decides the exact encoding the parser meets, including
	// multi-byte UTF-8 sequences.
	explicit FileSource(const std::string &p_bytes) {
		// FileAccess::open needs a platform implementation behind it, so this comes before the
		// open.
		register_unix_file_access();
		const std::string path = folder.join("source.txt");
		write_raw(path, p_bytes);
		stream.file = FileAccess::open(to_string(path), FileAccess::READ);
		// An EXPECT and not an ASSERT, because the fatal form returns from the function and
		// GoogleTest does not allow that in a constructor.
		EXPECT_TRUE(stream.file.is_valid());
	}
};

// ---- Streams

TEST_F(VariantParserStreams, StringStreamEndsWithAZeroCharacterInEitherMode) {
	// With and without read-ahead the caller must see the same sequence, so the same checks run
	// for both.
	for (bool buffered : { true, false }) {
		SCOPED_TRACE(buffered);
		VariantParser::StreamString stream;
		stream.buffered = buffered;
		stream.text = "ab";
		EXPECT_EQ(stream.next_char(), U'a');
		// Having characters left or not makes no difference yet: even after 'b', the last
		// character, at_end() is still false. It turns true once the closing 0 has been handed
		// out.
		EXPECT_FALSE(stream.at_end());
		EXPECT_EQ(stream.next_char(), U'b');
		EXPECT_FALSE(stream.at_end());
		EXPECT_EQ(stream.next_char(), 0u);
		EXPECT_TRUE(stream.at_end());
		// Reading on past the end is allowed and keeps giving 0, so a reader that asks once more
		// does not need its own guard.
		EXPECT_EQ(stream.next_char(), 0u);
		EXPECT_TRUE(stream.at_end());
		// The source itself never reads past its text.
		EXPECT_FALSE(stream.source_at_end());
	}
}

// Without read-ahead the readers that collect raw characters (comments, simple tags, keys) still
// see the end of a string: they stop instead of taking the final 0 for text forever.
TEST_F(VariantParserStreams, UnbufferedStringStreamsEnd) {
	struct Case {
		const char *input;
		Error error;
	};
	// The first and third inputs hold no complete statement and count as a plain end. An unclosed
	// tag is an error. In the last one the value is complete before the comment, so the read
	// succeeds and leaves the comment alone.
	for (const Case &c : { Case{ "; comment to the end", ERR_FILE_EOF }, Case{ "[never closed", ERR_PARSE_ERROR }, Case{ "key", ERR_FILE_EOF }, Case{ "a = 1 ; note", OK } }) {
		SCOPED_TRACE(c.input);
		VariantParser::StreamString stream;
		stream.buffered = false;
		stream.text = c.input;
		VariantParser::Tag tag;
		String key, message;
		Variant value;
		int line = 0;
		EXPECT_EQ(VariantParser::read_tag_or_assignment(&stream, line, message, tag, key, value, nullptr, true), c.error);
	}
	// The tokenizer's comment reader ends there too.
	VariantParser::StreamString stream;
	stream.buffered = false;
	stream.text = "; a comment without its newline";
	VariantParser::Token token;
	// Preset to a wrong type, so the TK_EOF expected below must have been written by the reader
	// and cannot be a leftover default.
	token.type = VariantParser::TK_ERROR;
	String message;
	int line = 0;
	EXPECT_EQ(VariantParser::read_token(&stream, token, line, message), OK);
	EXPECT_EQ(token.type, VariantParser::TK_EOF);
	EXPECT_FALSE(stream.source_at_end()) << "The source's own test never sees this end.";
}

// The file stream does no decoding. The three bytes come out as three characters, although C3 A9
// together are one UTF-8 letter; joining them is left to the code that reads strings and tags.
TEST_F(VariantParserStreams, FileStreamHandsOutBytesAndSeesItsEnd) {
	FileSource source("a\xC3\xA9");
	EXPECT_EQ(source.stream.next_char(), U'a');
	EXPECT_EQ(source.stream.next_char(), char32_t(0xC3));
	EXPECT_EQ(source.stream.next_char(), char32_t(0xA9));
	EXPECT_FALSE(source.stream.at_end());
	EXPECT_EQ(source.stream.next_char(), 0u);
	EXPECT_TRUE(source.stream.at_end());
}

TEST_F(VariantParserStreams, LongInputCrossesTheReadAheadBuffer) {
	// 3000 numbers, both streams, read-ahead on and off: the buffer refills mid-token.
	std::string body = "[";
	// The numbers take 10 + 180 + 2700 + 8000 = 10890 digits, and the separators and brackets
	// bring the text to 16892 bytes.
	for (int i = 0; i < 3000; i++) {
		// The separator also follows the last number, so the text ends in ", ]". A trailing comma
		// adds no element, which is why the size below is 3000 and not 3001.
		body += std::to_string(i) + ", ";
	}
	body += "]";
	for (bool buffered : { true, false }) {
		SCOPED_TRACE(buffered);
		FileSource source(body);
		// Set before the first read, so the whole text is taken in one mode.
		source.stream.buffered = buffered;
		Variant value;
		String message;
		int line = 0;
		ASSERT_EQ(VariantParser::read_variant(&source.stream, value, message, line), OK) << std_string(message);
		const Array array = value;
		ASSERT_EQ(array.size(), 3000);
		// A digit lost or doubled where the buffer refills would change an element or the count.
		// The comparison with the string stream below covers the elements in between.
		EXPECT_EQ(int64_t(array[2999]), 2999);

		VariantParser::StreamString string_stream;
		string_stream.buffered = buffered;
		string_stream.text = to_string(body);
		Variant again;
		ASSERT_EQ(VariantParser::read_variant(&string_stream, again, message, line), OK);
		EXPECT_EQ(again, value);
	}
}

// ---- Tokens

TEST_F(VariantParserTokens, TokenSequences) {
	typedef VariantParser P;
	struct Case {
		const char *input;
		std::vector<P::TokenType> types;
	};
	// A number needs a digit first, so ".5" is a period and a number. It ends at the first
	// character that cannot continue it: "1e5e" leaves an identifier, and "1.5.2" splits at the
	// second dot. A comment runs to the newline and gives no token. A colour is delivered when
	// another character follows its digits; with the text ending right there, only TK_EOF is seen.
	const Case cases[] = {
		{ "", { P::TK_EOF } },
		{ "{}[]():,.=", { P::TK_CURLY_BRACKET_OPEN, P::TK_CURLY_BRACKET_CLOSE, P::TK_BRACKET_OPEN, P::TK_BRACKET_CLOSE, P::TK_PARENTHESIS_OPEN, P::TK_PARENTHESIS_CLOSE, P::TK_COLON, P::TK_COMMA, P::TK_PERIOD, P::TK_EQUAL, P::TK_EOF } },
		{ "; a comment at the end", { P::TK_EOF } },
		{ "1 ; note\n2", { P::TK_NUMBER, P::TK_NUMBER, P::TK_EOF } },
		{ ".5", { P::TK_PERIOD, P::TK_NUMBER, P::TK_EOF } },
		{ "12abc", { P::TK_NUMBER, P::TK_IDENTIFIER, P::TK_EOF } },
		{ "1e5e", { P::TK_NUMBER, P::TK_IDENTIFIER, P::TK_EOF } },
		{ "1.5.2", { P::TK_NUMBER, P::TK_PERIOD, P::TK_NUMBER, P::TK_EOF } },
		{ "#ff0000 ", { P::TK_COLOR, P::TK_EOF } },
		{ "#ff0000", { P::TK_EOF } },
		{ "&\"n\" @\"m\"", { P::TK_STRING_NAME, P::TK_STRING_NAME, P::TK_EOF } },
		{ "-inf -abc", { P::TK_IDENTIFIER, P::TK_IDENTIFIER, P::TK_EOF } },
		{ "\t\r x", { P::TK_IDENTIFIER, P::TK_EOF } },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.input);
		const std::vector<TokenSeen> seen = tokens_of(c.input);
		// Stops the test when the counts differ, since the loop below indexes both lists by the
		// same number.
		ASSERT_EQ(seen.size(), c.types.size());
		for (size_t i = 0; i < seen.size(); i++) {
			EXPECT_EQ(seen[i].type, c.types[i]) << i;
		}
	}
}

TEST_F(VariantParserTokens, NumberValues) {
	struct Case {
		const char *input;
		Variant expected;
	};
	// A dot or an exponent makes the number a float even when its value is whole, so "1." and
	// "1e+5" are floats while "12" is an integer. The largest 64-bit integer must come through
	// exactly, which a detour through double would not allow.
	const Case cases[] = {
		{ "-5", Variant(int64_t(-5)) },
		{ "12", Variant(int64_t(12)) },
		{ "1e+5", Variant(100000.0) },
		{ "1.", Variant(1.0) },
		{ "2.5e-3", Variant(0.0025) },
		{ "-0.5", Variant(-0.5) },
		{ "9223372036854775807", Variant(int64_t(INT64_MAX)) },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.input);
		const std::vector<TokenSeen> seen = tokens_of(c.input);
		ASSERT_GE(seen.size(), 1u);
		EXPECT_EQ(seen[0].type, VariantParser::TK_NUMBER);
		// The type is checked apart from the value, so that an integer passing for an equal float
		// is noticed.
		EXPECT_EQ(seen[0].value.get_type(), c.expected.get_type());
		EXPECT_EQ(seen[0].value, c.expected);
	}
	// Beyond the 64-bit range the integer saturates, with the conversion's report.
	ErrorCapture capture;
	// Twenty nines are about 1e20, while INT64_MAX is about 9.2e18. The capture above collects the
	// report that this conversion raises.
	const std::vector<TokenSeen> seen = tokens_of("99999999999999999999");
	EXPECT_EQ(seen[0].value, Variant(int64_t(INT64_MAX)));
	EXPECT_FALSE(capture.errors.empty());
}

TEST_F(VariantParserTokens, ColorsAndStringNames) {
	// The last ';' is needed. It ends the second colour, which would otherwise sit at the very end
	// of the text, and it opens a comment that gives no token. That leaves three entries: two
	// colours and the end.
	std::vector<TokenSeen> seen = tokens_of("#ff0000 #0f08;");
	ASSERT_EQ(seen.size(), 3u);
	EXPECT_EQ(Color(seen[0].value), Color(1, 0, 0, 1));
	// In the short form each digit is one channel on a scale of 0 to 15, so the 8 gives an alpha
	// of 8/15, about 0.533. Doubling the digit gives the same: 0x88 / 255 = 136 / 255.
	EXPECT_EQ(Color(seen[1].value), Color(0, 1, 0, 8.0f / 15.0f));
	seen = tokens_of("&\"name\"");
	EXPECT_EQ(seen[0].value.get_type(), Variant::STRING_NAME);
	EXPECT_EQ(std_string(seen[0].value), "name");
}

TEST_F(VariantParserTokens, Errors) {
	struct Case {
		const char *input;
		const char *message;
	};
	// A minus sign must be followed directly by a digit or a letter, so "- 5" and "--1" fail, and
	// a plus sign starts nothing. The string cases cover text that ends inside a literal or an
	// escape, a digit that is not hex, and surrogates without a partner: a lead followed by a
	// letter, by the closing quote or by another lead gives the same message.
	const Case cases[] = {
		{ "- 5", "Unexpected character" },
		{ "+5", "Unexpected character" },
		{ "--1", "Unexpected character" },
		{ "!", "Unexpected character" },
		{ "<", "Unexpected character" },
		{ "~", "Unexpected character" },
		{ "&abc", "Expected '\"' after '&'" },
		{ "@x", "Expected '\"' after '&'" },
		{ "\"abc", "Unterminated string" },
		{ "\"abc\\", "Unterminated string" },
		{ "\"\\u00", "Unterminated string" },
		{ "\"\\u00g0\"", "Malformed hex constant in string" },
		{ "\"\\uDE00\"", "Invalid UTF-16 sequence in string, unpaired trail surrogate" },
		{ "\"\\uD83Dx\"", "Invalid UTF-16 sequence in string, unpaired lead surrogate" },
		{ "\"\\uD83D\"", "Invalid UTF-16 sequence in string, unpaired lead surrogate" },
		{ "\"\\uD83D\\uD83D\"", "Invalid UTF-16 sequence in string, unpaired lead surrogate" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.input);
		std::string message;
		const std::vector<TokenSeen> seen = tokens_of(c.input, &message);
		// The token loop stops at the first error, so the error token is the last entry.
		EXPECT_EQ(seen.back().type, VariantParser::TK_ERROR);
		EXPECT_EQ(message, c.message);
	}
	// A non-ASCII character outside a string starts no token.
	std::string message;
	tokens_of(String(U"\u00e9"), &message);
	EXPECT_EQ(message, "Unexpected character");
}

TEST_F(VariantParserTokens, StringEscapesAndLineCounting) {
	struct Case {
		const char32_t *literal;
		const char32_t *expected;
	};
	const Case cases[] = {
		{ U"\"a\\u00e9b\"", U"a\u00e9b" },
		{ U"\"\\uD83D\\uDE00\"", U"\U0001F600" },
		{ U"\"\\U01F600\"", U"\U0001F600" },
		{ U"\"\\a\\b\\f\\n\\r\\t\\v\"", U"\a\b\f\n\r\t\v" },
		{ U"\"\\\\ \\\" \\' \\q\"", U"\\ \" ' q" },
		{ U"\"\\u4e2d1\"", U"\u4e2d1" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std_string(String(c.literal)));
		const std::vector<TokenSeen> seen = tokens_of(String(c.literal));
		ASSERT_EQ(seen[0].type, VariantParser::TK_STRING);
		EXPECT_EQ(String(seen[0].value), String(c.expected));
	}
	int line = 0;
	tokens_of("\"two\nlines\" \"esc\\n\"\n", nullptr, &line);
	EXPECT_EQ(line, 2); // The raw newline and the last one; the escaped one does not count.
}

// In a file, raw bytes are UTF-8 and escapes are code points: "\u00e9", "\u4e2d" and the raw
// bytes of the same characters all read as the same text.
TEST_F(VariantParserTokens, FileEscapesAreCodePointsAndRawBytesAreUtf8) {
	// The third string is the hard one, with an escape directly before raw bytes. If the escape
	// were stored as the byte E9 and the whole string then decoded as UTF-8, E9 would be taken for
	// the start of a three-byte sequence and spoil the text. Escapes and raw bytes have to be
	// handled apart.
	FileSource source("\"\\u00e9\\u4e2d\" \"\xC3\xA9\xE4\xB8\xAD\" \"x\\u00e9\xC3\xA9\"");
	int line = 0;
	const std::vector<TokenSeen> seen = tokens(source.stream, line);
	// Three strings and the end.
	ASSERT_EQ(seen.size(), 4u);
	EXPECT_EQ(String(seen[0].value), String(U"\u00e9\u4e2d"));
	EXPECT_EQ(String(seen[1].value), String(U"\u00e9\u4e2d"));
	EXPECT_EQ(String(seen[2].value), String(U"x\u00e9\u00e9"));
}

// ---- Values

TEST_F(VariantParserValues, ScalarsAndKeywords) {
	// The type is compared along with the value, because several forms differ in type only; "text"
	// and &"text" are one example.
	struct Case {
		const char *input;
		Variant expected;
	};
	// Integer vectors drop the fraction toward zero, so -1.9 becomes -1. Bytes wrap: 300 - 256 =
	// 44. A byte array also takes base64, where "AQID" is 1, 2, 3. Packed vector arrays group
	// their numbers and drop an incomplete last group, so three numbers make one Vector2. Trailing
	// commas are accepted in lists, and a repeated dictionary key keeps its last value. Several
	// names are alternative spellings, such as Quat for Quaternion and Rect3 for AABB.
	const Case cases[] = {
		{ "true", Variant(true) },
		{ "false", Variant(false) },
		{ "null", Variant() },
		{ "nil", Variant() },
		{ "42", Variant(int64_t(42)) },
		{ "\"text\"", Variant("text") },
		{ "&\"name\"", Variant(StringName("name")) },
		{ "inf", Variant(std::numeric_limits<double>::infinity()) },
		{ "-inf", Variant(-std::numeric_limits<double>::infinity()) },
		{ "inf_neg", Variant(-std::numeric_limits<double>::infinity()) },
		{ "Vector2(1, 2)", Variant(Vector2(1, 2)) },
		{ "Vector2i(1.9, -1.9)", Variant(Vector2i(1, -1)) },
		{ "Vector2(inf, inf_neg)", Variant(Vector2(INFINITY, -INFINITY)) },
		{ "Rect2(1, 2, 3, 4)", Variant(Rect2(1, 2, 3, 4)) },
		{ "Rect2i(1, 2, 3, 4)", Variant(Rect2i(1, 2, 3, 4)) },
		{ "Vector3(1, 2, 3)", Variant(Vector3(1, 2, 3)) },
		{ "Vector3i(1, 2, 3)", Variant(Vector3i(1, 2, 3)) },
		{ "Vector4(1, 2, 3, 4)", Variant(Vector4(1, 2, 3, 4)) },
		{ "Vector4i(1, 2, 3, 4)", Variant(Vector4i(1, 2, 3, 4)) },
		{ "Matrix32(1, 0, 0, 1, 5, 6)", Variant(Transform2D(1, 0, 0, 1, 5, 6)) },
		{ "Transform2D(1, 0, 0, 1, 5, 6)", Variant(Transform2D(1, 0, 0, 1, 5, 6)) },
		{ "Plane(0, 1, 0, 2)", Variant(Plane(0, 1, 0, 2)) },
		{ "Quat(0, 0, 0, 1)", Variant(Quaternion(0, 0, 0, 1)) },
		{ "Rect3(1, 2, 3, 4, 5, 6)", Variant(AABB(Vector3(1, 2, 3), Vector3(4, 5, 6))) },
		{ "Color(1, 0.5, 0, 1)", Variant(Color(1, 0.5, 0, 1)) },
		{ "NodePath(\"a/b:c\")", Variant(NodePath("a/b:c")) },
		{ "RID()", Variant(RID()) },
		{ "RID(77)", Variant(RID::from_uint64(77)) },
		{ "PackedByteArray(\"AQID\")", Variant(PackedByteArray({ 1, 2, 3 })) },
		{ "PackedByteArray(1, 2, 300)", Variant(PackedByteArray({ 1, 2, 44 })) },
		{ "PoolByteArray()", Variant(PackedByteArray()) },
		{ "PackedInt32Array(1, -2)", Variant(PackedInt32Array({ 1, -2 })) },
		{ "IntArray(3)", Variant(PackedInt32Array({ 3 })) },
		{ "PackedInt64Array(9000000000)", Variant(PackedInt64Array({ 9000000000LL })) },
		{ "FloatArray(0.5)", Variant(PackedFloat32Array({ 0.5f })) },
		{ "PackedFloat64Array(0.1)", Variant(PackedFloat64Array({ 0.1 })) },
		{ "PackedStringArray(\"a\", \"b\",)", Variant(PackedStringArray({ "a", "b" })) },
		{ "StringArray()", Variant(PackedStringArray()) },
		{ "PackedVector2Array(1, 2, 3)", Variant(PackedVector2Array({ Vector2(1, 2) })) },
		{ "Vector3Array(1, 2, 3)", Variant(PackedVector3Array({ Vector3(1, 2, 3) })) },
		{ "PoolColorArray(1, 0, 0, 1)", Variant(PackedColorArray({ Color(1, 0, 0, 1) })) },
		{ "PackedVector4Array(1, 2, 3, 4, 5)", Variant(PackedVector4Array({ Vector4(1, 2, 3, 4) })) },
		{ "[1, 2,]", Variant(Array({ 1, 2 })) },
		{ "{1: 2, 1: 3}", Variant(dict({ { 1, 3 } })) },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.input);
		const ParseOutcome outcome = parse(c.input);
		ASSERT_EQ(outcome.error, OK) << outcome.message;
		EXPECT_EQ(outcome.value.get_type(), c.expected.get_type());
		EXPECT_EQ(outcome.value, c.expected);
	}
	// NaN is not equal to itself, so it cannot be checked by the table's comparison.
	const ParseOutcome nan = parse("nan");
	EXPECT_TRUE(std::isnan(double(nan.value)));
	// Text with nothing but blanks and comments is an end, not a mistake. Callers can tell it
	// apart by ERR_FILE_EOF, and their value is left as it was.
	const ParseOutcome empty = parse("  ; nothing\n");
	EXPECT_EQ(empty.error, ERR_FILE_EOF);
	EXPECT_EQ(std_string(empty.value), "untouched");
}

// The text form has no way to say what a Callable or Signal points to, so only empty parentheses
// are accepted and the result is an empty value.
TEST_F(VariantParserValues, CallableAndSignalAreEmpty) {
	EXPECT_EQ(parse("Callable()").value, Variant(Callable()));
	EXPECT_EQ(parse("Signal()").value, Variant(Signal()));
	EXPECT_EQ(parse("Callable(1)").message, "Expected ')'");
}

// Several values can be read from one stream in turn. Characters fetched ahead must stay with the
// stream, otherwise the next read would start somewhere inside "rest".
TEST_F(VariantParserValues, StopsRightAfterTheValue) {
	VariantParser::StreamString stream;
	stream.text = "Vector2(1, 2) rest";
	Variant value;
	String message;
	int line = 0;
	ASSERT_EQ(VariantParser::read_variant(&stream, value, message, line), OK);
	VariantParser::Token token;
	VariantParser::read_token(&stream, token, line, message);
	EXPECT_EQ(token.type, VariantParser::TK_IDENTIFIER);
	EXPECT_EQ(std_string(token.value), "rest");
}

TEST_F(VariantParserValues, ErrorsLeaveTheOutputUntouched) {
	struct Case {
		const char *input;
		Error error;
		const char *message;
	};
	// Two error codes are kept apart. Text that ends where a list, dictionary or object could
	// continue gives ERR_FILE_CORRUPT, as in "[1, 2". Text that ends where a value is due gives
	// ERR_PARSE_ERROR, as in "{1:". Constructors with a fixed number of arguments refuse a
	// trailing comma, although packed arrays accept one. The doubled quotes in "got '']''" arise
	// because the token's own name already contains quotes.
	const Case cases[] = {
		{ "Vector2(1)", ERR_PARSE_ERROR, "Expected 2 arguments for constructor" },
		{ "Vector2(1,)", ERR_PARSE_ERROR, "Expected float in constructor" },
		{ "Vector2()", ERR_PARSE_ERROR, "Expected 2 arguments for constructor" },
		{ "Color(1, 0, 0)", ERR_PARSE_ERROR, "Expected 4 arguments for constructor" },
		{ "Projection(1)", ERR_PARSE_ERROR, "Expected 16 arguments for constructor" },
		{ "Vector2 1", ERR_PARSE_ERROR, "Expected '(' in constructor" },
		{ "Vector2(1 2)", ERR_PARSE_ERROR, "Expected ',' or ')' in constructor" },
		{ "PackedByteArray(\"@@\")", ERR_PARSE_ERROR, "Invalid base64-encoded string" },
		{ "PackedByteArray(\"AQID\" 1)", ERR_PARSE_ERROR, "Expected ')' in constructor" },
		{ "PackedByteArray([])", ERR_PARSE_ERROR, "Expected base64 string, or list of numbers in constructor" },
		{ "PackedByteArray(1, x)", ERR_PARSE_ERROR, "Expected number in constructor" },
		{ "PackedStringArray(1)", ERR_PARSE_ERROR, "Expected string" },
		{ "PackedStringArray(\"a\" \"b\")", ERR_PARSE_ERROR, "Expected ',' or ')'" },
		{ "NodePath(1)", ERR_PARSE_ERROR, "Expected string as argument for NodePath()" },
		{ "NodePath(\"a\"", ERR_PARSE_ERROR, "Expected ')'" },
		{ "RID(x)", ERR_PARSE_ERROR, "Expected number as argument or ')'" },
		{ "Frobnicate(1)", ERR_PARSE_ERROR, "Unexpected identifier 'Frobnicate'" },
		{ "]", ERR_PARSE_ERROR, "Expected value, got '']''" },
		{ "[1 2]", ERR_PARSE_ERROR, "Expected ','" },
		{ "[1, 2", ERR_FILE_CORRUPT, "Unexpected EOF while parsing array" },
		{ "{1 2}", ERR_PARSE_ERROR, "Expected ':'" },
		{ "{1: 2 3: 4}", ERR_PARSE_ERROR, "Expected '}' or ','" },
		{ "{1: 2", ERR_FILE_CORRUPT, "Unexpected EOF while parsing dictionary" },
		{ "{1:", ERR_PARSE_ERROR, "Expected value, got 'EOF'" },
		{ "Array[int]([1, 2]", ERR_PARSE_ERROR, "Expected ')'" },
		{ "Array(int)", ERR_PARSE_ERROR, "Expected '['" },
		{ "Array[1]", ERR_PARSE_ERROR, "Expected type identifier" },
		{ "Array[int)", ERR_PARSE_ERROR, "Expected ']'" },
		{ "Array[int]([]", ERR_PARSE_ERROR, "Expected ')'" },
		{ "Array[int]{}", ERR_PARSE_ERROR, "Expected '('" },
		{ "Dictionary[1, int]({})", ERR_PARSE_ERROR, "Expected type identifier for key" },
		{ "Dictionary[int int]({})", ERR_PARSE_ERROR, "Expected ',' after key type" },
		{ "Dictionary[int, 2]({})", ERR_PARSE_ERROR, "Expected type identifier for value" },
		{ "Dictionary[int, int]([])", ERR_PARSE_ERROR, "Expected '{'" },
		{ "Object(1)", ERR_PARSE_ERROR, "Expected identifier with type of object" },
		{ "Object(NoSuchClass, )", ERR_PARSE_ERROR, "Can't instantiate Object() of type 'NoSuchClass'" },
		{ "Object(RefCounted)", ERR_PARSE_ERROR, "Expected ',' after object type" },
		{ "Object(RefCounted, 1: 2)", ERR_PARSE_ERROR, "Expected property name as string" },
		{ "Object(RefCounted, \"a\" 2)", ERR_PARSE_ERROR, "Expected ':'" },
		{ "Object(RefCounted, \"a\": 2 \"b\": 3)", ERR_PARSE_ERROR, "Expected '}' or ','" },
		{ "Object(RefCounted, \"a\": 2", ERR_FILE_CORRUPT, "Unexpected EOF while parsing Object()" },
		{ "Resource(1)", ERR_PARSE_ERROR, "Expected string as argument for Resource()" },
		{ "Resource(\"res://a.ptst\", 1)", ERR_PARSE_ERROR, "Expected string in Resource reference" },
		{ "Resource(\"uid://a\", \"uid://b\")", ERR_PARSE_ERROR, "Two uid:// paths in one Resource reference" },
		{ "Resource(\"res://a.ptst\", \"res://b.ptst\")", ERR_PARSE_ERROR, "Two non-uid paths in one Resource reference" },
		{ "\"\\uDE00\"", ERR_PARSE_ERROR, "Invalid UTF-16 sequence in string, unpaired trail surrogate" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.input);
		// Catches engine reports raised while an input fails, so that they do not spill into the
		// test output.
		ErrorCapture capture;
		const ParseOutcome outcome = parse(c.input);
		EXPECT_EQ(outcome.error, c.error);
		EXPECT_EQ(outcome.message, c.message);
		// Holds for failures deep inside a container too: the elements read before the error are
		// discarded with it.
		EXPECT_EQ(std_string(outcome.value), "untouched");
	}
}

TEST_F(VariantParserValues, TypedContainers) {
	ParseOutcome outcome = parse("Array[int]([1, 2])");
	ASSERT_EQ(outcome.error, OK) << outcome.message;
	Array array = outcome.value;
	EXPECT_EQ(array.get_typed_builtin(), uint32_t(Variant::INT));
	EXPECT_EQ(array, Array({ 1, 2 }));

	// An element type of Variant means no restriction. A class name that is not registered is
	// treated the same way, so the data survives even when its class is gone.
	for (const char *untyped : { "Array[Variant]([1])", "Array[NoSuchClass]([1])" }) {
		SCOPED_TRACE(untyped);
		outcome = parse(untyped);
		ASSERT_EQ(outcome.error, OK) << outcome.message;
		EXPECT_FALSE(Array(outcome.value).is_typed());
	}

	// Inside the brackets Resource is a class name. Only the word followed by a parenthesis is a
	// reference that loads something.
	outcome = parse("Array[Resource]([])");
	ASSERT_EQ(outcome.error, OK) << outcome.message;
	array = outcome.value;
	EXPECT_EQ(array.get_typed_builtin(), uint32_t(Variant::OBJECT));
	EXPECT_EQ(std_string(String(array.get_typed_class_name())), "Resource");

	outcome = parse("Array[ParserPlainObject]([])");
	ASSERT_EQ(outcome.error, OK) << outcome.message;
	EXPECT_EQ(std_string(String(Array(outcome.value).get_typed_class_name())), "ParserPlainObject");

	outcome = parse("Dictionary[String, Variant]({})");
	ASSERT_EQ(outcome.error, OK) << outcome.message;
	Dictionary dictionary = outcome.value;
	EXPECT_EQ(dictionary.get_typed_key_builtin(), uint32_t(Variant::STRING));
	// Key and value are typed independently. NIL as the builtin type stands for an unrestricted
	// side.
	EXPECT_EQ(dictionary.get_typed_value_builtin(), uint32_t(Variant::NIL));

	outcome = parse("Dictionary[Resource, int]({})");
	ASSERT_EQ(outcome.error, OK) << outcome.message;
	dictionary = outcome.value;
	EXPECT_EQ(std_string(String(dictionary.get_typed_key_class_name())), "Resource");
	EXPECT_EQ(dictionary.get_typed_value_builtin(), uint32_t(Variant::INT));

	outcome = parse("Dictionary[int, float]({1: 2.5, 3: 4.0})");
	ASSERT_EQ(outcome.error, OK) << outcome.message;
	dictionary = outcome.value;
	EXPECT_EQ(dictionary.size(), 2);
	EXPECT_EQ(dictionary[1], Variant(2.5));
}

// A value deeper than the bound is refused with a message, whichever container nests.
TEST_F(VariantParserValues, NestingIsBounded) {
	const int limit = VariantParser::MAX_NESTING_DEPTH;
	// Wraps "1" in the given number of openings and closings: with "[" and "]" and a depth of 2 it
	// gives "[[1]]".
	const auto nested = [](const char *p_open, const char *p_close, int p_depth) {
		std::string s;
		for (int i = 0; i < p_depth; i++) {
			s += p_open;
		}
		s += "1";
		for (int i = 0; i < p_depth; i++) {
			s += p_close;
		}
		return s;
	};
	// The bound itself is still accepted and one level more is refused, so an off-by-one in either
	// direction fails here.
	ParseOutcome outcome = parse(nested("[", "]", limit).c_str());
	EXPECT_EQ(outcome.error, OK) << outcome.message;
	outcome = parse(nested("[", "]", limit + 1).c_str());
	EXPECT_EQ(outcome.error, ERR_PARSE_ERROR);
	EXPECT_EQ(outcome.message, VariantParser::NESTING_ERROR_TEXT);
	EXPECT_EQ(std_string(outcome.value), "untouched");

	// Dictionaries nest through their values: "{1: {1: 1}}" is two levels deep.
	outcome = parse(nested("{1: ", "}", limit + 1).c_str());
	EXPECT_EQ(outcome.message, VariantParser::NESTING_ERROR_TEXT);
	// The prefix with the element type must not hide a level from the count; each "Array[Array](["
	// is one level.
	outcome = parse(nested("Array[Array]([", "])", limit + 1).c_str());
	EXPECT_EQ(outcome.message, VariantParser::NESTING_ERROR_TEXT);
	// Far beyond any stack: refused at the bound, not a crash.
	outcome = parse(std::string(200000, '[').c_str());
	// The brackets are not closed either, yet the nesting message is the one reported. The depth
	// is checked on the way in, before the parser could reach the missing ends.
	EXPECT_EQ(outcome.message, VariantParser::NESTING_ERROR_TEXT);
}

// The deepest text the bound lets through fits a thread stack of 1 MiB (the default of threads
// on some systems), for every kind of nesting.
TEST_F(VariantParserValues, DeepestNestingFitsASmallThreadStack) {
	// Shared by the two threads without a lock. The worker fills results, and the test reads them
	// only after the join.
	struct Job {
		std::vector<std::string> inputs;
		std::vector<Error> results;
	} job;
	const int depth = VariantParser::MAX_NESTING_DEPTH;
	// The innermost text can be replaced because an array typed as Array accepts arrays only. For
	// that input the core is empty, so the deepest level is "Array[Array]([])" and not one holding
	// the number 1.
	const auto nested = [depth](const std::string &p_open, const std::string &p_close, const char *p_core = "1") {
		std::string s;
		for (int i = 0; i < depth; i++) {
			s += p_open;
		}
		s += p_core;
		for (int i = 0; i < depth; i++) {
			s += p_close;
		}
		return s;
	};
	// Each form goes through its own part of the parser and uses its own amount of stack per
	// level, so one form passing says little about the others.
	job.inputs = { nested("[", "]"), nested("{1: ", "}"), nested("Array[Array]([", "])", ""), nested("Dictionary[int, Variant]({1: ", "})"),
		nested("Object(RefCounted,\"a\":", ")") };
	pthread_attr_t attributes;
	pthread_attr_init(&attributes);
	// The sanitizers enlarge every frame (red zones, shadow bookkeeping), so their instrumented
	// builds get a proportionally larger stack; the claim is about the ordinary build.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
	const size_t stack_size = 8 * 1024 * 1024;
#else
	const size_t stack_size = 1024 * 1024;
#endif
	// The size takes effect at creation, so it has to be set before pthread_create.
	pthread_attr_setstacksize(&attributes, stack_size);
	pthread_t thread;
	// The lambda captures nothing, which lets it convert to the plain function pointer that
	// pthread_create takes. The job travels through the void pointer and lives on this function's
	// stack, so the function must not go on past the join while the worker runs.
	ASSERT_EQ(pthread_create(&thread, &attributes, [](void *p_job) -> void * {
		Job *j = static_cast<Job *>(p_job);
		for (const std::string &input : j->inputs) {
			// Only the error codes are collected here. The checks run on the main thread, where
			// each failure can name the index of its input.
			j->results.push_back(parse(input.c_str()).error);
		}
		return nullptr;
	}, &job), 0);
	pthread_join(thread, nullptr);
	pthread_attr_destroy(&attributes);
	// Makes sure the worker got through every input before the results are judged one by one.
	ASSERT_EQ(job.results.size(), job.inputs.size());
	for (size_t i = 0; i < job.results.size(); i++) {
		EXPECT_EQ(job.results[i], OK) << i;
	}
}

// ---- Objects and resources

TEST_F(VariantParserObjects, ObjectTextSetsItsProperties) {
	// The read succeeds although nothing here registers a property named "a" for RefCounted, so an
	// unknown property name does not refuse the object.
	ParseOutcome outcome = parse("Object(RefCounted,\"a\":1)");
	ASSERT_EQ(outcome.error, OK) << outcome.message;
	EXPECT_EQ(outcome.value.get_type(), Variant::OBJECT);
	Ref<RefCounted> ref = outcome.value;
	ASSERT_TRUE(ref.is_valid());
	// A third reference would mean that the parser kept one of its own, and the object would
	// outlive both handles.
	EXPECT_EQ(ref->get_reference_count(), 2); // The value and this handle.

	outcome = parse("Object(ParserPlainObject,\"number\":7,\"label\":\"x\")\n");
	ASSERT_EQ(outcome.error, OK) << outcome.message;
	ParserPlainObject *obj = Object::down_cast<ParserPlainObject>(outcome.value.get_validated_object());
	ASSERT_NE(obj, nullptr);
	EXPECT_EQ(obj->number, 7);
	EXPECT_EQ(std_string(obj->label), "x");
	// A Variant does not own an object that is not reference counted, so the test must delete it.
	// The value is cleared first, so that it does not keep pointing at freed memory.
	outcome.value = Variant();
	memdelete(obj);
}

// A plain object whose text fails after it was made is freed; none is left behind.
TEST_F(VariantParserObjects, FailedObjectTextFreesItsObject) {
	// Taken as a baseline, since the check is about what these inputs leave behind.
	const int live = ParserPlainObject::live;
	// Each input fails at a different moment: between two properties, where a value is due at the
	// end of the text, right after the class name, and inside a nested value. Every one of these
	// exits has to free the object.
	for (const char *input : { "Object(ParserPlainObject,\"number\":1 \"label\":2)", "Object(ParserPlainObject,\"number\":", "Object(ParserPlainObject 1)",
				 "Object(ParserPlainObject,\"number\":[1 2])" }) {
		SCOPED_TRACE(input);
		const ParseOutcome outcome = parse(input);
		EXPECT_NE(outcome.error, OK);
		EXPECT_EQ(ParserPlainObject::live, live);
	}
}

// Text from outside the program can be read with objects off: nothing is made and nothing loaded.
TEST_F(VariantParserObjects, ObjectsOffRefusesObjectAndResourceText) {
	Ref<ParserTestLoader> loader;
	loader.instantiate();
	// The loader is registered so that a load would succeed if it were tried. Without it, a load
	// count of zero would prove nothing.
	ResourceLoader::add_resource_format_loader(loader);
	const int live = ParserPlainObject::live;
	// Counts objects of all classes, so an object of another kind left behind is seen too; the
	// live counter covers ParserPlainObject alone.
	const uint32_t objects = ObjectDB::get_object_count();

	// The object sits inside an array, so the refusal has to travel out through the container. Its
	// code, ERR_UNAUTHORIZED, lets a caller tell forbidden text from broken text.
	ParseOutcome outcome = parse("[Object(ParserPlainObject,\"number\":1)]", nullptr, false);
	EXPECT_EQ(outcome.error, ERR_UNAUTHORIZED);
	EXPECT_EQ(outcome.message, "Object() of type 'ParserPlainObject' is not allowed in this text");
	EXPECT_EQ(ParserPlainObject::live, live);
	EXPECT_EQ(ObjectDB::get_object_count(), objects);

	for (const char *input : { "Resource(\"res://a.ptst\")", "ExtResource(\"res://a.ptst\")", "SubResource(\"res://a.ptst\")" }) {
		SCOPED_TRACE(input);
		outcome = parse(input, nullptr, false);
		EXPECT_EQ(outcome.error, ERR_UNAUTHORIZED);
	}
	EXPECT_EQ(loader->loads, 0);
	// The plain values around them still read, and the class word in a typed array is no load.
	outcome = parse("Array[Resource]([])", nullptr, false);
	EXPECT_EQ(outcome.error, OK) << outcome.message;

	// Registration is global to the process, so the loader is taken out again before later tests
	// run.
	ResourceLoader::remove_resource_format_loader(loader);
}

// With no hooks given, all three reference words act alike: their argument is a path to load. In
// the last input the UID is not known, so the path beside it is used.
TEST_F(VariantParserObjects, ResourceFallbackLoadsThePath) {
	Ref<ParserTestLoader> loader;
	loader.instantiate();
	ResourceLoader::add_resource_format_loader(loader);
	for (const char *input : { "Resource(\"res://a.ptst\")", "SubResource(\"res://a.ptst\")", "ExtResource(\"res://a.ptst\")", "Resource(\"uid://unknown\", \"res://a.ptst\")" }) {
		SCOPED_TRACE(input);
		ParseOutcome outcome = parse(input);
		ASSERT_EQ(outcome.error, OK) << outcome.message;
		Ref<ParserTestResource> res = outcome.value;
		EXPECT_TRUE(res.is_valid());
	}
	ErrorCapture capture;
	const ParseOutcome missing = parse("Resource(\"res://missing.ptst\")");
	EXPECT_EQ(missing.error, ERR_PARSE_ERROR);
	// Both parts are printed even when one is absent. Here no UID was written, so the message ends
	// in a blank.
	EXPECT_EQ(missing.message, "Can't load resource at path: res://missing.ptst with uid: ");
	ResourceLoader::remove_resource_format_loader(loader);
}

// A UID text is looked up first; its registered path wins over the path written beside it, and
// an unknown UID falls back to that path.
TEST_F(VariantParserObjects, ResourceFallbackPrefersTheRegisteredUid) {
	Ref<ParserTestLoader> loader;
	loader.instantiate();
	ResourceLoader::add_resource_format_loader(loader);
	// The parser is not handed this table; it finds it through global state. The test creates it
	// for its own use and deletes it at the end.
	ResourceUID *uids = memnew(ResourceUID);
	uids->set_keep_path_index(true);
	const ResourceUID::ID id = uids->create_id();
	uids->add_id(id, "res://registered.ptst");
	const String uid_text = uids->id_to_text(id);

	ParseOutcome outcome = parse("Resource(\"" + uid_text + "\", \"res://written.ptst\")");
	ASSERT_EQ(outcome.error, OK) << outcome.message;
	EXPECT_EQ(std_string(loader->last_path), "res://registered.ptst");
	outcome = parse("Resource(\"res://written.ptst\", \"" + uid_text + "\")");
	ASSERT_EQ(outcome.error, OK) << outcome.message;
	EXPECT_EQ(std_string(loader->last_path), "res://registered.ptst");

	// The same text now names an unknown UID, which turns the following read into the fallback
	// case without changing the input.
	uids->remove_id(id);
	outcome = parse("Resource(\"" + uid_text + "\", \"res://written.ptst\")");
	ASSERT_EQ(outcome.error, OK) << outcome.message;
	EXPECT_EQ(std_string(loader->last_path), "res://written.ptst");

	ErrorCapture capture;
	outcome = parse("Resource(\"" + uid_text + "\")");
	EXPECT_EQ(outcome.error, ERR_PARSE_ERROR);
	// Nothing is left to fall back on. The path part is empty, which is why two blanks follow each
	// other after "path:".
	EXPECT_EQ(outcome.message, "Can't load resource at path:  with uid: " + std_string(uid_text));

	memdelete(uids);
	ResourceLoader::remove_resource_format_loader(loader);
}

// The state behind the hooks: what they were called with, in order, and what they answer. Tests
// change answer and resource between reads.
struct HookLog {
	std::vector<std::string> calls;
	Error answer = OK;
	Ref<Resource> resource;
};

// The body of both hooks. When it is called, the word and the opening parenthesis have been
// consumed, and it must consume the argument and the closing parenthesis itself. It does so before
// it looks at the answer, so even a failing hook leaves the stream just behind the reference.
// Errors that the parser tolerates depend on this, since reading goes on from there.
Error read_hook_argument(const char *p_name, void *p_context, VariantParser::Stream *p_stream, Ref<Resource> &r_res, int &r_line, String &r_err) {
	HookLog *log = static_cast<HookLog *>(p_context);
	VariantParser::Token token;
	VariantParser::read_token(p_stream, token, r_line, r_err);
	std::string call = p_name;
	// Gives entries such as "ext:1", which show both the hook that ran and its argument.
	call += ":" + std_string(String(token.value));
	log->calls.push_back(call);
	VariantParser::read_token(p_stream, token, r_line, r_err); // The closing ')'.
	// On failure the resource is not assigned, so the caller keeps whatever handle it passed in.
	if (log->answer != OK) {
		r_err = "hook says no";
		return log->answer;
	}
	r_res = log->resource;
	return OK;
}

TEST_F(VariantParserObjects, HooksResolveReferences) {
	HookLog log;
	log.resource.instantiate();
	VariantParser::ResourceHooks hooks;
	hooks.context = &log;
	// The hooks capture nothing and reach their log through the context pointer. The two differ
	// only in the prefix they record.
	hooks.parse_ext_resource = [](void *c, VariantParser::Stream *s, Ref<Resource> &r, int &l, String &e) { return read_hook_argument("ext", c, s, r, l, e); };
	hooks.parse_sub_resource = [](void *c, VariantParser::Stream *s, Ref<Resource> &r, int &l, String &e) { return read_hook_argument("sub", c, s, r, l, e); };

	ParseOutcome outcome = parse("[ExtResource(\"1\"), SubResource(\"2\")]", &hooks);
	ASSERT_EQ(outcome.error, OK) << outcome.message;
	// The references are resolved while the text is read, from left to right.
	EXPECT_EQ(log.calls, (std::vector<std::string>{ "ext:1", "sub:2" }));
	const Array array = outcome.value;
	EXPECT_EQ(Ref<Resource>(array[0]), log.resource);

	// A missing external file is tolerated (the value is what the hook gave); other errors pass.
	log.answer = ERR_FILE_NOT_FOUND;
	log.resource.unref();
	outcome = parse("ExtResource(\"3\")", &hooks);
	EXPECT_EQ(outcome.error, OK);
	// The cast selects the constructor for object pointers, so the expected value is a null
	// object.
	EXPECT_EQ(outcome.value, Variant(static_cast<Object *>(nullptr)));
	// The same error code is tolerated from the external hook but not from this one, and here the
	// hook's own message reaches the caller.
	outcome = parse("SubResource(\"4\")", &hooks);
	EXPECT_EQ(outcome.error, ERR_FILE_NOT_FOUND);
	EXPECT_EQ(outcome.message, "hook says no");
	log.answer = ERR_FILE_CORRUPT;
	outcome = parse("ExtResource(\"5\")", &hooks);
	EXPECT_EQ(outcome.error, ERR_FILE_CORRUPT);

	// In a dictionary a missing dependency leaves the key with a null value.
	log.answer = ERR_FILE_MISSING_DEPENDENCIES;
	// The pair after the failing one must still be read. That works because the hook consumed its
	// closing parenthesis, so the next thing in the stream is the comma.
	outcome = parse("{\"k\": SubResource(\"6\"), \"n\": 1}", &hooks);
	ASSERT_EQ(outcome.error, OK) << outcome.message;
	const Dictionary dictionary = outcome.value;
	EXPECT_EQ(dictionary.size(), 2);
	EXPECT_EQ(dictionary["k"], Variant());
}

// A typed container may name a script through a resource reference: a valid script types it
// with the script's base class, anything else leaves it untyped.
TEST_F(VariantParserObjects, TypedContainersNamingScripts) {
	HookLog log;
	Ref<ParserTestScript> script;
	script.instantiate();
	log.resource = script;
	VariantParser::ResourceHooks hooks;
	hooks.context = &log;
	hooks.parse_ext_resource = [](void *c, VariantParser::Stream *s, Ref<Resource> &r, int &l, String &e) { return read_hook_argument("ext", c, s, r, l, e); };

	ParseOutcome outcome = parse("Array[ExtResource(\"1\")]([])", &hooks);
	ASSERT_EQ(outcome.error, OK) << outcome.message;
	Array array = outcome.value;
	EXPECT_EQ(array.get_typed_builtin(), uint32_t(Variant::OBJECT));
	// The script brings its own base type, RefCounted, as the class name of the array, with the
	// script stored beside it.
	EXPECT_EQ(std_string(String(array.get_typed_class_name())), "RefCounted");
	EXPECT_EQ(Ref<Script>(array.get_typed_script()), Ref<Script>(script));

	outcome = parse("Dictionary[int, ExtResource(\"2\")]({})", &hooks);
	ASSERT_EQ(outcome.error, OK) << outcome.message;
	EXPECT_EQ(Ref<Script>(Dictionary(outcome.value).get_typed_value_script()), Ref<Script>(script));

	// The handle in the log refers to the same object, so the next reference yields this script in
	// its invalid state.
	script->valid = false;
	outcome = parse("Array[ExtResource(\"3\")]([])", &hooks);
	ASSERT_EQ(outcome.error, OK) << outcome.message;
	EXPECT_FALSE(Array(outcome.value).is_typed());

	log.resource.instantiate(); // Not a script at all.
	// The array holds an integer, which an array typed for objects could not take. Its being read
	// shows that the type was really dropped and the contents were kept.
	outcome = parse("Array[ExtResource(\"4\")]([1])", &hooks);
	ASSERT_EQ(outcome.error, OK) << outcome.message;
	EXPECT_FALSE(Array(outcome.value).is_typed());
}

// ---- Tags and assignments

struct TagOutcome {
	Error error;
	std::string name;
	Dictionary fields;
	std::string message;
};

TagOutcome read_tag(const String &p_text, bool p_simple) {
	VariantParser::StreamString stream;
	stream.text = p_text;
	VariantParser::Tag tag;
	String message;
	int line = 0;
	TagOutcome outcome;
	outcome.error = VariantParser::read_tag(&stream, line, message, tag, nullptr, p_simple);
	outcome.name = std_string(tag.name);
	for (const KeyValue<String, Variant> &E : tag.fields) {
		outcome.fields[E.key] = E.value;
	}
	outcome.message = std_string(message);
	return outcome;
}

TEST_F(VariantParserTags, SimpleTags) {
	struct Case {
		const char32_t *input;
		const char32_t *name;
	};
	// Blanks at both ends of the name are trimmed and inner ones stay. An escaped bracket does not
	// close the tag, and its backslash remains in the name. Semicolons, quotes and equal signs
	// have no meaning here, so "[x;y="z"]" is one name without a comment or a field.
	const Case cases[] = {
		{ U"[section]", U"section" },
		{ U"[ my section ]", U"my section" },
		{ U"[a\\]b]", U"a\\]b" },
		{ U"[x;y=\"z\"]", U"x;y=\"z\"" },
		{ U"[\u00e9t\u00e9]", U"\u00e9t\u00e9" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std_string(String(c.input)));
		const TagOutcome outcome = read_tag(String(c.input), true);
		EXPECT_EQ(outcome.error, OK);
		EXPECT_EQ(outcome.name, std_string(String(c.name)));
	}
	const TagOutcome open = read_tag("[never closed", true);
	EXPECT_EQ(open.error, ERR_PARSE_ERROR);
	EXPECT_EQ(open.message, "Unexpected EOF while parsing simple tag");

	// In a file the bracketed bytes are UTF-8.
	FileSource source("[\xC3\xA9t\xC3\xA9]");
	VariantParser::Tag tag;
	String message;
	int line = 0;
	// Uses its own call because the helper above reads from strings only, while decoding of raw
	// bytes matters for files.
	ASSERT_EQ(VariantParser::read_tag(&source.stream, line, message, tag, nullptr, true), OK);
	EXPECT_EQ(tag.name, String(U"\u00e9t\u00e9"));
}

TEST_F(VariantParserTags, TagsWithFields) {
	TagOutcome outcome = read_tag("[node name=\"A\" parent=\".\"]", false);
	ASSERT_EQ(outcome.error, OK) << outcome.message;
	EXPECT_EQ(outcome.name, "node");
	EXPECT_EQ(outcome.fields, dict({ { "name", "A" }, { "parent", "." } }));

	// A name may be built from several identifiers joined by dots and colons. The tokenizer
	// delivers them one by one, so the reader has to put them together again.
	outcome = read_tag("[a.b:c x=1]", false);
	ASSERT_EQ(outcome.error, OK) << outcome.message;
	EXPECT_EQ(outcome.name, "a.b:c");
	EXPECT_EQ(outcome.fields, dict({ { "x", 1 } }));

	outcome = read_tag("[settings]", false);
	EXPECT_EQ(outcome.name, "settings");
	EXPECT_TRUE(outcome.fields.is_empty());

	// A repeated field keeps its last value, the same rule as for dictionary keys.
	outcome = read_tag("[node name=\"A\" name=\"B\"]", false);
	EXPECT_EQ(outcome.fields, dict({ { "name", "B" } }));

	// Quotes decide the type: a quoted value is a string and a bare 1 is an integer. Code that
	// looks up an id has to expect either.
	outcome = read_tag("[ext_resource path=\"res://x.png\" id=1]", false);
	EXPECT_EQ(outcome.fields["path"].get_type(), Variant::STRING);
	EXPECT_EQ(outcome.fields["id"].get_type(), Variant::INT);

	struct Case {
		const char *input;
		Error error;
		const char *message;
	};
	// Text that ends among the fields gives ERR_FILE_CORRUPT and names the tag. A character the
	// tokenizer refuses in place of a value shows up as a token called ERROR, so its message is
	// the one about the expected value.
	const Case cases[] = {
		{ "x", ERR_PARSE_ERROR, "Expected '['" },
		{ "[1]", ERR_PARSE_ERROR, "Expected identifier (tag name)" },
		{ "[a:2]", ERR_PARSE_ERROR, "Expected identifier" },
		{ "[a x 1]", ERR_PARSE_ERROR, "Expected '=' after identifier" },
		{ "[a x=]", ERR_PARSE_ERROR, "Expected value, got '']''" },
		{ "[a x=1", ERR_FILE_CORRUPT, "Unexpected EOF while parsing tag 'a'" },
		{ "[a x=!]", ERR_PARSE_ERROR, "Expected value, got 'ERROR'" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.input);
		outcome = read_tag(c.input, false);
		EXPECT_EQ(outcome.error, c.error);
		EXPECT_EQ(outcome.message, c.message);
	}
	// Empty text is an end and not a missing bracket, so a caller can read tags in a loop until it
	// sees ERR_FILE_EOF.
	EXPECT_EQ(read_tag("", false).error, ERR_FILE_EOF);
}

// One result of reading a tag or an assignment. A tag leaves the key empty and an assignment
// leaves the tag name empty, which is how the tests tell them apart.
struct Statement {
	Error error;
	std::string key;
	std::string tag;
	Variant value;
};

// Reads until the end or the first error. The end is not recorded, but an error is, as the last
// entry. The outputs are declared inside the loop, so a key or tag from one statement cannot leak
// into the next.
std::vector<Statement> statements(VariantParser::Stream &p_stream, int &r_line, bool p_simple = true) {
	std::vector<Statement> out;
	for (int guard = 0; guard < 50; guard++) {
		VariantParser::Tag tag;
		String key;
		Variant value;
		String message;
		const Error e = VariantParser::read_tag_or_assignment(&p_stream, r_line, message, tag, key, value, nullptr, p_simple);
		if (e == ERR_FILE_EOF) {
			break;
		}
		out.push_back({ e, std_string(key), std_string(tag.name), value });
		if (e != OK) {
			break;
		}
	}
	return out;
}

TEST_F(VariantParserTags, AssignmentsAndTags) {
	VariantParser::StreamString stream;
	// Blanks inside a bare key are dropped, so "a b" becomes "ab", while a quoted key keeps them.
	// A bracket opens a tag only at the start of a statement, so "arr[0]" is a key. A comment and
	// a newline may stand between a key and its equal sign, and a value may run over several
	// lines.
	stream.text = "; header comment\n[general]\napplication/config/name = \"x\"\na b = 1\n\"my key\" = 2\narr[0] = 3\nk ; note\n= 5\nmulti = [\n1,\n2]\n";
	int line = 0;
	const std::vector<Statement> seen = statements(stream, line);
	// One tag and six assignments; the comment at the top yields no statement.
	ASSERT_EQ(seen.size(), 7u);
	EXPECT_EQ(seen[0].tag, "general");
	EXPECT_EQ(seen[0].key, "");
	EXPECT_EQ(seen[1].key, "application/config/name");
	EXPECT_EQ(seen[1].value, Variant("x"));
	EXPECT_EQ(seen[2].key, "ab");
	EXPECT_EQ(seen[3].key, "my key");
	EXPECT_EQ(seen[4].key, "arr[0]");
	EXPECT_EQ(seen[5].key, "k");
	EXPECT_EQ(seen[5].value, Variant(5));
	EXPECT_EQ(seen[6].value, Variant(Array({ 1, 2 })));
	// The text holds eleven newlines and counting starts at 0. Those inside the comment after "k"
	// and inside the array are included.
	EXPECT_EQ(line, 11);

	struct Case {
		const char *input;
		Error error;
	};
	// The inputs without a statement again, this time with the stream in its default mode. A lone
	// key counts as an end because no equal sign came.
	for (const Case &c : { Case{ "", ERR_FILE_EOF }, Case{ "; only a comment", ERR_FILE_EOF }, Case{ "\n\n  \n", ERR_FILE_EOF }, Case{ "key", ERR_FILE_EOF } }) {
		SCOPED_TRACE(c.input);
		VariantParser::StreamString s;
		s.text = c.input;
		VariantParser::Tag tag;
		String key, message;
		Variant value;
		int l = 0;
		EXPECT_EQ(VariantParser::read_tag_or_assignment(&s, l, message, tag, key, value, nullptr, true), c.error);
	}

	VariantParser::StreamString at_end;
	at_end.text = "a=";
	VariantParser::Tag tag;
	String key, message;
	Variant value;
	// Once the equal sign has been read a value is required, so the end of the text is now an
	// error, unlike for the lone key above.
	EXPECT_EQ(VariantParser::read_tag_or_assignment(&at_end, line, message, tag, key, value, nullptr, true), ERR_PARSE_ERROR);
	EXPECT_EQ(std_string(message), "Expected value, got 'EOF'");

	VariantParser::StreamString bad_quote;
	bad_quote.text = "\"open = 1";
	// A quoted key is read as an ordinary string token, so its error and message are those of the
	// tokenizer.
	EXPECT_EQ(VariantParser::read_tag_or_assignment(&bad_quote, line, message, tag, key, value, nullptr, true), ERR_PARSE_ERROR);
	EXPECT_EQ(std_string(message), "Unterminated string");
}

// In a file, a bare key is collected character by character as the stream delivers it, so the
// bytes C3 and A9 stay two characters. A quoted key goes through the string reader, which decodes
// them into one.
TEST_F(VariantParserTags, FileKeysArriveAsBytesQuotedKeysDecoded) {
	FileSource source("\xC3\xA9=1\n\"\xC3\xA9\"=2\n");
	int line = 0;
	const std::vector<Statement> seen = statements(source.stream, line);
	ASSERT_EQ(seen.size(), 2u);
	// The helper stored the key as UTF-8 text, so it is decoded once here to get back the
	// characters the parser produced.
	EXPECT_EQ(String::parse_utf8(seen[0].key.c_str()), String(U"\u00c3\u00a9"));
	EXPECT_EQ(String::parse_utf8(seen[1].key.c_str()), String(U"\u00e9"));
}

} // namespace
