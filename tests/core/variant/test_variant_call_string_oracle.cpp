// String methods called by name against Python's standard library (str searches and splits,
// hashlib, codecs, urllib.parse, xml.sax.saxutils), over the table that
// tools/gen_string_method_oracle.py wrote. Every row runs on a String and on a StringName base.

#include "core/string/string_name.h"
#include "core/variant/variant.h"

#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Replays recorded rows of method name, base text, arguments and expected value through
// Variant::callp and demands the same type and value back. load_rows reads the tab-separated
// table, with decode_text and decode_value turning its fields into Strings and Variants, and the
// test then runs each row on two bases. Methods are looked up by name in the built-in tables, so
// the environment here registers them before the tests run and drops them afterwards.
class OracleTables : public testing::Environment {
public:
	void SetUp() override { Variant::register_builtin_tables(); }
	void TearDown() override { Variant::unregister_builtin_tables(); }
};

// googletest takes ownership of the environment, so nothing here deletes it. The constant exists
// so that the registration runs during static initialization.
const testing::Environment *const oracle_tables = testing::AddGlobalTestEnvironment(new OracleTables);

std::vector<std::string> split_fields(const std::string &p_line, char p_separator) {
	std::vector<std::string> fields;
	std::string field;
	std::stringstream stream(p_line);
	while (std::getline(stream, field, p_separator)) {
		fields.push_back(field);
	}
	// getline yields no field after a final separator, so the empty one is added by hand: "a,"
	// gives "a" and then "". An empty line still gives no fields.
	if (!p_line.empty() && p_line.back() == p_separator) {
		fields.push_back("");
	}
	return fields;
}

// Code points in hexadecimal separated by '.', '-' for the empty text.
String decode_text(const std::string &p_field) {
	String text;
	if (p_field == "-" || p_field.empty()) {
		return text;
	}
	for (const std::string &code : split_fields(p_field, '.')) {
		text += char32_t(std::stoul(code, nullptr, 16));
	}
	return text;
}

Variant decode_value(const std::string &p_field) {
	const std::string kind = p_field.substr(0, 2);
	const std::string body = p_field.substr(2);
	if (kind == "s:") {
		return decode_text(body);
	}
	if (kind == "i:") {
		return int64_t(std::stoll(body));
	}
	if (kind == "b:") {
		return body == "1";
	}
	if (kind == "y:") {
		PackedByteArray bytes;
		// Two hexadecimal digits make one byte, so "0aff" gives 10 and 255. The body "-" stands
		// for no bytes.
		for (size_t i = 0; body != "-" && i + 1 < body.size(); i += 2) {
			bytes.push_back(uint8_t(std::stoul(body.substr(i, 2), nullptr, 16)));
		}
		return bytes;
	}
	if (kind == "a:") {
		PackedStringArray texts;
		for (const std::string &item : split_fields(body, ',')) {
			texts.push_back(decode_text(item));
		}
		return texts;
	}
	ADD_FAILURE() << "Bad field " << p_field;
	return Variant();
}

struct OracleRow {
	std::string method;
	String base;
	std::vector<Variant> args;
	Variant expected;
	std::string line;
};

std::vector<OracleRow> load_rows() {
	std::vector<OracleRow> rows;
	std::ifstream file(std::string(ZUNAR_TEST_DATA_DIR) + "/string/string_method_oracle.tsv");
	std::string line;
	while (std::getline(file, line)) {
		if (line.empty() || line[0] == '#') {
			continue;
		}
		const std::vector<std::string> fields = split_fields(line, '\t');
		OracleRow row;
		row.line = line;
		row.method = fields[0];
		row.base = decode_text(fields[1]);
		size_t i = 2;
		for (; i < fields.size() && fields[i] != "=>"; i++) {
			row.args.push_back(decode_value(fields[i]));
		}
		// A good row leaves i at the arrow with exactly one field after it. A row without an arrow
		// ends with i equal to fields.size() and is refused here too.
		if (i + 2 != fields.size()) {
			ADD_FAILURE() << "Bad row " << line;
			continue;
		}
		row.expected = decode_value(fields[i + 1]);
		rows.push_back(row);
	}
	return rows;
}

} // namespace

TEST(VariantCallStringOracle, MethodsMatchPythonsStandardLibrary) {
	const std::vector<OracleRow> rows = load_rows();
	// A data file that cannot be opened gives zero rows, and without this floor the loop below
	// would pass without comparing anything.
	ASSERT_GT(rows.size(), 1000u);
	std::set<std::string> methods;
	int failures = 0;
	for (const OracleRow &row : rows) {
		methods.insert(row.method);
		std::vector<const Variant *> pointers;
		for (const Variant &arg : row.args) {
			pointers.push_back(&arg);
		}
		for (const Variant &base_value : { Variant(row.base), Variant(StringName(row.base)) }) {
			Variant base = base_value;
			Variant result;
			Callable::CallError error;
			base.callp(StringName(row.method.c_str()), pointers.data(), int(pointers.size()), result, error);
			const bool ok = error.error == Callable::CallError::CALL_OK && result.get_type() == row.expected.get_type() && result.hash_compare(row.expected);
			// The counter moves on each mismatch, but only the first 20 are printed. A matching
			// result skips the increment through the short circuit.
			if (!ok && failures++ < 20) {
				ADD_FAILURE() << Variant::get_type_name(base.get_type()).utf8().get_data() << " row: " << row.line << "\n  got: " << result.stringify().utf8().get_data();
			}
		}
	}
	EXPECT_EQ(failures, 0);
	// Every family of the generator is present.
	for (const char *method : { "find", "rfind", "count", "findn", "split", "rsplit", "md5_text", "sha256_buffer", "to_utf16_buffer",
				 "to_wchar_buffer", "to_utf32_buffer", "uri_encode", "uri_decode", "xml_escape", "xml_unescape" }) {
		EXPECT_TRUE(methods.count(method)) << method;
	}
}
