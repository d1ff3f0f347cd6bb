// The Android and web host classes off their platforms, through the class database and script
// calls: registration and singletons, the inert answers, create_object's argument checks, and
// calls of methods a JNISingleton does not have.

#include "core/config/engine.h"
#include "core/object/class_db.h"
#include "core/variant/typed_array.h"
#include "platform/android/api/api.h"
#include "platform/android/api/java_class_wrapper.h"
#include "platform/web/api/api.h"
#include "platform/web/api/javascript_bridge_singleton.h"
#include "tests/class_db_test_support.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

namespace {

// Gives each test its own Engine with both host APIs registered on it, while the two base classes
// are registered once for the whole process. The tests then call methods by name, as a script
// would, mostly through stub_call.
class PlatformApiStubsTest : public ObjectLeakCheckTest {
protected:
	Engine *engine = nullptr;

	void SetUp() override {
		// SetUp runs before every test, but the class database outlives them, so this flag keeps
		// Object and RefCounted from being registered again and the exit cleanup from being
		// requested twice.
		static bool registered = false;
		if (!registered) {
			registered = true;
			free_class_db_at_exit();
			ClassDB::register_class<Object>();
			ClassDB::register_class<RefCounted>();
		}
		ObjectLeakCheckTest::SetUp();
		// The engine has to exist before the two register calls, because the singletons they
		// provide are looked up through it.
		engine = memnew(Engine);
		register_android_api();
		register_web_api();
	}
	void TearDown() override {
		// Both APIs are unregistered while the engine is still alive; the base class's teardown
		// comes last, after everything SetUp made is gone.
		unregister_android_api();
		unregister_web_api();
		memdelete(engine);
		ObjectLeakCheckTest::TearDown();
	}

	// Calls a method by name and checks only the error code, which is CALL_OK unless the caller
	// expects another. The result is returned either way, so a caller expecting a failure can
	// ignore it.
	static Variant stub_call(Object *p_object, const char *p_method, std::initializer_list<Variant> p_args, Callable::CallError::Error p_expected = Callable::CallError::CALL_OK) {
		// callp takes an array of pointers, not values. They point into p_args, whose elements
		// live until the caller's full expression ends, so nothing is copied here.
		std::vector<const Variant *> ptrs;
		for (const Variant &arg : p_args) {
			ptrs.push_back(&arg);
		}
		Callable::CallError error;
		const Variant result = p_object->callp(StringName(p_method), ptrs.data(), int(ptrs.size()), error);
		EXPECT_EQ(error.error, p_expected) << p_method;
		return result;
	}
};

} // namespace

TEST_F(PlatformApiStubsTest, RegistrationAndSingletons) {
	for (const char *name : { "JNISingleton", "JavaClass", "JavaObject", "JavaClassWrapper" }) {
		EXPECT_TRUE(ClassDB::can_instantiate(name)) << name;
	}
	for (const char *name : { "JavaScriptObject", "JavaScriptBridge" }) {
		EXPECT_TRUE(ClassDB::class_exists(name)) << name;
		EXPECT_FALSE(ClassDB::can_instantiate(name)) << name; // abstract: scripts cannot make one
	}
	EXPECT_EQ(engine->get_singleton_object("JavaClassWrapper"), JavaClassWrapper::get_singleton());
	EXPECT_EQ(engine->get_singleton_object("JavaScriptBridge"), JavaScriptBridge::get_singleton());
	EXPECT_NE(JavaScriptBridge::get_singleton(), nullptr);
	EXPECT_TRUE(ClassDB::has_signal("JavaScriptBridge", "pwa_update_available"));
	// A second bridge is refused as singleton; the first stays.
	ErrorCapture capture;
	// The constructor reports the error but still yields an object, which the test owns and must
	// free itself.
	JavaScriptBridge *second = memnew(JavaScriptBridge);
	EXPECT_EQ(capture.last_error(), "Condition \"singleton != nullptr\" is true.");
	EXPECT_NE(JavaScriptBridge::get_singleton(), second);
	memdelete(second);
}

TEST_F(PlatformApiStubsTest, WebAnswersAreInert) {
	Object *bridge = JavaScriptBridge::get_singleton();
	EXPECT_EQ(stub_call(bridge, "eval", { String("1 + 1") }).get_type(), Variant::NIL);
	EXPECT_EQ(stub_call(bridge, "eval", { String("1 + 1"), true }).get_type(), Variant::NIL);
	// The type is OBJECT although the pointer inside is null, unlike eval's NIL. Both lines are
	// needed to tell a null object from no value.
	EXPECT_EQ(stub_call(bridge, "get_interface", { String("console") }).get_type(), Variant::OBJECT);
	EXPECT_EQ(stub_call(bridge, "get_interface", { String("console") }).get_validated_object(), nullptr);
	EXPECT_FALSE(bool(stub_call(bridge, "pwa_needs_update", {})));
	EXPECT_EQ(int(stub_call(bridge, "pwa_update", {})), int(ERR_UNAVAILABLE));
	// The cast builds a Variant of type OBJECT that holds null.
	EXPECT_EQ(PackedByteArray(stub_call(bridge, "js_buffer_to_packed_byte_array", { Variant((Object *)nullptr) })).size(), 0);
	// These two calls have no answer to compare; stub_call still checks that the method exists and
	// accepts the arguments.
	stub_call(bridge, "download_buffer", { PackedByteArray(), String("a.bin") });
	stub_call(bridge, "force_fs_sync", {});

	// create_object: too few arguments, a first argument that is no text, and a success.
	stub_call(bridge, "create_object", {}, Callable::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS);
	// Called directly because stub_call keeps its CallError to itself, and this case also checks
	// which argument was refused (index 0) and which type was wanted.
	Callable::CallError error;
	const Variant number = 5;
	const Variant *number_args[] = { &number };
	bridge->callp("create_object", number_args, 1, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_ERROR_INVALID_ARGUMENT);
	EXPECT_EQ(error.argument, 0);
	EXPECT_EQ(error.expected, int(Variant::STRING));
	// The arguments after the class name may vary in number and type: two integers pass here, none
	// in the StringName call below.
	const Variant made = stub_call(bridge, "create_object", { String("Date"), 1, 2 });
	EXPECT_EQ(made.get_type(), Variant::OBJECT);
	EXPECT_EQ(made.get_validated_object(), nullptr);
	EXPECT_EQ(stub_call(bridge, "create_object", { StringName("Date") }).get_type(), Variant::OBJECT);
}

TEST_F(PlatformApiStubsTest, AndroidAnswersAreInert) {
	Object *wrapper = JavaClassWrapper::get_singleton();
	EXPECT_EQ(stub_call(wrapper, "wrap", { String("java.lang.String") }).get_validated_object(), nullptr);
	EXPECT_EQ(stub_call(wrapper, "get_exception", {}).get_validated_object(), nullptr);
	EXPECT_EQ(stub_call(wrapper, "create_sam_callback", { String("Runnable"), Callable() }).get_validated_object(), nullptr);
	EXPECT_EQ(stub_call(wrapper, "create_proxy", { Variant((Object *)nullptr), PackedStringArray() }).get_validated_object(), nullptr);

	// instantiate returns a plain Object pointer. The cast gives null for any other class, which
	// the validity check catches, and the Ref then owns the object.
	Ref<JavaClass> java_class(dynamic_cast<JavaClass *>(ClassDB::instantiate("JavaClass")));
	ASSERT_TRUE(java_class.is_valid());
	EXPECT_EQ(String(stub_call(java_class.ptr(), "get_java_class_name", {})), String());
	const Array methods = stub_call(java_class.ptr(), "get_java_method_list", {});
	EXPECT_EQ(methods.size(), 0);
	// Even an empty list keeps its element type, so a script receives a typed array of
	// dictionaries.
	EXPECT_EQ(methods.get_typed_builtin(), uint32_t(Variant::DICTIONARY));
	EXPECT_FALSE(bool(stub_call(java_class.ptr(), "has_java_method", { StringName("length") })));
	EXPECT_EQ(stub_call(java_class.ptr(), "get_java_parent_class", {}).get_validated_object(), nullptr);

	Ref<JavaObject> java_object(dynamic_cast<JavaObject *>(ClassDB::instantiate("JavaObject")));
	ASSERT_TRUE(java_object.is_valid());
	EXPECT_EQ(stub_call(java_object.ptr(), "get_java_class", {}).get_validated_object(), nullptr);

	// A JNISingleton without the method fails exactly as a plain object does.
	Object *jni = ClassDB::instantiate("JNISingleton");
	Object *plain = memnew(Object);
	// The two error codes are compared with each other, not with a fixed value, so the test
	// follows whatever a plain Object reports.
	Callable::CallError jni_error, plain_error;
	const Variant jni_result = jni->callp("missing_method", nullptr, 0, jni_error);
	plain->callp("missing_method", nullptr, 0, plain_error);
	EXPECT_EQ(jni_error.error, plain_error.error);
	EXPECT_EQ(jni_result.get_type(), Variant::NIL);
	EXPECT_FALSE(bool(stub_call(jni, "has_java_method", { StringName("missing_method") })));
	// Both objects are held by raw pointers, so no Ref frees them and the test has to.
	memdelete(plain);
	memdelete(jni);
}
