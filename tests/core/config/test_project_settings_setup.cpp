// Starting a project: the search for a pack (given, beside the executable, in the working
// directory) or a project folder, as a table of folder layouts, with the settings and override
// files each layout reads; plus mounting further packs over a project folder.
#include "core/config/project_settings.h"

#include "core/io/dir_access.h"
#include "core/io/file_access_pack.h"
#include "core/io/pck_packer.h"
#include "core/io/resource_uid.h"
#include "core/object/script_language.h"
#include "core/object/message_queue.h"
#include "drivers/unix/file_access_unix.h"
#include "platform/linux/os_linux.h"
#include "tests/core/config/project_settings_test_support.h"
#include "tests/core/io/raw_file_helpers.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"
#include "tests/temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The Linux OS layer with an executable path of the test's choosing.
class OSWithExecutable : public OS_Linux {
public:
	// The pack search derives its file names from this path. No layout creates a file there, so
	// only the path text matters.
	String executable;
	String get_executable_path() const override { return executable; }
};

// The size comes from the string itself, so zero bytes inside are kept and no terminator is added.
Vector<uint8_t> bytes_of(const std::string &p_text) {
	Vector<uint8_t> v;
	v.resize(int64_t(p_text.size()));
	memcpy(v.ptrw(), p_text.data(), p_text.size());
	return v;
}

// One file of a layout: where it goes, and either its text or the pack it is (a list of
// resource path and text pairs).
struct LayoutFile {
	// Relative to the test's folder. Missing parent folders are made when the layout is built.
	std::string path;
	// Written as raw bytes when the pack list is empty, so a ready-made zip archive can also be
	// given here.
	std::string text;
	std::vector<std::pair<std::string, std::string>> pack;
};

// Builds its own OS layer, message queue and settings instead of using the settings fixture,
// because these tests need to choose the executable path. The pointers are owned here, and a test
// may replace the settings as long as it frees the old ones first.
class ProjectSetupTest : public ObjectLeakCheckTest {
protected:
	TempFolder folder;
	OSWithExecutable *os = nullptr;
	MessageQueue *queue = nullptr;
	ProjectSettings *settings = nullptr;
	std::string old_cwd;

	static void do_nothing() {}

	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		Variant::register_builtin_tables();
		os = memnew(OSWithExecutable);
		queue = memnew(MessageQueue(1));
		ProjectSettingsFixture::give_pages(queue);
		settings = memnew(ProjectSettings);
		// Works off the calls queued so far, so that a test starts with none pending.
		queue->flush();
		register_unix_file_access();
		ASSERT_FALSE(folder.get().empty());
		char cwd[4096];
		// If the directory can't be read, the empty string tells the tear-down to leave it alone.
		old_cwd = getcwd(cwd, sizeof(cwd)) ? cwd : "";
	}

	void TearDown() override {
		// The working directory belongs to the whole process, so without this later tests would
		// run inside this test's folder.
		if (!old_cwd.empty()) {
			EXPECT_EQ(chdir(old_cwd.c_str()), 0);
		}
		// Objects go in the reverse order of their creation, with the settings before the queue
		// and the OS layer last.
		memdelete(settings);
		register_unix_file_access();
		// Drops calls that are still queued instead of running them, since the settings they might
		// concern are already gone.
		queue->clear();
		memdelete(queue);
		memdelete(os);
		ObjectLeakCheckTest::TearDown();
	}

	void build(const std::vector<LayoutFile> &p_files) {
		for (const LayoutFile &f : p_files) {
			const std::string full = folder.join(f.path);
			std::filesystem::create_directories(std::filesystem::path(full).parent_path());
			// The pack list decides the kind of file. Plain files are done after one write, while
			// a pack needs its own packer: start, add the entries, then flush to finish it.
			if (f.pack.empty()) {
				write_raw(full, f.text);
				continue;
			}
			Ref<PCKPacker> packer;
			packer.instantiate();
			ASSERT_EQ(packer->pck_start(to_string(full)), OK);
			for (const auto &entry : f.pack) {
				ASSERT_EQ(packer->add_file_from_buffer(to_string(entry.first), bytes_of(entry.second)), OK);
			}
			ASSERT_EQ(packer->flush(), OK);
		}
	}

	// The default tells a setting that was never read from one that is empty, and the tables use
	// the same text for "not set".
	String setting(const char *p_name) const { return settings->get_setting(p_name, "<none>"); }
};

// A binary settings file holding game/source = "binary".
std::string binary_settings() {
	auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char *>(&v), 4); };
	// The key length 11 is that of game/source. The value size 16 is made up of 4 bytes of type, 4
	// of string length, the 6 letters of binary and 2 zero bytes that pad the string to a multiple
	// of four.
	return "ECFG" + u32(1) + u32(11) + "game/source" + u32(16) + u32(4) + u32(6) + "binary" + std::string(2, '\0');
}

// The source value names the file it came from, so a test can tell which of several settings files
// was read.
const char *const PROJECT_TEXT = "config_version=5\n\n[game]\n\nsource=\"text\"\n";

TEST_F(ProjectSetupTest, SearchTable) {
	// Each layout marks its candidates with different source and over values, and the expected
	// columns show which were read. A pack beside the executable comes before one in the working
	// directory, and the project folder comes last. For Tanks.x86_64 both Tanks.x86_64.pck and
	// Tanks.pck are tried. A pack that is found but has no settings ends the search with an error,
	// even when the project folder could have been used.
	const struct {
		const char *name;
		std::vector<LayoutFile> files;
		const char *main_pack; // relative to the folder, or empty
		const char *project_dir; // relative to the folder
		Error expected;
		const char *source;
		// Where a pack holds an override file and another lies beside it, the outer one wins, as
		// in "beside" over "in pack".
		const char *override_value;
	} cases[] = {
		{ "folder with text settings and override",
				{ { "proj/project.zunar", PROJECT_TEXT, {} }, { "proj/override.cfg", "[game]\nover=\"folder\"\n", {} } },
				"", "proj", OK, "text", "folder" },
		{ "folder prefers the binary settings",
				{ { "proj/project.zunar", PROJECT_TEXT, {} }, { "proj/project.binary", binary_settings(), {} } },
				"", "proj", OK, "binary", "<none>" },
		{ "folder without settings", { { "proj/readme.txt", "x", {} } }, "", "proj", ERR_FILE_NOT_FOUND, "<none>", "<none>" },
		{ "pack beside the executable, both overrides",
				{ { "bin/Tanks.pck", "", { { "project.zunar", PROJECT_TEXT }, { "override.cfg", "[game]\nover=\"in pack\"\nfirst=1\n" } } },
						{ "bin/override.cfg", "[game]\nover=\"beside\"\n", {} }, { "proj/project.zunar", "[game]\nsource=\"folder\"\n", {} } },
				"", "proj", OK, "text", "beside" },
		{ "executable's full name wins over the working directory",
				{ { "bin/Tanks.x86_64.pck", "", { { "project.zunar", "[game]\nsource=\"full name\"\n" } } },
						{ "cwd/Tanks.pck", "", { { "project.zunar", "[game]\nsource=\"cwd\"\n" } } } },
				"", "proj", OK, "full name", "<none>" },
		{ "working directory pack", { { "cwd/Tanks.pck", "", { { "project.zunar", "[game]\nsource=\"cwd\"\n" } } } }, "", "proj", OK, "cwd", "<none>" },
		{ "a pack without settings ends the search",
				{ { "bin/Tanks.pck", "", { { "data.txt", "x" } } }, { "proj/project.zunar", PROJECT_TEXT, {} } },
				"", "proj", ERR_FILE_NOT_FOUND, "<none>", "<none>" },
		{ "main pack and its directory's override",
				{ { "packs/main.pck", "", { { "project.zunar", PROJECT_TEXT } } }, { "packs/override.cfg", "[game]\nover=\"main dir\"\n", {} } },
				"packs/main.pck", "proj", OK, "text", "main dir" },
		{ "zip archive as main pack",
				{ { "packs/game.zip", read_raw(std::string(ZUNAR_TEST_DATA_DIR) + "/zip/project.zip"), {} }, { "packs/override.cfg", "[game]\nover=\"zip dir\"\n", {} } },
				"packs/game.zip", "proj", OK, "<none>", "zip dir" },
		{ "overrides switched off by the project",
				{ { "proj/project.zunar", "[application]\nconfig/disable_project_settings_override=true\n[game]\nsource=\"text\"\n", {} }, { "proj/override.cfg", "[game]\nover=\"folder\"\n", {} } },
				"", "proj", OK, "text", "<none>" },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		// The settings are replaced for each row, because values and a mounted pack from the row
		// before would otherwise decide the result.
		memdelete(settings);
		settings = memnew(ProjectSettings);
		register_unix_file_access();
		// After the first row the process is still inside this folder. Linux allows a current
		// directory to be removed, and the absolute path entered below leads to the new one.
		std::filesystem::remove_all(folder.get());
		// Made even when the layout puts nothing in them: the process has to be able to enter cwd,
		// and setup is handed proj in every row.
		std::filesystem::create_directories(folder.join("cwd"));
		std::filesystem::create_directories(folder.join("proj"));
		build(c.files);
		// Has to be repeated for each row, because the folder entered earlier was deleted and this
		// is a new one with the same name.
		ASSERT_EQ(chdir(folder.join("cwd").c_str()), 0);
		os->executable = to_string(folder.join("bin/Tanks.x86_64"));
		// An empty name becomes an empty String, which makes setup search for a pack instead of
		// opening a given one.
		const String main_pack = *c.main_pack ? to_string(folder.join(c.main_pack)) : String();
		ErrorCapture capture;
		EXPECT_EQ(settings->setup(to_string(folder.join(c.project_dir)), main_pack), c.expected);
		// The loaded flag has to agree with the returned error, so a failed setup must leave it
		// false.
		EXPECT_EQ(settings->is_project_loaded(), c.expected == OK);
		EXPECT_EQ(setting("game/source"), c.source);
		EXPECT_EQ(setting("game/over"), c.override_value);
	}
}

TEST_F(ProjectSetupTest, ProjectsStartFromAPackAZipAndAFolder) {
	// All three projects exist at once and differ in name and data, so only the main pack argument
	// decides which one starts.
	build({ { "packs/main.pck", "", { { "project.zunar", "[application]\nconfig/name=\"Packed\"\n" }, { "data.txt", "pack data" } } },
			{ "packs/game.zip", read_raw(std::string(ZUNAR_TEST_DATA_DIR) + "/zip/project.zip"), {} },
			{ "proj/project.zunar", "[application]\nconfig/name=\"Folder\"\n", {} }, { "proj/data.txt", "folder data", {} } });
	const struct {
		const char *main_pack;
		const char *name;
		const char *data;
		bool pack_mounted;
	} cases[] = { { "packs/main.pck", "Packed", "pack data", true }, { "packs/game.zip", "Zipped", "zip data", true }, { "", "Folder", "folder data", false } };
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		memdelete(settings);
		settings = memnew(ProjectSettings);
		register_unix_file_access();
		// With no executable path and no Tanks pack in the layout, the row without a main pack
		// ends up at the project folder.
		os->executable = String();
		ASSERT_EQ(settings->setup(to_string(folder.join("proj")), *c.main_pack ? to_string(folder.join(c.main_pack)) : String()), OK);
		EXPECT_EQ(setting("application/config/name"), c.name);
		EXPECT_EQ(FileAccess::get_file_as_string("res://data.txt"), c.data);
		// The folder row comes after two pack rows, so it also shows that replacing the settings
		// ends the use of the earlier pack.
		EXPECT_EQ(settings->is_using_pack(), c.pack_mounted);
		if (c.pack_mounted) {
			// Resources come from the pack here, so there is no folder on disk to name. The zip
			// archive is served in the same way and reports the same file system type.
			EXPECT_EQ(settings->get_resource_path(), "");
			Ref<DirAccess> da = DirAccess::open("res://");
			ASSERT_TRUE(da.is_valid());
			EXPECT_EQ(da->get_filesystem_type(), "PCK");
		} else {
			EXPECT_EQ(settings->get_resource_path(), to_string(folder.join("proj")));
		}
	}
}

TEST_F(ProjectSetupTest, IgnoringOverridesAndTheExtraOverrideFile) {
	// The extra override is given by its full path, which lets it lie outside the project folder.
	build({ { "proj/project.zunar", "[application]\nconfig/project_settings_override=\"" + folder.join("extra.cfg") + "\"\n", {} },
			{ "proj/override.cfg", "[game]\nover=\"folder\"\n", {} }, { "extra.cfg", "[game]\nextra=\"yes\"\n", {} } });
	os->executable = String();
	// The last argument switches off both kinds of override: the override.cfg in the project
	// folder and the file named by the project's own setting.
	ASSERT_EQ(settings->setup(to_string(folder.join("proj")), String(), false, true), OK);
	EXPECT_EQ(setting("game/over"), "<none>");
	EXPECT_EQ(setting("game/extra"), "<none>");

	memdelete(settings);
	// A new object makes sure that the values checked next come from this second start, which
	// reads both override files.
	settings = memnew(ProjectSettings);
	ASSERT_EQ(settings->setup(to_string(folder.join("proj")), String()), OK);
	EXPECT_EQ(setting("game/over"), "folder");
	EXPECT_EQ(setting("game/extra"), "yes");
}

TEST_F(ProjectSetupTest, MountingAPackOverAProjectFolderKeepsItsFiles) {
	build({ { "proj/project.zunar", PROJECT_TEXT, {} }, { "proj/own.txt", "own", {} }, { "proj/shared.txt", "folder", {} },
			{ "extra.pck", "", { { "extra.txt", "extra" }, { "shared.txt", "pack" } } } });
	os->executable = String();
	ASSERT_EQ(settings->setup(to_string(folder.join("proj")), String()), OK);
	// Neither the resource root itself nor a file that doesn't exist can be mounted, and both
	// calls return false.
	EXPECT_FALSE(settings->load_resource_pack("res://", false, 0, false));
	EXPECT_FALSE(settings->load_resource_pack(to_string(folder.join("missing.pck")), false, 0, false));
	ErrorCapture capture;
	// With true as the second argument the pack takes precedence, so shared.txt reads "pack"
	// instead of "folder". Files that only the project folder has stay readable.
	ASSERT_TRUE(settings->load_resource_pack(to_string(folder.join("extra.pck")), true, 0, false));
	EXPECT_TRUE(settings->is_using_pack());
	EXPECT_EQ(FileAccess::get_file_as_string("res://own.txt"), "own");
	EXPECT_EQ(FileAccess::get_file_as_string("res://extra.txt"), "extra");
	EXPECT_EQ(FileAccess::get_file_as_string("res://shared.txt"), "pack");
	// Directory access has to see both sources as well, not just reads by full path.
	Ref<DirAccess> da = DirAccess::open("res://");
	ASSERT_TRUE(da.is_valid());
	EXPECT_TRUE(da->file_exists("own.txt"));
	EXPECT_TRUE(da->file_exists("extra.txt"));
}

TEST_F(ProjectSetupTest, CachesOfTheProjectDataFolder) {
	build({ { "proj/project.zunar", "[application]\nconfig/use_hidden_project_data_directory=false\n", {} },
			{ "proj/zunar/global_script_class_cache.cfg",
					"list=[{\n\"base\": &\"Node\",\n\"class\": &\"Tank\",\n\"is_abstract\": false,\n\"is_tool\": true,\n\"language\": &\"QZScript\",\n\"path\": \"res://tank.qz\"\n}, {\n\"class\": &\"Incomplete\"\n}]\n",
					{} },
			{ "proj/zunar/scene_groups_cache.cfg", "[res://level.zscn]\n\ngroups=[&\"enemies\", &\"loot\"]\n", {} } });
	os->executable = String();
	ASSERT_EQ(settings->setup(to_string(folder.join("proj")), String()), OK);
	EXPECT_EQ(settings->get_project_data_dir_path(), "res://zunar");
	const HashSet<StringName> *groups = settings->get_scene_groups_cache().getptr(StringName("res://level.zscn"));
	// A scene without cached groups gives a null pointer, so this has to stop the test before the
	// pointer is used.
	ASSERT_NE(groups, nullptr);
	EXPECT_EQ(groups->size(), 2u);
	EXPECT_TRUE(groups->has(StringName("enemies")));
	EXPECT_TRUE(groups->has(StringName("loot")));

	EXPECT_EQ(settings->get_global_class_list().size(), 2);
	// The list returns both entries as stored. Registering is stricter: only the complete Tank
	// entry reaches the script server.
	settings->reload_global_classes();
	EXPECT_TRUE(ScriptServer::is_global_class(StringName("Tank")));
	EXPECT_EQ(ScriptServer::get_global_class_path("Tank"), "res://tank.qz");
	EXPECT_FALSE(ScriptServer::is_global_class(StringName("Incomplete")));
	// The script server is shared state that outlives these settings, so Tank would still be
	// registered in later tests.
	ScriptServer::global_classes_clear();
}

TEST_F(ProjectSetupTest, UidPathsOfAutoloadsAndGlobalization) {
	// Has to exist before any uid text is made or resolved, and is freed only after the last
	// lookup below.
	ResourceUID *uids = memnew(ResourceUID);
	const ResourceUID::ID id = uids->create_id();
	uids->add_id(id, "res://player.zscn");
	settings->set_resource_path(to_string(folder.get()));
	// The uid text follows the star, so resolving has to look past that mark. The second autoload
	// has an ordinary path and must come through unchanged.
	settings->set_setting("autoload/Player", "*" + uids->id_to_text(id));
	settings->set_setting("autoload/Plain", "res://plain.qz");
	settings->resolve_autoload_uids();
	EXPECT_EQ(settings->get_autoload("Player").path, "res://player.zscn");
	EXPECT_EQ(settings->get_autoload("Plain").path, "res://plain.qz");
	EXPECT_EQ(settings->globalize_path(uids->id_to_text(id)), to_string(folder.join("player.zscn")));
	memdelete(uids);
}

TEST_F(ProjectSetupTest, UnreadableMainPackIsReported) {
	ErrorCapture capture;
	// A main pack that was asked for but can't be opened ends the start with its own error code,
	// not the "file not found" that a folder without settings gives.
	EXPECT_EQ(settings->setup(to_string(folder.get()), to_string(folder.join("nope.pck"))), ERR_CANT_OPEN);
	EXPECT_EQ(capture.errors.back().message, "Cannot open resource pack '" + folder.join("nope.pck") + "'.");
}

} // namespace
