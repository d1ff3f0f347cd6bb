/* The test extension: a small native extension library in plain C, compiled only against the
 * engine's C headers. It registers classes through creation records 1, 4 and 6, methods of every
 * call kind (generic, pointer, static, vararg, with defaults), a property, a group, a signal,
 * constants, an implementation of an overridable virtual and main-loop callbacks, and unregisters
 * everything when it is lowered again. Only the entry function is exported.
 *
 * Events go to the optional interface function "zunar_test_log" (a C string per event), which the
 * engine's tests register; a real engine does not have it and the module stays silent. */
#include "core/extension/qzextension_class_interface.h"

#include <stdlib.h>
#include <string.h>

#ifndef TEST_MODULE_CLASS_PREFIX
/* Pasted in front of this module's four own class names by string literal concatenation, so it has
   to be a string literal: "X" would register XTestCounter. "Object", "MainLoop" and the member
   names carry no prefix. */
#define TEST_MODULE_CLASS_PREFIX ""
#endif
#ifndef TEST_MODULE_ENTRY
/* Has to be a plain identifier, because it becomes the name of the exported entry function at the
   end of the file. */
#define TEST_MODULE_ENTRY zunar_test_module_init
#endif

/* The layouts the engine shares with us (64-bit). */
_Static_assert(sizeof(QZExtensionInitialization) == 32, "initialization record");
/* The level fills the first eight bytes with its padding, then come three pointers: 8 + 3 * 8 = 32
   bytes in total. */
_Static_assert(offsetof(QZExtensionInitialization, userdata) == 8, "initialization record");
_Static_assert(offsetof(QZExtensionInitialization, deinitialize) == 24, "initialization record");
_Static_assert(sizeof(QZExtensionMainLoopCallbacks) == 24, "main-loop callbacks");
_Static_assert(sizeof(QZExtensionClassMethodInfo) == 88, "method record");
/* Four pointers come before the flags, 4 * 8 = 32. The byte-sized has_return_value at 36 is padded
   up to 40 so that the next pointer is aligned. */
_Static_assert(offsetof(QZExtensionClassMethodInfo, method_flags) == 32, "method record");
_Static_assert(offsetof(QZExtensionClassMethodInfo, has_return_value) == 36, "method record");
_Static_assert(offsetof(QZExtensionClassMethodInfo, return_value_info) == 40, "method record");
_Static_assert(offsetof(QZExtensionClassMethodInfo, argument_count) == 52, "method record");
_Static_assert(offsetof(QZExtensionClassMethodInfo, arguments_info) == 56, "method record");
_Static_assert(offsetof(QZExtensionClassMethodInfo, default_argument_count) == 72, "method record");
_Static_assert(offsetof(QZExtensionClassMethodInfo, default_arguments) == 80, "method record");
_Static_assert(sizeof(QZExtensionCallError) == 12, "call error");
_Static_assert(sizeof(QZExtensionClassCreationInfo1) == 128, "creation record 1");
_Static_assert(offsetof(QZExtensionClassCreationInfo1, create_instance_func) == 88, "creation record 1");
_Static_assert(offsetof(QZExtensionClassCreationInfo1, class_userdata) == 120, "creation record 1");
_Static_assert(sizeof(QZExtensionClassCreationInfo4) == 160, "creation record 4");
_Static_assert(offsetof(QZExtensionClassCreationInfo4, icon_path) == 8, "creation record 4");
/* The creation callback sits at 88 in record 1 but at 104 here, so the record version and the
   registration function must match. Mixing them would make the engine read one callback's slot as
   another. */
_Static_assert(offsetof(QZExtensionClassCreationInfo4, create_instance_func) == 104, "creation record 4");
_Static_assert(offsetof(QZExtensionClassCreationInfo4, get_virtual_func) == 128, "creation record 4");
_Static_assert(offsetof(QZExtensionClassCreationInfo4, class_userdata) == 152, "creation record 4");

/* Type numbers as the engine understands them. They are written into property records, compared
   with variant_get_type results and used to ask for the conversion and destructor functions. */
enum { TYPE_NIL = 0, TYPE_INT = 2, TYPE_STRING = 4, TYPE_STRING_NAME = 21 };

/* Engine values, by their sizes: a StringName and a String are one pointer, a Variant 24 bytes. */
typedef struct {
	void *p;
} Name;
typedef struct {
	void *p;
} Text;
/* Three 64-bit words give 3 * 8 = 24 bytes with pointer alignment, enough to build a Variant in
   place on the stack. */
typedef struct {
	uint64_t words[3];
} Value;

/* Both conversions take the destination first. This one builds a Variant from a raw value; the one
   below reads a raw value out of a Variant. */
typedef void (*FromTypeFunc)(QZExtensionUninitializedVariantPtr, QZExtensionTypePtr);
typedef void (*ToTypeFunc)(QZExtensionUninitializedTypePtr, QZExtensionVariantPtr);
typedef void (*DestructorFunc)(QZExtensionTypePtr);

/* The entry function fills this table once and everything else calls the engine through it. Once
   the entry has returned 1, the function pointers used by the callbacks are set, except log, which
   may be NULL. */
static struct {
	QZExtensionInterfaceGetProcAddress get_proc;
	QZExtensionClassLibraryPtr library;
	/* May be NULL, so events go through log_event instead of calling this directly. */
	void (*log)(const char *);
	void (*string_name_new)(QZExtensionUninitializedStringNamePtr, const char *, QZExtensionBool);
	void (*string_new)(QZExtensionUninitializedStringPtr, const char *);
	QZExtensionInt (*string_to_utf8)(QZExtensionConstStringPtr, char *, QZExtensionInt);
	QZExtensionObjectPtr (*construct_object)(QZExtensionConstStringNamePtr);
	void (*set_instance)(QZExtensionObjectPtr, QZExtensionConstStringNamePtr, void *);
	QZExtensionVariantType (*variant_get_type)(QZExtensionConstVariantPtr);
	void *(*get_from_type)(QZExtensionVariantType);
	void *(*get_to_type)(QZExtensionVariantType);
	void *(*get_destructor)(QZExtensionVariantType);
	/* These four are not looked up by name. The entry function gets them from the three getters
	   above, one request per value type. */
	FromTypeFunc int_to_variant;
	ToTypeFunc variant_to_int;
	DestructorFunc destroy_name;
	DestructorFunc destroy_text;
	QZExtensionInterfaceClassdbRegisterExtensionClass register_class1;
	QZExtensionInterfaceClassdbRegisterExtensionClass4 register_class4;
	QZExtensionInterfaceClassdbRegisterExtensionClass6 register_class6;
	QZExtensionInterfaceClassdbRegisterExtensionClassMethod register_method;
	QZExtensionInterfaceClassdbRegisterExtensionClassVirtualMethod register_virtual_method;
	QZExtensionInterfaceClassdbRegisterExtensionClassIntegerConstant register_constant;
	QZExtensionInterfaceClassdbRegisterExtensionClassProperty register_property;
	QZExtensionInterfaceClassdbRegisterExtensionClassPropertyGroup register_group;
	QZExtensionInterfaceClassdbRegisterExtensionClassPropertyGroup register_subgroup;
	QZExtensionInterfaceClassdbRegisterExtensionClassSignal register_signal;
	QZExtensionInterfaceClassdbUnregisterExtensionClass unregister_class;
	QZExtensionInterfaceGetLibraryPath get_library_path;
	QZExtensionInterfaceRegisterMainLoopCallbacks register_main_loop_callbacks;
} api;

/* Names this module holds while its classes are registered. */
enum {
	/* Each constant is an index into both name_texts and names, so a new entry must be added at
	   the same position in the enum and in the text table. N_COUNT stays last because it sizes
	   both arrays. */
	N_OBJECT,
	N_MAIN_LOOP,
	N_COUNTER,
	N_COUNTER_CHILD,
	N_LEGACY,
	N_LOOP,
	/* Stands for "no name": it fills class_name in property records and names the return values. */
	N_EMPTY,
	N_ADD,
	N_GET_VALUE,
	N_SET_VALUE,
	N_SCALE_STATIC,
	N_SUM_ALL,
	N_WITH_DEFAULT,
	N_VALUE,
	N_VALUE_CHANGED,
	N_NEW_VALUE,
	N_A,
	N_B,
	N_MODE,
	N_MODE_A,
	N_MODE_B,
	N_FLAGS,
	N_FLAG_X,
	N_PROCESS,
	N_ON_TICK,
	N_EXTRA,
	N_COUNT
};
/* Must follow the order of the enum exactly. A text left out at the end would still compile but
   leave a NULL pointer for make_names to pass on. */
static const char *const name_texts[N_COUNT] = {
	"Object",
	"MainLoop",
	TEST_MODULE_CLASS_PREFIX "TestCounter",
	TEST_MODULE_CLASS_PREFIX "TestCounterChild",
	TEST_MODULE_CLASS_PREFIX "TestLegacy",
	TEST_MODULE_CLASS_PREFIX "TestLoop",
	"",
	"add",
	"get_value",
	"set_value",
	"scale_static",
	"sum_all",
	"with_default",
	"value",
	"value_changed",
	"new_value",
	"a",
	"b",
	"Mode",
	"MODE_A",
	"MODE_B",
	"Flags",
	"FLAG_X",
	"_process",
	"_on_tick",
	"extra",
};
/* Registration records point straight into this array, so its entries have to be constructed
   before register_classes runs and stay alive until the classes are unregistered. */
static Name names[N_COUNT];
static Text empty_text;
static Text group_text;
static Text group_prefix_text;
static Text subgroup_text;
/* This flag and the next record how far the scene level got, so that deinitialize undoes just the
   steps that were completed. */
static int names_made = 0;
static int classes_registered = 0;

static void log_event(const char *p_event) {
	if (api.log) {
		api.log(p_event);
	}
}

/* ---- Instances. */

typedef struct {
	QZExtensionObjectPtr owner;
	/* Starts at zero through calloc. The TestCounter methods use it as the running total, while a
	   TestLoop instance uses the same field to count its processed frames. */
	int64_t value;
} Counter;

/* The class user data is the index of the class's name and of its engine base. */
typedef struct {
	/* Indices rather than pointers to names, so these tables can be constant-initialized long
	   before the names exist. */
	int class_name;
	int base_name;
} ClassData;
static ClassData counter_class = { N_COUNTER, N_OBJECT };
/* The base is the engine class to construct, not the registered parent. The child is registered
   under TestCounter but builds an Object, and it carries the same Counter struct that
   TestCounter's methods expect. */
static ClassData counter_child_class = { N_COUNTER_CHILD, N_OBJECT };
static ClassData legacy_class = { N_LEGACY, N_OBJECT };
static ClassData loop_class = { N_LOOP, N_MAIN_LOOP };

/* Shared by all four classes; the user data tells them apart. It constructs the engine base
   object, allocates a zeroed Counter and binds the two under the extension class's own name. The
   engine object is returned, while the Counter comes back later as p_instance in the callbacks. */
static QZExtensionObjectPtr create_instance(void *p_class_userdata, QZExtensionBool p_notify_postinitialize) {
	(void)p_notify_postinitialize;
	const ClassData *cls = (const ClassData *)p_class_userdata;
	QZExtensionObjectPtr object = api.construct_object(&names[cls->base_name]);
	/* Leaving before the allocation means there is no Counter to release when the base object
	   can't be made. */
	if (!object) {
		return NULL;
	}
	Counter *instance = (Counter *)calloc(1, sizeof(Counter));
	instance->owner = object;
	api.set_instance(object, &names[cls->class_name], instance);
	return object;
}

/* Creation record 1 has a callback without the notify flag, so this adapter supplies 1.
   create_instance ignores the value, and both paths behave alike. */
static QZExtensionObjectPtr create_instance_legacy(void *p_class_userdata) {
	return create_instance(p_class_userdata, 1);
}

/* Releases the Counter that create_instance allocated and leaves the engine object alone. The
   event lets a test count freed instances. */
static void free_instance(void *p_class_userdata, QZExtensionClassInstancePtr p_instance) {
	(void)p_class_userdata;
	free(p_instance);
	log_event("free_instance");
}

static void to_string(QZExtensionClassInstancePtr p_instance, QZExtensionBool *r_is_valid, QZExtensionStringPtr r_out) {
	(void)p_instance;
	(void)r_out;
	*r_is_valid = 0;
}

/* ---- Methods. Arguments arrive as Variants (generic call) or raw values (pointer call). */

static int64_t variant_int(QZExtensionConstVariantPtr p_value) {
	int64_t out = 0;
	/* The cast drops const because the conversion type takes a mutable Variant pointer. The caller
	   must have checked the type first, which check_int_args does for the methods below. */
	api.variant_to_int(&out, (QZExtensionVariantPtr)p_value);
	return out;
}

/* Returns 1 when at least p_needed arguments arrived and all of them are integers. Otherwise it
   fills r_error and returns 0, and the caller must return without touching the result. Surplus
   arguments are accepted as long as they are integers, and r_error is left alone on success. */
static int check_int_args(const QZExtensionConstVariantPtr *p_args, QZExtensionInt p_count, QZExtensionInt p_needed, QZExtensionCallError *r_error) {
	if (p_count < p_needed) {
		r_error->error = QZEXTENSION_CALL_ERROR_TOO_FEW_ARGUMENTS;
		r_error->expected = (int32_t)p_needed;
		return 0;
	}
	/* Runs over everything passed, not just the needed part: set_value(3, "x") is refused with
	   argument 1, although the second value would not be used. */
	for (QZExtensionInt i = 0; i < p_count; i++) {
		if (api.variant_get_type(p_args[i]) != TYPE_INT) {
			r_error->error = QZEXTENSION_CALL_ERROR_INVALID_ARGUMENT;
			r_error->argument = (int32_t)i;
			/* Here expected holds a type number, while in the too-few case above it holds an
			   argument count. */
			r_error->expected = TYPE_INT;
			return 0;
		}
	}
	return 1;
}

/* Adds the first argument to the total and returns the new total: with value 3, add(4) stores and
   returns 7. On an argument error the total stays unchanged. */
static void add_call(void *p_userdata, QZExtensionClassInstancePtr p_instance, const QZExtensionConstVariantPtr *p_args, QZExtensionInt p_count, QZExtensionVariantPtr r_return, QZExtensionCallError *r_error) {
	(void)p_userdata;
	if (!check_int_args(p_args, p_count, 1, r_error)) {
		return;
	}
	Counter *counter = (Counter *)p_instance;
	counter->value += variant_int(p_args[0]);
	api.int_to_variant(r_return, &counter->value);
}

/* Pointer calls carry neither a count nor an error record, so the caller must supply one raw
   64-bit integer. The result matches the generic call. */
static void add_ptrcall(void *p_userdata, QZExtensionClassInstancePtr p_instance, const QZExtensionConstTypePtr *p_args, QZExtensionTypePtr r_ret) {
	(void)p_userdata;
	Counter *counter = (Counter *)p_instance;
	counter->value += *(const int64_t *)p_args[0];
	*(int64_t *)r_ret = counter->value;
}

static void get_value_call(void *p_userdata, QZExtensionClassInstancePtr p_instance, const QZExtensionConstVariantPtr *p_args, QZExtensionInt p_count, QZExtensionVariantPtr r_return, QZExtensionCallError *r_error) {
	(void)p_userdata;
	(void)p_args;
	/* Unlike the methods that go through check_int_args, this one refuses surplus arguments and
	   reports zero as the expected count. */
	if (p_count > 0) {
		r_error->error = QZEXTENSION_CALL_ERROR_TOO_MANY_ARGUMENTS;
		r_error->expected = 0;
		return;
	}
	api.int_to_variant(r_return, &((Counter *)p_instance)->value);
}

static void get_value_ptrcall(void *p_userdata, QZExtensionClassInstancePtr p_instance, const QZExtensionConstTypePtr *p_args, QZExtensionTypePtr r_ret) {
	(void)p_userdata;
	(void)p_args;
	*(int64_t *)r_ret = ((Counter *)p_instance)->value;
}

static void set_value_call(void *p_userdata, QZExtensionClassInstancePtr p_instance, const QZExtensionConstVariantPtr *p_args, QZExtensionInt p_count, QZExtensionVariantPtr r_return, QZExtensionCallError *r_error) {
	(void)p_userdata;
	(void)r_return;
	/* The check comes before the store, so a refused call keeps the old value. The result Variant
	   is not written, in line with the method being registered without a return value. */
	if (!check_int_args(p_args, p_count, 1, r_error)) {
		return;
	}
	((Counter *)p_instance)->value = variant_int(p_args[0]);
}

static void set_value_ptrcall(void *p_userdata, QZExtensionClassInstancePtr p_instance, const QZExtensionConstTypePtr *p_args, QZExtensionTypePtr r_ret) {
	(void)p_userdata;
	/* A method without result gets the result Variant itself from a validated call: untouched. */
	(void)r_ret;
	((Counter *)p_instance)->value = *(const int64_t *)p_args[0];
}

/* Static: doubles its argument, and answers -1 when it was handed an instance anyway. */
static void scale_static_call(void *p_userdata, QZExtensionClassInstancePtr p_instance, const QZExtensionConstVariantPtr *p_args, QZExtensionInt p_count, QZExtensionVariantPtr r_return, QZExtensionCallError *r_error) {
	(void)p_userdata;
	if (!check_int_args(p_args, p_count, 1, r_error)) {
		return;
	}
	/* scale_static(21) gives 42. The -1 makes a wrongly passed instance visible in the result
	   without raising a call error. */
	int64_t out = p_instance ? -1 : variant_int(p_args[0]) * 2;
	api.int_to_variant(r_return, &out);
}

/* The same rule on raw values, so a test can compare both call kinds directly. */
static void scale_static_ptrcall(void *p_userdata, QZExtensionClassInstancePtr p_instance, const QZExtensionConstTypePtr *p_args, QZExtensionTypePtr r_ret) {
	(void)p_userdata;
	*(int64_t *)r_ret = p_instance ? -1 : *(const int64_t *)p_args[0] * 2;
}

/* Vararg: the sum of any number of integers, and the count it was given in the upper digits. */
static void sum_all_call(void *p_userdata, QZExtensionClassInstancePtr p_instance, const QZExtensionConstVariantPtr *p_args, QZExtensionInt p_count, QZExtensionVariantPtr r_return, QZExtensionCallError *r_error) {
	(void)p_userdata;
	(void)p_instance;
	/* A needed count of 0 leaves just the type check, so a call without arguments is valid and
	   returns 0. */
	if (!check_int_args(p_args, p_count, 0, r_error)) {
		return;
	}
	int64_t sum = 0;
	for (QZExtensionInt i = 0; i < p_count; i++) {
		sum += variant_int(p_args[i]);
	}
	/* For 1, 2, 3 the sum is 6 and the count adds 3000000, giving 3000006. The two parts can be
	   read apart while the plain sum is non-negative and below 1000000. */
	sum += p_count * 1000000;
	api.int_to_variant(r_return, &sum);
}

/* Two arguments, the second with a published default; answers a * 100 + b, and the count it was
 * given as -count when fewer than two arrive (defaults are the caller's business). */
static void with_default_call(void *p_userdata, QZExtensionClassInstancePtr p_instance, const QZExtensionConstVariantPtr *p_args, QZExtensionInt p_count, QZExtensionVariantPtr r_return, QZExtensionCallError *r_error) {
	(void)p_userdata;
	(void)p_instance;
	/* Asks for 0 arguments so that a short call reaches the -count answer below instead of ending
	   in a too-few error. */
	if (!check_int_args(p_args, p_count, 0, r_error)) {
		return;
	}
	/* One argument gives -1, and (2, 5) gives 2 * 100 + 5 = 205. The arguments are read only in
	   the second branch, so a short array is not read past its end. */
	int64_t out = p_count < 2 ? -p_count : variant_int(p_args[0]) * 100 + variant_int(p_args[1]);
	api.int_to_variant(r_return, &out);
}

/* There is no count to test here: both arguments must be present, with the default already filled
   in by the caller. */
static void with_default_ptrcall(void *p_userdata, QZExtensionClassInstancePtr p_instance, const QZExtensionConstTypePtr *p_args, QZExtensionTypePtr r_ret) {
	(void)p_userdata;
	(void)p_instance;
	*(int64_t *)r_ret = *(const int64_t *)p_args[0] * 100 + *(const int64_t *)p_args[1];
}

/* ---- The overridable virtual: MainLoop's _process(delta) -> quit. */

static void loop_process(QZExtensionClassInstancePtr p_instance, const QZExtensionConstTypePtr *p_args, QZExtensionTypePtr r_ret) {
	/* loop_class also uses create_instance, so a TestLoop instance is a Counter too. */
	Counter *counter = (Counter *)p_instance;
	/* Counts the frame, then asks to quit when delta is above one second: 0.016 and exactly 1.0
	   keep running, 1.5 quits. */
	counter->value++;
	*(QZExtensionBool *)r_ret = *(const double *)p_args[0] > 1.0;
	log_event("virtual _process");
}

/* Answers the engine's request for the implementation of a virtual by name. NULL says that this
   class does not implement it; the hash is not compared. */
static QZExtensionClassCallVirtual loop_get_virtual(void *p_class_userdata, QZExtensionConstStringNamePtr p_name, uint32_t p_hash) {
	(void)p_class_userdata;
	(void)p_hash;
	/* Interned names: equal texts share one pointer. */
	if (((const Name *)p_name)->p == names[N_PROCESS].p) {
		return loop_process;
	}
	return NULL;
}

/* ---- Main-loop callbacks. */

static void on_startup(void) {
	/* These three callbacks take no arguments and just report that they ran, so a test can check
	   their order among the other events. */
	log_event("startup");
}
static void on_frame(void) {
	log_event("frame");
}
static void on_shutdown(void) {
	log_event("shutdown");
}

/* ---- Registration. */

static QZExtensionPropertyInfo int_info(int p_name) {
	QZExtensionPropertyInfo info;
	memset(&info, 0, sizeof(info));
	info.type = TYPE_INT;
	info.name = &names[p_name];
	info.class_name = &names[N_EMPTY];
	info.hint = 0;
	info.hint_string = &empty_text;
	info.usage = 6;
	return info;
}

/* Gathers one method's description into a record and registers it. p_arguments must hold
   p_argument_count records, and p_defaults holds p_default_count Variant pointers. The class must
   already be registered. */
static void register_method(int p_class, int p_name, QZExtensionClassMethodCall p_call, QZExtensionClassMethodPtrCall p_ptrcall, uint32_t p_flags, int p_returns, uint32_t p_argument_count, QZExtensionPropertyInfo *p_arguments, uint32_t p_default_count, QZExtensionVariantPtr *p_defaults) {
	QZExtensionPropertyInfo return_info = int_info(N_EMPTY);
	/* One entry per argument, with room for four. The largest method here has two; a method with
	   more than four needs a larger array. */
	int32_t metadata[4] = { 0, 0, 0, 0 };
	QZExtensionClassMethodInfo method;
	memset(&method, 0, sizeof(method));
	method.name = &names[p_name];
	method.method_userdata = NULL;
	method.call_func = p_call;
	method.ptrcall_func = p_ptrcall;
	method.method_flags = p_flags;
	method.has_return_value = (QZExtensionBool)p_returns;
	/* Set even for methods without a result; has_return_value says whether it counts. */
	method.return_value_info = &return_info;
	method.argument_count = p_argument_count;
	method.arguments_info = p_arguments;
	method.arguments_metadata = metadata;
	method.default_argument_count = p_default_count;
	method.default_arguments = p_defaults;
	api.register_method(api.library, &names[p_class], &method);
}

/* TestCounter lists one property of its own at run time ("extra") and makes "value" read-only
 * when asked to validate it. */
static QZExtensionPropertyInfo listed_properties[1];

static const QZExtensionPropertyInfo *counter_property_list(QZExtensionClassInstancePtr p_instance, uint32_t *r_count) {
	(void)p_instance;
	/* The single static record is refilled on each request and shared by all instances, so the
	   returned pointer outlives the call and the free callback has no work. */
	listed_properties[0] = int_info(N_EXTRA);
	*r_count = 1;
	return listed_properties;
}

static void counter_free_property_list(QZExtensionClassInstancePtr p_instance, const QZExtensionPropertyInfo *p_list, uint32_t p_count) {
	/* The list is static: nothing to free. */
	(void)p_instance;
	(void)p_list;
	(void)p_count;
}

/* Returns 1 when it changed the record and 0 otherwise. Properties other than "value" pass through
   untouched. */
static QZExtensionBool counter_validate_property(QZExtensionClassInstancePtr p_instance, QZExtensionPropertyInfo *p_property) {
	(void)p_instance;
	/* Interned names are equal exactly when they hold the same entry, the one pointer they store. */
	if (*(void *const *)p_property->name == *(void *const *)&names[N_VALUE]) {
		p_property->usage |= 1u << 28; /* read-only */
		return 1;
	}
	return 0;
}

/* Needs the names from make_names. The order matters: a class comes before its members, the
   accessors before the property that names them, and TestCounter before TestCounterChild. */
static void register_classes(void) {
	/* TestCounter: version 6, an engine class as parent. */
	QZExtensionClassCreationInfo6 info6;
	/* Zeroing first leaves every callback that isn't assigned below as NULL, and the same holds
	   for the other records in this function. */
	memset(&info6, 0, sizeof(info6));
	info6.is_exposed = 1;
	info6.is_runtime = 0;
	info6.to_string_func = to_string;
	/* The casts on these three callbacks hide signature mismatches from the compiler, so a change
	   to their parameters must be compared with the header by hand. */
	info6.get_property_list_func = (QZExtensionClassGetPropertyList)counter_property_list;
	info6.free_property_list_func = (QZExtensionClassFreePropertyList2)counter_free_property_list;
	info6.validate_property_func = (QZExtensionClassValidateProperty)counter_validate_property;
	info6.create_instance_func = create_instance;
	info6.free_instance_func = free_instance;
	info6.class_userdata = &counter_class;
	api.register_class6(api.library, &names[N_COUNTER], &names[N_OBJECT], &info6);

	/* The argument records are shared: one_int describes "a" for add, set_value and scale_static
	   alike. */
	QZExtensionPropertyInfo one_int[1] = { int_info(N_A) };
	QZExtensionPropertyInfo two_ints[2] = { int_info(N_A), int_info(N_B) };
	register_method(N_COUNTER, N_ADD, add_call, add_ptrcall, QZEXTENSION_METHOD_FLAG_NORMAL, 1, 1, one_int, 0, NULL);
	register_method(N_COUNTER, N_GET_VALUE, get_value_call, get_value_ptrcall, QZEXTENSION_METHOD_FLAG_NORMAL | QZEXTENSION_METHOD_FLAG_CONST, 1, 0, NULL, 0, NULL);
	register_method(N_COUNTER, N_SET_VALUE, set_value_call, set_value_ptrcall, QZEXTENSION_METHOD_FLAG_NORMAL | 0x100, 0, 1, one_int, 0, NULL);
	register_method(N_COUNTER, N_SCALE_STATIC, scale_static_call, scale_static_ptrcall, QZEXTENSION_METHOD_FLAG_NORMAL | QZEXTENSION_METHOD_FLAG_STATIC, 1, 1, one_int, 0, NULL);
	/* A vararg method has no fixed argument list to describe and no pointer call, hence the count
	   of 0 and the two NULLs. */
	register_method(N_COUNTER, N_SUM_ALL, sum_all_call, NULL, QZEXTENSION_METHOD_FLAG_NORMAL | QZEXTENSION_METHOD_FLAG_VARARG, 1, 0, NULL, 0, NULL);
	/* The single default belongs to the last argument, b. A caller that fills it in turns
	   with_default(2) into (2, 5), which answers 205. */
	Value default_b;
	int64_t five = 5;
	api.int_to_variant(&default_b, &five);
	QZExtensionVariantPtr defaults[1] = { &default_b };
	register_method(N_COUNTER, N_WITH_DEFAULT, with_default_call, with_default_ptrcall, QZEXTENSION_METHOD_FLAG_NORMAL, 1, 2, two_ints, 1, defaults);

	QZExtensionPropertyInfo value_info = int_info(N_VALUE);
	api.register_group(api.library, &names[N_COUNTER], &group_text, &group_prefix_text);
	api.register_subgroup(api.library, &names[N_COUNTER], &subgroup_text, &empty_text);
	/* The setter comes before the getter in this call. Both names refer to methods registered
	   above. */
	api.register_property(api.library, &names[N_COUNTER], &value_info, &names[N_SET_VALUE], &names[N_GET_VALUE]);
	/* Declares one integer argument for the signal. The methods in this module do not emit it. */
	QZExtensionPropertyInfo signal_args[1] = { int_info(N_NEW_VALUE) };
	api.register_signal(api.library, &names[N_COUNTER], &names[N_VALUE_CHANGED], signal_args, 1);
	/* Constants sharing the second name form one enumeration, so Mode holds MODE_A = 0 and MODE_B
	   = 1. The final 1 for FLAG_X marks Flags as a bit field instead. */
	api.register_constant(api.library, &names[N_COUNTER], &names[N_MODE], &names[N_MODE_A], 0, 0);
	api.register_constant(api.library, &names[N_COUNTER], &names[N_MODE], &names[N_MODE_B], 1, 0);
	api.register_constant(api.library, &names[N_COUNTER], &names[N_FLAGS], &names[N_FLAG_X], 1, 1);
	QZExtensionClassVirtualMethodInfo virtual_info;
	/* The zeroed record leaves the argument count at 0, so _on_tick takes nothing and declares an
	   integer result. */
	memset(&virtual_info, 0, sizeof(virtual_info));
	virtual_info.name = &names[N_ON_TICK];
	virtual_info.method_flags = QZEXTENSION_METHOD_FLAG_VIRTUAL;
	virtual_info.return_value = int_info(N_EMPTY);
	api.register_virtual_method(api.library, &names[N_COUNTER], &virtual_info);

	/* TestCounterChild: version 4, parent from this extension; offset 104 is create_instance2. */
	QZExtensionClassCreationInfo4 info4;
	memset(&info4, 0, sizeof(info4));
	/* The one class here that is registered as not exposed. */
	info4.is_exposed = 0;
	info4.icon_path = &empty_text;
	info4.create_instance_func = create_instance;
	info4.free_instance_func = free_instance;
	info4.class_userdata = &counter_child_class;
	/* The parent is this module's own TestCounter, so that class must be registered by now. */
	api.register_class4(api.library, &names[N_COUNTER_CHILD], &names[N_COUNTER], &info4);

	/* TestLegacy: version 1 (always exposed, the older creation callback). */
	QZExtensionClassCreationInfo1 info1;
	memset(&info1, 0, sizeof(info1));
	/* Record 1 calls back without the notify flag, so it gets the adapter and not create_instance
	   itself. */
	info1.create_instance_func = create_instance_legacy;
	info1.free_instance_func = free_instance;
	info1.class_userdata = &legacy_class;
	api.register_class1(api.library, &names[N_LEGACY], &names[N_OBJECT], &info1);

	/* TestLoop: a MainLoop whose _process this library implements. */
	QZExtensionClassCreationInfo6 loop_info;
	memset(&loop_info, 0, sizeof(loop_info));
	loop_info.is_exposed = 1;
	loop_info.create_instance_func = create_instance;
	loop_info.free_instance_func = free_instance;
	/* The only class that sets this callback; through it the engine finds loop_process. */
	loop_info.get_virtual_func = loop_get_virtual;
	loop_info.class_userdata = &loop_class;
	api.register_class6(api.library, &names[N_LOOP], &names[N_MAIN_LOOP], &loop_info);

	/* Set last, once all four classes have been handed to the engine. */
	classes_registered = 1;
}

static void unregister_classes(void) {
	/* Children before their parents. */
	api.unregister_class(api.library, &names[N_COUNTER_CHILD]);
	api.unregister_class(api.library, &names[N_COUNTER]);
	api.unregister_class(api.library, &names[N_LEGACY]);
	api.unregister_class(api.library, &names[N_LOOP]);
	classes_registered = 0;
}

static void make_names(void) {
	/* The texts are handed over as Latin-1, so name_texts and the class prefix should stay within
	   that character set. */
	for (int i = 0; i < N_COUNT; i++) {
		api.string_name_new(&names[i], name_texts[i], 0);
	}
	api.string_new(&empty_text, "");
	api.string_new(&group_text, "Counting");
	api.string_new(&group_prefix_text, "count_");
	api.string_new(&subgroup_text, "Details");
	names_made = 1;
}

/* Runs after unregister_classes, because unregistering still passes these names. The handles are
   dead afterwards until make_names builds them again. */
static void free_names(void) {
	for (int i = 0; i < N_COUNT; i++) {
		api.destroy_name(&names[i]);
	}
	api.destroy_text(&empty_text);
	api.destroy_text(&group_text);
	api.destroy_text(&group_prefix_text);
	api.destroy_text(&subgroup_text);
	names_made = 0;
}

/* Called once per level. The core level reports the library path and the scene level builds the
   names and classes; other levels are just logged. */
static void initialize(void *p_userdata, int32_t p_level) {
	(void)p_userdata;
	static char line[64];
	line[0] = 0;
	strcat(line, "initialize ");
	/* "initialize " is 11 characters long, so the digit replaces the terminator at index 11 and a
	   new one follows. This works for levels 0 to 9. */
	line[11] = (char)('0' + p_level);
	line[12] = 0;
	log_event(line);
	if (p_level == QZEXTENSION_INITIALIZATION_CORE) {
		Text path;
		char buffer[512];
		api.get_library_path(api.library, &path);
		/* At most 511 bytes are requested so that one stays free for the terminator. The next line
		   caps the index at 511, since a length beyond the buffer would otherwise write outside
		   it. */
		QZExtensionInt length = api.string_to_utf8(&path, buffer, (QZExtensionInt)sizeof(buffer) - 1);
		buffer[length < (QZExtensionInt)sizeof(buffer) ? length : (QZExtensionInt)sizeof(buffer) - 1] = 0;
		api.destroy_text(&path);
		char event[600] = "library_path=";
		/* The prefix takes 13 characters and the path at most 511, so the 524 characters and the
		   terminator fit into 600. */
		strncat(event, buffer, sizeof(event) - strlen(event) - 1);
		log_event(event);
	}
	if (p_level == QZEXTENSION_INITIALIZATION_SCENE) {
		/* The names have to exist first, because every registration call passes their addresses. */
		make_names();
		register_classes();
	}
}

static void deinitialize(void *p_userdata, int32_t p_level) {
	(void)p_userdata;
	static char line[64];
	line[0] = 0;
	strcat(line, "deinitialize ");
	/* The prefix is 13 characters here, two more than in initialize, which moves the digit to
	   index 13. */
	line[13] = (char)('0' + p_level);
	line[14] = 0;
	log_event(line);
	if (p_level == QZEXTENSION_INITIALIZATION_SCENE) {
		/* Classes go before names, the reverse of initialize. The flags are cleared on the way, so
		   a repeated call at this level does nothing more. */
		if (classes_registered) {
			unregister_classes();
		}
		if (names_made) {
			free_names();
		}
	}
}

/* Fetches one required function into api and makes the enclosing function return 0 when it is
   absent. It expects p_get_proc_address in scope. The store goes through void ** because the
   fields have different function pointer types. */
#define LOOK_UP(m_field, m_name)                                   \
	do {                                                           \
		*(void **)&api.m_field = (void *)p_get_proc_address(m_name); \
		if (!api.m_field) {                                        \
			return 0;                                              \
		}                                                          \
	} while (0)

/* Resolves the required functions, registers the main-loop callbacks and hands the level callbacks
   to the engine. A return of 0 means something required was missing; r_initialization is then left
   unwritten and nothing has been registered. */
__attribute__((visibility("default"))) QZExtensionBool TEST_MODULE_ENTRY(QZExtensionInterfaceGetProcAddress p_get_proc_address, QZExtensionClassLibraryPtr p_library, QZExtensionInitialization *r_initialization) {
	api.get_proc = p_get_proc_address;
	api.library = p_library;
	/* Optional: only the engine's tests offer it. Asked first, so the missing-name report of a
	 * real engine is the only noise. */
	*(void **)&api.log = NULL;
	LOOK_UP(string_name_new, "string_name_new_with_latin1_chars");
	LOOK_UP(string_new, "string_new_with_utf8_chars");
	LOOK_UP(string_to_utf8, "string_to_utf8_chars");
	LOOK_UP(construct_object, "classdb_construct_object2");
	LOOK_UP(set_instance, "object_set_instance");
	LOOK_UP(variant_get_type, "variant_get_type");
	LOOK_UP(get_from_type, "get_variant_from_type_constructor");
	LOOK_UP(get_to_type, "get_variant_to_type_constructor");
	LOOK_UP(get_destructor, "variant_get_ptr_destructor");
	LOOK_UP(register_class1, "classdb_register_extension_class");
	LOOK_UP(register_class4, "classdb_register_extension_class4");
	LOOK_UP(register_class6, "classdb_register_extension_class6");
	LOOK_UP(register_method, "classdb_register_extension_class_method");
	LOOK_UP(register_virtual_method, "classdb_register_extension_class_virtual_method");
	LOOK_UP(register_constant, "classdb_register_extension_class_integer_constant");
	LOOK_UP(register_property, "classdb_register_extension_class_property");
	LOOK_UP(register_group, "classdb_register_extension_class_property_group");
	LOOK_UP(register_subgroup, "classdb_register_extension_class_property_subgroup");
	LOOK_UP(register_signal, "classdb_register_extension_class_signal");
	LOOK_UP(unregister_class, "classdb_unregister_extension_class");
	LOOK_UP(get_library_path, "get_library_path");
	LOOK_UP(register_main_loop_callbacks, "register_main_loop_callbacks");
	*(void **)&api.int_to_variant = api.get_from_type(TYPE_INT);
	*(void **)&api.variant_to_int = api.get_to_type(TYPE_INT);
	*(void **)&api.destroy_name = api.get_destructor(TYPE_STRING_NAME);
	*(void **)&api.destroy_text = api.get_destructor(TYPE_STRING);
	/* The getters were found by name, but each can still answer NULL for a type, so their results
	   get a check of their own. */
	if (!api.int_to_variant || !api.variant_to_int || !api.destroy_name || !api.destroy_text) {
		return 0;
	}
	*(void **)&api.log = (void *)p_get_proc_address("zunar_test_log");

	/* Filled by position: startup, shutdown, frame, which differs from the order the functions are
	   defined in. All three have the same type, so the compiler would not notice a swap. */
	QZExtensionMainLoopCallbacks callbacks = { on_startup, on_shutdown, on_frame };
	api.register_main_loop_callbacks(p_library, &callbacks);

	/* Starting at the core level is what lets initialize report the library path before the scene
	   level registers the classes. */
	r_initialization->minimum_initialization_level = QZEXTENSION_INITIALIZATION_CORE;
	r_initialization->userdata = NULL;
	r_initialization->initialize = initialize;
	r_initialization->deinitialize = deinitialize;
	log_event("entry");
	return 1;
}
