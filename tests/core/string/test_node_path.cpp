// NodePath: parsing and the text form, shared records, the joined-name and hash caches, equality,
// relative paths, simplification, slices, property paths, the error reports, hash-map keys, and
// threads reading one shared path for the first time at once.

#include "core/string/node_path.h"

#include "core/templates/hash_map.h"

#include "tests/core/string/string_test_support.h"
#include "tests/error_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// Order and duplicates carry over, so comparing the result with an expected list also checks the
// sequence of the names. Each name goes through String first and then through the single-string
// to_std.
std::vector<std::string> to_std(const Vector<StringName> &p_names) {
	std::vector<std::string> result;
	for (int64_t i = 0; i < p_names.size(); i++) {
		result.push_back(to_std(String(p_names[i])));
	}
	return result;
}

Vector<StringName> names_of(std::initializer_list<const char *> p_texts) {
	Vector<StringName> result;
	for (const char *text : p_texts) {
		result.push_back(StringName(text));
	}
	return result;
}

} // namespace

TEST(NodePath, ParsesNamesSubnamesAndTheAbsoluteFlag) {
	// One row gives the input and everything a parse should yield. For "//a//b/" the leading slash
	// sets the absolute flag and the empty pieces between and after slashes are dropped, leaving a
	// and b, which print as "/a/b". After the first colon a slash no longer separates, so "a:b/c"
	// has one name, a, and one sub-name, "b/c".
	struct Case {
		const char *text;
		// Having no names is not the same as being empty: "/" keeps its absolute flag and "/:a" a
		// sub-name, so both are non-empty, while ":" leaves nothing behind and equals the empty
		// path.
		bool empty;
		bool absolute;
		std::vector<std::string> names;
		std::vector<std::string> subnames;
		const char *text_form;
	};
	const Case cases[] = {
		{ "", true, false, {}, {}, "" },
		{ "/", false, true, {}, {}, "/" },
		{ "a", false, false, { "a" }, {}, "a" },
		{ "/root/a", false, true, { "root", "a" }, {}, "/root/a" },
		{ "a:b:c", false, false, { "a" }, { "b", "c" }, "a:b:c" },
		{ "a:b:", false, false, { "a" }, { "b" }, "a:b" },
		{ ":", true, false, {}, {}, "" },
		{ ":a", false, false, {}, { "a" }, ":a" },
		{ "/:a", false, true, {}, { "a" }, "/:a" },
		{ "//a//b/", false, true, { "a", "b" }, {}, "/a/b" },
		{ "a:b/c", false, false, { "a" }, { "b/c" }, "a:b/c" },
		{ "a/", false, false, { "a" }, {}, "a" },
		{ "///", false, true, {}, {}, "/" },
		{ "./../%unique/with space", false, false, { ".", "..", "%unique", "with space" }, {}, "./../%unique/with space" },
		{ "caf\xE9/x", false, false, { "caf\xC3\xA9", "x" }, {}, "caf\xC3\xA9/x" }, // Latin-1 in, UTF-8 out.
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.text);
		// Must exist before the path is built, because the reports of interest would come from the
		// constructor.
		ErrorCapture errors;
		const NodePath path(c.text);
		EXPECT_EQ(path.is_empty(), c.empty);
		EXPECT_EQ(path.is_absolute(), c.absolute);
		EXPECT_EQ(path.get_name_count(), int(c.names.size()));
		EXPECT_EQ(path.get_subname_count(), int(c.subnames.size()));
		std::vector<std::string> names;
		for (int i = 0; i < path.get_name_count(); i++) {
			// Doubled or trailing slashes must not leave a blank name in the list, which the
			// printed form alone could hide.
			EXPECT_FALSE(path.get_name(i).is_empty());
			names.push_back(to_std(path.get_name(i)));
		}
		EXPECT_EQ(names, c.names);
		EXPECT_EQ(to_std(path.get_names()), c.names);
		EXPECT_EQ(to_std(path.get_subnames()), c.subnames);
		EXPECT_EQ(to_std(String(path)), c.text_form);
		EXPECT_TRUE(errors.errors.empty());
	}
}

TEST(NodePath, EmptyPathQueries) {
	const NodePath empty;
	EXPECT_TRUE(empty.is_empty());
	EXPECT_FALSE(empty.is_absolute());
	// The empty path hashes to a plain 0, unlike "/", whose hash is mixed from the hashes of two
	// empty texts.
	EXPECT_EQ(empty.hash(), 0u);
	EXPECT_TRUE(String(empty).is_empty());
	EXPECT_EQ(empty.get_names().size(), 0);
	EXPECT_EQ(empty, NodePath(""));
	EXPECT_EQ(empty, NodePath(Vector<StringName>(), false));
	EXPECT_EQ(empty, NodePath(Vector<StringName>(), Vector<StringName>(), false));
	// The absolute flag by itself is enough to make a path that differs from the empty one, even
	// with no names given.
	EXPECT_TRUE(NodePath(Vector<StringName>(), true).is_absolute());
}

TEST(NodePath, TwoColonsInARowAreRefused) {
	// One trailing colon is accepted, as in "a:b:", but a pair is refused wherever it stands: in
	// the middle, at the end, alone or after an absolute name. The whole path is then dropped, so
	// "/a::" loses its absolute flag too.
	for (const char *text : { "a::b", "a:b::", "::", "/a::" }) {
		SCOPED_TRACE(text);
		ErrorCapture errors;
		const NodePath path(text);
		EXPECT_TRUE(path.is_empty());
		// Stops the test here when the count is wrong, since the next lines index the first
		// report.
		ASSERT_EQ(errors.errors.size(), 1u);
		EXPECT_EQ(errors.errors[0].error, "Method/function failed.");
		EXPECT_EQ(errors.errors[0].message, "Invalid NodePath '" + std::string(text) + "'.");
		EXPECT_EQ(errors.errors[0].function, "NodePath::NodePath");
	}
}

TEST(NodePath, AccessorsReportOnTheEmptyPathAndOutOfRange) {
	struct Case {
		const char *what;
		// A plain function pointer suffices because the lambdas in the table capture nothing; each
		// gets its path as an argument.
		StringName (*call)(const NodePath &);
		const char *path;
		// The expected text quotes expressions from the accessor itself, such as p_idx and
		// data->path.size(), so renaming those variables in NodePath changes these strings. For
		// "a/b:c" the valid name indices are 0 and 1 and the valid sub-name index is 0.
		const char *error;
		const char *function;
	};
	const Case cases[] = {
		{ "get_name on empty", [](const NodePath &p) { return p.get_name(0); }, "", "Parameter \"data\" is null.", "NodePath::get_name" },
		{ "get_subname on empty", [](const NodePath &p) { return p.get_subname(0); }, "", "Parameter \"data\" is null.", "NodePath::get_subname" },
		{ "joined names on empty", [](const NodePath &p) { return p.get_concatenated_names(); }, "", "Parameter \"data\" is null.", "NodePath::get_concatenated_names" },
		{ "joined subnames on empty", [](const NodePath &p) { return p.get_concatenated_subnames(); }, "", "Parameter \"data\" is null.", "NodePath::get_concatenated_subnames" },
		{ "name past the end", [](const NodePath &p) { return p.get_name(2); }, "a/b:c", "Index p_idx = 2 is out of bounds (data->path.size() = 2).", "NodePath::get_name" },
		{ "negative name", [](const NodePath &p) { return p.get_name(-1); }, "a/b:c", "Index p_idx = -1 is out of bounds (data->path.size() = 2).", "NodePath::get_name" },
		{ "subname past the end", [](const NodePath &p) { return p.get_subname(1); }, "a/b:c", "Index p_idx = 1 is out of bounds (data->subpath.size() = 1).", "NodePath::get_subname" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		const NodePath path(c.path);
		// Created after the path, so what it holds comes from the accessor call and not from
		// parsing.
		ErrorCapture errors;
		// After reporting, an accessor falls back to an empty name.
		EXPECT_TRUE(c.call(path).is_empty());
		ASSERT_EQ(errors.errors.size(), 1u);
		EXPECT_EQ(errors.errors[0].error, c.error);
		EXPECT_EQ(errors.errors[0].function, c.function);
	}
}

TEST(NodePath, ConcatenatedNamesAreCachedInterned) {
	const NodePath path("/root/a/b:x:y");
	// The joined text carries no leading slash even though the path is absolute. This local handle
	// is the second reference in the counts below; the first belongs to the cache.
	const StringName names = path.get_concatenated_names();
	EXPECT_TRUE(names == "root/a/b");
	EXPECT_EQ(names, StringName("root/a/b"));
	EXPECT_TRUE(path.get_concatenated_subnames() == "x:y");
	// The cache holds one reference of its own.
	EXPECT_EQ(names.get_reference_count(), 2u);
	// The name returned here is a temporary that dies with the statement, so the count is back at
	// 2 on the next line.
	EXPECT_EQ(path.get_concatenated_names(), names);
	EXPECT_EQ(names.get_reference_count(), 2u);
	// The last path sharing the record releases the cached names.
	{
		// Destroying this copy drops one share of the record but must leave the cached names
		// alone, because path still uses them.
		const NodePath copy = path;
	}
	EXPECT_EQ(names.get_reference_count(), 2u);

	// No sub-names: the joined text is empty and nothing is cached.
	const NodePath no_subnames("/root");
	EXPECT_TRUE(no_subnames.get_concatenated_subnames().is_empty());
	EXPECT_TRUE(NodePath(":a").get_concatenated_names().is_empty());
}

TEST(NodePath, CachedNamesAreReleasedWithTheRecord) {
	// Declared outside the block so that it outlives the path: the count is 2 while the record
	// holds its cached name and 1 once the record is gone.
	StringName joined;
	{
		const NodePath path("release/with/record");
		joined = path.get_concatenated_names();
		EXPECT_EQ(joined.get_reference_count(), 2u);
	}
	EXPECT_EQ(joined.get_reference_count(), 1u);
}

TEST(NodePath, CopiesShareOneRecord) {
	NodePath path("a/b:c");
	const StringName first = path.get_name(0);
	const NodePath copy(path);
	EXPECT_EQ(copy, path);
	// A change through the record shows in every copy.
	path.prepend_period();
	EXPECT_EQ(to_std(String(copy)), "./a/b:c");
	NodePath assigned;
	assigned = copy;
	EXPECT_EQ(to_std(String(assigned)), "./a/b:c");
	// Self-assignment keeps the record.
	assigned = assigned;
	EXPECT_EQ(to_std(String(assigned)), "./a/b:c");
	// Moving hands the record over and leaves the source as an empty path, which the next line
	// relies on.
	NodePath moved(std::move(assigned));
	EXPECT_TRUE(assigned.is_empty());
	EXPECT_EQ(moved, copy);
	// Moving a path onto itself must not release the record before taking it back.
	moved = std::move(moved);
	EXPECT_EQ(moved, copy);
	// Assignment swaps which record this handle points to. It does not write into the old record,
	// so copy still prints the earlier text.
	moved = NodePath("other");
	EXPECT_EQ(to_std(String(moved)), "other");
	EXPECT_EQ(to_std(String(copy)), "./a/b:c");
}

TEST(NodePath, EqualityAndHash) {
	const NodePath a1("/root/a:b");
	// Spelled differently from a1, but the doubled slash and the trailing colon vanish in parsing,
	// so both hold the names root, a and the sub-name b.
	const NodePath a2("/root//a:b:");
	EXPECT_EQ(a1, a2);
	EXPECT_EQ(a1.hash(), a2.hash());

	const NodePath relative("a");
	const NodePath absolute("/a");
	EXPECT_NE(relative, absolute);
	// A relative path stores the bitwise complement of the hash its absolute twin has, so the two
	// differ in hash as well as in equality.
	EXPECT_EQ(relative.hash(), ~absolute.hash());

	// The hash combines the stored hashes of the joined names and sub-names.
	const uint64_t key = (uint64_t(String("root/a").hash()) << 32) | String("b").hash();
	EXPECT_EQ(a1.hash(), hash_uint64_to_32(key));
	// An empty list counts as the empty text.
	const uint64_t names_only = (uint64_t(String("x/y").hash()) << 32) | 5381u;
	// The path is relative, hence the complement; "/" on the next line is absolute and uses the
	// mixed value as it is.
	EXPECT_EQ(NodePath("x/y").hash(), ~hash_uint64_to_32(names_only));
	EXPECT_EQ(NodePath("/").hash(), hash_uint64_to_32((uint64_t(5381) << 32) | 5381u));

	struct Case {
		const char *a;
		const char *b;
		bool equal;
	};
	const Case cases[] = {
		{ "a/b", "a/b", true },
		{ "a/b", "a/c", false },
		{ "a/b", "a/b/c", false },
		{ "a:b", "a:c", false },
		{ "a:b", "a:b:c", false },
		{ "a:b", "a/b", false },
		{ ":a", ":a", true },
		{ "/", "/", true },
		{ "/", "", false },
		{ "", "", true },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
		// Both sides are parsed separately, so equal rows compare two distinct records instead of
		// one shared record.
		const NodePath x(c.a);
		const NodePath y(c.b);
		// Before and after the hash caches are filled.
		EXPECT_EQ(x == y, c.equal);
		EXPECT_EQ(x != y, !c.equal);
		// Called for the side effect of filling the cache; the second comparison must give the
		// same answer as the first.
		x.hash();
		y.hash();
		EXPECT_EQ(x == y, c.equal);
		// Unequal paths are not required to hash differently, as collisions are allowed.
		if (c.equal) {
			EXPECT_EQ(x.hash(), y.hash());
		}
	}
}

TEST(NodePath, HashMapKeyedByPaths) {
	HashMap<NodePath, int> map;
	map.insert(NodePath("/root/a"), 1);
	// Differs from the first key by the absolute flag alone, and must still get its own entry.
	map.insert(NodePath("root/a"), 2);
	map.insert(NodePath("root/a:x"), 3);
	EXPECT_EQ(map.size(), 3u);
	// Looks up with another spelling of the first key. The assertion also protects the dereference
	// on the next line from a null pointer.
	ASSERT_NE(map.getptr(NodePath("//root/a/")), nullptr);
	EXPECT_EQ(*map.getptr(NodePath("//root/a/")), 1);
	ASSERT_NE(map.getptr(NodePath("root/a")), nullptr);
	EXPECT_EQ(*map.getptr(NodePath("root/a")), 2);
	ASSERT_NE(map.getptr(NodePath("root/a:x:")), nullptr);
	EXPECT_EQ(*map.getptr(NodePath("root/a:x:")), 3);
	EXPECT_EQ(map.getptr(NodePath("root/b")), nullptr);
}

TEST(NodePath, RelativePath) {
	// From "/root/a/b" to "/root/c:x" the shared start is root. The two names left in the source,
	// a and b, become two "..", then c follows with the target's sub-name, giving "../../c:x".
	// Sub-names of the source play no part, and identical names give "." instead of an empty path.
	struct Case {
		const char *from;
		const char *to;
		const char *result;
	};
	const Case cases[] = {
		{ "/root/a/b", "/root/c:x", "../../c:x" },
		{ "/root/a:p", "/root/a:q", ".:q" },
		{ "/root/a", "/root/a", "." },
		{ "/root", "/root/a/b", "a/b" },
		{ "/x", "/y", "../y" },
		{ "/", "/a", "a" },
		{ "/a", "/", ".." },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
		const NodePath relative = NodePath(c.from).rel_path_to(NodePath(c.to));
		EXPECT_FALSE(relative.is_absolute());
		EXPECT_EQ(to_std(String(relative)), c.result);
	}

	ErrorCapture errors;
	// Both ends must be absolute. The first call fails on the path itself and the second on the
	// argument, which fixes the order of the two reports checked below.
	EXPECT_TRUE(NodePath("a").rel_path_to(NodePath("/a")).is_empty());
	EXPECT_TRUE(NodePath("/a").rel_path_to(NodePath("a")).is_empty());
	ASSERT_EQ(errors.errors.size(), 2u);
	EXPECT_EQ(errors.errors[0].error, "Condition \"!is_absolute()\" is true. Returning: NodePath()");
	EXPECT_EQ(errors.errors[1].error, "Condition \"!p_np.is_absolute()\" is true. Returning: NodePath()");
	EXPECT_EQ(errors.errors[0].function, "NodePath::rel_path_to");
}

TEST(NodePath, Simplified) {
	// A ".." cancels the nearest kept name before it, but not another "..". In "a/../../b" the
	// first ".." removes a, the second has nothing left to remove and stays, so the result is
	// "../b". When names cancel out completely a single "." remains, as in "a/.." or "/a/..",
	// while paths that had no names to begin with gain none.
	struct Case {
		const char *text;
		const char *result;
	};
	const Case cases[] = {
		{ "a/./b", "a/b" },
		{ "a/../b", "b" },
		{ "a/..", "." },
		{ "../..", "../.." },
		{ "../../a", "../../a" },
		{ ".", "." },
		{ "./a", "a" },
		{ "a/.", "a" },
		{ "a/b/../../c", "c" },
		{ "a/b/../..", "." },
		{ "a/../../b", "../b" },
		{ "/a/..", "/." },
		{ "/a/b/..:x", "/a:x" },
		{ ":x", ":x" },
		{ "/", "/" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.text);
		// Const does not protect the text here: simplified() rewrites the shared record through a
		// const path.
		const NodePath path(c.text);
		const NodePath sharing = path;
		const NodePath result = path.simplified();
		EXPECT_EQ(to_std(String(result)), c.result);
		// No copy: the path it was called on and every path sharing its record show the change.
		EXPECT_EQ(to_std(String(path)), c.result);
		EXPECT_EQ(to_std(String(sharing)), c.result);
		EXPECT_EQ(result, NodePath(c.result));
		// Compares against a freshly parsed path, so a rewritten record must hash exactly like one
		// that held the short form from the start.
		EXPECT_EQ(result.hash(), NodePath(c.result).hash());
	}
	// An empty path has nothing to rewrite and must simply come back empty.
	EXPECT_TRUE(NodePath().simplified().is_empty());
}

TEST(NodePath, SimplifiedForgetsCachedJoinedNamesAndHash) {
	const NodePath path("a/../b:c");
	// This call and the hash below fill the caches before the rewrite; without them there would be
	// no stale value to detect.
	EXPECT_TRUE(path.get_concatenated_names() == "a/../b");
	const uint32_t old_hash = path.hash();
	// The returned path can be ignored because the change is made in place.
	path.simplified();
	EXPECT_TRUE(path.get_concatenated_names() == "b");
	EXPECT_TRUE(path.get_concatenated_subnames() == "c");
	EXPECT_NE(path.hash(), old_hash);
	EXPECT_EQ(path.hash(), NodePath("b:c").hash());
}

TEST(NodePath, PrependPeriod) {
	// The period goes in front of the names and after the absolute slash, so "/a:x" becomes
	// "/./a:x". Nothing happens when the first name is already "." or when there are no names.
	struct Case {
		const char *text;
		const char *result;
	};
	const Case cases[] = {
		{ "a/b", "./a/b" },
		{ "./a", "./a" },
		{ "../a", "./../a" },
		{ "/a:x", "/./a:x" },
		{ ":x", ":x" },
		{ "/", "/" },
		{ "", "" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.text);
		NodePath path(c.text);
		// Reading the hash now fills its cache, so the comparison after the change would catch a
		// value that was not recomputed.
		const uint32_t before = path.hash();
		path.prepend_period();
		EXPECT_EQ(to_std(String(path)), c.result);
		EXPECT_EQ(path.hash(), NodePath(c.result).hash());
		// Rows that stay as they were keep their hash, so a difference is demanded just for the
		// changed ones.
		if (std::string(c.text) != c.result) {
			EXPECT_NE(path.hash(), before);
		}
	}
}

TEST(NodePath, Slice) {
	// Positions run through the names and on into the sub-names: in "/a/b:c:d" a is 0, b is 1, c
	// is 2 and d is 3. Negative bounds count from the end, so 1..-1 means 1..3 and yields "b:c".
	// Bounds beyond the ends are clamped, and the absolute flag survives just when the slice
	// starts at the first position, even if 0..0 takes no names.
	struct Case {
		const char *text;
		int begin;
		int end;
		const char *result;
		bool absolute;
		// A reversed range such as 3..1 is reported twice and gives an empty path; an empty range
		// such as 1..1 is silent.
		size_t reports;
	};
	const Case cases[] = {
		{ "/a/b:c:d", 1, -1, "b:c", false, 0 },
		{ "/a/b:c:d", 0, 2, "/a/b", true, 0 },
		{ "/a/b:c:d", 3, 1, "", false, 2 },
		{ "/a/b:c:d", 0, INT_MAX, "/a/b:c:d", true, 0 },
		{ "/a/b:c:d", 2, 4, ":c:d", false, 0 },
		{ "/a/b:c:d", -2, INT_MAX, ":c:d", false, 0 },
		{ "/a/b:c:d", -100, 100, "/a/b:c:d", true, 0 },
		{ "/a/b:c:d", 0, 0, "/", true, 0 },
		{ "a/b", 1, 1, "", false, 0 },
		{ "", 0, 5, "", false, 0 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.begin) + ".." + std::to_string(c.end));
		ErrorCapture errors;
		const NodePath result = NodePath(c.text).slice(c.begin, c.end);
		EXPECT_EQ(to_std(String(result)), c.result);
		EXPECT_EQ(result.is_absolute(), c.absolute);
		ASSERT_EQ(errors.errors.size(), c.reports);
		for (const CapturedError &error : errors.errors) {
			EXPECT_EQ(error.error, "Condition \"begin > end\" is true. Returning: result");
		}
	}
	EXPECT_TRUE(NodePath("a/b").slice(1, 1).is_empty());
}

TEST(NodePath, AsPropertyPath) {
	// The names are joined into one sub-name placed ahead of the existing ones, and the absolute
	// flag is dropped: "/root/a:b" becomes ":root/a:b". Paths without names keep their flag, as
	// "/:x" shows.
	struct Case {
		const char *text;
		const char *result;
	};
	const Case cases[] = {
		{ "/root/a:b", ":root/a:b" },
		{ "a/b", ":a/b" },
		{ "a", ":a" },
		{ ":x:y", ":x:y" },
		{ "/", "/" },
		{ "/:x", "/:x" },
		{ "", "" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.text);
		const NodePath result = NodePath(c.text).get_as_property_path();
		EXPECT_EQ(to_std(String(result)), c.result);
		EXPECT_EQ(result.get_name_count(), 0);
	}
	const NodePath property = NodePath("/root/a:b").get_as_property_path();
	EXPECT_FALSE(property.is_absolute());
	ASSERT_EQ(property.get_subname_count(), 2);
	// The slash sits inside a single sub-name and does not split it.
	EXPECT_TRUE(property.get_subname(0) == "root/a");
	EXPECT_TRUE(property.get_subname(1) == "b");

	// A path without names comes back unchanged, sharing its record.
	NodePath only_subnames(":x");
	const NodePath same = only_subnames.get_as_property_path();
	only_subnames.prepend_period(); // Nothing to prefix: a no-op either way.
	EXPECT_EQ(same, only_subnames);
}

TEST(NodePath, BuiltFromNameLists) {
	// These lists are reused for several paths below, which must leave them untouched.
	const Vector<StringName> names = names_of({ "a", "b" });
	const Vector<StringName> subnames = names_of({ "x" });
	EXPECT_EQ(to_std(String(NodePath(names, true))), "/a/b");
	EXPECT_EQ(to_std(String(NodePath(names, subnames, false))), "a/b:x");
	EXPECT_EQ(to_std(String(NodePath(Vector<StringName>(), subnames, false))), ":x");
	EXPECT_EQ(NodePath(names, subnames, false), NodePath("a/b:x"));
	EXPECT_EQ(NodePath(names, subnames, false).hash(), NodePath("a/b:x").hash());

	// The record shares the caller's vector; changing the path later copies it first.
	NodePath path(names, false);
	path.prepend_period();
	EXPECT_EQ(names.size(), 2);
	EXPECT_EQ(to_std(String(path)), "./a/b");
}

// Threads that copy, hash, compare and print one shared path fill its caches at the same time;
// every thread must see the complete values.
TEST(NodePath, ThreadsReadOneSharedPathAtOnce) {
	constexpr int THREADS = 8;
	constexpr int ROUNDS = 300;
	std::atomic<int> mismatches{ 0 };
	for (int round = 0; round < ROUNDS; round++) {
		// A new path each round, because its caches go from empty to filled just once; reusing one
		// path would test the race a single time.
		const NodePath shared("/root/level_" + itos(round % 10) + "/node:property:sub");
		// Taken from a separate path on purpose: hashing shared here would fill its cache before
		// the threads start.
		const uint32_t expected_hash = NodePath("/root/level_" + itos(round % 10) + "/node:property:sub").hash();
		const String expected_text = "/root/level_" + itos(round % 10) + "/node:property:sub";
		std::atomic<bool> go{ false };
		std::vector<std::thread> threads;
		for (int t = 0; t < THREADS; t++) {
			threads.emplace_back([&] {
				// Threads spin until the flag is set, so that they reach the empty caches as close
				// together as possible. The acquire load pairs with the release store below.
				while (!go.load(std::memory_order_acquire)) {
				}
				// Copying and dropping the path in each thread also puts the record's share count
				// under concurrent use.
				const NodePath copy = shared;
				if (copy.hash() != expected_hash || String(copy) != expected_text || !(copy.get_concatenated_subnames() == "property:sub") || !(copy == shared)) {
					// Failures are gathered in an atomic counter and checked once after the
					// rounds.
					mismatches++;
				}
			});
		}
		go.store(true, std::memory_order_release);
		// Joining must finish within the round, since the lambdas hold references to shared, go
		// and the expected values, which are destroyed when it ends.
		for (std::thread &thread : threads) {
			thread.join();
		}
	}
	EXPECT_EQ(mismatches.load(), 0);
}
