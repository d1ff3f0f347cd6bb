// Tests of OptimizedTranslation: look-ups in tables built by an independent builder
// (tools/gen_optimized_translation_fixture.py), the short-text decoder, damaged tables, and the
// operations a compiled catalogue cannot answer.
#include "tests/core/string/translation_test_support.h"

#include <cstring>
#include <string>

namespace {

#include "tests/data/string/optimized_translation_tables.inc"

template <typename T, size_t N>
Vector<T> vec(const T (&p_items)[N]) {
	Vector<T> out;
	for (const T &item : p_items) {
		out.push_back(item);
	}
	return out;
}

class OptimizedTranslationTest : public TranslationTest {
protected:
	Ref<OptimizedTranslation> t;
	void SetUp() override {
		TranslationTest::SetUp();
		t.instantiate();
	}
	void TearDown() override {
		t.unref();
		TranslationTest::TearDown();
	}
	void load_fixture() {
		t->set("hash_table", vec(optimized_hash_table));
		t->set("bucket_table", vec(optimized_bucket_table));
		t->set("strings", vec(optimized_strings));
	}
	// Tables with one slot and one bucket holding one element for p_source.
	void load_single(const char *p_source, Vector<uint8_t> p_stored, int p_plain_size) {
		const uint32_t seed = 7;
		Vector<int32_t> hash_table;
		hash_table.push_back(0);
		Vector<int32_t> buckets;
		buckets.push_back(1);
		buckets.push_back(int32_t(seed));
		buckets.push_back(int32_t(OptimizedTranslation::hash(seed, p_source)));
		buckets.push_back(0);
		buckets.push_back(p_stored.size());
		buckets.push_back(p_plain_size);
		t->set("hash_table", hash_table);
		t->set("bucket_table", buckets);
		t->set("strings", p_stored);
	}
};

TEST_F(OptimizedTranslationTest, EmptyCatalogue) {
	EXPECT_EQ(t->get_message("Hello"), StringName());
	EXPECT_TRUE(t->get_translated_message_list().is_empty());
}

TEST_F(OptimizedTranslationTest, LookupsOfBuiltTables) {
	load_fixture();
	for (const auto &m : optimized_messages) {
		const String expected = String::parse_utf8(m[1]);
		const StringName got = t->get_message(String::parse_utf8(m[0]));
		EXPECT_EQ(to_std(String(got)), to_std(expected)) << m[0];
		// Context and count take no part.
		EXPECT_EQ(t->get_message(String::parse_utf8(m[0]), "some context"), got);
		EXPECT_EQ(t->get_plural_message(String::parse_utf8(m[0]), "plural", -3), got);
	}
	for (const char *missing : optimized_missing) {
		EXPECT_EQ(t->get_message(String::parse_utf8(missing)), StringName()) << missing;
	}
	EXPECT_EQ(t->get_translated_message_list().size(), int(std::size(optimized_messages)));
}

TEST_F(OptimizedTranslationTest, TablesAreStoredProperties) {
	load_fixture();
	EXPECT_EQ(Vector<int32_t>(t->get("hash_table")), vec(optimized_hash_table));
	EXPECT_EQ(Vector<uint8_t>(t->get("strings")), vec(optimized_strings));
	List<PropertyInfo> properties;
	t->get_property_list(&properties);
	std::string names;
	for (const PropertyInfo &p : properties) {
		names += to_std(p.name) + ",";
	}
	EXPECT_NE(names.find("hash_table,bucket_table,strings,load_from,"), std::string::npos) << names;

	// Setting "load_from" and generate build nothing in this engine: the tables stay.
	const Ref<Translation> source = catalogue("de", { { "a", "b" } });
	t->set("load_from", source);
	EXPECT_FALSE(t->generate(source));
	EXPECT_EQ(Vector<int32_t>(t->get("bucket_table")), vec(optimized_bucket_table));
	t->add_message("Hello", "Servus");
	EXPECT_EQ(text_of(t->get_message("Hello")), "Hallo") << "the inherited map is not looked at";
}

TEST_F(OptimizedTranslationTest, SourceListsAreUnavailable) {
	load_fixture();
	// Each of the three warns once per process; whether this run is the first depends on test order,
	// so only the results are checked.
	EXPECT_EQ(t->get_message_count(), 0);
	EXPECT_TRUE(t->_get_message_list().is_empty());
	List<StringName> names;
	t->get_message_list(&names);
	EXPECT_EQ(names.size(), 0);
	ErrorCapture capture;
	EXPECT_EQ(t->get_message_count(), 0);
	EXPECT_TRUE(capture.errors.empty()) << "the warning is given once per process";
}

TEST(SmazDecoder, Codes) {
	struct Case {
		std::vector<uint8_t> in;
		int capacity;
		int result;
		std::string text;
	};
	const Case cases[] = {
		{ { 1, 0 }, 16, 4, "the " },
		{ { 254, 0x41 }, 16, 1, "A" },
		{ { 255, 2, 'x', 'y', 'z' }, 16, 3, "xyz" },
		{ { 43, 253, 67 }, 32, 16, "which.comhttp://" },
		{ { 1, 1 }, 5, 6, "the" }, // The second piece does not fit: capacity + 1.
		{ { 1, 254 }, 16, 3, "the" }, // A literal byte cut off by the end of the input.
		{ { 1, 255, 5, 'a' }, 16, 3, "the" }, // A literal run cut off.
		{ {}, 4, 0, "" },
	};
	for (const Case &c : cases) {
		char out[64] = {};
		const int result = OptimizedTranslation::smaz_decompress(c.in.data(), int(c.in.size()), out, c.capacity);
		EXPECT_EQ(result, c.result) << c.text;
		EXPECT_EQ(std::string(out), c.text); // The buffer was zeroed: the text ends at the first zero.
	}
}

TEST_F(OptimizedTranslationTest, StoredAndCompressedElements) {
	Vector<uint8_t> plain;
	for (char c : std::string("H\xc3\xa9llo")) {
		plain.push_back(uint8_t(c));
	}
	load_single("src", plain, plain.size());
	EXPECT_TRUE(same_text(t->get_message("src"), U"H\u00E9llo"));

	Vector<uint8_t> packed;
	packed.push_back(1);
	packed.push_back(0);
	load_single("src", packed, 4);
	EXPECT_EQ(text_of(t->get_message("src")), "the ");
	load_single("src", packed, 3); // Room for "the" only: decoding stops before the space.
	EXPECT_EQ(text_of(t->get_message("src")), "the");
}

// Tables come from files: contradictions between them are never read past.
TEST_F(OptimizedTranslationTest, DamagedTablesReadNothingOutside) {
	Vector<uint8_t> packed;
	packed.push_back(1);
	packed.push_back(0);
	struct Case {
		const char *what;
		int slot_word, count, offset, stored, plain;
		bool key_matches;
		const char *expected;
	};
	const Case cases[] = {
		{ "slot beyond the buckets", 100, 1, 0, 2, 4, true, "" },
		{ "elements beyond the buckets", 0, 50, 0, 2, 4, false, "" },
		{ "count beyond the buckets, first element whole", 0, 50, 0, 2, 4, true, "the " },
		{ "text offset beyond the strings", 0, 1, 1000, 2, 4, true, "" },
		{ "stored size beyond the strings", 0, 1, 0, 2000000, 4, true, "" },
		{ "negative sizes", 0, 1, 0, -1, -5, true, "" },
		{ "plain size no text can decode to", 0, 1, 0, 2, 0x7FFFFFFF, true, "" },
		{ "negative count", 0, -4, 0, 2, 4, true, "" },
	};
	for (const Case &c : cases) {
		const uint32_t seed = 3;
		Vector<int32_t> hash_table;
		hash_table.push_back(c.slot_word);
		Vector<int32_t> buckets;
		buckets.push_back(c.count);
		buckets.push_back(int32_t(seed));
		buckets.push_back(int32_t(OptimizedTranslation::hash(seed, c.key_matches ? "src" : "other")));
		buckets.push_back(c.offset);
		buckets.push_back(c.stored);
		buckets.push_back(c.plain);
		t->set("hash_table", hash_table);
		t->set("bucket_table", buckets);
		t->set("strings", packed);
		EXPECT_EQ(text_of(t->get_message("src")), c.expected) << c.what;
		t->get_translated_message_list();
	}
}

TEST(OptimizedTranslationHash, FnvOverUtf8Bytes) {
	// d = (d * 0x01000193) XOR byte from the prime itself; seed 0 stands for the prime.
	uint32_t d = 0x01000193;
	for (unsigned char c : std::string("\xc3\xa9t\xc3\xa9")) {
		d = (d * 0x01000193u) ^ c;
	}
	EXPECT_EQ(OptimizedTranslation::hash(0, "\xc3\xa9t\xc3\xa9"), d);
	EXPECT_EQ(OptimizedTranslation::hash(0x01000193, "\xc3\xa9t\xc3\xa9"), d);
	EXPECT_EQ(OptimizedTranslation::hash(0, ""), 0x01000193u);
}

} // namespace
