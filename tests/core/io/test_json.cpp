// JSON: the reader against Python's json module and jq (generated table), its tolerances and every
// error message with its line; the writer's float rules, key order, indentation, circular and too
// deep containers; the native form of every value type with round trips through text; the JSON
// object's state rules, its script bindings and Variant::to_json_text.

#include "tests/core/io/resource_test_support.h"
#include "tests/error_capture.h"

#include "core/io/json.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"
#include "tests/test_text.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// JSON has no literal for infinity. The writer prints 1e99999 instead, and the reader overflows
// that text back to this value.
const double INF = std::numeric_limits<double>::infinity();

// An instantiable object that is not reference-counted.
class JSONPlainObject : public Object {
	// Dropping a reference does not free such an object, so the object count in
	// ObjectsOnlyWhenAllowed would reveal one left behind by a failed to_native.
	ZCLASS(JSONPlainObject, Object);
};


class JSONTestBase : public ResourceTestBase {
protected:
	// The value tables are filled for each suite and released after it (their constants live in
	// the value pools, which must be empty at exit).
	static void SetUpTestSuite() { Variant::register_builtin_tables(); }
	static void TearDownTestSuite() { Variant::unregister_builtin_tables(); }
	void SetUp() override {
		ResourceTestBase::SetUp();
		// SetUp runs before each test of the four suites below, but the classes are registered
		// just once per process. The flag is shared because the suites inherit this one function.
		static bool registered = false;
		if (!registered) {
			registered = true;
			ClassDB::register_class<JSON>();
			ClassDB::register_class<JSONPlainObject>();
		}
	}
};

// The subclasses add nothing but a suite name. GoogleTest runs the suite setup and teardown of the
// base once for each of them.
class JSONReader : public JSONTestBase {};
class JSONWriter : public JSONTestBase {};
class JSONNative : public JSONTestBase {};
class JSONObject : public JSONTestBase {};

// Looks in both fields because a report may carry its wording in either: a failed condition stands
// in the error, an explanation in the message. A substring is enough, so the text around it may
// vary.
bool any_report_contains(const ErrorCapture &p_capture, const std::string &p_text) {
	for (const CapturedError &e : p_capture.errors) {
		if (e.error.find(p_text) != std::string::npos || e.message.find(p_text) != std::string::npos) {
			return true;
		}
	}
	return false;
}

struct ParseOutcome {
	Error error = OK;
	Variant value;
	std::string message;
	// Starts at -1, a value no test expects, so a result of 0 shows that the reader wrote the line
	// itself.
	int line = -1;
};

// Parses into a value that starts as a marker, so that "left untouched" can be seen.
ParseOutcome parse(const String &p_text) {
	ParseOutcome out;
	out.value = "untouched";
	String message;
	// Calls the parsing step directly, which hands back code, message and line together.
	// parse_string would report the failure as an engine error and return only a value.
	out.error = JSON::_parse_text(p_text, out.value, message, out.line);
	out.message = std_string(message);
	return out;
}

// ---- The oracle table

struct ExpectedToken {
	// Holds one of n, b, f, s, a or o, as flatten assigns them, and decides which of the other
	// fields is compared.
	char kind;
	// The number of elements for an array, the number of pairs for an object, and 0 or 1 for a
	// bool.
	int64_t count;
	// The expected double as its raw bit pattern, so that no decimal conversion stands between the
	// table and the comparison.
	uint64_t bits;
	const char *text;
};

// The expected tokens are the parsed tree laid out flat, in the order in which flatten visits it.
struct ReaderCase {
	const char *input;
	std::vector<ExpectedToken> expected;
};

const ReaderCase reader_cases[] = {
#include "tests/core/io/json_reader_cases.inc"
};

struct ActualToken {
	char kind;
	int64_t count;
	double number;
	std::string text;
};

// Walks the value depth first and writes each container's size ahead of its contents, which keeps
// the flat list unambiguous. {"a":[1]} gives an object of 1, the string "a", an array of 1 and the
// number 1.
void flatten(const Variant &p_value, std::vector<ActualToken> &r_out) {
	switch (p_value.get_type()) {
		case Variant::NIL:
			r_out.push_back({ 'n', 0, 0, "" });
			break;
		case Variant::BOOL:
			r_out.push_back({ 'b', bool(p_value) ? 1 : 0, 0, "" });
			break;
		case Variant::FLOAT:
			r_out.push_back({ 'f', 0, double(p_value), "" });
			break;
		case Variant::STRING:
			r_out.push_back({ 's', 0, 0, std_string(p_value) });
			break;
		case Variant::ARRAY: {
			const Array a = p_value;
			r_out.push_back({ 'a', a.size(), 0, "" });
			for (int i = 0; i < a.size(); i++) {
				flatten(a[i], r_out);
			}
		} break;
		case Variant::DICTIONARY: {
			const Dictionary d = p_value;
			r_out.push_back({ 'o', d.size(), 0, "" });
			// Pairs come out in the dictionary's own order, key before value, so the comparison
			// also checks the order in which the reader inserted them.
			for (Dictionary::ConstIterator it = d.first_element(); it; ++it) {
				flatten(it.key(), r_out);
				flatten(it.value(), r_out);
			}
		} break;
		default:
			// The reader turns numbers into FLOAT, so an INT has no kind of its own here and would
			// show up as a mismatch.
			r_out.push_back({ '?', 0, 0, "" });
	}
}

// Distance in units in the last place between two doubles of the same sign.
uint64_t ulp_distance(double p_a, double p_b) {
	// Neighbouring doubles of one sign have neighbouring bit patterns, so the difference of the
	// patterns as integers counts the steps between them. 1.0 and the next larger double differ by
	// 1.
	int64_t a;
	int64_t b;
	std::memcpy(&a, &p_a, 8);
	std::memcpy(&b, &p_b, 8);
	// Patterns of opposite sign cannot be subtracted meaningfully. Only 0.0 and -0.0 are equal
	// across the sign and give 0; other pairs give the largest distance, which fails any limit.
	// With equal signs the subtraction below cannot overflow.
	if ((a < 0) != (b < 0)) {
		return p_a == p_b ? 0 : std::numeric_limits<uint64_t>::max();
	}
	return a > b ? uint64_t(a - b) : uint64_t(b - a);
}

TEST_F(JSONReader, AgreesWithPythonAndJq) {
	for (const ReaderCase &c : reader_cases) {
		SCOPED_TRACE(c.input);
		const ParseOutcome out = parse(String::parse_utf8(c.input));
		ASSERT_EQ(out.error, OK) << out.message;
		std::vector<ActualToken> actual;
		flatten(out.value, actual);
		// The loop indexes both lists with the same counter, so a difference in length has to end
		// the test first.
		ASSERT_EQ(actual.size(), c.expected.size());
		for (size_t i = 0; i < actual.size(); i++) {
			const ExpectedToken &e = c.expected[i];
			ASSERT_EQ(actual[i].kind, e.kind) << "token " << i;
			if (e.kind == 'f') {
				double expected;
				std::memcpy(&expected, &e.bits, 8);
				// The engine's decimal reader scales by table powers of ten, not correctly rounded:
				// within two units in the last place of the nearest double, zero's sign included.
				EXPECT_LE(ulp_distance(actual[i].number, expected), 2u) << actual[i].number << " vs " << expected;
				// ulp_distance calls 0.0 and -0.0 equal, so the sign needs a check of its own.
				EXPECT_EQ(std::signbit(actual[i].number), std::signbit(expected));
			} else if (e.kind == 's') {
				EXPECT_EQ(actual[i].text, std::string(e.text));
			} else if (e.kind != 'n') {
				// What remains are bools, arrays and objects, whose count is their truth value or
				// size. A null has nothing beyond its kind to compare.
				EXPECT_EQ(actual[i].count, e.count) << "token " << i;
			}
		}
	}
}

TEST_F(JSONReader, ErrorsWithMessageAndLine) {
	struct Case {
		const char *text;
		Error error;
		const char *message;
		int line;
	};
	const Case cases[] = {
		{ "", ERR_PARSE_ERROR, "Unknown error getting token", 0 },
		{ "   ", ERR_PARSE_ERROR, "Expected value, got 'EOF'", 0 },
		{ "}", ERR_PARSE_ERROR, "Expected value, got ''}''", 0 },
		{ "[,1]", ERR_PARSE_ERROR, "Expected value, got '',''", 0 },
		{ "[1 2]", ERR_PARSE_ERROR, "Expected ','", 0 },
		{ "[1, 2", ERR_PARSE_ERROR, "Expected ']'", 0 },
		{ "[1, 2 ", ERR_PARSE_ERROR, "Expected ','", 0 },
		{ "{", ERR_PARSE_ERROR, "Expected '}'", 0 },
		{ "{\"a\" 1}", ERR_PARSE_ERROR, "Expected ':'", 0 },
		{ "{1: 2}", ERR_PARSE_ERROR, "Expected key", 0 },
		{ "{\"a\": 1 \"b\": 2}", ERR_PARSE_ERROR, "Expected '}' or ','", 0 },
		{ "nul", ERR_PARSE_ERROR, "Expected 'true', 'false', or 'null', got 'nul'", 0 },
		{ "True", ERR_PARSE_ERROR, "Expected 'true', 'false', or 'null', got 'True'", 0 },
		{ "+1", ERR_PARSE_ERROR, "Unexpected character", 0 },
		{ ".5", ERR_PARSE_ERROR, "Unexpected character", 0 },
		{ "\"abc", ERR_PARSE_ERROR, "Unterminated string", 0 },
		{ "\"abc\\", ERR_PARSE_ERROR, "Unterminated string", 0 },
		{ "\"\\u12", ERR_PARSE_ERROR, "Unterminated string", 0 },
		{ "\"\\x\"", ERR_PARSE_ERROR, "Invalid escape sequence", 0 },
		{ "\"\\u12G4\"", ERR_PARSE_ERROR, "Malformed hex constant in string", 0 },
		{ "\"\\ud83d\"", ERR_PARSE_ERROR, "Invalid UTF-16 sequence in string, unpaired lead surrogate", 0 },
		{ "\"\\ud83d\\u0041\"", ERR_PARSE_ERROR, "Invalid UTF-16 sequence in string, unpaired lead surrogate", 0 },
		{ "\"\\ud83d", ERR_PARSE_ERROR, "Invalid UTF-16 sequence in string, unpaired lead surrogate", 0 },
		{ "\"\\ude00\"", ERR_PARSE_ERROR, "Invalid UTF-16 sequence in string, unpaired trail surrogate", 0 },
		{ "-", ERR_PARSE_ERROR, "Expected 'EOF'", 0 },
		{ "1e", ERR_PARSE_ERROR, "Expected 'EOF'", 0 },
		{ "[\n1,\n2 3]", ERR_PARSE_ERROR, "Expected ','", 2 },
		{ "\"a\nb\nc\" x", ERR_PARSE_ERROR, "Expected 'EOF'", 2 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.text);
		const ParseOutcome out = parse(String::parse_utf8(c.text));
		EXPECT_EQ(out.error, c.error);
		EXPECT_EQ(out.message, c.message);
		EXPECT_EQ(out.line, c.line);
	}
}

// An error inside the value leaves the caller's variable alone, so the marker set by parse
// survives. In "1 2" the first value is complete and only the rest is refused; then the variable
// becomes null.
TEST_F(JSONReader, FailedReadLeavesValueButTrailingContentResetsIt) {
	ParseOutcome out = parse("[1, 2");
	EXPECT_EQ(String(out.value), "untouched");
	out = parse("1 2");
	EXPECT_EQ(out.error, ERR_PARSE_ERROR);
	EXPECT_EQ(out.value.get_type(), Variant::NIL);
}

// These inputs go beyond strict JSON but must stay readable: a comma before a closing bracket,
// control characters as white space, and unescaped tabs and line breaks inside strings.
TEST_F(JSONReader, Tolerances) {
	ParseOutcome out = parse("[1,]");
	ASSERT_EQ(out.error, OK);
	EXPECT_EQ(Array(out.value), (Array{ 1.0 }));
	out = parse("{\"a\":1,}");
	ASSERT_EQ(out.error, OK);
	EXPECT_EQ(double(Dictionary(out.value)["a"]), 1.0);
	// Every code point up to U+0020 is white space; raw tabs and newlines stay inside strings.
	out = parse(String::parse_utf8("\x01[\x1f" "1\x02]"));
	EXPECT_EQ(out.error, OK);
	out = parse("\"a\tb\nc\"");
	ASSERT_EQ(out.error, OK);
	EXPECT_EQ(String(out.value), "a\tb\nc");
	// A number becomes a float even without a decimal point, and a bare scalar is accepted as a
	// whole document.
	out = parse("42");
	EXPECT_EQ(out.value.get_type(), Variant::FLOAT);
	out = parse("1 \n ");
	EXPECT_EQ(out.error, OK);
	{
		// An exponent that is too large is reported, yet the read succeeds with infinity. The
		// writer's text for infinity depends on this.
		ErrorCapture capture;
		out = parse("[1e99999, -1e99999]");
		ASSERT_EQ(out.error, OK);
		EXPECT_EQ(double(Array(out.value)[0]), INF);
		EXPECT_EQ(double(Array(out.value)[1]), -INF);
		EXPECT_TRUE(any_report_contains(capture, "Exponent too high"));
	}
	// An escaped NUL arrives as U+FFFD.
	{
		ErrorCapture capture;
		out = parse("\"a\\u0000b\"");
		ASSERT_EQ(out.error, OK);
		EXPECT_EQ(String(out.value), String(U"a\uFFFDb"));
	}
}

TEST_F(JSONReader, NestingBound) {
	// nested(2, "1") gives "[[1]]"; an empty inner text leaves the innermost array empty.
	auto nested = [](int p_depth, const char *p_inner) {
		std::string text(size_t(p_depth), '[');
		text += p_inner;
		text += std::string(size_t(p_depth), ']');
		return String::parse_utf8(text.c_str());
	};
	// The bound counts the scalar as a level of its own. 1025 arrays around a 1 make 1026 levels
	// and are refused, as are 1026 empty arrays, while 1025 arrays with nothing inside still pass.
	ParseOutcome out = parse(nested(1025, "1"));
	EXPECT_EQ(out.error, ERR_OUT_OF_MEMORY);
	EXPECT_EQ(out.message, "JSON structure is too deep");
	EXPECT_EQ(parse(nested(1025, "")).error, OK);
	out = parse(nested(1026, ""));
	EXPECT_EQ(out.error, ERR_OUT_OF_MEMORY);
	// Far deeper input is refused the same way, without exhausting the stack.
	EXPECT_EQ(parse(nested(200000, "")).error, ERR_OUT_OF_MEMORY);
}

// The mended fault: zeros in front of the first significant digit no longer use up the digits
// the reader keeps, so what the writer prints for small magnitudes reads back.
TEST_F(JSONReader, SmallMagnitudesReadBack) {
	for (double v : { 1e-18, 1.5e-17, 3e-20, 2.5e-25 }) {
		const String text = JSON::stringify(v);
		const ParseOutcome out = parse(text);
		ASSERT_EQ(out.error, OK);
		const double back = out.value;
		// Compares by ratio, because an absolute difference between values near 1e-25 would be
		// tiny even if the reader had returned zero.
		EXPECT_NEAR(back / v, 1.0, 1e-13) << std_string(text);
	}
	EXPECT_EQ(JSON::stringify(1e-18), "0.000000000000000001");
	// All 17 digits of a small full-precision number count, not only the first 18 characters.
	const double third = 1.0 / 3.0 * 1e-25;
	EXPECT_LE(ulp_distance(double(parse(JSON::stringify(third, "", true, true)).value), third), 2u);
}

// ---- Writer

TEST_F(JSONWriter, ScalarsAndFloatRules) {
	struct Case {
		Variant value;
		bool full_precision;
		const char *text;
	};
	// Without full precision the number is written out in plain decimals and rounded, so 0.1 + 0.2
	// gives 0.3, 1e20 keeps its zeros and 1e-40 ends as 0.0. With it, the digits needed for
	// reading back are kept and large or small values take an exponent: 1e14 is still plain, 1e15
	// is not. A whole float keeps its ".0", which sets it apart from an integer, and negative zero
	// loses its sign either way.
	const Case cases[] = {
		{ Variant(), false, "null" },
		{ true, false, "true" },
		{ int64_t(42), false, "42" },
		{ int64_t(-7), false, "-7" },
		{ 42.0, false, "42.0" },
		{ 42.0, true, "42.0" },
		{ 0.1, false, "0.1" },
		{ 1.0 / 3.0, false, "0.333333333333333" },
		{ 1.0 / 3.0, true, "0.3333333333333333" },
		{ 0.1 + 0.2, false, "0.3" },
		{ 0.1 + 0.2, true, "0.30000000000000004" },
		{ 3.0, false, "3.0" },
		{ 1e20, false, "100000000000000000000.0" },
		{ 1e-7, false, "0.0000001" },
		{ 1e-40, false, "0.0" },
		{ -0.0, false, "0.0" },
		{ -0.0, true, "0.0" },
		{ INF, false, "1e99999" },
		{ -INF, true, "-1e99999" },
		{ 1e14, true, "100000000000000.0" },
		{ 1e15, true, "1e+15" },
		{ 1e-5, true, "1e-05" },
		{ 0.0001, true, "0.0001" },
		{ 123456.789, true, "123456.789" },
		{ 1.2345678901234568e+20, true, "1.2345678901234568e+20" },
		{ 5e-324, true, "5e-324" },
		{ "a\"b\\c\n\t\b\f\r/", false, "\"a\\\"b\\\\c\\n\\t\\b\\f\\r/\"" },
		{ StringName("name"), false, "\"name\"" },
		{ Vector2(1, 2), false, "\"(1.0, 2.0)\"" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.text);
		// The arguments after the value are the indentation, whether keys are sorted, and whether
		// floats keep full precision.
		EXPECT_EQ(JSON::stringify(c.value, "", true, c.full_precision), c.text);
	}
}

// U+000B has no JSON short escape: it is written as \u000b so that the text reads back.
TEST_F(JSONWriter, VerticalTabReadsBack) {
	const String text = JSON::stringify(String(U"a\vb"));
	EXPECT_EQ(text, "\"a\\u000bb\"");
	EXPECT_EQ(String(parse(text).value), String(U"a\vb"));
}

TEST_F(JSONWriter, NaNIsNullAndWarnsOncePerProcess) {
	ErrorCapture capture;
	EXPECT_EQ(JSON::stringify(std::nan("")), "null");
	EXPECT_EQ(JSON::stringify(Array{ std::nan(""), 1 }), "[null,1]");
	int warnings = 0;
	for (const CapturedError &e : capture.errors) {
		// The comparison adds 0 or 1, so a report that names NaN in both fields counts once.
		warnings += e.error.find("NaN") != std::string::npos || e.message.find("NaN") != std::string::npos;
	}
	// Zero is allowed as well, because another test in the same process may already have used up
	// the single warning.
	EXPECT_LE(warnings, 1);
}

TEST_F(JSONWriter, ContainersKeysAndIndent) {
	Dictionary d;
	d["b"] = 1;
	d["a"] = 2;
	EXPECT_EQ(JSON::stringify(d), "{\"a\":2,\"b\":1}");
	// Keys are sorted unless the third argument is false; then they keep the order in which they
	// were inserted.
	EXPECT_EQ(JSON::stringify(d, "", false), "{\"b\":1,\"a\":2}");

	Dictionary e;
	e["a"] = 1;
	e["b"] = Array{ true, Variant() };
	EXPECT_EQ(JSON::stringify(e), "{\"a\":1,\"b\":[true,null]}");
	// An indentation text also puts a space after each colon. The two checks below show that empty
	// containers stay on one line regardless.
	EXPECT_EQ(JSON::stringify(e, "\t"), "{\n\t\"a\": 1,\n\t\"b\": [\n\t\ttrue,\n\t\tnull\n\t]\n}");
	EXPECT_EQ(JSON::stringify(Array(), "\t"), "[]");
	EXPECT_EQ(JSON::stringify(Dictionary(), "  "), "{}");

	// Keys of other types are written as their text; integers sort before strings.
	Dictionary mixed;
	mixed["x"] = 1;
	mixed[5] = 2;
	EXPECT_EQ(JSON::stringify(mixed), "{\"5\":2,\"x\":1}");

	PackedByteArray bytes;
	bytes.push_back(1);
	bytes.push_back(2);
	// A byte array is written as one quoted string, unlike the 32-bit integers below, which become
	// a JSON array.
	EXPECT_EQ(JSON::stringify(bytes), "\"[1, 2]\"");
	PackedInt32Array ints;
	ints.push_back(1);
	ints.push_back(-2);
	EXPECT_EQ(JSON::stringify(ints), "[1,-2]");
}

TEST_F(JSONWriter, CircularAndRepeatedContainers) {
	Array self;
	self.push_back(1);
	// Arrays share their contents on copying, so this puts the array inside itself and does not
	// add a snapshot of it.
	self.push_back(self);
	{
		ErrorCapture capture;
		EXPECT_EQ(JSON::stringify(self), "[1,\"[...]\"]");
		EXPECT_TRUE(any_report_contains(capture, "Converting circular structure to JSON."));
	}
	self.clear(); // Breaks the cycle so the array can be freed.

	Dictionary inner;
	inner["k"] = 1;
	// The same dictionary side by side is no cycle. Only a container met again while it is still
	// being written is replaced by a placeholder.
	Array twice{ inner, inner };
	ErrorCapture capture;
	EXPECT_EQ(JSON::stringify(twice), "[{\"k\":1},{\"k\":1}]");
	EXPECT_TRUE(capture.errors.empty());

	Dictionary loop;
	loop["me"] = loop;
	EXPECT_EQ(JSON::stringify(loop), "{\"me\":\"{...}\"}");
	// The dictionary holds a reference to itself and would never be freed without this.
	loop.clear();
}

TEST_F(JSONWriter, TooDeepIsCutShort) {
	Array outer;
	// Both names share one array. Moving current inwards extends the chain while outer keeps hold
	// of its start.
	Array current = outer;
	for (int i = 0; i < 1100; i++) {
		Array next;
		current.push_back(next);
		current = next;
	}
	ErrorCapture capture;
	const String text = JSON::stringify(outer);
	// Too much depth does not fail the call: text still comes back, with "..." where the writer
	// stopped.
	EXPECT_NE(text.find("..."), -1);
	EXPECT_TRUE(any_report_contains(capture, "JSON structure is too deep. Bailing."));
}

// The mended fault: keys whose order is no strict weak order (NaN, mixed text types, objects)
// must never make the sort leave the key list. Every key is still written exactly once.
TEST_F(JSONWriter, KeySortSurvivesAnyKeys) {
	// Mixes floats, NaN, String and StringName keys, and adds objects, a vector and an array
	// below, so the sort has to compare unlike types with each other.
	Dictionary d;
	for (int i = 0; i < 40; i++) {
		d[double(i) * 0.5] = i;
		d[std::nan("") ] = -1; // NaN keys are all one key.
		d[i % 3 ? Variant(String("k") + itos(i)) : Variant(StringName(String("k") + itos(40 - i)))] = i;
	}
	Ref<RefCounted> o1;
	o1.instantiate();
	Ref<RefCounted> o2;
	o2.instantiate();
	d[o1] = 1;
	d[o2] = 2;
	d[Vector2(1, 2)] = 3;
	d[Array{ 1 }] = 4;
	ErrorCapture capture;
	const String text = JSON::stringify(d);
	const ParseOutcome out = parse(text);
	ASSERT_EQ(out.error, OK);
	// Keys of the same text collapse when read back; count the writer's members instead.
	int members = 0;
	for (int i = 0; i < text.length(); i++) {
		// Each member is written with one colon. The count holds only as long as no key or value
		// in this dictionary has a colon in its own text.
		members += text[i] == ':';
	}
	// Compared with the dictionary's size and not with the number of assignments, since several of
	// them hit the same key, as the forty NaN ones do.
	EXPECT_EQ(members, d.size());

	// Float keys with NaN form a strict weak order here: sorted ascending, NaN last, no report.
	Dictionary floats;
	for (double v : { 3.0, std::nan(""), -1.0, 2.5, 0.0 }) {
		floats[v] = 0;
	}
	ErrorCapture quiet;
	EXPECT_EQ(JSON::stringify(floats), "{\"-1.0\":0,\"0.0\":0,\"2.5\":0,\"3.0\":0,\"nan\":0}");
	EXPECT_TRUE(quiet.errors.empty());
}

// Random trees written with full precision and read back are the same values.
TEST_F(JSONWriter, RandomTreesRoundTrip) {
	// The fixed seed makes a failing tree come up again on the next run.
	std::mt19937_64 rng(12345);
	// A std::function lets the lambda call itself by name for the children of a container.
	std::function<Variant(int)> make = [&](int p_depth) -> Variant {
		// Below depth 3 only the four scalar kinds are drawn, which ends the recursion. Integers
		// are left out on purpose: the reader would return them as floats and the type check in
		// same would fail.
		const int kind = int(rng() % (p_depth > 3 ? 4 : 6));
		switch (kind) {
			case 0:
				return Variant();
			case 1:
				return bool(rng() & 1);
			case 2: {
				uint64_t bits = rng();
				double v;
				std::memcpy(&v, &bits, 8);
				// NaN would be written as null and so cannot come back. It, the infinities and
				// values under 1e-300 are replaced by a multiple of 1/64 between -15625 and 15625,
				// which a double holds exactly.
				if (!std::isfinite(v) || std::fabs(v) < 1e-300) {
					v = double(int64_t(rng() % 2000001) - 1000000) / 64.0;
				}
				return v;
			}
			case 3: {
				String s;
				const int len = int(rng() % 8);
				for (int i = 0; i < len; i++) {
					// Covers characters that need escaping and code points of one to four UTF-8
					// bytes. NUL is missing because the reader turns it into U+FFFD.
					const char32_t pool[] = { 'a', '"', '\\', '\n', '\t', 0x7F, 0xE9, 0x20AC, 0x1F600, '\v', 1 };
					s += pool[rng() % 11];
				}
				return s;
			}
			case 4: {
				Array a;
				const int n = int(rng() % 5);
				for (int i = 0; i < n; i++) {
					a.push_back(make(p_depth + 1));
				}
				return a;
			}
			default: {
				Dictionary d;
				const int n = int(rng() % 5);
				for (int i = 0; i < n; i++) {
					// With only 100 possible keys a name may repeat; the later value then replaces
					// the earlier one and the dictionary has fewer than n entries.
					d[String("k") + itos(int64_t(rng() % 100))] = make(p_depth + 1);
				}
				return d;
			}
		}
	};
	// Returns nothing because the ASSERT macros leave through a bare return. A failure deep in the
	// tree ends that call only; the callers carry on with the next element.
	std::function<void(const Variant &, const Variant &)> same = [&](const Variant &a, const Variant &b) {
		if (a.get_type() == Variant::FLOAT) {
			ASSERT_EQ(b.get_type(), Variant::FLOAT);
			EXPECT_LE(ulp_distance(double(a), double(b)), 2u) << double(a) << " " << double(b);
			return;
		}
		ASSERT_EQ(a.get_type(), b.get_type());
		if (a.get_type() == Variant::ARRAY) {
			const Array x = a;
			const Array y = b;
			ASSERT_EQ(x.size(), y.size());
			for (int i = 0; i < x.size(); i++) {
				same(x[i], y[i]);
			}
		} else if (a.get_type() == Variant::DICTIONARY) {
			const Dictionary x = a;
			const Dictionary y = b;
			ASSERT_EQ(x.size(), y.size());
			// Looks values up by key, not by position, because sorted writing may change the
			// order.
			for (Dictionary::ConstIterator it = x.first_element(); it; ++it) {
				ASSERT_TRUE(y.has(it.key()));
				same(it.value(), y[it.key()]);
			}
		} else {
			EXPECT_EQ(a, b);
		}
	};
	for (int i = 0; i < 300; i++) {
		const Variant tree = make(0);
		// The remainders by 2 and 3 combine both indentations with sorted and unsorted keys. Full
		// precision stays on, since rounded floats would miss the limit in same.
		const String text = JSON::stringify(tree, i % 2 ? "\t" : "", i % 3 != 0, true);
		const ParseOutcome out = parse(text);
		ASSERT_EQ(out.error, OK) << std_string(text) << " " << out.message;
		same(tree, out.value);
	}
}

// ---- Native form

Variant through_text(const Variant &p_value) {
	// Objects are allowed in both directions. The text step matters because the JSON reader
	// returns numbers as floats, so to_native has to turn the arguments of a Vector2i, for
	// example, back into integers.
	const Variant native = JSON::from_native(p_value, true);
	const String text = JSON::stringify(native, "", false, true);
	return JSON::to_native(JSON::parse_string(text), true);
}

TEST_F(JSONNative, ScalarForms) {
	// The prefix keeps the type that plain JSON would lose. Null and bool need none, because JSON
	// has them itself.
	EXPECT_EQ(JSON::from_native(5), Variant("i:5"));
	EXPECT_EQ(JSON::from_native(5.0), Variant("f:5.0"));
	EXPECT_EQ(JSON::from_native("hi"), Variant("s:hi"));
	EXPECT_EQ(JSON::from_native(StringName("hi")), Variant("sn:hi"));
	EXPECT_EQ(JSON::from_native(NodePath("a/b:c")), Variant("np:a/b:c"));
	EXPECT_EQ(JSON::from_native(Variant()), Variant());
	EXPECT_EQ(JSON::from_native(true), Variant(true));
	EXPECT_EQ(JSON::stringify(JSON::from_native(Vector2(1, 2)), "", false), "{\"type\":\"Vector2\",\"args\":[1.0,2.0]}");
	EXPECT_EQ(JSON::stringify(JSON::from_native(Vector2i(1, 2)), "", false), "{\"type\":\"Vector2i\",\"args\":[1,2]}");
	EXPECT_EQ(JSON::stringify(JSON::from_native(Array{ 1, "a" }), "", false), "[\"i:1\",\"s:a\"]");
	Dictionary d;
	d[1] = "x";
	// Keys and values alternate in one list, so a key keeps its type; as a JSON object key, the
	// integer 1 would become text.
	EXPECT_EQ(JSON::stringify(JSON::from_native(d), "", false), "{\"type\":\"Dictionary\",\"args\":[\"i:1\",\"s:x\"]}");
	Array typed;
	typed.set_typed(Variant::INT, StringName(), Variant());
	typed.push_back(3);
	// A typed array needs the tagged form to carry its element type, whereas the untyped one above
	// is a plain JSON array.
	EXPECT_EQ(JSON::stringify(JSON::from_native(typed), "", false), "{\"type\":\"Array\",\"elem_type\":\"int\",\"args\":[\"i:3\"]}");
	PackedStringArray names;
	// Elements of a packed string array are written without a prefix. This text looks as if it had
	// one and must come back whole, not as "kept".
	names.push_back("s:kept");
	EXPECT_EQ(JSON::stringify(JSON::from_native(names), "", false), "{\"type\":\"PackedStringArray\",\"args\":[\"s:kept\"]}");
	EXPECT_EQ(PackedStringArray(JSON::to_native(JSON::from_native(names)))[0], "s:kept");
	// Only the type is written for an RID, so its identity does not survive the trip.
	EXPECT_EQ(JSON::stringify(JSON::from_native(::RID()), "", false), "{\"type\":\"RID\"}");
}

// Every value type comes back from its native form written as JSON text and read again.
TEST_F(JSONNative, EveryTypeRoundTripsThroughText) {
	Basis basis;
	basis.set_columns(Vector3(1, 2, 3), Vector3(4, 5, 6), Vector3(7, 8, 9.5));
	Projection projection;
	for (int i = 0; i < 4; i++) {
		// Gives the sixteen components different values that a float holds exactly, so a swapped
		// or shifted component cannot go unnoticed.
		projection.columns[i] = Vector4(i, i + 0.25f, i + 0.5f, i + 0.75f);
	}
	PackedByteArray bytes;
	bytes.push_back(0);
	bytes.push_back(255);
	PackedInt32Array i32;
	// Written as a subtraction because 2147483648 does not fit an int before the minus sign is
	// applied.
	i32.push_back(-2147483647 - 1);
	PackedInt64Array i64;
	i64.push_back(INT64_MIN);
	// Needs 63 significant bits where a double has 53, so it survives only if it never passes
	// through a JSON number.
	i64.push_back(INT64_MAX);
	PackedFloat32Array f32;
	f32.push_back(0.1f);
	PackedFloat64Array f64;
	f64.push_back(1.0 / 3.0);
	f64.push_back(-1e-300);
	PackedVector2Array v2s;
	v2s.push_back(Vector2(1.5f, -2));
	PackedVector3Array v3s;
	v3s.push_back(Vector3(1, 2, 3));
	PackedColorArray colors;
	colors.push_back(Color(0.1f, 0.2f, 0.3f, 0.4f));
	PackedVector4Array v4s;
	v4s.push_back(Vector4(1, 2, 3, 4));
	Dictionary nested;
	nested["k"] = Array{ 1, 2.5, "s", StringName("n"), Vector3i(1, 2, 3) };
	nested[7] = Dictionary();
	Array typed_array;
	typed_array.set_typed(Variant::STRING, StringName(), Variant());
	typed_array.push_back("x");
	Dictionary typed_dict;
	typed_dict.set_typed(Variant::STRING, StringName(), Variant(), Variant::INT, StringName(), Variant());
	typed_dict["a"] = 1;

	const Variant values[] = {
		Variant(),
		true,
		int64_t(INT64_MIN),
		1.0 / 3.0,
		1e-20,
		-0.0,
		1.7976931348623157e308,
		5e-324,
		"text \"quoted\" \u00e9",
		StringName("name"),
		NodePath("/root/a:b"),
		Vector2(1.5f, -2.25f),
		Vector2i(-3, 4),
		Rect2(1, 2, 3, 4),
		Rect2i(1, 2, 3, 4),
		Vector3(0.1f, 0.2f, 0.3f),
		Vector3i(1, -2, 3),
		Transform2D(1, 2, 3, 4, 5, 6),
		Vector4(1, 2, 3, 4),
		Vector4i(1, 2, 3, 4),
		Plane(0, 1, 0, 2.5f),
		Quaternion(0.5f, 0.5f, 0.5f, 0.5f),
		::AABB(Vector3(1, 2, 3), Vector3(4, 5, 6)),
		basis,
		Transform3D(basis, Vector3(10, 11, 12)),
		projection,
		Color(0.25f, 0.5f, 0.75f, 1),
		bytes,
		i32,
		i64,
		f32,
		f64,
		PackedStringArray(),
		v2s,
		v3s,
		colors,
		v4s,
		nested,
		Array{ Array{}, Dictionary(), Variant() },
		typed_array,
		typed_dict,
	};
	for (const Variant &v : values) {
		SCOPED_TRACE(std_string(Variant::get_type_name(v.get_type())) + " " + std_string(v.stringify()));
		const Variant back = through_text(v);
		ASSERT_EQ(back.get_type(), v.get_type());
		EXPECT_TRUE(back.hash_compare(v, 0, false)) << std_string(back.stringify());
		if (v.get_type() == Variant::FLOAT) {
			// 0.0 and -0.0 compare equal as numbers, so the sign is checked separately.
			EXPECT_EQ(std::signbit(double(back)), std::signbit(double(v)));
		}
		if (v.get_type() == Variant::ARRAY) {
			// The declared element type travels beside the elements and is checked in addition to
			// them; the dictionary below has one for keys and one for values.
			EXPECT_EQ(Array(back).get_typed_builtin(), Array(v).get_typed_builtin());
		}
		if (v.get_type() == Variant::DICTIONARY) {
			EXPECT_EQ(Dictionary(back).get_typed_key_builtin(), Dictionary(v).get_typed_key_builtin());
			EXPECT_EQ(Dictionary(back).get_typed_value_builtin(), Dictionary(v).get_typed_value_builtin());
		}
	}
	EXPECT_EQ(through_text(Callable()).get_type(), Variant::CALLABLE);
	EXPECT_EQ(through_text(Signal()).get_type(), Variant::SIGNAL);
	EXPECT_EQ(through_text(::RID()).get_type(), Variant::RID);
	const double inf = through_text(INF);
	EXPECT_EQ(inf, INF);
	// NaN does not equal itself, so it cannot go through an equality check as infinity does.
	EXPECT_TRUE(std::isnan(double(through_text(std::nan("")))));
}

// The mended fault: "f:" keeps every significant digit, so to_native gives back exactly the float
// from_native was given (it used to keep 14 decimals: 1/3 and 1e-20 did not come back).
TEST_F(JSONNative, FloatsComeBackExactly) {
	EXPECT_EQ(double(JSON::to_native(JSON::from_native(1.0 / 3.0))), 1.0 / 3.0);
	EXPECT_EQ(double(JSON::to_native(JSON::from_native(1e-20))), 1e-20);
	// Random bit patterns reach the whole range of exponents, both signs and subnormal values.
	// Infinities and NaN are skipped.
	std::mt19937_64 rng(7);
	for (int i = 0; i < 20000; i++) {
		const uint64_t bits = rng();
		double v;
		std::memcpy(&v, &bits, 8);
		if (!std::isfinite(v)) {
			continue;
		}
		const Variant native = JSON::from_native(v);
		const double back = JSON::to_native(native);
		uint64_t back_bits;
		std::memcpy(&back_bits, &back, 8);
		// Demands identical bits, where the tests of plain JSON numbers allow two steps of error.
		ASSERT_EQ(back_bits, bits) << std_string(native);
	}
	// Older texts with 14 decimals still read, and so do texts the float conversion reads.
	EXPECT_EQ(double(JSON::to_native("f:0.33333333333333")), 0.33333333333333);
	EXPECT_EQ(double(JSON::to_native("f:2.0")), 2.0);
	EXPECT_EQ(double(JSON::to_native("f:-inf")), -INF);
	ErrorCapture capture;
	EXPECT_EQ(double(JSON::to_native("f:1e99999")), INF);
	EXPECT_TRUE(any_report_contains(capture, "Exponent too high"));
	EXPECT_EQ(double(JSON::to_native("f: 1.5")), 1.5);
}

TEST_F(JSONNative, RefusalsAreReported) {
	// Builds a complete tagged form, so that the argument list is the only thing left to refuse.
	auto tagged = [](const char *p_type, const Array &p_args) {
		Dictionary d;
		d["type"] = p_type;
		d["args"] = p_args;
		return d;
	};
	struct Case {
		Variant native;
		const char *report;
	};
	Dictionary no_type;
	no_type["args"] = Array();
	Dictionary nothing;
	nothing["type"] = "Nothing";
	Dictionary bool_form;
	bool_form["type"] = "bool";
	Dictionary int_form;
	int_form["type"] = "int";
	Dictionary no_args;
	no_args["type"] = "Vector3";
	Dictionary bad_container;
	bad_container["type"] = "Array";
	bad_container["elem_type"] = "NoSuchType";
	bad_container["args"] = Array();
	// Each row breaks one rule of the native form. A bare float is refused because it belongs in
	// an "f:" string, bool and int have no tagged form, and flat lists must divide evenly: four
	// numbers cannot fill vectors of three.
	const Case cases[] = {
		{ 1.0, "Variant type \"float\" is not JSON-compliant." },
		{ "x:1", "Invalid string, the type prefix is not recognized." },
		{ no_type, "!dict.has(\"type\")" },
		{ nothing, "Invalid type \"Nothing\"." },
		{ bool_form, "Unexpected \"type\": Variant type \"bool\" is JSON-compliant." },
		{ int_form, "Unexpected \"type\": Variant type \"int\" must be represented as a string." },
		{ no_args, "!dict.has(\"args\")" },
		{ tagged("Vector2", Array{ 1 }), "args.size() != (2)" },
		{ tagged("Projection", Array{ 1 }), "args.size() != (16)" },
		{ tagged("PackedVector3Array", Array{ 1, 2, 3, 4 }), "args.size() % (3) != 0" },
		{ tagged("Dictionary", Array{ "i:1" }), "args.size() % (2) != 0" },
		{ bad_container, "Invalid type \"NoSuchType\"." },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.report);
		ErrorCapture capture;
		EXPECT_EQ(JSON::to_native(c.native).get_type(), Variant::NIL);
		EXPECT_TRUE(any_report_contains(capture, c.report));
	}

	// A failure inside a container makes only that element null.
	ErrorCapture capture;
	// "bad" carries no known prefix and turns into null, but keeps its place, so the neighbours
	// stay at their indexes.
	const Array partial = JSON::to_native(Array{ "i:1", "bad", "s:x" });
	ASSERT_EQ(partial.size(), 3);
	EXPECT_EQ(partial[0], Variant(1));
	EXPECT_EQ(partial[1].get_type(), Variant::NIL);
	EXPECT_EQ(String(partial[2]), "x");
}

TEST_F(JSONNative, ObjectsOnlyWhenAllowed) {
	Ref<TestDataResource> res;
	res.instantiate();
	res->set_value(42);
	res->set_list(Array{ 1, "two" });
	{
		ErrorCapture capture;
		EXPECT_EQ(JSON::from_native(res).get_type(), Variant::NIL);
		EXPECT_TRUE(any_report_contains(capture, "!p_full_objects"));
	}
	const Variant native = JSON::from_native(res, true);
	const Dictionary form = native;
	EXPECT_EQ(String(form["type"]), "TestDataResource");
	// Property names and values alternate in this list, which is why its size must be even and the
	// loop below moves in steps of two.
	const Array props = form["props"];
	ASSERT_EQ(props.size() % 2, 0);
	bool saw_value = false;
	for (int i = 0; i < props.size(); i += 2) {
		if (String(props[i]) == "value") {
			EXPECT_EQ(props[i + 1], Variant("i:42"));
			saw_value = true;
		}
	}
	EXPECT_TRUE(saw_value);

	const String text = JSON::stringify(native);
	// Counts living objects beforehand, so that one created and not released by the refused call
	// would show.
	const uint32_t objects_before = ObjectDB::get_object_count();
	{
		ErrorCapture capture;
		EXPECT_EQ(JSON::to_native(JSON::parse_string(text)).get_type(), Variant::NIL);
		EXPECT_TRUE(any_report_contains(capture, "!p_allow_objects"));
		EXPECT_EQ(ObjectDB::get_object_count(), objects_before) << "Nothing may be created without the flag.";
	}
	const Variant back = JSON::to_native(JSON::parse_string(text), true);
	const Ref<TestDataResource> copy = back;
	ASSERT_TRUE(copy.is_valid());
	EXPECT_EQ(copy->get_value(), 42);
	EXPECT_EQ(copy->get_list(), (Array{ 1, "two" }));

	// A typed container naming a class needs the flags too.
	Array typed;
	typed.set_typed(Variant::OBJECT, "TestDataResource", Variant());
	ErrorCapture capture;
	// The array is empty, so it is the class named as its element type that is refused, not an
	// object inside it.
	EXPECT_EQ(JSON::from_native(typed).get_type(), Variant::NIL);
	const Variant typed_native = JSON::from_native(typed, true);
	EXPECT_EQ(String(Dictionary(typed_native)["elem_type"]), "TestDataResource");
	EXPECT_EQ(JSON::to_native(typed_native).get_type(), Variant::NIL);
	const Array typed_back = JSON::to_native(typed_native, true);
	EXPECT_EQ(typed_back.get_typed_class_name(), StringName("TestDataResource"));

	// A plain object is freed again when its script property is refused.
	Dictionary bad_script;
	bad_script["type"] = "JSONPlainObject";
	// The path leads to no resource, so the conversion fails at the script property.
	bad_script["props"] = Array{ "script", "s:user://not_a_resource_path.qz" };
	const uint32_t before = ObjectDB::get_object_count();
	EXPECT_EQ(JSON::to_native(bad_script, true).get_type(), Variant::NIL);
	EXPECT_EQ(ObjectDB::get_object_count(), before);
	EXPECT_TRUE(any_report_contains(capture, "Invalid script path \"user://not_a_resource_path.qz\"."));
}

TEST_F(JSONNative, DepthBound) {
	Array outer;
	Array current = outer;
	// Together with outer this makes 1026 nested arrays, and the 5 added afterwards lies one level
	// deeper still.
	for (int i = 0; i < 1025; i++) {
		Array next;
		current.push_back(next);
		current = next;
	}
	current.push_back(5);
	Variant native;
	{
		ErrorCapture capture;
		native = JSON::from_native(outer);
		EXPECT_TRUE(any_report_contains(capture, "Variant is too deep. Bailing."));
	}
	// Walk to the innermost array: it comes out empty.
	Array walk = native;
	int depth = 0;
	// Each step enters the only element as long as it is an array, so depth counts the steps from
	// outer to the innermost one: 1025.
	while (walk.size() == 1 && walk[0].get_type() == Variant::ARRAY) {
		walk = walk[0];
		depth++;
	}
	EXPECT_EQ(depth, 1025);
	EXPECT_TRUE(walk.is_empty());

	ErrorCapture capture;
	// The shortened result is itself within the limit for reading, so the way back still gives an
	// array.
	const Variant back = JSON::to_native(native);
	EXPECT_EQ(back.get_type(), Variant::ARRAY);
}

// ---- The JSON object

TEST_F(JSONObject, StateRules) {
	Ref<JSON> json;
	json.instantiate();
	EXPECT_EQ(json->get_data().get_type(), Variant::NIL);
	EXPECT_TRUE(json->get_parsed_text().is_empty());
	EXPECT_TRUE(json->get_error_message().is_empty());
	EXPECT_EQ(json->get_error_line(), 0);

	EXPECT_EQ(json->parse("[1,2]"), OK);
	EXPECT_EQ(Array(json->get_data()), (Array{ 1.0, 2.0 }));
	// The source text is kept only when parse is given true as its second argument.
	EXPECT_TRUE(json->get_parsed_text().is_empty());

	EXPECT_EQ(json->parse("[1,\n2 3]", true), ERR_PARSE_ERROR);
	EXPECT_EQ(json->get_error_line(), 1);
	EXPECT_EQ(json->get_error_message(), "Expected ','");
	// A failed parse keeps the data of the last successful one, while line, message and, on
	// request, text describe the new attempt.
	EXPECT_EQ(Array(json->get_data()), (Array{ 1.0, 2.0 }));
	EXPECT_EQ(json->get_parsed_text(), "[1,\n2 3]");

	EXPECT_EQ(json->parse("{}"), OK);
	EXPECT_EQ(json->get_error_line(), 0);
	// Success resets the line but leaves the old message and text in place. Whether a parse worked
	// must be judged by its return value, not by an empty message.
	EXPECT_EQ(json->get_error_message(), "Expected ','");
	EXPECT_EQ(json->get_parsed_text(), "[1,\n2 3]");

	// Setting data by hand drops the kept text, which would no longer belong to it.
	json->set_data(5);
	EXPECT_TRUE(json->get_parsed_text().is_empty());
	EXPECT_EQ(json->get_data(), Variant(5));

	// The property goes through set_data, null included.
	json->parse("1", true);
	json->set("data", Variant());
	EXPECT_TRUE(json->get_parsed_text().is_empty());
	EXPECT_EQ(json->get("data").get_type(), Variant::NIL);
}

TEST_F(JSONObject, ParseStringAndBindings) {
	const Dictionary d = JSON::parse_string("{\"a\": 1}");
	EXPECT_EQ(double(d["a"]), 1.0);
	{
		ErrorCapture capture;
		// Failure gives null, the same value as the valid text "null"; only the report tells the
		// two apart.
		EXPECT_EQ(JSON::parse_string("[1").get_type(), Variant::NIL);
		EXPECT_TRUE(any_report_contains(capture, "Parse JSON failed. Error at line 0: Expected ']'"));
	}

	// Script-facing methods with their defaults.
	Ref<JSON> json;
	json.instantiate();
	Variant object = json;
	// Called by name with one argument, so the flag for keeping the text has to come from the
	// bound default.
	EXPECT_EQ(int(object.call("parse", "[true]")), int(OK));
	EXPECT_EQ(Array(object.call("get_data")), (Array{ true }));
	Variant result;
	Callable::CallError ce;
	const Variant value = Array{ 1, 2 };
	const Variant *args[] = { &value };
	Variant::call_static(Variant::OBJECT, "stringify", args, 1, result, ce);
	EXPECT_TRUE(ClassDB::class_exists("JSON"));
	for (const char *method : { "stringify", "parse_string", "parse", "get_data", "set_data", "get_parsed_text", "get_error_line", "get_error_message", "from_native", "to_native" }) {
		EXPECT_TRUE(ClassDB::has_method("JSON", method)) << method;
	}
	MethodBind *stringify = ClassDB::get_method("JSON", "stringify");
	ASSERT_NE(stringify, nullptr);
	Callable::CallError call_error;
	// The method is static and needs no instance, hence the null object. The missing arguments are
	// filled from the bound defaults, which give compact text.
	EXPECT_EQ(String(stringify->call(nullptr, args, 1, call_error)), "[1,2]");
	EXPECT_EQ(call_error.error, Callable::CallError::CALL_OK);

	EXPECT_EQ(Variant(Array{ 1, 0.5, "x" }).to_json_text(), "[1,0.5,\"x\"]");
}

} // namespace
