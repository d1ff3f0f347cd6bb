// The extension manager with the test extension: loading through a configuration file, the
// extension list and an entry function, the level steps and their order, main-loop callbacks,
// unloading, the script-facing API (with the refusal of entry addresses from scripts), the resource
// loader of configuration files and the embedding instance.
#include "tests/core/extension/extension_test_support.h"

#include <sys/stat.h>

using namespace extension_test;

namespace {

// Holds what the manager tests share: a configuration file for the test extension and two helpers
// that walk the manager through its levels. The extensions write each step to the events() log,
// and the tests compare that log with the calls they made.
class ManagerTest : public ExtensionTest {
protected:
	// The path of the configuration file, not its contents. The manager also uses it as the name
	// under which the extension is loaded, looked up and unloaded.
	String config;

	void SetUp() override {
		ExtensionTest::SetUp();
		config = String::parse_utf8(write_config("test.qzextension").c_str());
	}

	// The order is fixed: the manager accepts a level only when it stands exactly one below it.
	// Starting from -1 these calls take it to 0, 1 and 2.
	void raise_to_scene() {
		manager->initialize_extensions(QZExtension::INITIALIZATION_LEVEL_CORE);
		manager->initialize_extensions(QZExtension::INITIALIZATION_LEVEL_SERVERS);
		manager->initialize_extensions(QZExtension::INITIALIZATION_LEVEL_SCENE);
	}
	// Lowering accepts only the level the manager is at, so the calls run from 2 down to 0 and
	// leave it at -1, where a test begins. Call it only after raise_to_scene.
	void lower_from_scene() {
		manager->deinitialize_extensions(QZExtension::INITIALIZATION_LEVEL_SCENE);
		manager->deinitialize_extensions(QZExtension::INITIALIZATION_LEVEL_SERVERS);
		manager->deinitialize_extensions(QZExtension::INITIALIZATION_LEVEL_CORE);
	}
};

// Two extensions linked into this program, each logging its name with every step.
void named_initialize(void *p_userdata, int32_t p_level) {
	// The userdata pointer is the only thing that tells the two extensions apart, since both share
	// these callbacks. Level 0 of the first one is logged as "first initialize 0".
	events().push_back(std::string(static_cast<const char *>(p_userdata)) + " initialize " + std::to_string(p_level));
}
void named_deinitialize(void *p_userdata, int32_t p_level) {
	events().push_back(std::string(static_cast<const char *>(p_userdata)) + " deinitialize " + std::to_string(p_level));
}
QZExtensionBool first_entry(QZExtensionInterfaceGetProcAddress, QZExtensionClassLibraryPtr, QZExtensionInitialization *r_initialization) {
	// userdata is a plain void pointer, so the const has to be cast away; the callbacks only read
	// the text. A string literal lives as long as the program, so the pointer stays valid after
	// this function has returned.
	r_initialization->userdata = const_cast<char *>("first");
	r_initialization->initialize = named_initialize;
	r_initialization->deinitialize = named_deinitialize;
	// A non-zero result accepts the load.
	return 1;
}
QZExtensionBool second_entry(QZExtensionInterfaceGetProcAddress, QZExtensionClassLibraryPtr, QZExtensionInitialization *r_initialization) {
	// Apart from this name it fills in the same values as first_entry, so any difference in the
	// log comes from the order in which the manager calls the two.
	r_initialization->userdata = const_cast<char *>("second");
	r_initialization->initialize = named_initialize;
	r_initialization->deinitialize = named_deinitialize;
	return 1;
}
// Refuses the load by returning 0, and leaves the initialization structure untouched.
QZExtensionBool failing_entry(QZExtensionInterfaceGetProcAddress, QZExtensionClassLibraryPtr, QZExtensionInitialization *) {
	return 0;
}

} // namespace

TEST_F(ManagerTest, ALateLoadCatchesUpRunsAndUnloadsCleanly) {
	// Without extensions the levels still advance.
	raise_to_scene();
	EXPECT_EQ(manager->get_level(), 2);
	// Startup runs before anything is loaded, so the later load has to catch up on this callback
	// as well as on the three levels.
	manager->startup();

	ASSERT_EQ(manager->load_extension(config), QZExtensionManager::LOAD_STATUS_OK);
	// The manager is already at level 2, so one load call runs the entry and then levels 0, 1 and
	// 2 in turn, and startup last. The library path is logged between levels 0 and 1.
	const std::vector<std::string> expected = { "entry", "initialize 0", "library_path=" + module_path(), "initialize 1", "initialize 2", "startup" };
	EXPECT_EQ(events(), expected);
	EXPECT_TRUE(ClassDB::class_exists("TestCounter"));
	EXPECT_EQ(ClassDB::get_api_type("TestCounter"), ClassDB::API_EXTENSION);
	// This reference is held on purpose beyond the unload further down, so that the extension can
	// still be examined after the manager has let it go.
	Ref<QZExtension> extension = manager->get_extension(config);
	ASSERT_TRUE(extension.is_valid());
	EXPECT_EQ(extension->get_path(), config);
	EXPECT_EQ(extension->get_level_initialized(), 2);
	EXPECT_EQ(extension->class_icon_paths.size(), 0);

	// A second load of the same path creates nothing.
	EXPECT_EQ(manager->load_extension(config), QZExtensionManager::LOAD_STATUS_ALREADY_LOADED);
	// ALREADY_LOADED must come without side effects: the entry function has still run only once.
	EXPECT_EQ(count("entry"), 1);

	manager->frame();
	manager->frame();
	EXPECT_EQ(count("frame"), 2);

	// Clearing the log lets the unload steps be compared as a complete list.
	events().clear();
	EXPECT_EQ(manager->unload_extension(config), QZExtensionManager::LOAD_STATUS_OK);
	// Unloading undoes the load in reverse: the shutdown callback first, while all levels are
	// still up, then levels 2, 1 and 0. Only the extension goes down; the manager's own level is
	// lowered at the end of the test.
	const std::vector<std::string> unloaded = { "shutdown", "deinitialize 2", "deinitialize 1", "deinitialize 0" };
	EXPECT_EQ(events(), unloaded);
	EXPECT_FALSE(ClassDB::class_exists("TestCounter"));
	EXPECT_FALSE(ClassDB::class_exists("TestLoop"));
	EXPECT_FALSE(manager->is_extension_loaded(config));
	EXPECT_EQ(manager->unload_extension(config), QZExtensionManager::LOAD_STATUS_NOT_LOADED);
	// The callbacks were cleared: the extension no longer runs with the main loop.
	EXPECT_EQ(extension->frame_callback, nullptr);
	// The library closes with the last reference.
	EXPECT_TRUE(extension->is_library_open());
	extension.unref();
	lower_from_scene();
}

TEST_F(ManagerTest, LoadAndUnloadCyclesLeaveNothingBehind) {
	raise_to_scene();
	// A class or a path left registered by one cycle would make the next load or the class check
	// fail, which a single pass could not show.
	for (int cycle = 0; cycle < 3; cycle++) {
		ASSERT_EQ(manager->load_extension(config), QZExtensionManager::LOAD_STATUS_OK);
		Object *counter = ClassDB::instantiate("TestCounter");
		ASSERT_NE(counter, nullptr);
		// The object is freed while its class is still registered, since its instance is released
		// through the extension's own callback.
		memdelete(counter);
		EXPECT_EQ(manager->unload_extension(config), QZExtensionManager::LOAD_STATUS_OK);
		EXPECT_FALSE(ClassDB::class_exists("TestCounter"));
	}
	// The log is not cleared between cycles, so one freed instance in each of three cycles gives
	// three entries.
	EXPECT_EQ(count("free_instance"), 3);
	lower_from_scene();
}

TEST_F(ManagerTest, UnloadAfterShutdownDoesNotCallTheShutdownCallbackAgain) {
	raise_to_scene();
	ASSERT_EQ(manager->load_extension(config), QZExtensionManager::LOAD_STATUS_OK);
	manager->shutdown();
	EXPECT_EQ(count("shutdown"), 1);
	EXPECT_EQ(manager->unload_extension(config), QZExtensionManager::LOAD_STATUS_OK);
	// Unloading normally runs the shutdown callback itself. After manager->shutdown() it has to
	// leave it out, so the count stays at 1.
	EXPECT_EQ(count("shutdown"), 1);
	lower_from_scene();
}

TEST_F(ManagerTest, LevelsOutOfSequenceAreRefused) {
	ErrorCapture capture;
	// The manager is at -1 and SERVERS is 1. Since 1 - 1 = 0 is not -1, the step is refused and
	// the level does not move.
	manager->initialize_extensions(QZExtension::INITIALIZATION_LEVEL_SERVERS);
	EXPECT_EQ(manager->get_level(), -1);
	manager->initialize_extensions(QZExtension::INITIALIZATION_LEVEL_CORE);
	manager->initialize_extensions(QZExtension::INITIALIZATION_LEVEL_SERVERS);
	// Asking for the level already reached is refused too: 1 - 1 = 0, but the manager is at 1.
	manager->initialize_extensions(QZExtension::INITIALIZATION_LEVEL_SERVERS);
	EXPECT_EQ(manager->get_level(), 1);
	// CORE is 0 while the manager is at 1. Levels can't be skipped on the way down either.
	manager->deinitialize_extensions(QZExtension::INITIALIZATION_LEVEL_CORE);
	EXPECT_EQ(manager->get_level(), 1);
	// Of the five calls so far, three were refused. Each leaves one error, in the order of the
	// calls.
	ASSERT_EQ(capture.errors.size(), 3u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"int32_t(p_level) - 1 != level\" is true.");
	EXPECT_EQ(capture.errors[1].error, "Condition \"int32_t(p_level) - 1 != level\" is true.");
	EXPECT_EQ(capture.errors[2].error, "Condition \"int32_t(p_level) != level\" is true.");
	manager->deinitialize_extensions(QZExtension::INITIALIZATION_LEVEL_SERVERS);
	manager->deinitialize_extensions(QZExtension::INITIALIZATION_LEVEL_CORE);
	EXPECT_EQ(manager->get_level(), -1);
}

TEST_F(ManagerTest, ExtensionsAreRaisedAndLoweredInLoadOrder) {
	// The load call takes the address of a variable that holds the function pointer, not the
	// function itself, so each entry needs a named variable.
	const QZExtensionInitializationFunction first = first_entry;
	const QZExtensionInitializationFunction second = second_entry;
	ASSERT_EQ(manager->load_extension_from_function("libzunar://first", &first), QZExtensionManager::LOAD_STATUS_OK);
	ASSERT_EQ(manager->load_extension_from_function("libzunar://second", &second), QZExtensionManager::LOAD_STATUS_OK);
	manager->initialize_extensions(QZExtension::INITIALIZATION_LEVEL_CORE);
	manager->deinitialize_extensions(QZExtension::INITIALIZATION_LEVEL_CORE);
	// Both extensions were loaded at level -1, so nothing is logged until the core level is
	// raised. Lowering runs in the same order as raising, first before second, and not in reverse.
	// An extension that depends on another cannot count on being lowered before it.
	const std::vector<std::string> expected = { "first initialize 0", "second initialize 0", "first deinitialize 0", "second deinitialize 0" };
	EXPECT_EQ(events(), expected);

	PackedStringArray loaded = manager->get_loaded_extensions();
	ASSERT_EQ(loaded.size(), 2);
	EXPECT_EQ(text(loaded[0]), "libzunar://first");
	EXPECT_EQ(manager->unload_extension("libzunar://first"), QZExtensionManager::LOAD_STATUS_OK);
	// Loading again puts the extension at the end of the list. It does not get its old place back,
	// so the order of steps changes with it.
	ASSERT_EQ(manager->load_extension_from_function("libzunar://first", &first), QZExtensionManager::LOAD_STATUS_OK);
	loaded = manager->get_loaded_extensions();
	ASSERT_EQ(loaded.size(), 2);
	EXPECT_EQ(text(loaded[0]), "libzunar://second");
	EXPECT_EQ(text(loaded[1]), "libzunar://first");
}

TEST_F(ManagerTest, TheExtensionListIsReadLineByLine) {
	ProjectSettings *settings = ProjectSettings::get_singleton();
	const String data_dir = String::parse_utf8((".zunar_" + std::to_string(getpid())).c_str());
	// This changes the project settings of the whole test program, so the name is put back at the
	// end of the test. The process id keeps the folder apart from that of any other running test
	// program.
	settings->set_project_data_dir_name(data_dir);
	const std::string folder = module_dir() + "/" + text(data_dir);
	mkdir(folder.c_str(), 0755);
	EXPECT_EQ(text(QZExtension::get_extension_list_config_file()), "res://" + text(data_dir) + "/extension_list.cfg");

	// No list: nothing loads, levels still advance.
	manager->load_extensions();
	EXPECT_TRUE(manager->get_loaded_extensions().is_empty());

	const std::string list = folder + "/extension_list.cfg";
	// The first two lines are empty or hold only blanks and are skipped. The third yields the
	// configuration path once the blanks around it are stripped. The temporary stream closes at
	// the end of the statement, so the file is complete before it is read.
	std::ofstream(list) << "\n   \t\n \t" << text(config) << "  \t\n;commented.qzextension\n";
	ErrorCapture capture;
	manager->load_extensions();
	const PackedStringArray loaded = manager->get_loaded_extensions();
	ASSERT_EQ(loaded.size(), 1);
	EXPECT_EQ(loaded[0], config);
	// A line starting with a semicolon is a path like any other: it fails and reading goes on.
	ASSERT_FALSE(capture.errors.empty());
	EXPECT_EQ(capture.errors.back().error, "Error loading extension: ';commented.qzextension'.");

	// The list was read at level -1, so the extension registers its class only now, as the levels
	// rise.
	raise_to_scene();
	EXPECT_TRUE(ClassDB::class_exists("TestCounter"));
	// Here the extension is lowered along with the levels and not unloaded, and its class still
	// has to disappear.
	lower_from_scene();
	EXPECT_FALSE(ClassDB::class_exists("TestCounter"));
	std::remove(list.c_str());
	rmdir(folder.c_str());
	settings->set_project_data_dir_name(".zunar");
}

TEST_F(ManagerTest, ScriptFacingQueriesAndReloads) {
	ErrorCapture capture;
	EXPECT_EQ(manager->reload_extension(config), QZExtensionManager::LOAD_STATUS_FAILED);
	EXPECT_TRUE(manager->get_extension("res://nothing.qzextension").is_null());
	// One error comes from the refused reload and one from the unknown path. A lookup that finds
	// nothing is reported as an error, so callers that only want to know should ask
	// is_extension_loaded.
	ASSERT_EQ(capture.errors.size(), 2u);
	EXPECT_EQ(capture.errors[0].message, "QZExtensions can only be reloaded in an editor build.");
	EXPECT_EQ(capture.errors[1].error, "Condition \"!E\" is true. Returning: Ref<QZExtension>()");
	EXPECT_FALSE(manager->is_extension_loaded(config));

	// The script-visible surface.
	EXPECT_TRUE(ClassDB::has_method("QZExtensionManager", "load_extension"));
	EXPECT_TRUE(ClassDB::has_signal("QZExtensionManager", "extension_loaded"));
	// Scripts may depend on the number itself, so changing the order of the status values would be
	// noticed here.
	EXPECT_EQ(ClassDB::get_integer_constant("QZExtensionManager", "LOAD_STATUS_NEEDS_RESTART"), 4);
	EXPECT_EQ(QZExtensionManager::get_singleton(), manager);
	{
		// A second manager is not the singleton.
		ErrorCapture second_capture;
		QZExtensionManager *second = memnew(QZExtensionManager);
		EXPECT_EQ(QZExtensionManager::get_singleton(), manager);
		ASSERT_EQ(second_capture.errors.size(), 1u);
		EXPECT_EQ(second_capture.errors[0].error, "Condition \"singleton != nullptr\" is true.");
		// Deleting the second manager must not clear the singleton pointer, which still belongs to
		// the first.
		memdelete(second);
		EXPECT_EQ(QZExtensionManager::get_singleton(), manager);
	}
}

TEST_F(ManagerTest, EntryFunctionsLoadFromNativeCallersButNotFromScripts) {
	MethodBind *bind = ClassDB::get_method("QZExtensionManager", "load_extension_from_function");
	ASSERT_NE(bind, nullptr);
	// Index 1 is the second parameter, the entry function. It is shown to scripts as an integer,
	// and the hint marks it as a pointer.
	const PropertyInfo pointer_info = bind->get_argument_info(1);
	EXPECT_EQ(pointer_info.type, Variant::INT);
	EXPECT_EQ(pointer_info.hint, PROPERTY_HINT_INT_IS_POINTER);
	EXPECT_EQ(pointer_info.hint_string, "const QZExtensionInitializationFunction");

	// A script hands an integer: it is never called, whatever it holds.
	const QZExtensionInitializationFunction linked = zunar_linked_test_module_init;
	const Variant path = "libzunar://linked";
	// The integer holds a real address of the kind a native caller would pass, so the refusal
	// below cannot be put down to a bad value.
	const Variant address = int64_t(reinterpret_cast<intptr_t>(&linked));
	const Variant *args[2] = { &path, &address };
	{
		ErrorCapture capture;
		Callable::CallError error;
		const Variant ret = bind->call(manager, args, 2, error);
		// The call itself succeeds; the refusal is in the returned status. A caller that checks
		// only the call error would miss it.
		EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
		EXPECT_EQ(int64_t(ret), int64_t(QZExtensionManager::LOAD_STATUS_FAILED));
		Variant validated;
		// The second route by which a script call can arrive. It must refuse as well, and each
		// route leaves one error, which makes two in all.
		bind->validated_call(manager, args, &validated);
		EXPECT_EQ(int64_t(validated), int64_t(QZExtensionManager::LOAD_STATUS_FAILED));
		EXPECT_EQ(capture.errors.size(), 2u);
	}
	EXPECT_FALSE(manager->is_extension_loaded("libzunar://linked"));
	EXPECT_TRUE(events().empty());

	// A native extension's pointer call: the address of a variable holding the entry function.
	const String native_path = "libzunar://linked";
	const QZExtensionInitializationFunction *function_address = &linked;
	// A pointer call receives the address of each argument. This argument is itself a pointer to a
	// variable holding the function, so one more level of indirection is needed than in
	// load_extension_from_function("...", &first).
	const void *ptr_args[2] = { &native_path, &function_address };
	// Starts at a value that is not a success, so a call that never wrote its result would not
	// pass.
	int64_t status = -1;
	bind->ptrcall(manager, ptr_args, &status);
	EXPECT_EQ(status, int64_t(QZExtensionManager::LOAD_STATUS_OK));
	EXPECT_TRUE(manager->is_extension_loaded("libzunar://linked"));

	// Loaded from a function: classes under their own names, and an empty library path.
	raise_to_scene();
	EXPECT_TRUE(ClassDB::class_exists("LinkedTestCounter"));
	// The log line ends right after the equals sign: an extension linked into the program has no
	// library file to report.
	EXPECT_EQ(count("library_path="), 1);
	lower_from_scene();
	EXPECT_FALSE(ClassDB::class_exists("LinkedTestCounter"));
}

TEST_F(ManagerTest, FunctionLoaderRefusals) {
	const QZExtensionInitializationFunction failing = failing_entry;
	{
		ErrorCapture capture;
		// The path prefix is checked before the function is used: failing_entry never gets to
		// return its error, and the text about the prefix comes first.
		EXPECT_EQ(manager->load_extension_from_function("res://not_a_function_path", &failing), QZExtensionManager::LOAD_STATUS_FAILED);
		ASSERT_EQ(capture.errors.size(), 2u);
		EXPECT_EQ(capture.errors[0].message, "Function based QZExtensions should have a path starting with libzunar://");
		EXPECT_EQ(capture.errors[1].message, "QZExtension dynamic library not found: 'res://not_a_function_path'.");
	}
	{
		ErrorCapture capture;
		// With a proper prefix the load gets as far as running the entry. Its 0 is reported once,
		// without a second message about the library.
		EXPECT_EQ(manager->load_extension_from_function("libzunar://failing", &failing), QZExtensionManager::LOAD_STATUS_FAILED);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].message, "QZExtension initialization function for 'libzunar://failing' returned an error.");
	}
	{
		ErrorCapture capture;
		// The prefix is accepted here, so the missing function is noticed when the loader tries to
		// open.
		EXPECT_EQ(manager->load_extension_from_function("libzunar://none", nullptr), QZExtensionManager::LOAD_STATUS_FAILED);
		ASSERT_EQ(capture.errors.size(), 2u);
		EXPECT_EQ(capture.errors[0].message, "Initialization function is required for function based QZExtensions.");
		EXPECT_EQ(capture.errors[1].message, "Can't open QZExtension dynamic library: 'libzunar://none'.");
	}
	EXPECT_TRUE(manager->get_loaded_extensions().is_empty());

	// Open and closed states of the loader itself.
	Ref<QZExtensionFunctionLoader> loader;
	loader.instantiate();
	EXPECT_FALSE(loader->is_library_open());
	loader->set_initialization_function(failing);
	// Opening succeeds even though this entry would return 0, because opening only checks that a
	// function is set. Running it is a later step.
	EXPECT_EQ(loader->open_library("libzunar://x"), OK);
	EXPECT_TRUE(loader->is_library_open());
	EXPECT_TRUE(loader->library_exists());
	loader->close_library();
	EXPECT_FALSE(loader->is_library_open());
	ErrorCapture capture;
	// close_library also drops the function, so opening again without setting one fails. To reuse
	// a loader, call set_initialization_function first.
	EXPECT_EQ(loader->open_library("libzunar://x"), ERR_DOES_NOT_EXIST);
}

TEST_F(ManagerTest, TheResourceLoaderAnswersTheManagersExtension) {
	Ref<QZExtensionResourceLoader> loader;
	loader.instantiate();
	// The file ending is matched without regard to case. Any other ending gives an empty type
	// name.
	EXPECT_EQ(text(loader->get_resource_type("res://a/b.QZEXTENSION")), "QZExtension");
	EXPECT_EQ(text(loader->get_resource_type("res://a/b.qzextension")), "QZExtension");
	EXPECT_EQ(text(loader->get_resource_type("res://a/b.zres")), "");
	EXPECT_TRUE(loader->handles_type("QZExtension"));
	EXPECT_FALSE(loader->handles_type("Resource"));
	List<String> extensions;
	loader->get_recognized_extensions(&extensions);
	ASSERT_EQ(extensions.size(), 1);
	EXPECT_EQ(text(extensions.front()->get()), "qzextension");

	Error error = ERR_BUG;
	Ref<Resource> first = loader->load(config, config, &error);
	Ref<Resource> second = loader->load(config, config, &error);
	ASSERT_TRUE(first.is_valid());
	// Both loads give the very object the manager holds, not a copy, so loading the resource twice
	// runs the entry function only once.
	EXPECT_EQ(first.ptr(), second.ptr());
	EXPECT_EQ(first.ptr(), manager->get_extension(config).ptr());
	EXPECT_EQ(count("entry"), 1);

	ErrorCapture capture;
	// Set to OK beforehand so that the FAILED below can only have been written by the loader.
	error = OK;
	EXPECT_TRUE(loader->load("res://missing.qzextension", "", &error).is_null());
	EXPECT_EQ(error, FAILED);
	// Both references are dropped before unloading so that the test does not keep the library
	// open.
	first.unref();
	second.unref();
	EXPECT_EQ(manager->unload_extension(config), QZExtensionManager::LOAD_STATUS_OK);
}

namespace {
// The hooks are plain functions without a context argument, so their results are set, and their
// arguments recorded, through these variables. They keep their values between calls, so each step
// of the test sets what it needs.
int hook_start_result = 0;
Error hook_setup2_result = OK;
bool hook_boot_logo = false;
Error hook_setup2(bool p_show_boot_logo) {
	hook_boot_logo = p_show_boot_logo;
	return hook_setup2_result;
}
int hook_start() {
	return hook_start_result;
}
bool hook_iteration() {
	return true;
}

// A main loop that only records: the notifications in order of arrival, and whether it was
// initialized.
class RecordingLoop : public MainLoop {
	ZCLASS(RecordingLoop, MainLoop);

public:
	std::vector<int> notifications;
	bool initialized = false;
	void _notification(int p_what) { notifications.push_back(p_what); }
	void initialize() override { initialized = true; }
};
} // namespace

TEST_F(ManagerTest, TheEmbeddingInstanceForwardsEventsOnlyOnceStarted) {
	ClassDB::register_class<RecordingLoop>();
	RecordingLoop *loop = memnew(RecordingLoop);
	// The instance is given no loop directly. It finds this one through the OS, which is why the
	// pointer must be cleared before the loop is deleted.
	OS::get_singleton()->set_main_loop(loop);
	ZunarInstance *instance = memnew(ZunarInstance);
	loop->notifications.clear(); // The creation notification.

	instance->focus_in();
	EXPECT_TRUE(loop->notifications.empty());

	// Without Main's stages there is nothing to start.
	{
		ErrorCapture capture;
		EXPECT_FALSE(instance->start());
		EXPECT_EQ(capture.errors.size(), 1u);
	}
	ZunarInstance::MainHooks hooks;
	hooks.setup2 = hook_setup2;
	hooks.start = hook_start;
	hooks.iteration = hook_iteration;
	// The hooks belong to the class, not to one instance, so they reach the instance created above
	// and would stay in force for later tests if they were not reset.
	ZunarInstance::set_main_hooks(hooks);

	hook_setup2_result = ERR_CANT_CREATE;
	EXPECT_FALSE(instance->start());
	EXPECT_FALSE(instance->is_started());
	// Shows that start really called the setup hook, with true for the boot logo, before it gave
	// up.
	EXPECT_TRUE(hook_boot_logo);
	hook_setup2_result = OK;
	// Setup now passes but the start hook returns non-zero, which counts as failure. The loop must
	// stay uninitialized, since that step comes only after both hooks have succeeded.
	hook_start_result = 1;
	EXPECT_FALSE(instance->start());
	EXPECT_FALSE(loop->initialized);
	hook_start_result = 0;
	// A failed start leaves nothing that blocks another attempt: the same instance starts once
	// both hooks succeed.
	EXPECT_TRUE(instance->start());
	EXPECT_TRUE(instance->is_started());
	EXPECT_TRUE(loop->initialized);
	EXPECT_TRUE(instance->iteration());

	instance->focus_in();
	instance->focus_out();
	instance->pause();
	instance->resume();
	// The numbers stand in the order of the four calls: 2016 for focus_in, 2017 for focus_out,
	// 2015 for pause and 2014 for resume. The focus_in sent before the start must not appear.
	const std::vector<int> expected = { 2016, 2017, 2015, 2014 };
	EXPECT_EQ(loop->notifications, expected);

	ZunarInstance::set_main_hooks(ZunarInstance::MainHooks());
	OS::get_singleton()->set_main_loop(nullptr);
	memdelete(instance);
	memdelete(loop);
}

TEST_F(ManagerTest, TheCoreStepsFillAndEmptyTheTableAroundTheCoreLevel) {
	// The table is emptied first, so the function found below must have been added by
	// initialize_core_extensions.
	QZExtension::finalize_qzextensions();
	initialize_core_extensions();
	EXPECT_TRUE(QZExtension::has_interface_function("classdb_register_extension_class6"));
	// Filling the table and raising the core level are one step here, and taking both back is one
	// step as well: the level returns to -1 and the function count to 0.
	EXPECT_EQ(manager->get_level(), 0);
	deinitialize_core_extensions();
	EXPECT_EQ(manager->get_level(), -1);
	EXPECT_EQ(QZExtension::get_interface_function_count(), 0);
	// The interface table is shared by the whole program, so it is filled again for whatever runs
	// after this test.
	fill_interface_table();
}
