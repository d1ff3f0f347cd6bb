// The binary resource format: round trips of every value type (plain, compressed, big-endian)
// that load back equal and save again byte for byte, the byte layout of single values, the
// queries, UID and dependency rewrites, and damaged files that must fail cleanly.

#include "tests/core/io/resource_format_test_support.h"
#include "tests/error_capture.h"

#include "core/io/file_access.h"
#include "core/io/missing_resource.h"
#include "core/io/resource_format_binary.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <cmath>

namespace {

// Gives each test a temporary folder and a loader and saver of its own. They are also registered
// globally, because a file that refers to another file has it loaded through ResourceLoader and
// not through the fixture's loader.
class ResourceFormatBinaryTest : public ResourceTestBase {
protected:
	TempFolder dir;
	Ref<ResourceFormatLoaderBinary> loader;
	Ref<ResourceFormatSaverBinary> saver;

	void SetUp() override {
		// The base is set up first and torn down last, so the formats are registered only while
		// the base fixture is in place.
		ResourceTestBase::SetUp();
		register_resource_format_test_classes();
		loader.instantiate();
		saver.instantiate();
		ResourceLoader::add_resource_format_loader(loader);
		ResourceSaver::add_resource_format_saver(saver);
	}
	void TearDown() override {
		ResourceLoader::remove_resource_format_loader(loader);
		ResourceSaver::remove_resource_format_saver(saver);
		loader.unref();
		saver.unref();
		ResourceTestBase::TearDown();
	}

	// Engine calls such as save and load take this form of the path. The std::filesystem calls and
	// the byte helpers take dir.join() directly, so the two must not be mixed up.
	String path(const char *p_name) const { return to_engine(dir.join(p_name)); }


	// Calls the binary loader directly. The default cache mode makes the test look at what is in
	// the file and not at an instance loaded earlier; a test that wants the result registered
	// under its path passes another mode.
	Ref<Resource> load(const String &p_path, Error *r_err = nullptr, ResourceFormatLoader::CacheMode p_mode = ResourceFormatLoader::CACHE_MODE_IGNORE) {
		return loader->load(p_path, String(), r_err, false, nullptr, p_mode);
	}
};

TEST_F(ResourceFormatBinaryTest, EveryValueTypeRoundTripsInEveryForm) {
	struct Case {
		const char *name;
		uint32_t flags;
		const char *magic;
	};
	// The magic tells only whether the file is compressed. Big-endian files carry the same four
	// letters as little-endian ones, so the reader has to learn the byte order from the rest of
	// the header.
	const Case cases[] = {
		{ "plain.res", 0, "RSRC" },
		{ "compressed.res", ResourceSaver::FLAG_COMPRESS, "RSCC" },
		{ "big.res", ResourceSaver::FLAG_SAVE_BIG_ENDIAN, "RSRC" },
		{ "big_compressed.res", ResourceSaver::FLAG_SAVE_BIG_ENDIAN | ResourceSaver::FLAG_COMPRESS, "RSCC" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		const String p = path(c.name);
		// The saved graph carries the file's path, as a resource saved to or loaded from it does.
		std::string first;
		{
			// The inner scope ends the graph before the load below. While it lived it would hold p
			// in the ResourceCache, and the loaded resource could not register under the same
			// path.
			Ref<AllTypesResource> graph = make_graph();
			graph->set_path(p);
			ASSERT_EQ(saver->save(graph, p, c.flags), OK);
			graph->values.clear();
		}
		first = read_file_bytes(dir.join(c.name));
		ASSERT_GE(first.size(), 8u);
		EXPECT_EQ(first.substr(0, 4), c.magic);
		EXPECT_FALSE(std::filesystem::exists(dir.join(std::string(c.name) + ".saving"))) << "the copy written beside the file was left";

		Error err = FAILED;
		Ref<Resource> loaded = load(p, &err, ResourceFormatLoader::CACHE_MODE_REUSE);
		ASSERT_EQ(err, OK);
		// The second save must see the same path as the first did, or the byte comparison below
		// would not be a fair one.
		EXPECT_EQ(loaded->get_path(), p);
		Ref<AllTypesResource> expected = make_graph();
		expect_same_values(expected, loaded);
		expected->values.clear();

		// Saving what was loaded gives the same bytes.
		ASSERT_EQ(saver->save(loaded, p, c.flags), OK);
		// With == inside EXPECT_TRUE a mismatch prints just the message; EXPECT_EQ would dump the
		// bytes of both files.
		EXPECT_TRUE(read_file_bytes(dir.join(c.name)) == first) << "second save differs";
		Ref<AllTypesResource>(loaded)->values.clear();
	}
}

// An independent reader written from the layout tables (tools/binary_resource_reader.py, which
// cuts the compressed blocks out and hands them to the zstd command) reads what the saver wrote.
TEST_F(ResourceFormatBinaryTest, OutsideReaderReadsWhatTheSaverWrites) {
	// The tool is found relative to the test data folder. Running it needs python3, and zstd for
	// the compressed form.
	const std::string tool = std::string(ZUNAR_TEST_DATA_DIR) + "/../../tools/binary_resource_reader.py";
	// Plain little-endian, and compressed big-endian (the reader runs zstd once per block).
	const uint32_t forms[] = { 0, ResourceSaver::FLAG_SAVE_BIG_ENDIAN | ResourceSaver::FLAG_COMPRESS };
	for (uint32_t flags : forms) {
		SCOPED_TRACE(flags);
		Ref<AllTypesResource> graph = make_graph();
		ASSERT_EQ(saver->save(graph, path("oracle.res"), flags), OK);
		graph->values.clear();
		const std::string command = "python3 '" + tool + "' '" + dir.join("oracle.res") + "'";
		FILE *pipe = popen(command.c_str(), "r");
		// popen succeeds once the shell has started, so a missing python3 or a reader that gives
		// up does not show here but in the status from pclose.
		ASSERT_NE(pipe, nullptr);
		std::string output;
		char buffer[4096];
		size_t got;
		while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
			// fread adds no terminator, so exactly the number of bytes it returned is appended.
			output.append(buffer, got);
		}
		ASSERT_EQ(pclose(pipe), 0) << output;
		const char *expected[] = {
			"header 4 7 6\n",
			"type AllTypesResource\n",
			"flags 3 uid -1\n",
			"resource 0 TestDataResource local://",
			"resource 1 TestDataResource local://",
			"resource 2 AllTypesResource local://",
			"1 sub OBJECT internal 0\n",
			"2 v_bool BOOL true\n",
			"2 v_int INT -7\n",
			"2 v_int_big INT64 1099511627776\n",
			"2 v_float FLOAT64 0.1\n",
			"2 v_float_exact FLOAT -2.5\n",
			"2 v_string STRING 'h\xc3\xa9llo \"quoted\"\\nline ; not a comment'\n",
			"2 v_vector2 VECTOR2 1.5 -2.0\n",
			"2 v_vector2i VECTOR2I 3 -4\n",
			"2 v_transform2d TRANSFORM2D 1.0 2.0 3.0 4.0 5.0 6.0\n",
			"2 v_basis BASIS 1.0 2.0 3.0 4.0 5.0 6.0 7.0 8.0 9.0\n",
			"2 v_color COLOR 0.25 0.5 0.75 1.0\n",
			"2 v_string_name STRING_NAME 'a_name'\n",
			"2 v_node_path NODE_PATH a/b:c\n",
			"2 v_node_path_abs NODE_PATH /root/x:y:z\n",
			"2 v_object OBJECT internal 1\n",
			"2 v_packed_byte PACKED_BYTE_ARRAY fafbfcfdfe\n",
			"2 v_packed_int32 PACKED_INT32_ARRAY 1 -2 2147483647\n",
			"2 v_packed_float64 PACKED_FLOAT64_ARRAY 0.1 1e+300\n",
			"2 v_packed_string PACKED_STRING_ARRAY ['a', '\xc3\xbc', '']\n",
			"2 v_nil NIL null\n",
		};
		for (const char *line : expected) {
			EXPECT_NE(output.find(line), std::string::npos) << "missing: " << line << "\n" << output;
		}
	}
}

// Bytes of single values, as the layout tables give them.
TEST_F(ResourceFormatBinaryTest, SingleValuesHaveTheirTableBytes) {
	struct Case {
		Variant value;
		std::vector<uint8_t> bytes;
	};
	// Low byte first, the order of the files written below: 0x80000002 becomes 02 00 00 80.
	auto le32 = [](uint32_t v) { return std::vector<uint8_t>{ uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24) }; };
	auto cat = [](std::initializer_list<std::vector<uint8_t>> parts) {
		std::vector<uint8_t> out;
		for (const std::vector<uint8_t> &p : parts) {
			out.insert(out.end(), p.begin(), p.end());
		}
		return out;
	};
	float half = 0.5f;
	uint32_t half_bits;
	// Copies the bit pattern of the float; a cast to uint32_t would convert the value 0.5 to 0
	// instead.
	memcpy(&half_bits, &half, 4);
	// Each value starts with its tag. 2147483647 still fits the 32-bit form, tag 3; one more
	// switches to tag 40 with eight bytes, low word first. Byte arrays are padded to a multiple of
	// four: five bytes get three zeros, eight get none. The node path stores two names and one
	// subname as 16-bit counts, with the top bit of the second set for an absolute path.
	const Case cases[] = {
		{ Variant(), le32(1) },
		{ true, cat({ le32(2), le32(1) }) },
		{ int64_t(2147483647), cat({ le32(3), le32(0x7FFFFFFF) }) },
		{ int64_t(2147483648LL), cat({ le32(40), le32(0x80000000), le32(0) }) },
		{ 0.5, cat({ le32(4), le32(half_bits) }) },
		{ String(), cat({ le32(5), le32(1), { 0 } }) },
		{ Vector<uint8_t>({ 1, 2, 3, 4, 5 }), cat({ le32(31), le32(5), { 1, 2, 3, 4, 5, 0, 0, 0 } }) },
		{ Vector<uint8_t>({ 1, 2, 3, 4, 5, 6, 7, 8 }), cat({ le32(31), le32(8), { 1, 2, 3, 4, 5, 6, 7, 8 } }) },
		{ NodePath("/a/b:c"), cat({ le32(22), { 2, 0, 1, 0x80 }, le32(0x80000002), { 'a', 0 }, le32(0x80000002), { 'b', 0 }, le32(0x80000002), { 'c', 0 } }) },
	};
	for (size_t i = 0; i < std::size(cases); i++) {
		SCOPED_TRACE(i);
		const std::string file = dir.join("value.bin");
		{
			// The scope releases f and so closes the file before its bytes are read back.
			Ref<FileAccess> f = FileAccess::open(to_engine(file), FileAccess::WRITE);
			ASSERT_TRUE(f.is_valid());
			// Empty maps are enough because none of the values refers to a resource. With no
			// string table to point into, the node path's names are written inline, marked by the
			// top bit of their length: 0x80000002 is one letter and its terminator.
			ResourceIndexMap internal, external;
			HashMap<StringName, int> strings;
			ResourceFormatSaverBinaryInstance::write_variant(f, cases[i].value, internal, external, strings);
		}
		const std::string got = read_file_bytes(file);
		EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.end()), cases[i].bytes);
	}
	// 0.1 and NaN need 64 bits: tag 41 and eight bytes.
	for (double d : { 0.1, std::nan("") }) {
		const std::string file = dir.join("value.bin");
		{
			Ref<FileAccess> f = FileAccess::open(to_engine(file), FileAccess::WRITE);
			ResourceIndexMap internal, external;
			HashMap<StringName, int> strings;
			ResourceFormatSaverBinaryInstance::write_variant(f, d, internal, external, strings);
		}
		const std::string got = read_file_bytes(file);
		// Four bytes of tag and eight of value. The value bytes are not compared, only the size
		// and the tag.
		ASSERT_EQ(got.size(), 12u);
		EXPECT_EQ(uint8_t(got[0]), 41);
	}
}

// A minimal valid file built by hand: one internal entry of class TestDataResource with one
// property, value = the given value bytes. Pieces can be replaced to damage it.
struct HandFile {
	std::string magic = "RSRC";
	uint32_t format = 6;
	uint32_t major = 4;
	// Bit 1 stands for named ids and bit 2 for UIDs. A test that clears bit 2 gets a file without
	// UIDs.
	uint32_t flags = 1 | 2;
	// Written as it stands, without counting the strings that follow, so a test can claim more
	// strings than the file holds. The same goes for internal_count.
	uint32_t string_count = 1;
	std::string strings_extra;
	uint32_t internal_count = 1;
	std::string prop = "value";
	std::string type = "TestDataResource";
	std::string property_name_ref; // empty: index 0 ("value")
	// The explicit length of 8 is needed because the text contains zero bytes; without it the
	// string would end after the first character. The first word is the tag 3, the second the
	// number.
	std::string value = std::string("\x03\x00\x00\x00\x09\x00\x00\x00", 8); // int 9

	static std::string u32(uint32_t v) { return std::string{ char(v), char(v >> 8), char(v >> 16), char(v >> 24) }; }
	static std::string u64(uint64_t v) { return u32(uint32_t(v)) + u32(uint32_t(v >> 32)); }
	// The stored length includes the terminating zero: "value" gives the length 6, five letters
	// and a zero byte, ten bytes in all.
	static std::string str(const std::string &s) { return u32(uint32_t(s.size() + 1)) + s + std::string(1, '\0'); }

	// Lays the pieces out in file order: header, string table, external table, internal table, one
	// record and the closing magic. The type is written twice, in the header and in the record, so
	// changing it damages or renames both.
	std::string build() const {
		std::string out = magic + u32(0) + u32(0) + u32(major) + u32(7) + u32(format);
		out += str(type) + u64(0) + u32(flags) + u64(uint64_t(-1));
		for (int i = 0; i < 11; i++) {
			out += u32(0);
		}
		out += u32(string_count) + str(prop) + strings_extra;
		out += u32(0); // external table
		out += u32(internal_count);
		const std::string entry_path = str("res://main");
		// The offset counts from the start of the file and must skip the table entry that contains
		// it, hence the path plus the offset's own 8 bytes. With the default fields 131 bytes come
		// before the entry and the path takes 15, so the record starts at 154.
		const size_t record_offset = out.size() + entry_path.size() + 8;
		out += entry_path + u64(record_offset);
		out += str(type) + u32(1) + (property_name_ref.empty() ? u32(0) : property_name_ref) + value;
		// The closing magic stays "RSRC" even when a test changes the one at the start.
		out += "RSRC";
		return out;
	}
};

TEST_F(ResourceFormatBinaryTest, HandMadeFileLoads) {
	write_file_bytes(dir.join("hand.res"), HandFile().build());
	// Starting from FAILED proves that the loader itself reported success.
	Error err = FAILED;
	Ref<TestDataResource> r = load(path("hand.res"), &err);
	ASSERT_EQ(err, OK);
	ASSERT_TRUE(r.is_valid());
	EXPECT_EQ(r->get_value(), 9);
}

TEST_F(ResourceFormatBinaryTest, DamagedFilesFailCleanly) {
	struct Case {
		const char *what;
		std::function<std::string()> bytes;
		Error expected;
		// False for a failure that returns its code without an error report; the loop then does
		// not look for one.
		bool reported = true;
	};
	// Wraps a change to a HandFile into a function that builds the damaged bytes later. The change
	// is captured by value because that function runs after this one has returned.
	auto with = [](std::function<void(HandFile &)> p_change) {
		return [p_change]() {
			HandFile h;
			p_change(h);
			return h.build();
		};
	};
	// The intact file is 195 bytes long, and the cuts are chosen by that layout. 30 bytes end
	// inside the type name of the header, 120 inside the string "value" of the string table.
	// Dropping the last 8 removes the closing magic and the number 9 but leaves its tag.
	const std::string good = HandFile().build();
	std::vector<Case> cases = {
		{ "unknown magic", with([](HandFile &h) { h.magic = "XXXX"; }), ERR_FILE_UNRECOGNIZED },
		{ "newer format", with([](HandFile &h) { h.format = 7; }), ERR_FILE_EOF },
		{ "newer engine", with([](HandFile &h) { h.major = 5; }), ERR_FILE_EOF },
		{ "empty file", []() { return std::string(); }, ERR_FILE_UNRECOGNIZED },
		{ "header only", [good]() { return good.substr(0, 30); }, ERR_FILE_CORRUPT },
		{ "cut inside the tables", [good]() { return good.substr(0, 120); }, ERR_FILE_CORRUPT },
		{ "cut inside the record", [good]() { return good.substr(0, good.size() - 8); }, ERR_FILE_CORRUPT },
		{ "string count beyond the file", with([](HandFile &h) { h.string_count = 0x40000000; }), ERR_FILE_CORRUPT },
		{ "no internal entries", with([](HandFile &h) { h.internal_count = 0; }), ERR_FILE_EOF, false },
		{ "unknown class", with([](HandFile &h) { h.type = "NoSuchClass"; }), ERR_FILE_CORRUPT },
		{ "class that is no resource", with([](HandFile &h) { h.type = "PlainTestObject"; }), ERR_FILE_CORRUPT },
		{ "string index outside the table", with([](HandFile &h) { h.property_name_ref = HandFile::u32(7); }), ERR_FILE_CORRUPT },
		{ "empty property name", with([](HandFile &h) { h.property_name_ref = HandFile::u32(0x80000001) + std::string(1, '\0'); }), ERR_FILE_CORRUPT },
		{ "unknown value tag", with([](HandFile &h) { h.value = HandFile::u32(99); }), ERR_FILE_CORRUPT },
		{ "array count beyond the file", with([](HandFile &h) { h.value = HandFile::u32(30) + HandFile::u32(0x7FFFFFFF); }), ERR_FILE_CORRUPT },
		{ "byte array count beyond the file", with([](HandFile &h) { h.value = HandFile::u32(31) + HandFile::u32(0x10000000); }), ERR_FILE_CORRUPT },
		{ "string length beyond the file", with([](HandFile &h) { h.value = HandFile::u32(5) + HandFile::u32(0x7FFFFFF0); }), ERR_FILE_CORRUPT },
		{ "unknown object kind", with([](HandFile &h) { h.value = HandFile::u32(24) + HandFile::u32(9); }), ERR_FILE_CORRUPT },
		{ "internal reference outside the table", with([](HandFile &h) { h.value = HandFile::u32(24) + HandFile::u32(2) + HandFile::u32(5); }), ERR_PARSE_ERROR },
		{ "arrays nested too deep", with([](HandFile &h) {
			 h.value.clear();
			 for (int i = 0; i < 1100; i++) {
				 // Tag 30 with the count 1: the only element of each array is the next array.
				 h.value += HandFile::u32(30) + HandFile::u32(1);
			 }
			 // A nil as the innermost element completes the value, so the data is well formed and
			 // only its depth of 1100 arrays can be the reason for the refusal.
			 h.value += HandFile::u32(1);
		 }),
				ERR_FILE_CORRUPT },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		write_file_bytes(dir.join("bad.res"), c.bytes());
		ErrorCapture capture;
		// Starts as OK, the opposite of the tests that expect success, so the expected code must
		// come from the loader.
		Error err = OK;
		Ref<Resource> r = load(path("bad.res"), &err);
		EXPECT_TRUE(r.is_null());
		EXPECT_EQ(err, c.expected);
		if (c.reported) {
			EXPECT_FALSE(capture.errors.empty()) << "a failure without a report";
		}
	}
}

TEST_F(ResourceFormatBinaryTest, ReferencesThatCannotResolveGiveNil) {
	struct Case {
		const char *what;
		std::string value;
		const char *warning;
	};
	// Tag 24 is an object, followed by its kind and an index. Kind 3 asks for entry 0 of an
	// external table that is empty. Kind 2 asks for internal entry 0, which is the very resource
	// still being read. Both end in a warning and a nil, unlike an internal index outside the
	// table, which fails the whole load.
	const Case cases[] = {
		{ "external index past the table", HandFile::u32(24) + HandFile::u32(3) + HandFile::u32(0), "Broken external resource! (index out of size)" },
		{ "internal entry not made yet", HandFile::u32(24) + HandFile::u32(2) + HandFile::u32(0), "Couldn't load resource (no cache): res://main." },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		HandFile h;
		h.value = c.value;
		h.prop = "sub"; // a resource property, which takes the nil

		write_file_bytes(dir.join("ref.res"), h.build());
		ErrorCapture capture;
		Error err = FAILED;
		Ref<TestDataResource> r = load(path("ref.res"), &err);
		ASSERT_EQ(err, OK);
		ASSERT_TRUE(r.is_valid());
		bool warned = false;
		// Other messages may be captured as well, so the test looks for the expected one among
		// them and does not count.
		for (const CapturedError &e : capture.errors) {
			warned = warned || e.error == c.warning;
		}
		EXPECT_TRUE(warned);
	}
}

TEST_F(ResourceFormatBinaryTest, HeaderQueries) {
	Ref<TestDataResource> r;
	r.instantiate();
	ASSERT_EQ(saver->save(r, path("q.res"), 0), OK);
	EXPECT_EQ(loader->get_resource_type(path("q.res")), "TestDataResource");
	EXPECT_EQ(loader->get_resource_script_class(path("q.res")), "");
	// The resource was saved without a UID, so the query gives the invalid id and not an error.
	EXPECT_EQ(loader->get_resource_uid(path("q.res")), ResourceUID::INVALID_ID);
	// A file that does not exist has an empty type, the same answer a caller gets for no type at
	// all.
	EXPECT_EQ(loader->get_resource_type(path("missing.res")), "");
	HashSet<StringName> classes;
	loader->get_classes_used(path("q.res"), &classes);
	EXPECT_TRUE(classes.has("TestDataResource"));
	EXPECT_EQ(classes.size(), 1u);
}

TEST_F(ResourceFormatBinaryTest, ExternalDependenciesAreListedAndRenamed) {
	Ref<TestDataResource> ext;
	ext.instantiate();
	ext->set_value(3);
	ASSERT_EQ(saver->save(ext, path("ext.res"), 0), OK);
	// Having a path of its own makes ext an external dependency: the main file then stores a
	// reference to ext.res and does not embed the resource. It must be set before main is saved.
	ext->set_path(path("ext.res"));
	Ref<TestDataResource> main;
	main.instantiate();
	main->set_sub(ext);
	ASSERT_EQ(saver->save(main, path("main.res"), 0), OK);

	List<String> deps;
	// The last argument adds the type after "::"; the second query below passes false and gets the
	// bare path.
	loader->get_dependencies(path("main.res"), &deps, true);
	ASSERT_EQ(deps.size(), 1);
	EXPECT_EQ(deps.front()->get(), path("ext.res") + "::TestDataResource");

	// Loading brings the dependency in through the resource loader.
	{
		Error err = FAILED;
		Ref<TestDataResource> loaded = load(path("main.res"), &err);
		ASSERT_EQ(err, OK);
		ASSERT_TRUE(Ref<TestDataResource>(loaded->get_sub()).is_valid());
		// The very same object, not an equal one: ext is still registered under its path, so the
		// dependency comes from the cache even though the main file is loaded with the ignore
		// mode.
		EXPECT_TRUE(loaded->get_sub() == ext);
	}

	// Renaming to a longer path shifts the record offsets; the file still loads.
	Ref<TestDataResource> moved;
	moved.instantiate();
	moved->set_value(77);
	ASSERT_EQ(saver->save(moved, path("a_much_longer_name.res"), 0), OK);
	HashMap<String, String> map;
	// The map goes from the old path to the new one, both in the form stored in the file.
	map[path("ext.res")] = path("a_much_longer_name.res");
	ASSERT_EQ(loader->rename_dependencies(path("main.res"), map), OK);
	// The rewrite goes through a file with this suffix beside the original, which must not remain
	// after success.
	EXPECT_FALSE(std::filesystem::exists(dir.join("main.res.depren")));
	deps.clear();
	loader->get_dependencies(path("main.res"), &deps, false);
	ASSERT_EQ(deps.size(), 1);
	EXPECT_EQ(deps.front()->get(), path("a_much_longer_name.res"));
	Error err = FAILED;
	Ref<TestDataResource> loaded = load(path("main.res"), &err);
	ASSERT_EQ(err, OK);
	ASSERT_TRUE(Ref<TestDataResource>(loaded->get_sub()).is_valid());
	// 77 is the value in the new file. A 3 would mean that the old dependency was still being
	// used.
	EXPECT_EQ(Ref<TestDataResource>(loaded->get_sub())->get_value(), 77);
	loaded->set_sub(Ref<Resource>());
	main->set_sub(Ref<Resource>());
}

TEST_F(ResourceFormatBinaryTest, SetUidRewritesTheHeaderAndKeepsTheRest) {
	// A compressed file takes part too, since its header has to be rewritten inside the compressed
	// data.
	for (uint32_t flags : { 0u, uint32_t(ResourceSaver::FLAG_COMPRESS) }) {
		SCOPED_TRACE(flags);
		Ref<TestDataResource> r;
		r.instantiate();
		r->set_value(11);
		ASSERT_EQ(saver->save(r, path("uid.res"), flags), OK);
		ASSERT_EQ(saver->set_uid(path("uid.res"), 123456789), OK);
		EXPECT_FALSE(std::filesystem::exists(dir.join("uid.res.uidren")));
		EXPECT_EQ(loader->get_resource_uid(path("uid.res")), 123456789);
		Error err = FAILED;
		Ref<TestDataResource> loaded = load(path("uid.res"), &err);
		ASSERT_EQ(err, OK);
		// The value lies in the record behind the header, so it shows that the rewrite carried the
		// rest of the file over in working order.
		EXPECT_EQ(loaded->get_value(), 11);
	}
	// Other files are declined without touching them.
	write_file_bytes(dir.join("other.res"), "not a resource");
	// A file without a known magic is declined with its own code, which lets a caller tell it from
	// a rewrite that went wrong.
	EXPECT_EQ(saver->set_uid(path("other.res"), 5), ERR_FILE_UNRECOGNIZED);
	EXPECT_EQ(read_file_bytes(dir.join("other.res")), "not a resource");
}

// A file saved without UIDs has no UID word in its external entries: giving it a UID in place
// would need them, so it is refused and the file stays as it was.
TEST_F(ResourceFormatBinaryTest, SetUidRefusesFilesWithoutUidTables) {
	HandFile h;
	h.flags = 1; // named ids, no UIDs
	const std::string bytes = h.build();
	write_file_bytes(dir.join("old.res"), bytes);
	ErrorCapture capture;
	// Any failure code will do; what counts is that the bytes stay equal and no temporary file
	// remains.
	EXPECT_NE(saver->set_uid(path("old.res"), 99), OK);
	EXPECT_EQ(read_file_bytes(dir.join("old.res")), bytes);
	EXPECT_FALSE(std::filesystem::exists(dir.join("old.res.uidren")));
}

// A record of an unknown class loads as a placeholder that keeps the class and the properties,
// and saving it again writes them back unchanged.
TEST_F(ResourceFormatBinaryTest, UnknownClassesSurviveAsPlaceholders) {
	HandFile h;
	h.type = "SomeLostClass";
	const std::string bytes = h.build();
	write_file_bytes(dir.join("lost.res"), bytes);
	// This switch is global to the loader. Without it the same kind of file is refused as corrupt,
	// as the "unknown class" case above shows.
	ResourceLoader::create_missing_resources = true;
	Error err = FAILED;
	Ref<Resource> loaded = load(path("lost.res"), &err);
	// Switched back before the first ASSERT, because a failing ASSERT leaves the test at once and
	// would keep the switch on for the tests that follow.
	ResourceLoader::create_missing_resources = false;
	ASSERT_EQ(err, OK);
	Ref<MissingResource> missing = loaded;
	ASSERT_TRUE(missing.is_valid());
	EXPECT_EQ(missing->get_original_class(), "SomeLostClass");
	EXPECT_EQ(int(missing->get("value")), 9);
	ASSERT_EQ(saver->save(missing, path("again.res"), 0), OK);
	// The file names the class that was lost, not MissingResource, so it can load as the real
	// class once that exists again.
	EXPECT_EQ(loader->get_resource_type(path("again.res")), "SomeLostClass");
	const std::string again = read_file_bytes(dir.join("again.res"));
	EXPECT_NE(again.find("SomeLostClass"), std::string::npos);
	EXPECT_NE(again.find("value"), std::string::npos);
}

// A save that cannot finish leaves the old file as it was: the new one is written beside it.
TEST_F(ResourceFormatBinaryTest, FailedSaveKeepsTheOldFile) {
	Ref<TestDataResource> r;
	r.instantiate();
	r->set_value(1);
	ASSERT_EQ(saver->save(r, path("keep.res"), 0), OK);
	const std::string before = read_file_bytes(dir.join("keep.res"));
	// The copy cannot be created: a directory stands where it would go.
	std::filesystem::create_directory(dir.join("keep.res.saving"));
	// The changed value makes the new bytes differ from the old ones. With the value 1 unchanged,
	// the comparison below could pass even if the file had been overwritten.
	r->set_value(2);
	ErrorCapture capture;
	EXPECT_NE(saver->save(r, path("keep.res"), 0), OK);
	EXPECT_EQ(read_file_bytes(dir.join("keep.res")), before);
}

} // namespace
