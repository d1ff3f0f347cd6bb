// The script-facing Marshalls, called by name: base64 of bytes and UTF-8 text against Python's
// base64 module (table made by tools/gen_marshalls_base64_table.py), value round trips, objects
// as ids or whole, and the reports and neutral results of bad text.

#include "core/core_bind/core_bind_marshalls.h"
#include "core/io/marshalls.h"
#include "core/object/class_db.h"
#include "core/object/ref_counted.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"

#include "tests/error_capture.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// Calls the methods of Marshalls by name on a Variant that holds the object, so the checks pass
// through the class binding as a script's calls do. Expected base64 comes from a table on disk;
// values and objects are encoded and decoded again, and an ErrorCapture collects the reports that
// bad input raises. The fixture registers the classes and makes a new Marshalls for each test,
// while the builtin Variant tables are set up once for the whole suite. The probe class has one
// bound property, which gives the whole-object encoding something to carry.
class MarshallsProbe : public RefCounted {
	ZCLASS(MarshallsProbe, RefCounted);

	int value = 0;

protected:
	static void _bind_methods() {
		ClassDB::bind_method("set_value", &MarshallsProbe::set_value);
		ClassDB::bind_method("get_value", &MarshallsProbe::get_value);
		ClassDB::add_property(get_class_static(), PropertyInfo(Variant::INT, "value"), "set_value", "get_value");
	}

public:
	void set_value(int p_value) { value = p_value; }
	int get_value() const { return value; }
};

struct Row {
	std::string kind, a, b;
};

// Splits each row at its first two tabs into kind, a and b; every row needs both tabs. For raw,
// tab, 4142, tab, QUI= the tabs are at 3 and 8, so a is the 4 characters from 4 and b starts at 9.
// An empty last column gives an empty b. A table that cannot be opened gives no rows, which the
// caller's check on the row count catches.
std::vector<Row> read_table() {
	std::ifstream file(std::string(ZUNAR_TEST_DATA_DIR) + "/core_bind/marshalls_base64.tsv");
	std::vector<Row> rows;
	std::string line;
	while (std::getline(file, line)) {
		if (line.empty() || line[0] == '#') {
			continue;
		}
		const size_t t1 = line.find('\t');
		const size_t t2 = line.find('\t', t1 + 1);
		rows.push_back({ line.substr(0, t1), line.substr(t1 + 1, t2 - t1 - 1), line.substr(t2 + 1) });
	}
	return rows;
}

PackedByteArray from_hex(const std::string &p_hex) {
	return String(p_hex.c_str()).hex_decode();
}

class CoreBindMarshallsTest : public ObjectLeakCheckTest {
public:
	// Value comparisons in the checks need the operator tables.
	static void SetUpTestSuite() { Variant::register_builtin_tables(); }
	static void TearDownTestSuite() {
		ClassDB::clear_default_values(); // cached values live in the value pools
		Variant::unregister_builtin_tables();
	}

protected:
	CoreBind::Marshalls *marshalls = nullptr;

	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		ClassDB::register_class<CoreBind::Marshalls>();
		ClassDB::register_class<MarshallsProbe>();
		// Objects encoded as ids come back as instances of this class.
		ClassDB::register_class<EncodedObjectAsID>();
		marshalls = memnew(CoreBind::Marshalls);
	}
	void TearDown() override {
		memdelete(marshalls);
		ObjectLeakCheckTest::TearDown();
	}
	// With one argument, the second parameter of the variant methods falls back to its bound
	// default, false.
	Variant call(const char *p_method, const Variant &p_a) {
		return Variant(marshalls).call(p_method, p_a);
	}
	Variant call(const char *p_method, const Variant &p_a, const Variant &p_b) {
		return Variant(marshalls).call(p_method, p_a, p_b);
	}
};

TEST_F(CoreBindMarshallsTest, BytesAndTextMatchPythonBase64) {
	const std::vector<Row> rows = read_table();
	ASSERT_GT(rows.size(), 30u);
	ErrorCapture errors;
	for (const Row &r : rows) {
		SCOPED_TRACE(r.kind + " " + r.a);
		if (r.kind == "raw") {
			const PackedByteArray bytes = from_hex(r.a);
			EXPECT_EQ(call("raw_to_base64", bytes), Variant(String(r.b.c_str())));
			EXPECT_EQ(PackedByteArray(call("base64_to_raw", String(r.b.c_str()))), bytes);
		} else if (r.kind == "utf8") {
			const PackedByteArray bytes = from_hex(r.a);
			// The length is passed because the byte array has no ending zero.
			const String text = String::parse_utf8((const char *)bytes.ptr(), int(bytes.size()));
			EXPECT_EQ(call("utf8_to_base64", text), Variant(String(r.b.c_str())));
			EXPECT_EQ(call("base64_to_utf8", String(r.b.c_str())), Variant(text));
		} else if (r.kind == "decode") {
			// One capture serves all rows, so each row compares with the count from before its own
			// call.
			const size_t before = errors.errors.size();
			const PackedByteArray got = call("base64_to_raw", String(r.a.c_str()));
			if (r.b == "ERROR") {
				EXPECT_TRUE(got.is_empty());
				ASSERT_EQ(errors.errors.size(), before + 1);
				EXPECT_EQ(errors.errors.back().error, "Condition \"CryptoCore::b64_decode(&w[0], buf.size(), &arr_len, (unsigned char *)cstr.get_data(), strlen) != OK\" is true. Returning: Vector<uint8_t>()");
			} else {
				EXPECT_EQ(got, from_hex(r.b));
				EXPECT_EQ(errors.errors.size(), before);
			}
		} else {
			// A misspelt kind in the table fails here instead of being skipped silently.
			ADD_FAILURE() << "unknown row kind";
		}
	}
}

TEST_F(CoreBindMarshallsTest, ValuesRoundTrip) {
	ErrorCapture errors;
	const String nil_text = call("variant_to_base64", Variant());
	// An encoded nil is 4 bytes; base64 turns each started group of 3 bytes into 4 characters, so
	// 2 groups make 8.
	EXPECT_EQ(nil_text.length(), 8);
	EXPECT_EQ(call("base64_to_variant", nil_text), Variant());

	Dictionary d;
	d["key"] = Vector3(1, 2, 3);
	Array a;
	a.push_back(42);
	a.push_back("text");
	a.push_back(d);
	const Variant values[] = { 7, 2.5, String("caf\u00e9"), a, StringName("name") };
	for (const Variant &v : values) {
		const String text = call("variant_to_base64", v);
		EXPECT_EQ(call("base64_to_variant", text), v) << String(v).utf8().get_data();
	}
	const PackedByteArray bytes = { 1, 2, 3 };
	EXPECT_EQ(PackedByteArray(call("base64_to_variant", call("variant_to_base64", bytes))), bytes);
	// Bytes after the first value are ignored.
	PackedByteArray two;
	PackedByteArray first, second;
	ASSERT_EQ(encode_variant_to_bytes(Variant(5), first), OK);
	ASSERT_EQ(encode_variant_to_bytes(Variant(6), second), OK);
	// The value 5 comes first and 6 follows, so decoding must give 5, and the check below shows
	// that the rest raises no report.
	two.append_array(first);
	two.append_array(second);
	EXPECT_EQ(call("base64_to_variant", call("raw_to_base64", two)), Variant(5));
	EXPECT_TRUE(errors.errors.empty());
}

TEST_F(CoreBindMarshallsTest, ObjectsAsIdsOrWhole) {
	Ref<MarshallsProbe> probe;
	probe.instantiate();
	probe->set_value(11);
	const String as_id = call("variant_to_base64", probe, false);
	// The flag governs whole objects only; an id is accepted with either setting.
	for (bool allow : { false, true }) {
		const Variant back = call("base64_to_variant", as_id, allow);
		Ref<EncodedObjectAsID> id = back;
		ASSERT_TRUE(id.is_valid());
		EXPECT_EQ(id->get_object_id(), probe->get_instance_id());
	}

	const String whole = call("variant_to_base64", probe, true);
	EXPECT_NE(whole, as_id);
	const Variant allowed = call("base64_to_variant", whole, true);
	Ref<MarshallsProbe> copy = allowed;
	ASSERT_TRUE(copy.is_valid());
	// Decoding a whole object builds a new one, and its value of 11 has travelled through the
	// bound property.
	EXPECT_NE(copy.ptr(), probe.ptr());
	EXPECT_EQ(copy->get_value(), 11);
	{
		// A capture of its own, so that just the refusal is collected.
		ErrorCapture errors;
		EXPECT_EQ(call("base64_to_variant", whole, false), Variant());
		ASSERT_FALSE(errors.errors.empty());
		// The last report is read because the value decoder may raise its own before this one.
		EXPECT_EQ(errors.errors.back().error, "Condition \"err != OK\" is true. Returning: Variant()");
		EXPECT_EQ(errors.errors.back().message, "Error when trying to decode Variant.");
	}
}

TEST_F(CoreBindMarshallsTest, EmptyAndBadText) {
	ErrorCapture errors;
	EXPECT_TRUE(PackedByteArray(call("base64_to_raw", "")).is_empty());
	EXPECT_EQ(call("base64_to_utf8", ""), Variant(""));
	EXPECT_EQ(call("utf8_to_base64", ""), Variant(""));
	EXPECT_TRUE(errors.errors.empty());

	// Unlike empty text above, empty bytes raise a report, although the result is the same empty
	// string.
	EXPECT_EQ(call("raw_to_base64", PackedByteArray()), Variant(""));
	ASSERT_EQ(errors.errors.size(), 1u);
	EXPECT_EQ(errors.errors[0].error, "Condition \"ret.is_empty()\" is true. Returning: ret");

	EXPECT_EQ(call("base64_to_variant", ""), Variant());
	ASSERT_GE(errors.errors.size(), 2u) << "The value decoder's own report comes first.";
	EXPECT_EQ(errors.errors.back().message, "Error when trying to decode Variant.");

	// Three characters are not a full group of four. The text further down, QUJDRA, lacks the two
	// padding signs that would make it ABCD.
	EXPECT_EQ(call("base64_to_variant", "QUJ"), Variant());
	EXPECT_EQ(errors.errors.back().error, "Condition \"CryptoCore::b64_decode(&w[0], buf.size(), &len, (unsigned char *)cstr.get_data(), strlen) != OK\" is true. Returning: Variant()");
	EXPECT_EQ(call("base64_to_utf8", "QUJDRA"), Variant(""));
	EXPECT_EQ(errors.errors.back().error, "Condition \"CryptoCore::b64_decode(&w[0], buf.size(), &len, (unsigned char *)cstr.get_data(), strlen) != OK\" is true. Returning: String()");

	// A zero byte ends the text.
	EXPECT_EQ(call("base64_to_utf8", call("raw_to_base64", PackedByteArray({ 'a', 'b', 0, 'c' }))), Variant("ab"));
	// Characters above 127 are reported by the string layer and read as spaces, which the
	// decoder refuses inside a line.
	const size_t before = errors.errors.size();
	// The literal is split because a hex escape takes in as many hex digits as follow, and D is
	// one.
	EXPECT_TRUE(PackedByteArray(call("base64_to_raw", String::parse_utf8("QU\xc3\xa9" "D"))).is_empty());
	EXPECT_GT(errors.errors.size(), before);
}

TEST_F(CoreBindMarshallsTest, BindingsAreNonConstWithFalseDefaults) {
	List<MethodInfo> methods;
	ClassDB::get_method_list("Marshalls", &methods, true);
	std::vector<std::string> names;
	for (const MethodInfo &m : methods) {
		names.push_back(m.name.utf8().get_data());
		// Compared for equality, so an additional flag such as the one for const methods would
		// fail.
		EXPECT_EQ(m.flags, uint32_t(METHOD_FLAG_NORMAL)) << names.back();
	}
	EXPECT_EQ(names, (std::vector<std::string>{ "variant_to_base64", "base64_to_variant", "raw_to_base64", "base64_to_raw", "utf8_to_base64", "base64_to_utf8" }));
	// The first method in binding order is variant_to_base64, and the flag for whole objects is
	// its one default.
	EXPECT_EQ(methods.front()->get().default_arguments, Vector<Variant>({ false }));
	EXPECT_EQ(CoreBind::Marshalls::get_singleton(), marshalls);
}

} // namespace
