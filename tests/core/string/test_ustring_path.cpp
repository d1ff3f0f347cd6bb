// String paths and URLs: taking paths apart, joining, simplifying (a table of cases and random
// POSIX paths checked against Python's posixpath.normpath in tests/data/string/
// simplify_path_cases.tsv), classifying, relative paths and URL parsing.

#include "core/string/ustring.h"

#include "tests/core/string/string_test_support.h"
#include "tests/error_capture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// One row: the input path and the text the method under test has to return. Backslashes are C++
// escapes, so "C:\\a" is the four characters C, colon, backslash, a.
struct PathCase {
	const char *path;
	const char *expected;
};

// Takes a pointer to a const String method without arguments and calls it on a fresh String for
// each row, so rows cannot affect one another. EXPECT_EQ rather than ASSERT_EQ lets the rows after
// a failed one still run. A method that takes arguments, such as path_join, does not fit this
// signature and is called directly.
void check_table(String (String::*p_op)() const, const std::vector<PathCase> &p_cases) {
	for (const PathCase &c : p_cases) {
		// The inner parentheses are needed: a call binds tighter than .*, so without them p_op
		// itself would be called.
		EXPECT_EQ(to_std((String(c.path).*p_op)()), c.expected) << "path: \"" << c.path << "\"";
	}
}

} // namespace

// ---- Taking a path apart

TEST(StringPath, GetBaseDir) {
	check_table(&String::get_base_dir, {
			{ "res://a/b/c.png", "res://a/b" },
			{ "res://c.png", "res://" },
			{ "res://", "res://" },
			{ "user://saves/slot1.save", "user://saves" },
			{ "C:/a/b", "C:/a" },
			{ "C:\\a\\b", "C:\\a" },
			{ "C:/", "C:/" },
			{ "/a", "/" },
			{ "/a/b/", "/a/b" },
			{ "/", "/" },
			{ "a/b", "a" },
			{ "a\\b/c", "a\\b" },
			{ "file", "" },
			{ "", "" },
			{ "\\a", "" }, // a single leading backslash is no root
			{ "//server/share/dir/file", "//server/share/dir" },
			{ "//server/share/file", "//server/share/" },
			{ "//server/share", "//server" },
			{ "\\\\server\\share\\dir\\file", "\\\\server\\share\\dir" },
			{ "//server", "/" },
	});
}

TEST(StringPath, GetFileBasenameExtension) {
	// The file name starts after the last separator of either kind, so "a/b\\c.txt" is cut at the
	// backslash and "dir/" leaves nothing.
	check_table(&String::get_file, {
			{ "a/b\\c.txt", "c.txt" },
			{ "res://x/y.png", "y.png" },
			{ "name", "name" },
			{ "dir/", "" },
			{ "", "" },
	});
	// Only a dot after the last separator counts, which is why "dir.x/file" stays whole. The last
	// such dot makes the cut: "a.tar.gz" loses ".gz" alone, and in ".hidden" nothing is left
	// before it.
	check_table(&String::get_basename, {
			{ "a/b.png", "a/b" },
			{ "dir.x/file", "dir.x/file" },
			{ "dir.x\\file", "dir.x\\file" },
			{ ".hidden", "" },
			{ "a.tar.gz", "a.tar" },
			{ "res://icon.svg", "res://icon" },
			{ "noext", "noext" },
	});
	// An empty result has two causes that a caller cannot tell apart: no dot in the file name
	// ("noext") or a dot at its very end ("file."). The letter case is kept.
	check_table(&String::get_extension, {
			{ "a.tar.gz", "gz" },
			{ ".hidden", "hidden" },
			{ "dir.x/file", "" },
			{ "dir.x\\file", "" },
			{ "file.", "" },
			{ "res://a/b.PNG", "PNG" },
			{ "noext", "" },
			{ "", "" },
	});
}

// One slash is added unless the left side ends with one or the right side starts with one. If both
// do, both stay. An empty left side adds nothing, since "/b" would turn a relative path into an
// absolute one.
TEST(StringPath, PathJoin) {
	EXPECT_EQ(to_std(String("a").path_join("b")), "a/b");
	EXPECT_EQ(to_std(String("a/").path_join("b")), "a/b");
	EXPECT_EQ(to_std(String("a").path_join("/b")), "a/b");
	EXPECT_EQ(to_std(String("a/").path_join("/b")), "a//b");
	EXPECT_EQ(to_std(String("").path_join("b")), "b");
	EXPECT_EQ(to_std(String("res://").path_join("x.png")), "res://x.png");
	EXPECT_EQ(to_std(String("a\\").path_join("b")), "a\\/b"); // backslashes are not looked at
}

// ---- Simplifying

TEST(StringPath, SimplifyPath) {
	check_table(&String::simplify_path, {
			{ "res://a/./b/../c", "res://a/c" },
			{ "a//b/", "a/b" },
			{ "/../a", "/a" },
			{ "../a/../../b", "../../b" },
			{ "res://../a", "res://../a" },
			{ "./", "" },
			{ "", "" },
			{ "web://host/../x", "web://x" },
			{ "user://a/../../b", "user://b" },
			// The root keeps its own separators while the rest is rewritten with '/'.
			{ "C:\\a/b", "C:\\a/b" },
			{ "C:/a\\b\\\\c/", "C:/a/b/c" },
			{ "\\\\server\\share\\x", "\\\\server/share/x" },
			{ "//server//share/../x", "//server/x" },
			{ "\\a\\.\\b", "\\a/b" },
			// A drive written with backslashes only: the result uses '/', and ".." stops at the
			// drive instead of eating it.
			{ "C:\\a\\..\\b", "C:/b" },
			{ "C:\\a\\..\\..\\b", "C:/b" },
			{ "C:\\..", "C:/" },
			// Not a root: the scheme text must be letters and digits, a ":/" must come before
			// any '/'.
			{ "a_b://x/../y", "a_b:/y" },
			{ "a/b:/c/..", "a/b:" },
			{ "x/./y/../../..", ".." },
			{ "/a/b/../../..", "/" },
	});
}

TEST(StringPath, SimplifyPathMatchesPythonNormpath) {
	std::ifstream file(std::string(ZUNAR_TEST_DATA_DIR) + "/string/simplify_path_cases.tsv");
	ASSERT_TRUE(file.is_open());
	int checked = 0;
	std::string line;
	while (std::getline(file, line)) {
		// An empty path can still be a case, because its line starts with the tab. A path that
		// starts with '#' cannot.
		if (line.empty() || line[0] == '#') {
			continue;
		}
		const size_t tab = line.find('\t');
		// Without this stop a line with no tab would pass as a case: npos + 1 wraps to 0, so the
		// whole line would be both the path and the expected text.
		ASSERT_NE(tab, std::string::npos) << line;
		const std::string path = line.substr(0, tab);
		const std::string expected = line.substr(tab + 1);
		EXPECT_EQ(to_std(String(path.c_str()).simplify_path()), expected) << "path: \"" << path << "\"";
		checked++;
	}
	// Guards against a data file that opens but holds few or no cases, which the loop alone would
	// accept.
	EXPECT_GT(checked, 500);
}

// ---- Classifying

TEST(StringPath, Classification) {
	// Both methods are asked about each path, so they have to stay exact opposites.
	for (const char *path : { "res://x", "C:\\x", "C:/x", "/x", "\\x", "/", "\\", "//server/share", "a:/b" }) {
		EXPECT_TRUE(String(path).is_absolute_path()) << path;
		EXPECT_FALSE(String(path).is_relative_path()) << path;
	}
	// A drive without a separator after the colon, "C:", counts as relative, and so does the empty
	// path.
	for (const char *path : { "a/b", "", "a", ".", "../x", "C:" }) {
		EXPECT_FALSE(String(path).is_absolute_path()) << path;
		EXPECT_TRUE(String(path).is_relative_path()) << path;
	}

	// A share needs the same separator twice; the mixed pair in the last row is refused.
	EXPECT_TRUE(String("//server/share").is_network_share_path());
	EXPECT_TRUE(String("\\\\server\\share").is_network_share_path());
	EXPECT_FALSE(String("/server").is_network_share_path());
	EXPECT_FALSE(String("\\/server").is_network_share_path());

	EXPECT_TRUE(String("res://scene.zscn").is_resource_file());
	EXPECT_FALSE(String("res://scene.zscn::1").is_resource_file());
	EXPECT_FALSE(String("user://save.cfg").is_resource_file());
}

// ---- Relative paths

TEST(StringPath, RelativePathTo) {
	struct Case {
		const char *from;
		const char *to;
		const char *expected;
	};
	const Case cases[] = {
		{ "res://a/b", "res://a/c/d", "../c/d/" },
		{ "res://a/b/", "res://a/c/d/", "../c/d/" },
		{ "/x", "/x", "./" },
		{ "C:/x", "D:/y", "D:/y" },
		{ "C:/x/y", "C:/x/z", "../z/" },
		{ "C:\\x\\y", "C:\\x\\z", "../z/" },
		{ "user://a", "user://a/b/c", "b/c/" },
		{ "/a/b/c", "/a", "../../" },
		{ "/a/b", "/c", "../../c/" },
		// From and to the root itself.
		{ "res://", "res://a", "a/" },
		{ "res://a", "res://", "../" },
		{ "res://", "res://", "./" },
		{ "/", "/a/b", "a/b/" },
		// Different schemes are as different drives.
		{ "res://a", "user://a", "user://a" },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(to_std(String(c.from).relative_path_to(c.to)), c.expected) << c.from << " -> " << c.to;
	}
}

TEST(StringPath, RelativePathToFile) {
	struct Case {
		const char *from;
		const char *to;
		const char *expected;
	};
	// The result is the relative directory with the file name behind it, so a file in the starting
	// directory gets "./". Across drives the target keeps its backslashes; on the same drive the
	// result is written with '/'.
	const Case cases[] = {
		{ "res://a", "res://a/b/f.png", "b/f.png" },
		{ "res://a/b", "res://a/f.png", "../f.png" },
		{ "res://a", "res://a/f.png", "./f.png" },
		{ "C:/x", "D:\\y\\f.txt", "D:\\y\\f.txt" },
		{ "C:\\x", "C:\\x\\y\\f.txt", "y/f.txt" },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(to_std(String(c.from).relative_path_to_file(c.to)), c.expected) << c.from << " -> " << c.to;
	}
}

// ---- URLs

TEST(StringPath, ParseUrl) {
	struct Case {
		const char *url;
		Error error;
		const char *scheme;
		const char *host;
		int port;
		const char *path;
		const char *fragment;
	};
	const Case cases[] = {
		{ "web://User@HostA:8080/p/q#frag", OK, "web://", "hosta", 8080, "/p/q", "frag" },
		{ "HTTPS://Example.COM/Index.html", OK, "https://", "example.com", 0, "/Index.html", "" },
		{ "[::1]:80", OK, "", "::1", 80, "", "" },
		{ "ws+tls.x-y://[FE80::1]/a", OK, "ws+tls.x-y://", "fe80::1", 0, "/a", "" },
		{ "host", OK, "", "host", 0, "", "" },
		{ "host:65535#a/b", OK, "", "host", 65535, "", "a/b" },
		{ "a:b@host:1", OK, "", "host", 1, "", "" }, // credentials are dropped
		{ "host:80x", ERR_INVALID_PARAMETER, "", "host", 0, "", "" },
		{ "::1", ERR_INVALID_PARAMETER, "", "", 0, "", "" },
		{ "[::1", ERR_INVALID_PARAMETER, "", "", 0, "", "" },
		{ "host:0", ERR_INVALID_PARAMETER, "", "host", 0, "", "" },
		{ "host:70000", ERR_INVALID_PARAMETER, "", "host", 70000, "", "" },
		{ "host:-5", ERR_INVALID_PARAMETER, "", "host", -5, "", "" },
		{ "host:", ERR_INVALID_PARAMETER, "", "host", 0, "", "" },
		{ "web:///path", ERR_INVALID_PARAMETER, "web://", "", 0, "/path", "" },
		{ "", ERR_INVALID_PARAMETER, "", "", 0, "", "" },
		{ "bad_scheme://x", ERR_INVALID_PARAMETER, "", "bad_scheme", 0, "//x", "" },
	};
	for (const Case &c : cases) {
		// The outputs start with values that no row expects, so a row with "" or 0 passes only if
		// parse_url really wrote them.
		String scheme = "stale", host = "stale", path = "stale", fragment = "stale";
		int port = -1;
		EXPECT_EQ(String(c.url).parse_url(scheme, host, port, path, fragment), c.error) << c.url;
		EXPECT_EQ(to_std(scheme), c.scheme) << c.url;
		EXPECT_EQ(to_std(host), c.host) << c.url;
		EXPECT_EQ(port, c.port) << c.url;
		EXPECT_EQ(to_std(path), c.path) << c.url;
		EXPECT_EQ(to_std(fragment), c.fragment) << c.url;
	}
}

TEST(StringPath, ParseUrlHugePortIsRefusedQuietly) {
	// Has to exist before the call to collect what it reports. The check at the end shows that the
	// refusal comes through the return value alone.
	ErrorCapture capture;
	String scheme, host, path, fragment;
	int port = 0;
	EXPECT_EQ(String("h:99999999999999999999999").parse_url(scheme, host, port, path, fragment), ERR_INVALID_PARAMETER);
	EXPECT_EQ(to_std(host), "h");
	// The exact number is left open, as the digits do not fit an int. It must only stay above the
	// valid range and not wrap to a small or negative port.
	EXPECT_GT(port, 65535);
	EXPECT_TRUE(capture.errors.empty());
}
