// The extension configuration file and the library loader: the version window, library choice by
// feature tags and automatic detection, dependencies, icons, the error texts of every refusal, and
// the OS's dynamic-library calls (open, symbol look-up, close, the executable-folder fallback).
#include "tests/core/extension/extension_test_support.h"

#include "core/io/config_file.h"

#include <set>
#include <sys/stat.h>

using namespace extension_test;

namespace {

// The tags sit in a function-local static because has_tag is handed to the loader as the address
// of a free function, which can't carry a set of its own. A test that changes the set changes the
// answer of every later has_tag call until SetUp fills it again.
std::set<std::string> &tags() {
	static std::set<std::string> set;
	return set;
}
// The loader's question about a single tag, answered by exact match: with the set from SetUp,
// "linux" holds, while "windows", "arm64" and an empty tag do not.
bool has_tag(const String &p_tag) {
	return tags().count(text(p_tag)) > 0;
}

class LibraryLoaderTest : public ExtensionTest {
protected:
	void SetUp() override {
		ExtensionTest::SetUp();
		// A fixed set makes key matching independent of the tags the running build would report.
		// It is assigned afresh before every test, after the base class has done its own
		// preparation.
		tags() = { "linux", "x86_64", "pc", "64" };
	}

	// Parses a file of the given text with the test tags; returns the loader's error.
	Error parse(const std::string &p_content, Ref<QZExtensionLibraryLoader> &r_loader, std::string *r_path = nullptr) {
		// The same file name is used on each call, so don't count on the text of an earlier parse
		// still being on disk after a later one.
		const std::string path = write_file("parse.qzextension", p_content);
		// The path is handed out before parsing, so it is filled even when the parse fails. The
		// refusal tests need that, as most of the error texts quote it.
		if (r_path) {
			*r_path = path;
		}
		// Each call makes a new loader, so nothing read by an earlier parse can show up in the
		// next result, even when a test passes the same Ref twice.
		r_loader.instantiate();
		return r_loader->parse_qzextension_file_with(String::parse_utf8(path.c_str()), &has_tag);
	}
};

// Builds a configuration that is valid apart from the versions, so only they decide the outcome.
// The second argument is a whole line, not a value: an empty string leaves a blank line and
// therefore no compatibility_maximum key. lib.so need not exist, because parsing only works out
// its path.
std::string config_with_versions(const std::string &p_minimum, const std::string &p_maximum_line) {
	return "[configuration]\nentry_symbol = \"entry\"\ncompatibility_minimum = \"" + p_minimum + "\"\n" + p_maximum_line +
			"\n[libraries]\nlinux = \"lib.so\"\n";
}

} // namespace

TEST_F(LibraryLoaderTest, VersionWindowFollowsTheEngineVersion) {
	struct Case {
		const char *minimum;
		const char *maximum; // "" for no key
		Error expected;
		const char *message; // "" for none
	};
	// The expected results rest on an engine version of 4.7.2, with both bounds inclusive. Parts
	// left out of a minimum count as 0, so "4" becomes 4.0.0 and falls below the 4.1.0 floor.
	// Parts left out of a maximum don't count as 0: "4.7" still admits 4.7.2, while "4.6" does
	// not. A refused minimum is printed with all three parts, a refused maximum as it was written.
	// When the engine version changes, the rows around 4.7.2 and the message texts must change
	// too.
	const Case cases[] = {
		{ "4.0", "", ERR_INVALID_DATA, "QZExtension's compatibility_minimum (4.0.0) must be at least 4.1.0: %s" },
		{ "3.5", "", ERR_INVALID_DATA, "QZExtension's compatibility_minimum (3.5.0) must be at least 4.1.0: %s" },
		{ "4", "", ERR_INVALID_DATA, "QZExtension's compatibility_minimum (4.0.0) must be at least 4.1.0: %s" },
		{ "4.1", "", OK, "" },
		{ "4.1.9", "", OK, "" },
		{ "4.7.2", "", OK, "" },
		{ "4.7.3", "", ERR_INVALID_DATA, "QZExtension only compatible with Zunar version 4.7.3 or later: %s, but your Zunar version is 4.7.2" },
		{ "4.8", "", ERR_INVALID_DATA, "QZExtension only compatible with Zunar version 4.8.0 or later: %s, but your Zunar version is 4.7.2" },
		{ "5", "", ERR_INVALID_DATA, "QZExtension only compatible with Zunar version 5.0.0 or later: %s, but your Zunar version is 4.7.2" },
		{ "4.1", "4.7", OK, "" },
		{ "4.1", "4.7.2", OK, "" },
		{ "4.1", "", OK, "" },
		{ "4.1", "4.7.1", ERR_INVALID_DATA, "QZExtension only compatible with Zunar version 4.7.1 or earlier: %s, but your Zunar version is 4.7.2" },
		{ "4.1", "4.6", ERR_INVALID_DATA, "QZExtension only compatible with Zunar version 4.6 or earlier: %s, but your Zunar version is 4.7.2" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.minimum) + " / " + c.maximum);
		const std::string maximum_line = *c.maximum ? std::string("compatibility_maximum = \"") + c.maximum + "\"" : std::string();
		Ref<QZExtensionLibraryLoader> loader;
		std::string path;
		// Declared inside the loop so that each row starts with no captured errors.
		ErrorCapture capture;
		EXPECT_EQ(parse(config_with_versions(c.minimum, maximum_line), loader, &path), c.expected);
		if (*c.message) {
			ASSERT_EQ(capture.errors.size(), 1u);
			std::string expected = c.message;
			// The path is known only after the file is written, so the table holds a %s in its
			// place. Every non-empty message needs one: without it find returns npos and replace
			// throws.
			expected.replace(expected.find("%s"), 2, path);
			EXPECT_EQ(capture.errors[0].error, expected);
		} else {
			EXPECT_TRUE(capture.errors.empty());
		}
	}
	// An empty maximum reads as 9999.9999.9999.
	Ref<QZExtensionLibraryLoader> loader;
	EXPECT_EQ(parse(config_with_versions("4.1", "compatibility_maximum = \"\""), loader), OK);
}

TEST_F(LibraryLoaderTest, MissingKeysAndFilesAreRefusedWithTheirMessages) {
	Ref<QZExtensionLibraryLoader> loader;
	std::string path;
	{
		ErrorCapture capture;
		// The [libraries] section is missing here as well, yet one error is expected: the loader
		// stops at the first thing it finds wrong.
		EXPECT_EQ(parse("[configuration]\ncompatibility_minimum = \"4.1\"\n", loader, &path), ERR_INVALID_DATA);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "QZExtension configuration file must contain a \"configuration/entry_symbol\" key: '" + path + "'.");
	}
	{
		ErrorCapture capture;
		EXPECT_EQ(parse("[configuration]\nentry_symbol = \"e\"\n", loader, &path), ERR_INVALID_DATA);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "QZExtension configuration file must contain a \"configuration/compatibility_minimum\" key: '" + path + "'.");
	}
	{
		// No matching key and no detection prefix: the running build's name in the message.
		ErrorCapture capture;
		// The x86_64 tag holds but windows does not, and a key counts only if all its tags hold.
		// The "linux.x86_64" in the expected text does not come from the test's tag set, so this
		// check is tied to a build for that platform.
		EXPECT_EQ(parse("[configuration]\nentry_symbol = \"e\"\ncompatibility_minimum = \"4.1\"\n[libraries]\nwindows.x86_64 = \"lib.dll\"\n", loader, &path), ERR_FILE_NOT_FOUND);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "No QZExtension library found for current OS and architecture (linux.x86_64) in configuration file: " + path);
	}
	{
		ErrorCapture capture;
		loader.instantiate();
		const String missing = String::parse_utf8((module_dir() + "/no_such.qzextension").c_str());
		// Only failure is required here, not a certain code, because the code comes from reading
		// the file.
		EXPECT_NE(loader->parse_qzextension_file_with(missing, &has_tag), OK);
		ASSERT_FALSE(capture.errors.empty());
		// The last error is compared because the file layer may report its own error before the
		// loader adds this one.
		EXPECT_EQ(capture.errors.back().error, "Error loading QZExtension configuration file: '" + text(missing) + "'.");
	}
	{
		// A file that is not a configuration file at all.
		ErrorCapture capture;
		EXPECT_NE(parse("[configuration\nentry_symbol = =\n", loader, &path), OK);
		EXPECT_FALSE(capture.errors.empty());
		EXPECT_FALSE(loader->is_library_open());
	}
}

TEST_F(LibraryLoaderTest, TheMostSpecificMatchingKeyChoosesTheLibrary) {
	struct Case {
		const char *libraries;
		const char *expected; // relative to the file's folder
	};
	// The dots in a key separate its tags. In the first row "linux" has one tag and "linux.x86_64"
	// has two, so b.so wins. In the row with "linux..x86_64" the split gives three tags, the
	// middle one empty; since that one fails, the key drops out in spite of its length, and the
	// single-tag "linux" supplies a.so.
	const Case cases[] = {
		// The key with more tags wins whatever the order.
		{ "linux = \"a.so\"\nlinux.x86_64 = \"b.so\"\n", "b.so" },
		{ "linux.x86_64 = \"b.so\"\nlinux = \"a.so\"\n", "b.so" },
		// Equally specific: the earlier one stays.
		{ "linux.pc = \"c.so\"\nlinux.x86_64 = \"b.so\"\n", "c.so" },
		// Blanks around a tag are stripped before the test.
		{ "\" linux . x86_64 \" = \"d.so\"\nlinux = \"a.so\"\n", "d.so" },
		// A tag the build lacks, and an empty tag, do not hold.
		{ "linux.arm64 = \"e.so\"\nlinux..x86_64 = \"f.so\"\nlinux = \"a.so\"\n", "a.so" },
		// A subfolder value is joined to the file's folder.
		{ "linux = \"bin/g.so\"\n", "bin/g.so" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.libraries);
		Ref<QZExtensionLibraryLoader> loader;
		std::string path;
		ASSERT_EQ(parse(std::string("[configuration]\nentry_symbol = \"e\"\ncompatibility_minimum = \"4.1\"\n[libraries]\n") + c.libraries, loader, &path), OK);
		// The loader returns the joined path, not the value as written: "bin/g.so" comes back as
		// the configuration file's folder, a slash and "bin/g.so".
		EXPECT_EQ(text(loader->get_library_path()), module_dir() + "/" + c.expected);
	}
	// Absolute and resource paths are kept as written.
	Ref<QZExtensionLibraryLoader> loader;
	ASSERT_EQ(parse("[configuration]\nentry_symbol = \"e\"\ncompatibility_minimum = \"4.1\"\n[libraries]\nlinux = \"/opt/x.so\"\npc.linux = \"res://y.so\"\n", loader), OK);
	EXPECT_EQ(text(loader->get_library_path()), "res://y.so");
}

TEST_F(LibraryLoaderTest, AutomaticDetectionPicksTheFileWithMostTags) {
	// The process id in the folder name keeps test programs running at the same time out of each
	// other's files.
	const std::string folder = module_dir() + "/" + std::to_string(getpid()) + "_detect";
	mkdir(folder.c_str(), 0755);
	// With the prefix "lib", the first file matches one tag and the second two. The third needs
	// windows, which is not in the set. The fourth would match three tags but begins with "other",
	// so it is no candidate, and lib.linux.x86_64.so wins.
	for (const char *name : { "lib.linux.so", "lib.linux.x86_64.so", "lib.windows.x86_64.dll", "other.linux.x86_64.pc.so" }) {
		std::ofstream(folder + "/" + name) << "x";
	}
	// The prefix is a folder relative to the configuration file plus the beginning of a file name,
	// here "lib". The text ends with a line break so that a further section can be appended to it
	// below.
	const std::string head = "[configuration]\nentry_symbol = \"e\"\ncompatibility_minimum = \"4.1\"\nautodetect_library_prefix = \"" + std::to_string(getpid()) + "_detect/lib\"\n";
	Ref<QZExtensionLibraryLoader> loader;
	ASSERT_EQ(parse(head, loader), OK);
	EXPECT_EQ(text(loader->get_library_path()), folder + "/lib.linux.x86_64.so");

	// A key of [libraries] with a value always beats detection.
	ASSERT_EQ(parse(head + "[libraries]\nlinux = \"fixed.so\"\n", loader), OK);
	EXPECT_EQ(text(loader->get_library_path()), module_dir() + "/fixed.so");

	// The tags of the winner are handed out on request.
	Ref<ConfigFile> config;
	config.instantiate();
	ASSERT_EQ(config->parse(String::parse_utf8(head.c_str())), OK);
	Vector<String> won;
	// The search works on a ConfigFile already in memory. The path passed with it only supplies
	// the folder from which the prefix is resolved, so x.qzextension need not exist.
	const String found = QZExtensionLibraryLoader::find_extension_library(String::parse_utf8((module_dir() + "/x.qzextension").c_str()), config, &has_tag, &won);
	EXPECT_EQ(text(found), folder + "/lib.linux.x86_64.so");
	// The tags come in the order of the file name, without the "lib" prefix and the "so" ending.
	ASSERT_EQ(won.size(), 2);
	EXPECT_EQ(text(won[0]), "linux");
	EXPECT_EQ(text(won[1]), "x86_64");

	// A prefix whose folder does not exist.
	std::string path;
	ErrorCapture capture;
	EXPECT_EQ(parse("[configuration]\nentry_symbol = \"e\"\ncompatibility_minimum = \"4.1\"\nautodetect_library_prefix = \"nowhere/at/all/lib\"\n", loader, &path), ERR_FILE_NOT_FOUND);
	// Two reports are expected: the detection's complaint about the folder comes first, followed
	// by the loader's report that no library was found.
	ASSERT_EQ(capture.errors.size(), 2u);
	EXPECT_EQ(capture.errors[0].message, "Error in extension: " + path + ". Could not find folder for automatic detection of libraries files. autodetect_library_prefix=\"nowhere/at/all/lib\"");
	// rmdir removes only empty folders, so the files have to go first. The names must match the
	// list that created them.
	for (const char *name : { "lib.linux.so", "lib.linux.x86_64.so", "lib.windows.x86_64.dll", "other.linux.x86_64.pc.so" }) {
		std::remove((folder + "/" + name).c_str());
	}
	rmdir(folder.c_str());
}

TEST_F(LibraryLoaderTest, DependenciesComeFromTheFirstMatchingKeyAndIconsAreJoined) {
	Ref<QZExtensionLibraryLoader> loader;
	// Both dependency keys match the test tags. "linux" comes first and is taken, although
	// "linux.x86_64" has more tags. That is the reverse of the rule for [libraries], so the order
	// of keys matters in this section.
	ASSERT_EQ(parse("[configuration]\nentry_symbol = \"e\"\ncompatibility_minimum = \"4.1\"\n[libraries]\nlinux = \"lib.so\"\n"
					"[dependencies]\nlinux = {\"dep/a.so\": \"\", \"/abs/b.so\": \"sub\"}\nlinux.x86_64 = {\"c.so\": \"\"}\n"
					"[icons]\nTestCounter = \"icons/counter.svg\"\nOther = \"res://other.svg\"\n",
					  loader),
			OK);
	const Vector<QZExtensionLibraryLoader::SharedObject> &deps = loader->get_dependencies();
	ASSERT_EQ(deps.size(), 2);
	// Dependency paths follow the rule for libraries: a relative one is joined to the
	// configuration file's folder, an absolute one stays as it is.
	EXPECT_EQ(text(deps[0].path), module_dir() + "/dep/a.so");
	EXPECT_EQ(text(deps[1].path), "/abs/b.so");
	// In a dependency dictionary the key is the file and the value is its target.
	EXPECT_EQ(text(deps[1].target), "sub");
	// Each dependency carries the tags of the key it came from: one here, since that key was
	// "linux".
	ASSERT_EQ(deps[0].tags.size(), 1);
	EXPECT_EQ(text(deps[0].tags[0]), "linux");
	ASSERT_EQ(loader->get_icon_paths().size(), 2);
	EXPECT_EQ(text(loader->get_icon_paths()["TestCounter"]), module_dir() + "/icons/counter.svg");
	EXPECT_EQ(text(loader->get_icon_paths()["Other"]), "res://other.svg");
	EXPECT_EQ(text(loader->get_entry_symbol()), "e");
}

TEST_F(LibraryLoaderTest, LibraryExistsAsksAboutTheConfigurationFile) {
	Ref<QZExtensionLibraryLoader> loader;
	std::string path;
	ASSERT_EQ(parse(config_with_versions("4.1", ""), loader, &path), OK);
	EXPECT_TRUE(loader->library_exists()); // lib.so itself does not exist
	// Removing the configuration file alone turns the answer to false, so library_exists cannot be
	// used to learn whether the .so is present.
	std::remove(path.c_str());
	EXPECT_FALSE(loader->library_exists());
	EXPECT_FALSE(loader->has_library_changed());
}

TEST_F(LibraryLoaderTest, OpenFailuresNameTheCause) {
	// The library file is missing: the OS's condition, then the extension's message.
	const std::string path = write_file("missing_lib.qzextension", "[configuration]\nentry_symbol = \"zunar_test_module_init\"\ncompatibility_minimum = \"4.1\"\n[libraries]\nlinux.x86_64 = \"no_such_library.so\"\n");
	{
		ErrorCapture capture;
		// These cases go through the manager instead of a bare loader, so they also cover how a
		// failed open or look-up becomes a load status.
		EXPECT_EQ(manager->load_extension(String::parse_utf8(path.c_str())), QZExtensionManager::LOAD_STATUS_FAILED);
		// The first report is a bare failed condition, whose text is in error. The second has a
		// sentence of its own, which is in message.
		ASSERT_EQ(capture.errors.size(), 2u);
		EXPECT_EQ(capture.errors[0].error, "Condition \"!FileAccess::exists(path)\" is true. Returning: ERR_FILE_NOT_FOUND");
		EXPECT_EQ(capture.errors[1].message, "QZExtension dynamic library not found: '" + path + "'.");
	}
	// The entry symbol is not exported.
	const std::string wrong_entry = write_config("wrong_entry.qzextension", "", "no_such_entry");
	{
		ErrorCapture capture;
		EXPECT_EQ(manager->load_extension(String::parse_utf8(wrong_entry.c_str())), QZExtensionManager::LOAD_STATUS_FAILED);
		ASSERT_EQ(capture.errors.size(), 2u);
		// rfind with position 0 can match only at the start, so this is a "starts with" test. The
		// rest of the text comes from the system's dynamic linker and differs between systems.
		EXPECT_EQ(capture.errors[0].message.rfind("Can't resolve symbol no_such_entry, error: \"", 0), 0u);
		// This text names the library, while the other two failures in this test name the
		// configuration file.
		EXPECT_EQ(capture.errors[1].error, "QZExtension entry point 'no_such_entry' not found in library " + module_path() + ".");
	}
	// A file that is not a library: the OS refuses it.
	const std::string not_a_library = write_file("not_a_library.so", "plain text");
	// The value is an absolute path to a file that does exist, so the existence check passes and
	// the failure comes from the system's attempt to open it.
	const std::string bad = write_file("bad_library.qzextension", "[configuration]\nentry_symbol = \"e\"\ncompatibility_minimum = \"4.1\"\n[libraries]\nlinux = \"" + not_a_library + "\"\n");
	{
		ErrorCapture capture;
		EXPECT_EQ(manager->load_extension(String::parse_utf8(bad.c_str())), QZExtensionManager::LOAD_STATUS_FAILED);
		ASSERT_EQ(capture.errors.size(), 2u);
		EXPECT_EQ(capture.errors[0].message.rfind("Can't open dynamic library: " + not_a_library + ". Error: ", 0), 0u);
		EXPECT_EQ(capture.errors[1].message, "Can't open QZExtension dynamic library: '" + bad + "'.");
	}
	// None of the three failed loads may leave an entry in the manager's list.
	EXPECT_TRUE(manager->get_loaded_extensions().is_empty());
	EXPECT_TRUE(events().empty()); // The library's entry never ran.
}

TEST_F(ExtensionTest, DynamicLibrariesOpenResolveAndCloseWithTheExecutableFolderFallback) {
	OS *os = OS::get_singleton();
	ASSERT_NE(os, nullptr);
	void *handle = nullptr;
	String resolved;
	OS::DynamicLibraryOptions options;
	// The OS writes the path it really opened into this string. The same options serve for both
	// opens below, so the second one overwrites the first result.
	options.resolved_path = &resolved;
	ASSERT_EQ(os->open_dynamic_library(String::parse_utf8(module_path().c_str()), handle, &options), OK);
	EXPECT_EQ(text(resolved), module_path());
	void *symbol = nullptr;
	EXPECT_EQ(os->get_dynamic_library_symbol_handle(handle, "zunar_test_module_init", symbol), OK);
	EXPECT_NE(symbol, nullptr);
	{
		// Hidden functions are not reachable; an optional look-up says nothing.
		ErrorCapture capture;
		// The last argument marks the look-up as optional: the return value still says that it
		// failed, but no error is printed.
		EXPECT_EQ(os->get_dynamic_library_symbol_handle(handle, "add_call", symbol, true), ERR_CANT_RESOLVE);
		EXPECT_TRUE(capture.errors.empty());
	}
	EXPECT_EQ(os->close_dynamic_library(handle), OK);

	// A path whose file is missing, but whose name exists beside the executable.
	const std::string exe_folder = text(os->get_executable_path().get_base_dir());
	const std::string name = std::to_string(getpid()) + "_fallback.so";
	{
		// The inner block closes both streams before the copy is opened as a library. Without it,
		// part of the data could still be in the output buffer and the system would see a
		// truncated file.
		std::ifstream in(module_path(), std::ios::binary);
		std::ofstream out(exe_folder + "/" + name, std::ios::binary);
		out << in.rdbuf();
	}
	// The folder does not exist, so the open can succeed only by taking the file name alone and
	// looking beside the executable. The resolved path has to report that place, not the one asked
	// for.
	ASSERT_EQ(os->open_dynamic_library(String::parse_utf8(("/nonexistent/folder/" + name).c_str()), handle, &options), OK);
	EXPECT_EQ(text(resolved), exe_folder + "/" + name);
	EXPECT_EQ(os->close_dynamic_library(handle), OK);
	std::remove((exe_folder + "/" + name).c_str());
}
