// The extension object and its registration functions: the interface table, initialization levels,
// class registration through creation records 1, 4 and 6 (driven by the test extension), member
// registration and its refusals, calls of extension methods of every kind, an overridable virtual,
// and the compatibility-hash table.
#include "tests/core/extension/extension_test_support.h"

#include "core/extension/qzextension_method_bind.h"
#include "core/extension/qzextension_special_compat_hashes.h"

using namespace extension_test;

namespace {

// An extension with the test library loaded and raised to the scene level.
class LoadedExtensionTest : public ExtensionTest {
protected:
	// The text of the path that write_config gave back. The same string serves to load the
	// extension and to look it up again, so both calls must use this value.
	String config;
	// The test's own reference to the loaded extension. TearDown drops it before any level is
	// lowered.
	Ref<QZExtension> extension;

	// The manager climbs core, servers and scene in ascending order before the library is loaded,
	// so the load happens with the manager already at the scene level and the test classes can be
	// used straight afterwards. The load is an ASSERT because every test of this fixture relies on
	// those classes.
	void SetUp() override {
		ExtensionTest::SetUp();
		config = String::parse_utf8(write_config("registered.qzextension").c_str());
		manager->initialize_extensions(QZExtension::INITIALIZATION_LEVEL_CORE);
		manager->initialize_extensions(QZExtension::INITIALIZATION_LEVEL_SERVERS);
		manager->initialize_extensions(QZExtension::INITIALIZATION_LEVEL_SCENE);
		ASSERT_EQ(manager->load_extension(config), QZExtensionManager::LOAD_STATUS_OK);
		extension = manager->get_extension(config);
	}
	// Undoes SetUp in reverse: first the reference, then the levels from scene down to core, and
	// the base fixture last, since the manager is still used until then.
	void TearDown() override {
		extension.unref();
		manager->deinitialize_extensions(QZExtension::INITIALIZATION_LEVEL_SCENE);
		manager->deinitialize_extensions(QZExtension::INITIALIZATION_LEVEL_SERVERS);
		manager->deinitialize_extensions(QZExtension::INITIALIZATION_LEVEL_CORE);
		ExtensionTest::TearDown();
	}

	// Finds the bind by the object's own class, or in TestCounter when the object is null, and
	// makes a generic call. A name that isn't found fails the test and gives a nil Variant, and in
	// that case r_error is left as it was, so the caller can't read a result from it.
	static Variant call(Object *p_object, const char *p_method, std::initializer_list<Variant> p_args, Callable::CallError *r_error = nullptr) {
		std::vector<Variant> values(p_args);
		std::vector<const Variant *> pointers;
		// The loop variable must be a reference: the pointers have to address the vector's
		// elements, not a copy that ends with each turn. The vector isn't changed afterwards, so
		// the addresses stay valid for the call.
		for (const Variant &v : values) {
			pointers.push_back(&v);
		}
		Callable::CallError error;
		MethodBind *bind = ClassDB::get_method(p_object ? p_object->get_type_name() : StringName("TestCounter"), p_method);
		EXPECT_NE(bind, nullptr) << p_method;
		if (!bind) {
			return Variant();
		}
		const Variant ret = bind->call(p_object, pointers.data(), int(pointers.size()), error);
		if (r_error) {
			*r_error = error;
		}
		return ret;
	}
};

// The registration functions, as an extension reaches them.
template <typename F>
F interface(const char *p_name) {
	// The table holds functions under one general pointer type, so nothing checks F against the
	// name. Each caller has to pair the name with the matching signature.
	return reinterpret_cast<F>(QZExtension::get_interface_function(p_name));
}

// A minimal extension linked in here: raised to a level, it registers what the test asks.
void do_nothing(void *, int32_t) {}
// Asks for the servers level as its minimum and registers nothing by itself. Returning 1 reports
// success to the loader; open_from_function expects OK from it.
QZExtensionBool bare_entry(QZExtensionInterfaceGetProcAddress, QZExtensionClassLibraryPtr, QZExtensionInitialization *r_initialization) {
	r_initialization->minimum_initialization_level = QZExtension::INITIALIZATION_LEVEL_SERVERS;
	r_initialization->initialize = do_nothing;
	r_initialization->deinitialize = do_nothing;
	return 1;
}

// Indexed by level, 0 to 3. These counters live as long as the test program, so a test that reads
// them has to zero them first.
int level_calls[4];
// Starts at -1, which is no level, so a value of 0 or more shows that the callback ran.
int last_deinitialized = -1;
void count_initialize(void *, int32_t p_level) {
	level_calls[p_level]++;
}
void note_deinitialize(void *, int32_t p_level) {
	last_deinitialized = p_level;
}
// Leaves the minimum level unset on purpose for the levels test, which expects it to read as core.
QZExtensionBool counting_entry(QZExtensionInterfaceGetProcAddress, QZExtensionClassLibraryPtr, QZExtensionInitialization *r_initialization) {
	r_initialization->initialize = count_initialize;
	r_initialization->deinitialize = note_deinitialize;
	return 1;
}

// Opens an extension from a function in this program instead of a library file. Opening raises no
// level: the extension still reports -1 until initialize_library is called. The check is an EXPECT
// because gtest's ASSERT macros can't be used in a function that returns a value.
Ref<QZExtension> open_from_function(QZExtensionInitializationFunction p_entry, const char *p_path) {
	Ref<QZExtension> extension;
	extension.instantiate();
	Ref<QZExtensionFunctionLoader> loader;
	loader.instantiate();
	loader->set_initialization_function(p_entry);
	EXPECT_EQ(extension->open_library(p_path, loader), OK);
	return extension;
}

} // namespace

// Empties the table and fills it again through initialize_qzextensions, so the count reflects that
// one call and not what the fixture had put there.
TEST_F(ExtensionTest, TheInterfaceTableHoldsTheRegistrationNamesOnce) {
	QZExtension::clear_interface_functions();
	QZExtension::initialize_qzextensions();
	// 18 is the number of names in the list below, so the two must change together. With 20
	// entries in the table, core would be 2; a negative result means that fewer functions are
	// registered than the list names.
	const int64_t core = QZExtension::get_interface_function_count() - 18;
	for (const char *name : { "classdb_register_extension_class", "classdb_register_extension_class2", "classdb_register_extension_class3",
				 "classdb_register_extension_class4", "classdb_register_extension_class5", "classdb_register_extension_class6",
				 "classdb_register_extension_class_method", "classdb_register_extension_class_virtual_method",
				 "classdb_register_extension_class_integer_constant", "classdb_register_extension_class_property",
				 "classdb_register_extension_class_property_indexed", "classdb_register_extension_class_property_group",
				 "classdb_register_extension_class_property_subgroup", "classdb_register_extension_class_signal",
				 "classdb_unregister_extension_class", "get_library_path", "editor_register_get_classes_used_callback",
				 "register_main_loop_callbacks" }) {
		EXPECT_TRUE(QZExtension::has_interface_function(name)) << name;
	}
	EXPECT_GE(core, 0);
	{
		// A second registration keeps the first function and reports the name.
		ErrorCapture capture;
		const QZExtensionInterfaceFunctionPtr first = QZExtension::get_interface_function("get_library_path");
		// do_nothing only supplies an address that differs from the registered one. Its signature
		// doesn't fit this name, which does no harm here because the pointer is compared and not
		// called.
		QZExtension::register_interface_function("get_library_path", reinterpret_cast<QZExtensionInterfaceFunctionPtr>(&do_nothing));
		EXPECT_EQ(QZExtension::get_interface_function("get_library_path"), first);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].message, "Attempt to register interface function 'get_library_path', which appears to be already registered.");
	}
	{
		ErrorCapture capture;
		EXPECT_EQ(qzextension_lookup_interface_function("no_such_function"), nullptr);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].message, "Attempt to get non-existent interface function: 'no_such_function'.");
	}
	// Finalizing must leave the table empty. The table is static state shared by the whole
	// program, so it is filled again right after the check; otherwise later lookups by name would
	// fail.
	QZExtension::finalize_qzextensions();
	EXPECT_EQ(QZExtension::get_interface_function_count(), 0);
	fill_interface_table();
}

TEST_F(ExtensionTest, LevelsRiseAndFallAsAskedAndRefuseTheRest) {
	// Clears what an earlier run of this test in the same process may have counted.
	level_calls[0] = level_calls[1] = level_calls[2] = level_calls[3] = 0;
	Ref<QZExtension> extension = open_from_function(counting_entry, "libzunar://levels");
	EXPECT_EQ(extension->get_level_initialized(), -1);
	// Goes from -1 straight to 1. The skipped core level gets no callback of its own:
	// level_calls[0] stays 0 while level_calls[1] becomes 1.
	extension->initialize_library(QZExtension::INITIALIZATION_LEVEL_SERVERS);
	EXPECT_EQ(extension->get_level_initialized(), 1);
	EXPECT_EQ(level_calls[0], 0);
	EXPECT_EQ(level_calls[1], 1);
	{
		ErrorCapture capture;
		// Asks for the level already reached. Since 1 <= 1 the call is refused before the
		// callback, so the counter stays at 1.
		extension->initialize_library(QZExtension::INITIALIZATION_LEVEL_SERVERS);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Condition \"p_level <= int32_t(level_initialized)\" is true.");
		EXPECT_EQ(capture.errors[0].message, "Level '1' must be higher than the current level '1'");
		EXPECT_EQ(level_calls[1], 1);
	}
	extension->initialize_library(QZExtension::INITIALIZATION_LEVEL_SCENE);
	// Lowering to a level ends that level as well: from 2, a call with 1 leaves the extension at
	// 0, one below the argument, and the callback last saw 1.
	extension->deinitialize_library(QZExtension::INITIALIZATION_LEVEL_SERVERS);
	EXPECT_EQ(extension->get_level_initialized(), 0);
	EXPECT_EQ(last_deinitialized, 1);
	{
		ErrorCapture capture;
		// The extension stands at 0 now, so level 2 is above it and there is nothing to lower.
		extension->deinitialize_library(QZExtension::INITIALIZATION_LEVEL_SCENE);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Condition \"p_level > int32_t(level_initialized)\" is true.");
	}
	EXPECT_EQ(extension->get_minimum_library_initialization_level(), QZExtension::INITIALIZATION_LEVEL_CORE);
	extension->close_library();
	EXPECT_FALSE(extension->is_library_open());

	// An extension without a library.
	Ref<QZExtension> bare;
	bare.instantiate();
	// One capture covers the next three calls, and the checks on errors[0] to errors[2] depend on
	// their order. The first call still returns a usable value, core, along with its error.
	ErrorCapture capture;
	EXPECT_EQ(bare->get_minimum_library_initialization_level(), QZExtension::INITIALIZATION_LEVEL_CORE);
	bare->initialize_library(QZExtension::INITIALIZATION_LEVEL_CORE);
	EXPECT_EQ(bare->open_library("libzunar://x", Ref<QZExtensionLoader>()), FAILED);
	ASSERT_EQ(capture.errors.size(), 3u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"!is_library_open()\" is true. Returning: INITIALIZATION_LEVEL_CORE");
	EXPECT_EQ(capture.errors[1].error, "Condition \"!is_library_open()\" is true.");
	EXPECT_EQ(capture.errors[2].message, "Can't open QZExtension without a loader.");
	EXPECT_FALSE(bare->editor_can_reload_from_file());
}

// The old methods are kept as compatibility binds, apart from the normal method table: has_method
// doesn't find open_library, yet its bind can be fetched from the class record and called.
TEST_F(ExtensionTest, TheOldScriptBindingsDoNothing) {
	ClassDB::ClassInfo *info = ClassDB::classes.getptr("QZExtension");
	ASSERT_NE(info, nullptr);
	const LocalVector<MethodBind *> *open = info->compatibility_methods.getptr("open_library");
	ASSERT_NE(open, nullptr);
	ASSERT_EQ(open->size(), 1u);
	EXPECT_TRUE(info->compatibility_methods.has("close_library"));
	EXPECT_TRUE(info->compatibility_methods.has("initialize_library"));
	EXPECT_FALSE(ClassDB::has_method("QZExtension", "open_library"));
	Ref<QZExtension> extension;
	extension.instantiate();
	const Variant a = "res://x";
	const Variant b = "entry";
	const Variant *args[2] = { &a, &b };
	Callable::CallError error;
	// Calls the bind directly with two string arguments, as an old script would. It answers
	// ERR_UNAVAILABLE without opening anything.
	EXPECT_EQ(int64_t((*open)[0]->call(extension.ptr(), args, 2, error)), int64_t(ERR_UNAVAILABLE));
	EXPECT_FALSE(extension->is_library_open());
}

// Looks at both sides of a registration: the extension's own records first, then what ClassDB
// reports for the same classes.
TEST_F(LoadedExtensionTest, ClassesOfEveryRecordVersionAreRegistered) {
	const ObjectQZExtension *counter = extension->get_extension_class("TestCounter");
	const ObjectQZExtension *child = extension->get_extension_class("TestCounterChild");
	const ObjectQZExtension *legacy = extension->get_extension_class("TestLegacy");
	const ObjectQZExtension *loop = extension->get_extension_class("TestLoop");
	ASSERT_NE(counter, nullptr);
	ASSERT_NE(child, nullptr);
	ASSERT_NE(legacy, nullptr);
	ASSERT_NE(loop, nullptr);
	// Exactly the four classes looked up above, so a class registered twice or an extra one in the
	// test library shows up here.
	EXPECT_EQ(extension->get_extension_class_count(), 4);

	// Version 6: offset 104 is the newest creation callback.
	EXPECT_NE(counter->create_instance3, nullptr);
	// The record's version decides which of the two fields receives the pointer at the shared
	// offset. The other must stay null, or a callback would be called with the wrong signature.
	EXPECT_EQ(counter->create_instance2, nullptr);
	// The link is set only when the parent is itself an extension class of the same library, as it
	// is for TestCounterChild below.
	EXPECT_EQ(counter->parent, nullptr);
	EXPECT_EQ(counter->library, extension.ptr());
	EXPECT_FALSE(counter->reloadable);
	EXPECT_FALSE(counter->editor_class);
	// Version 4: offset 104 is create_instance2; not exposed makes it legacy-unexposed. The parent is
	// a class of the same extension: the two records are linked.
	EXPECT_NE(child->create_instance2, nullptr);
	EXPECT_EQ(child->create_instance3, nullptr);
	EXPECT_FALSE(child->is_exposed);
	EXPECT_TRUE(child->legacy_unexposed_creatable);
	EXPECT_EQ(child->parent, counter);
	// The link runs both ways. The children list is what blocks unregistering TestCounter in
	// DerivedClassesMustGoFirst.
	ASSERT_EQ(counter->children.size(), 1);
	EXPECT_EQ(counter->children.front()->get(), child);
	// Version 1: exposed, not legacy-unexposed, the older callbacks only.
	EXPECT_TRUE(legacy->is_exposed);
	EXPECT_FALSE(legacy->legacy_unexposed_creatable);
	EXPECT_NE(legacy->create_instance, nullptr);
	// Callbacks that the first record version has no room for must read as null rather than hold
	// stray data.
	EXPECT_EQ(legacy->notification_reversible_callback, nullptr);
	EXPECT_EQ(legacy->validate_callback, nullptr);

	// From here on the checks go through ClassDB, where engine code and scripts would look:
	// parent, signal, enum constant, bitfield and property setter.
	EXPECT_EQ(ClassDB::get_parent_class("TestCounterChild"), StringName("TestCounter"));
	EXPECT_TRUE(ClassDB::has_signal("TestCounter", "value_changed"));
	EXPECT_EQ(ClassDB::get_integer_constant("TestCounter", "MODE_B"), 1);
	EXPECT_EQ(ClassDB::get_integer_constant_enum("TestCounter", "MODE_B"), StringName("Mode"));
	EXPECT_TRUE(ClassDB::is_enum_bitfield("TestCounter", "Flags"));
	EXPECT_EQ(ClassDB::get_property_setter("TestCounter", "value"), StringName("set_value"));
}

// Covers two callbacks of the library: one adds a property to the list, the other changes a
// property's description when it is validated.
TEST_F(LoadedExtensionTest, PropertiesListedAndValidatedByTheLibrary) {
	Object *counter = ClassDB::instantiate("TestCounter");
	ASSERT_NE(counter, nullptr);
	List<PropertyInfo> properties;
	counter->get_property_list(&properties);
	// The class's category, its bound property (inside its group), then what the library lists.
	const PropertyInfo *value = nullptr;
	// Both pointers refer to elements inside the list, so the list must stay alive and unchanged
	// while they are in use.
	const PropertyInfo *extra = nullptr;
	for (const PropertyInfo &property : properties) {
		if (property.name == "value") {
			value = &property;
		} else if (property.name == "extra") {
			extra = &property;
		}
	}
	ASSERT_NE(value, nullptr);
	ASSERT_NE(extra, nullptr);
	EXPECT_EQ(extra->type, Variant::INT);
	EXPECT_EQ(extra->usage, uint32_t(PROPERTY_USAGE_DEFAULT));
	EXPECT_TRUE(extra->hint_string.is_empty());

	// Validation edits its argument in place, so it works on a copy and the listed entry stays as
	// it was.
	PropertyInfo checked = *value;
	counter->validate_property(checked);
	EXPECT_TRUE(checked.usage & PROPERTY_USAGE_READ_ONLY);
	EXPECT_EQ(checked.name, "value");
	// A name the library doesn't treat specially comes back with its default usage, which shows
	// that the read-only flag depends on the property and isn't set across the board.
	PropertyInfo other(Variant::INT, "other");
	counter->validate_property(other);
	EXPECT_EQ(other.usage, uint32_t(PROPERTY_USAGE_DEFAULT));
	memdelete(counter);
}

TEST_F(LoadedExtensionTest, MethodsAreCalledThroughEveryPath) {
	// One object is used throughout, and its value carries over from step to step: 5, 12, 15 and
	// 17 through add, then 2 and 40 through the setter. Moving or adding a call shifts the numbers
	// expected after it.
	Object *counter = ClassDB::instantiate("TestCounter");
	ASSERT_NE(counter, nullptr);
	EXPECT_NE(counter->_get_extension_instance(), nullptr);

	// Generic call.
	EXPECT_EQ(int64_t(call(counter, "add", { int64_t(5) })), 5);
	// add returns the new total, not the sum of its arguments: 5 + 7 = 12.
	EXPECT_EQ(int64_t(call(counter, "add", { int64_t(7) })), 12);
	Callable::CallError error;
	// A refused call must not change the object. Neither this one nor the one with text does, as
	// the pointer call below still starts from 12 and gives 15.
	call(counter, "add", {}, &error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS);
	EXPECT_EQ(error.expected, 1);
	// The error names the argument by its index from zero and carries the type that was wanted.
	call(counter, "add", { "text" }, &error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_ERROR_INVALID_ARGUMENT);
	EXPECT_EQ(error.argument, 0);
	EXPECT_EQ(error.expected, int(Variant::INT));

	// Pointer call.
	MethodBind *add = ClassDB::get_method("TestCounter", "add");
	// A pointer call takes addresses of raw values, not of Variants, so the variable must have
	// exactly the type the method expects: int64_t for an integer.
	const int64_t three = 3;
	const void *args[1] = { &three };
	int64_t result = 0;
	add->ptrcall(counter, args, &result);
	EXPECT_EQ(result, 15);

	// Validated call, with and without a result.
	const Variant two = int64_t(2);
	const Variant *vargs[1] = { &two };
	// Starts as a string so that the type check proves the call gave the Variant its integer type,
	// and didn't merely write into an integer already there.
	Variant validated = "overwritten";
	add->validated_call(counter, vargs, &validated);
	EXPECT_EQ(validated.get_type(), Variant::INT);
	EXPECT_EQ(int64_t(validated), 17);
	MethodBind *set_value = ClassDB::get_method("TestCounter", "set_value");
	// A method without a result must still clear the return slot: the string has to turn into nil.
	Variant nothing = "kept nil";
	set_value->validated_call(counter, vargs, &nothing);
	EXPECT_EQ(nothing.get_type(), Variant::NIL);
	EXPECT_EQ(int64_t(counter->get("value")), 2);

	// Flags, including a bit the bind does not read, and the published description.
	EXPECT_EQ(set_value->get_hint_flags(), uint32_t(METHOD_FLAG_NORMAL | 0x100));
	EXPECT_TRUE(ClassDB::get_method("TestCounter", "get_value")->is_const());
	EXPECT_FALSE(set_value->has_return());
	EXPECT_EQ(add->get_argument_type(0), Variant::INT);
	EXPECT_EQ(add->get_argument_info(0).name, "a");

	// A property through its setter and getter.
	counter->set("value", int64_t(40));
	EXPECT_EQ(int64_t(call(counter, "get_value", {})), 40);

	// Static: no instance, also when called on an object.
	MethodBind *scale = ClassDB::get_method("TestCounter", "scale_static");
	EXPECT_TRUE(scale->is_static());
	// scale_static doubles its argument, 21 to 42 here and 8 to 16 below, and takes nothing from
	// the counter's value of 40.
	EXPECT_EQ(int64_t(call(counter, "scale_static", { int64_t(21) })), 42);
	const int64_t eight = 8;
	const void *scale_args[1] = { &eight };
	scale->ptrcall(counter, scale_args, &result);
	EXPECT_EQ(result, 16);

	// Vararg: generic calls only.
	MethodBind *sum = ClassDB::get_method("TestCounter", "sum_all");
	EXPECT_TRUE(sum->is_vararg());
	// The expected number checks count and values at once: 3 arguments make 3000000, and 1 + 2 + 3
	// adds 6.
	EXPECT_EQ(int64_t(call(counter, "sum_all", { int64_t(1), int64_t(2), int64_t(3) })), 3000006);
	{
		ErrorCapture capture;
		// Both results get marker values first. The refused calls must report an error and leave
		// them alone.
		result = -5;
		sum->ptrcall(counter, args, &result);
		validated = "untouched";
		sum->validated_call(counter, vargs, &validated);
		EXPECT_EQ(result, -5);
		EXPECT_EQ(validated, Variant("untouched"));
		ASSERT_EQ(capture.errors.size(), 2u);
		EXPECT_EQ(capture.errors[0].message, "Vararg methods don't have ptrcall support. This is most likely an engine bug.");
		EXPECT_EQ(capture.errors[1].message, "Vararg methods don't have validated call support. This is most likely an engine bug.");
	}

	// Default values are published, not filled in: the extension sees the count it was given.
	MethodBind *with_default = ClassDB::get_method("TestCounter", "with_default");
	// One default for two arguments: it belongs to the last one, hence index 1 in the next line.
	ASSERT_EQ(with_default->get_default_argument_count(), 1);
	EXPECT_EQ(int64_t(with_default->get_default_argument(1)), 5);
	// With 3 alone the method answers -1, its sign for a missing argument; had the default 5 been
	// filled in, it would have seen two. With 3 and 4 it gives 3 * 100 + 4 = 304.
	EXPECT_EQ(int64_t(call(counter, "with_default", { int64_t(3) })), -1);
	EXPECT_EQ(int64_t(call(counter, "with_default", { int64_t(3), int64_t(4) })), 304);

	memdelete(counter);
	// Deleting the engine object must make the library free its own instance, exactly once.
	EXPECT_EQ(count("free_instance"), 1);
}

// Calls process through the engine's MainLoop type, so the answers can only come from the
// library's override: false for 0.5, true for 2.0. The count confirms that both calls reached it.
TEST_F(LoadedExtensionTest, TheExtensionImplementsAnOverridableVirtual) {
	Object *object = ClassDB::instantiate("TestLoop");
	ASSERT_NE(object, nullptr);
	MainLoop *loop = dynamic_cast<MainLoop *>(object);
	ASSERT_NE(loop, nullptr);
	EXPECT_FALSE(loop->process(0.5));
	EXPECT_TRUE(loop->process(2.0));
	EXPECT_EQ(count("virtual _process"), 2);
	memdelete(object);
}

TEST_F(LoadedExtensionTest, DerivedClassesMustGoFirst) {
	const StringName counter = "TestCounter";
	const auto unregister = interface<QZExtensionInterfaceClassdbUnregisterExtensionClass>("classdb_unregister_extension_class");
	ErrorCapture capture;
	// TestCounterChild is still linked as a child, so the class must survive the call. Removing it
	// would leave the child's parent pointer dangling.
	unregister(extension.ptr(), &counter);
	EXPECT_TRUE(ClassDB::class_exists("TestCounter"));
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"ext->qzextension.children.size()\" is true.");
	EXPECT_EQ(capture.errors[0].message, "Attempt to unregister class 'TestCounter' while other extension classes inherit from it.");
	const StringName missing = "NotRegisteredHere";
	// Uses the same capture, so its message is the second error.
	unregister(extension.ptr(), &missing);
	ASSERT_EQ(capture.errors.size(), 2u);
	EXPECT_EQ(capture.errors[1].message, "Attempt to unregister unexisting extension class 'NotRegisteredHere'.");
}

// Uses a second extension next to the loaded one, so that names can be refused because they belong
// to someone else and not only because they are malformed.
TEST_F(LoadedExtensionTest, RegistrationRefusals) {
	Ref<QZExtension> other = open_from_function(bare_entry, "libzunar://other");
	const auto register6 = interface<QZExtensionInterfaceClassdbRegisterExtensionClass6>("classdb_register_extension_class6");
	// The record is zeroed and marked abstract, so it needs no creation callback. The same record
	// serves all registrations in this test.
	QZExtensionClassCreationInfo6 info = {};
	info.is_abstract = 1;
	info.is_exposed = 1;
	const StringName object_name = "Object";

	struct Case {
		const char *class_name;
		const char *parent;
		const char *message;
	};
	const Case cases[] = {
		{ "", "Object", "Attempt to register extension class '', which is not a valid class identifier." },
		{ "9Lives", "Object", "Attempt to register extension class '9Lives', which is not a valid class identifier." },
		{ "Object", "Object", "Attempt to register extension class 'Object', which appears to be already registered." },
		{ "Orphan", "NoSuchParent", "Attempt to register an extension class 'Orphan' using non-existing parent class 'NoSuchParent'." },
	};
	// Each case gets its own capture, so exactly one error per case is checked. The class count
	// must stay 0: a refused registration may leave no half-made record behind.
	for (const Case &c : cases) {
		SCOPED_TRACE(c.class_name);
		const StringName name = c.class_name;
		const StringName parent = c.parent;
		ErrorCapture capture;
		register6(other.ptr(), &name, &parent, &info);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].message, c.message);
		EXPECT_EQ(other->get_extension_class_count(), 0);
	}

	// A parent from another extension: registered, without a link.
	const StringName foreign_child = "ForeignChild";
	const StringName test_counter = "TestCounter";
	{
		ErrorCapture capture;
		// Inheriting across extensions reports an error but goes on, unlike the refusals above:
		// the class exists afterwards, and only its parent link is null.
		register6(other.ptr(), &foreign_child, &test_counter, &info);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Unimplemented yet");
	}
	EXPECT_TRUE(ClassDB::class_exists("ForeignChild"));
	EXPECT_EQ(other->get_extension_class("ForeignChild")->parent, nullptr);

	// Members for a class this extension did not register.
	const StringName member = "member";
	// Group and subgroup names are passed as String, the other member names as StringName. The
	// interface takes untyped pointers, so mixing the two up would compile and then misread
	// memory.
	const String text_member = "member";
	// Only the name is filled in. That is enough, because the unknown class is noticed before the
	// other fields matter, and the message needs the name.
	QZExtensionClassMethodInfo method = {};
	method.name = const_cast<StringName *>(&member);
	QZExtensionPropertyInfo property = {};
	property.name = const_cast<StringName *>(&member);
	// Collects the errors of all six calls below; their order must match the messages array.
	ErrorCapture capture;
	interface<QZExtensionInterfaceClassdbRegisterExtensionClassMethod>("classdb_register_extension_class_method")(other.ptr(), &test_counter, &method);
	interface<QZExtensionInterfaceClassdbRegisterExtensionClassIntegerConstant>("classdb_register_extension_class_integer_constant")(other.ptr(), &test_counter, &object_name, &member, 1, 0);
	interface<QZExtensionInterfaceClassdbRegisterExtensionClassProperty>("classdb_register_extension_class_property")(other.ptr(), &test_counter, &property, &member, &member);
	interface<QZExtensionInterfaceClassdbRegisterExtensionClassPropertyGroup>("classdb_register_extension_class_property_group")(other.ptr(), &test_counter, &text_member, &text_member);
	// The subgroup function has the same signature as the group one, so the same pointer type is
	// used for both.
	interface<QZExtensionInterfaceClassdbRegisterExtensionClassPropertyGroup>("classdb_register_extension_class_property_subgroup")(other.ptr(), &test_counter, &text_member, &text_member);
	interface<QZExtensionInterfaceClassdbRegisterExtensionClassSignal>("classdb_register_extension_class_signal")(other.ptr(), &test_counter, &member, nullptr, 0);
	const char *const messages[] = {
		"Attempt to register extension method 'member' for unexisting class 'TestCounter'.",
		"Attempt to register extension constant 'member' for unexisting class 'TestCounter'.",
		"Attempt to register extension class property 'member' for unexisting class 'TestCounter'.",
		"Attempt to register extension class property group 'member' for unexisting class 'TestCounter'.",
		"Attempt to register extension class property subgroup 'member' for unexisting class 'TestCounter'.",
		"Attempt to register extension class signal 'member' for unexisting class 'TestCounter'.",
	};
	ASSERT_EQ(capture.errors.size(), 6u);
	for (int i = 0; i < 6; i++) {
		EXPECT_EQ(capture.errors[i].message, messages[i]);
	}
	// The class does exist, but under the other extension, and the refused registration must not
	// have added to it.
	EXPECT_FALSE(ClassDB::has_method("TestCounter", "member"));

	// Takes the class away while its parent TestCounter is still registered; the fixture's
	// TearDown lowers the levels of the parent's extension later.
	interface<QZExtensionInterfaceClassdbUnregisterExtensionClass>("classdb_unregister_extension_class")(other.ptr(), &foreign_child);
	EXPECT_FALSE(ClassDB::class_exists("ForeignChild"));
}

// An extension made from a function has no library file, so the path has to be an empty string
// rather than an error.
TEST_F(ExtensionTest, LibraryPathIsEmptyForFunctionLoadedExtensions) {
	Ref<QZExtension> extension = open_from_function(bare_entry, "libzunar://path");
	// The function constructs a String in the memory it is given, so it gets raw, suitably aligned
	// storage. Passing a live String would overwrite it without destroying it. For the same reason
	// the destructor is called by hand below.
	alignas(String) unsigned char storage[sizeof(String)];
	interface<QZExtensionInterfaceGetLibraryPath>("get_library_path")(extension.ptr(), storage);
	String *path = reinterpret_cast<String *>(storage);
	EXPECT_TRUE(path->is_empty());
	path->~String();
	EXPECT_EQ(extension->get_minimum_library_initialization_level(), QZExtension::INITIALIZATION_LEVEL_SERVERS);

	// A record of null callbacks is accepted and leaves the startup callback null.
	QZExtensionMainLoopCallbacks callbacks = { nullptr, nullptr, nullptr };
	interface<QZExtensionInterfaceRegisterMainLoopCallbacks>("register_main_loop_callbacks")(extension.ptr(), &callbacks);
	EXPECT_EQ(extension->startup_callback, nullptr);
}

// ---- The method bind alone, with call functions written here.

namespace {
// What the last pointer call received. The recording functions have no other way to report back,
// so the test reads these variables after the call.
const void *seen_args[2];
void *seen_ret = nullptr;
// Starts as a non-null dummy, which is not dereferenced, so that finding null later proves the
// call passed null.
void *seen_instance = reinterpret_cast<void *>(1);
Object *returned_object = nullptr;

// Reads two arguments without a count, so it only suits a bind declared with at least two. The
// result is written as a raw Object pointer, the form a pointer call uses for objects.
void record_ptrcall(void *, QZExtensionClassInstancePtr p_instance, const QZExtensionConstTypePtr *p_args, QZExtensionTypePtr r_ret) {
	seen_instance = p_instance;
	seen_args[0] = p_args[0];
	seen_args[1] = p_args[1];
	seen_ret = r_ret;
	*static_cast<Object **>(r_ret) = returned_object;
}
// Returns the argument count it was given and fills in a fixed error record, so the test can see
// that both come through unchanged.
void record_call(void *, QZExtensionClassInstancePtr, const QZExtensionConstVariantPtr *, QZExtensionInt p_count, QZExtensionVariantPtr r_return, QZExtensionCallError *r_error) {
	*static_cast<Variant *>(r_return) = int64_t(p_count);
	r_error->error = QZEXTENSION_CALL_ERROR_INVALID_ARGUMENT;
	r_error->argument = 1;
	r_error->expected = 24;
}
} // namespace

TEST_F(ExtensionTest, ValidatedCallsPassTheAddressesOfTheValuesInside) {
	const StringName name = "probe";
	const StringName empty;
	const String no_hint;
	const StringName object_class = "Object";
	// The two types are chosen because neither is a plain number held directly: the test is about
	// which address inside the Variant the bind hands on.
	QZExtensionPropertyInfo arguments[2] = {
		{ Variant::TRANSFORM3D, const_cast<StringName *>(&name), const_cast<StringName *>(&empty), 0, const_cast<String *>(&no_hint), 6 },
		{ Variant::PACKED_BYTE_ARRAY, const_cast<StringName *>(&name), const_cast<StringName *>(&empty), 0, const_cast<String *>(&no_hint), 6 },
	};
	QZExtensionPropertyInfo return_info = { Variant::OBJECT, const_cast<StringName *>(&empty), const_cast<StringName *>(&object_class), 0, const_cast<String *>(&no_hint), 6 };
	QZExtensionClassMethodInfo info = {};
	info.name = const_cast<StringName *>(&name);
	info.call_func = record_call;
	info.ptrcall_func = record_ptrcall;
	info.method_flags = METHOD_FLAG_NORMAL | METHOD_FLAG_STATIC;
	info.has_return_value = 1;
	info.return_value_info = &return_info;
	info.argument_count = 2;
	info.arguments_info = arguments;
	// The records and names it was built from are locals declared earlier, so they outlive the
	// bind.
	QZExtensionMethodBind bind(&info);
	EXPECT_EQ(bind.get_return_info().class_name, StringName("Object"));

	const Variant transform = Transform3D(Basis(), Vector3(1, 2, 3));
	PackedByteArray bytes;
	bytes.push_back(7);
	const Variant packed = bytes;
	const Variant *args[2] = { &transform, &packed };
	Object *object = memnew(Object);
	// Must be set before the call, as record_ptrcall copies it into the result.
	returned_object = object;
	Variant result;
	// An object is passed although the method is static. The bind has to drop it, so the recorded
	// instance is null.
	bind.validated_call(object, args, &result);
	EXPECT_EQ(seen_instance, nullptr); // static
	// Compares addresses, not contents: the extension must get pointers to the values inside the
	// caller's Variants, without a copy in between.
	EXPECT_EQ(seen_args[0], VariantInternalAccess::get_transform3d(&transform));
	EXPECT_EQ(seen_args[1], VariantInternalAccess::get_packed<uint8_t>(&packed));
	EXPECT_EQ(static_cast<const Transform3D *>(seen_args[0])->origin, Vector3(1, 2, 3));
	ASSERT_EQ(result.get_type(), Variant::OBJECT);
	// The raw pointer written by the callback must end up as a proper object Variant, with the
	// instance id set as well as the pointer.
	EXPECT_EQ(result.get_validated_object(), object);
	EXPECT_EQ(ObjectID(result), object->get_instance_id());

	// A generic call passes the count as given and copies the error record out.
	Callable::CallError error;
	// Gives a count of 1 although two arguments are declared and present. The bind doesn't correct
	// it, so the function sees 1 and returns it.
	const Variant ret = bind.call(object, args, 1, error);
	EXPECT_EQ(int64_t(ret), 1);
	EXPECT_EQ(error.error, Callable::CallError::CALL_ERROR_INVALID_ARGUMENT);
	EXPECT_EQ(error.argument, 1);
	EXPECT_EQ(error.expected, 24);
	// Lets go of the object before it is deleted, so the Variant doesn't outlive what it refers
	// to.
	result = Variant();
	memdelete(object);
}

// ---- Compatibility hashes.

TEST_F(ExtensionTest, CompatibilityHashesMapOldSignaturesToCurrentOnes) {
	// One lookup: the class, method and old hash to search for, whether it should be found, and
	// the current hash expected then.
	struct Case {
		const char *class_name;
		const char *method;
		uint32_t legacy;
		bool found;
		uint32_t current;
	};
	// The rows cover several shapes: two old hashes of play lead to one current hash, two of
	// find_variation lead to different ones, and two AStar2D methods share both hashes. The misses
	// each change one part of a key that is found: the hash, the method or the class.
	const Case cases[] = {
		{ "AESContext", "start", 0xbccd5b87, true, 0xba1c379f },
		{ "AESContext", "start", 0x12345678, false, 0 },
		{ "AnimationPlayer", "play", 0xdc6a3489, true, 0xb9dce17f },
		{ "AnimationPlayer", "play", 0x846788dd, true, 0xb9dce17f },
		{ "Font", "find_variation", 0x48dcdbb4, true, 0xc7565b08 },
		{ "Font", "find_variation", 0x44828b18, true, 0x6e5fbb3c },
		{ "AStar2D", "connect_points", 0xe1a02be7, true, 0xdd29a610 },
		{ "AStar2D", "disconnect_points", 0xe1a02be7, true, 0xdd29a610 },
		// The method name must agree as well.
		{ "DirAccess", "copy_absolute", 0x0bd3e089, true, 0x3f5f2061 },
		{ "DirAccess", "list_dir_begin", 0x0bd3e089, false, 0 },
		{ "NoSuchClass", "start", 0xbccd5b87, false, 0 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.class_name) + "." + c.method);
		// A marker no row expects as its current hash. After a miss it must still be there, since
		// a failed lookup leaves the output alone.
		uint32_t current = 0xffffffff;
		EXPECT_EQ(QZExtensionSpecialCompatHashes::find_current_hash(c.class_name, c.method, c.legacy, &current), c.found);
		EXPECT_EQ(current, c.found ? c.current : 0xffffffff);
	}
	// The current hash of AStar2D's connect_points is the one the table points at.
	MethodBind *connect = ClassDB::get_method("AStar2D", "connect_points");
	MethodBind *disconnect = ClassDB::get_method("AStar2D", "disconnect_points");
	ASSERT_NE(connect, nullptr);
	ASSERT_NE(disconnect, nullptr);
	// Ties the table to the running engine: if the method's signature changes, its hash changes
	// too, and the table entry would lead nowhere.
	EXPECT_EQ(connect->get_hash(), 0xdd29a610u);
	EXPECT_EQ(disconnect->get_hash(), 0xdd29a610u);

	// After finalize, a key that was found above must miss. The table is shared static state, so
	// it is built again before the test ends.
	QZExtensionSpecialCompatHashes::finalize();
	uint32_t current = 0;
	EXPECT_FALSE(QZExtensionSpecialCompatHashes::find_current_hash("AESContext", "start", 0xbccd5b87, &current));
	QZExtensionSpecialCompatHashes::initialize();
}

// Registers the same hidden class record through version 4 and version 5, so that any difference
// in the result comes from the version alone.
TEST_F(ExtensionTest, HiddenClassesAreLegacyUnexposedOnlyBeforeVersionFive) {
	Ref<QZExtension> extension = open_from_function(bare_entry, "libzunar://versions");
	QZExtensionClassCreationInfo4 info = {};
	info.is_abstract = 1;
	info.is_exposed = 0;
	// Gives the creation field a non-null value, so the checks below can tell which member it was
	// stored in. The class is abstract, and the test doesn't create an instance.
	info.create_instance_func = [](void *, QZExtensionBool) -> QZExtensionObjectPtr { return nullptr; };
	const StringName four = "HiddenFour";
	const StringName five = "HiddenFive";
	const StringName parent = "Object";
	interface<QZExtensionInterfaceClassdbRegisterExtensionClass4>("classdb_register_extension_class4")(extension.ptr(), &four, &parent, &info);
	// Version 5 is called through the version 4 pointer type: the record and the signature are the
	// same, only the registered name differs.
	interface<QZExtensionInterfaceClassdbRegisterExtensionClass4>("classdb_register_extension_class5")(extension.ptr(), &five, &parent, &info);
	ASSERT_NE(extension->get_extension_class("HiddenFour"), nullptr);
	ASSERT_NE(extension->get_extension_class("HiddenFive"), nullptr);
	EXPECT_TRUE(extension->get_extension_class("HiddenFour")->legacy_unexposed_creatable);
	EXPECT_FALSE(extension->get_extension_class("HiddenFive")->legacy_unexposed_creatable);
	// Both read offset 104 as the older creation callback.
	EXPECT_NE(extension->get_extension_class("HiddenFive")->create_instance2, nullptr);
	EXPECT_EQ(extension->get_extension_class("HiddenFive")->create_instance3, nullptr);
	const auto unregister = interface<QZExtensionInterfaceClassdbUnregisterExtensionClass>("classdb_unregister_extension_class");
	// Neither class derives from the other, so they can go in either order. Afterwards the
	// extension must hold no classes.
	unregister(extension.ptr(), &four);
	unregister(extension.ptr(), &five);
	EXPECT_FALSE(ClassDB::class_exists("HiddenFour"));
	EXPECT_EQ(extension->get_extension_class_count(), 0);
}
