/* The C records an extension library fills to start up and to declare its classes: the entry function
 * and its initialization record, the main-loop callbacks, the class creation records (versions 1 to 6),
 * method, property and virtual-method descriptions. Plain C; the layouts are fixed (64-bit) and pinned
 * by static_asserts in the engine and in the test extension. */
#ifndef ZUNAR_QZEXTENSION_CLASS_INTERFACE_H
#define ZUNAR_QZEXTENSION_CLASS_INTERFACE_H

#include "core/extension/qzextension_interface.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Start-up. */

typedef enum {
	/* These numbers match QZExtension::InitializationLevel one for one, so a level crosses the C
	   boundary as a plain int32_t and means the same on both sides. Changing a value here without
	   the other enum would start libraries at the wrong stage. */
	QZEXTENSION_INITIALIZATION_CORE = 0,
	QZEXTENSION_INITIALIZATION_SERVERS = 1,
	QZEXTENSION_INITIALIZATION_SCENE = 2,
	QZEXTENSION_INITIALIZATION_EDITOR = 3,
} QZExtensionInitializationLevel;

/* Filled by the entry function (32 bytes). */
typedef struct {
	/* Four bytes of padding follow this field: userdata sits at 8, initialize at 16 and
	   deinitialize at 24, which gives the 32 bytes. The padding is part of the layout, so a field
	   put there changes what existing libraries have to fill. */
	int32_t minimum_initialization_level;
	/* Opaque to the engine; it is the first parameter of both callbacks below, which lets a
	   library reach its own state without globals. */
	void *userdata;
	/* Takes the level as int32_t and not as the enum, because C leaves the width of an enum to the
	   compiler while this signature must be the same in every library. */
	void (*initialize)(void *p_userdata, int32_t p_level);
	void (*deinitialize)(void *p_userdata, int32_t p_level);
} QZExtensionInitialization;

/* The exported entry function: (lookup, library token, record to fill) -> success. */
typedef QZExtensionBool (*QZExtensionInitializationFunction)(QZExtensionInterfaceGetProcAddress p_get_proc_address, QZExtensionClassLibraryPtr p_library, QZExtensionInitialization *r_initialization);

/* There is no userdata parameter here, unlike the initialization callbacks, so a library has to
   reach its frame state through its own globals. */
typedef void (*QZExtensionMainLoopCallback)(void);
/* "register_main_loop_callbacks" (24 bytes); each may be null. */
typedef struct {
	QZExtensionMainLoopCallback startup_func;
	QZExtensionMainLoopCallback shutdown_func;
	QZExtensionMainLoopCallback frame_func;
} QZExtensionMainLoopCallbacks;

/* ---- Descriptions. */


/* A method (88 bytes). */
typedef void *QZExtensionClassInstancePtr;
/* The checked form of a call: arguments arrive as variants with their count, and a failure is
   reported through r_error. Since the count is passed, this form can serve a variable number of
   arguments. */
typedef void (*QZExtensionClassMethodCall)(void *p_method_userdata, QZExtensionClassInstancePtr p_instance, const QZExtensionConstVariantPtr *p_args, QZExtensionInt p_argument_count, QZExtensionVariantPtr r_return, QZExtensionCallError *r_error);
/* The typed form: raw pointers to the argument values, with neither a count nor an error slot.
   Caller and callee must therefore agree beforehand on the number and types of arguments; a
   mismatch can't be detected here. */
typedef void (*QZExtensionClassMethodPtrCall)(void *p_method_userdata, QZExtensionClassInstancePtr p_instance, const QZExtensionConstTypePtr *p_args, QZExtensionTypePtr r_ret);

/* Single bits meant to be combined with OR: a const method with variable arguments is 4 | 16 = 20.
   A new flag needs the next free bit, 64, or it would overlap an existing combination. */
typedef enum {
	QZEXTENSION_METHOD_FLAG_NORMAL = 1,
	QZEXTENSION_METHOD_FLAG_EDITOR = 2,
	QZEXTENSION_METHOD_FLAG_CONST = 4,
	QZEXTENSION_METHOD_FLAG_VIRTUAL = 8,
	QZEXTENSION_METHOD_FLAG_VARARG = 16,
	QZEXTENSION_METHOD_FLAG_STATIC = 32,
} QZExtensionClassMethodFlags;

/* On 64-bit the four pointers fill bytes 0 to 31, method_flags is at 32 and has_return_value at
   36. Three padding bytes then bring return_value_info to 40, and the record ends at 80 + 8 = 88. */
typedef struct {
	QZExtensionStringNamePtr name;
	void *method_userdata;
	QZExtensionClassMethodCall call_func;
	QZExtensionClassMethodPtrCall ptrcall_func;
	uint32_t method_flags;
	QZExtensionBool has_return_value;
	QZExtensionPropertyInfo *return_value_info;
	int32_t return_value_metadata;
	uint32_t argument_count;
	/* Points to records laid end to end, argument_count of them, with arguments_metadata as a
	   parallel array: entry i of both describes argument i. */
	QZExtensionPropertyInfo *arguments_info;
	int32_t *arguments_metadata;
	uint32_t default_argument_count;
	/* An array of pointers, one per default value, and not an array of values as arguments_info
	   is. Its length is default_argument_count, separate from argument_count. */
	QZExtensionVariantPtr *default_arguments;
} QZExtensionClassMethodInfo;

/* A virtual method the class declares for others to override; handed on unread by this run-time. */
typedef struct {
	QZExtensionStringNamePtr name;
	uint32_t method_flags;
	/* Embedded by value, where QZExtensionClassMethodInfo holds a pointer and a has_return_value
	   flag. The size of QZExtensionPropertyInfo therefore shifts every field after this one. */
	QZExtensionPropertyInfo return_value;
	int32_t return_value_metadata;
	uint32_t argument_count;
	QZExtensionPropertyInfo *arguments;
	int32_t *arguments_metadata;
} QZExtensionClassVirtualMethodInfo;

/* ---- Class callbacks. */

typedef QZExtensionBool (*QZExtensionClassSet)(QZExtensionClassInstancePtr p_instance, QZExtensionConstStringNamePtr p_name, QZExtensionConstVariantPtr p_value);
typedef QZExtensionBool (*QZExtensionClassGet)(QZExtensionClassInstancePtr p_instance, QZExtensionConstStringNamePtr p_name, QZExtensionVariantPtr r_ret);
/* Returns the array and writes its length to r_count. The memory remains the library's, which is
   why each creation record pairs this callback with one that takes the list back. */
typedef const void *(*QZExtensionClassGetPropertyList)(QZExtensionClassInstancePtr p_instance, uint32_t *r_count);
/* Used by creation records 1 and 2. No length comes back with the list, so a library that needs it
   to free the entries must remember it or mark the end of the list itself. */
typedef void (*QZExtensionClassFreePropertyList)(QZExtensionClassInstancePtr p_instance, const void *p_list);
/* Used from record 3 on; the count comes back with the list, so the library need not store it
   between the two calls. */
typedef void (*QZExtensionClassFreePropertyList2)(QZExtensionClassInstancePtr p_instance, const void *p_list, uint32_t p_count);
typedef QZExtensionBool (*QZExtensionClassPropertyCanRevert)(QZExtensionClassInstancePtr p_instance, QZExtensionConstStringNamePtr p_name);
typedef QZExtensionBool (*QZExtensionClassPropertyGetRevert)(QZExtensionClassInstancePtr p_instance, QZExtensionConstStringNamePtr p_name, QZExtensionVariantPtr r_ret);
typedef QZExtensionBool (*QZExtensionClassValidateProperty)(QZExtensionClassInstancePtr p_instance, void *p_property);
/* Only record 1 uses this form. Later records take the one below, which adds the direction, so a
   handler can tell a reversed pass from a forward one. */
typedef void (*QZExtensionClassNotification)(QZExtensionClassInstancePtr p_instance, int32_t p_what);
typedef void (*QZExtensionClassNotification2)(QZExtensionClassInstancePtr p_instance, int32_t p_what, QZExtensionBool p_reversed);
/* The text goes to p_out and r_is_valid says whether it counts, so a class can decline to supply a
   text without an empty string having to stand for that. */
typedef void (*QZExtensionClassToString)(QZExtensionClassInstancePtr p_instance, QZExtensionBool *r_is_valid, QZExtensionStringPtr p_out);
typedef void (*QZExtensionClassReference)(QZExtensionClassInstancePtr p_instance);
typedef void (*QZExtensionClassUnreference)(QZExtensionClassInstancePtr p_instance);
typedef uint64_t (*QZExtensionClassGetRID)(QZExtensionClassInstancePtr p_instance);
/* Records 1 to 3 create objects through this form. Records 4 and 5 use the next one, whose extra
   flag tells the library whether to send the post-initialize notification. */
typedef QZExtensionObjectPtr (*QZExtensionClassCreateInstance)(void *p_class_userdata);
typedef QZExtensionObjectPtr (*QZExtensionClassCreateInstance2)(void *p_class_userdata, QZExtensionBool p_notify_postinitialize);
typedef void (*QZExtensionClassFreeInstance)(void *p_class_userdata, QZExtensionClassInstancePtr p_instance);
/* Runs the other way from creation: the engine object already exists and is passed in, and the
   library returns a new instance for it. Record 1 has no slot for this callback. */
typedef QZExtensionClassInstancePtr (*QZExtensionClassRecreateInstance)(void *p_class_userdata, QZExtensionObjectPtr p_object);
typedef void (*QZExtensionClassCallVirtual)(QZExtensionClassInstancePtr p_instance, const QZExtensionConstTypePtr *p_args, QZExtensionTypePtr r_ret);
/* The lookup gets the class userdata and no instance, so its answer holds for the class as a
   whole. It returns the function to call, which then receives the instance and raw argument
   pointers. */
typedef QZExtensionClassCallVirtual (*QZExtensionClassGetVirtual)(void *p_class_userdata, QZExtensionConstStringNamePtr p_name);
/* Records from version 4 on pass a hash beside the name, so a library can tell apart two
   signatures of a virtual method that share one name. */
typedef QZExtensionClassCallVirtual (*QZExtensionClassGetVirtual2)(void *p_class_userdata, QZExtensionConstStringNamePtr p_name, uint32_t p_hash);
/* First half of a two-step virtual call: the pointer returned here is opaque to the engine and
   comes back as p_virtual_call_userdata of QZExtensionClassCallVirtualWithData. The library can
   thus resolve the name once and reuse the result. */
typedef void *(*QZExtensionClassGetVirtualCallData)(void *p_class_userdata, QZExtensionConstStringNamePtr p_name);
typedef void *(*QZExtensionClassGetVirtualCallData2)(void *p_class_userdata, QZExtensionConstStringNamePtr p_name, uint32_t p_hash);
typedef void (*QZExtensionClassCallVirtualWithData)(QZExtensionClassInstancePtr p_instance, QZExtensionConstStringNamePtr p_name, void *p_virtual_call_userdata, const QZExtensionConstTypePtr *p_args, QZExtensionTypePtr r_ret);

/* ---- Class creation records, one per registration function (sizes 128, 160, 160, 160, 160). */

typedef struct {
	/* The two flags take bytes 0 and 1, and padding runs to 8, where the first pointer must be
	   aligned. Fifteen pointers follow, so the record is 8 + 15 * 8 = 128 bytes. */
	QZExtensionBool is_virtual;
	QZExtensionBool is_abstract;
	QZExtensionClassSet set_func;
	QZExtensionClassGet get_func;
	QZExtensionClassGetPropertyList get_property_list_func;
	QZExtensionClassFreePropertyList free_property_list_func;
	QZExtensionClassPropertyCanRevert property_can_revert_func;
	QZExtensionClassPropertyGetRevert property_get_revert_func;
	QZExtensionClassNotification notification_func;
	QZExtensionClassToString to_string_func;
	QZExtensionClassReference reference_func;
	QZExtensionClassUnreference unreference_func;
	QZExtensionClassCreateInstance create_instance_func;
	QZExtensionClassFreeInstance free_instance_func;
	QZExtensionClassGetVirtual get_virtual_func;
	QZExtensionClassGetRID get_rid_func;
	void *class_userdata;
} QZExtensionClassCreationInfo1;

typedef struct {
	QZExtensionBool is_virtual;
	QZExtensionBool is_abstract;
	/* Fits in the padding after the two older flags and moves nothing by itself. The growth to 160
	   bytes comes from four more pointers: validation, recreation, call data and the call that
	   uses it, 8 + 19 * 8. */
	QZExtensionBool is_exposed;
	QZExtensionClassSet set_func;
	QZExtensionClassGet get_func;
	QZExtensionClassGetPropertyList get_property_list_func;
	QZExtensionClassFreePropertyList free_property_list_func;
	QZExtensionClassPropertyCanRevert property_can_revert_func;
	QZExtensionClassPropertyGetRevert property_get_revert_func;
	QZExtensionClassValidateProperty validate_property_func;
	QZExtensionClassNotification2 notification_func;
	QZExtensionClassToString to_string_func;
	QZExtensionClassReference reference_func;
	QZExtensionClassUnreference unreference_func;
	QZExtensionClassCreateInstance create_instance_func;
	QZExtensionClassFreeInstance free_instance_func;
	QZExtensionClassRecreateInstance recreate_instance_func;
	QZExtensionClassGetVirtual get_virtual_func;
	QZExtensionClassGetVirtualCallData get_virtual_call_data_func;
	QZExtensionClassCallVirtualWithData call_virtual_with_data_func;
	QZExtensionClassGetRID get_rid_func;
	void *class_userdata;
} QZExtensionClassCreationInfo2;

typedef struct {
	QZExtensionBool is_virtual;
	QZExtensionBool is_abstract;
	QZExtensionBool is_exposed;
	/* Takes byte 3, which is padding in record 2, so both records are 160 bytes with every pointer
	   at the same offset. A record 2 must still not be read as a record 3: C leaves padding bytes
	   unspecified, and the flag could hold anything. */
	QZExtensionBool is_runtime;
	QZExtensionClassSet set_func;
	QZExtensionClassGet get_func;
	QZExtensionClassGetPropertyList get_property_list_func;
	QZExtensionClassFreePropertyList2 free_property_list_func;
	QZExtensionClassPropertyCanRevert property_can_revert_func;
	QZExtensionClassPropertyGetRevert property_get_revert_func;
	QZExtensionClassValidateProperty validate_property_func;
	QZExtensionClassNotification2 notification_func;
	QZExtensionClassToString to_string_func;
	QZExtensionClassReference reference_func;
	QZExtensionClassUnreference unreference_func;
	QZExtensionClassCreateInstance create_instance_func;
	QZExtensionClassFreeInstance free_instance_func;
	QZExtensionClassRecreateInstance recreate_instance_func;
	QZExtensionClassGetVirtual get_virtual_func;
	QZExtensionClassGetVirtualCallData get_virtual_call_data_func;
	QZExtensionClassCallVirtualWithData call_virtual_with_data_func;
	QZExtensionClassGetRID get_rid_func;
	void *class_userdata;
} QZExtensionClassCreationInfo3;

/* Versions 4 and 5 share this record; version 6 differs only in how offset 104 is read. */
typedef struct {
	QZExtensionBool is_virtual;
	QZExtensionBool is_abstract;
	QZExtensionBool is_exposed;
	QZExtensionBool is_runtime;
	/* Inserted before the callbacks, so each of them moves by one slot: set_func is at 8 in record
	   3 and at 16 here. Because get_rid_func is gone, the size is still 160, and size alone can't
	   tell the two layouts apart. */
	QZExtensionConstStringPtr icon_path;
	QZExtensionClassSet set_func;
	QZExtensionClassGet get_func;
	QZExtensionClassGetPropertyList get_property_list_func;
	QZExtensionClassFreePropertyList2 free_property_list_func;
	QZExtensionClassPropertyCanRevert property_can_revert_func;
	QZExtensionClassPropertyGetRevert property_get_revert_func;
	QZExtensionClassValidateProperty validate_property_func;
	QZExtensionClassNotification2 notification_func;
	QZExtensionClassToString to_string_func;
	QZExtensionClassReference reference_func;
	QZExtensionClassUnreference unreference_func;
	/* This is the field at offset 104: the flags fill the first 8 bytes and twelve pointers come
	   before it, 8 + 12 * 8 = 104. Its declared type fits versions 4 and 5. */
	QZExtensionClassCreateInstance2 create_instance_func;
	QZExtensionClassFreeInstance free_instance_func;
	QZExtensionClassRecreateInstance recreate_instance_func;
	QZExtensionClassGetVirtual2 get_virtual_func;
	QZExtensionClassGetVirtualCallData2 get_virtual_call_data_func;
	QZExtensionClassCallVirtualWithData call_virtual_with_data_func;
	void *class_userdata;
} QZExtensionClassCreationInfo4;

/* Versions 4, 5 and 6 are one C type, so the compiler accepts any of them for any of the three
   registration functions. The version is told only by the function the library calls. */
typedef QZExtensionClassCreationInfo4 QZExtensionClassCreationInfo5;
typedef QZExtensionClassCreationInfo4 QZExtensionClassCreationInfo6;

/* ---- The registration functions an extension looks up by name. */

typedef void (*QZExtensionInterfaceClassdbRegisterExtensionClass)(QZExtensionClassLibraryPtr p_library, QZExtensionConstStringNamePtr p_class_name, QZExtensionConstStringNamePtr p_parent_class_name, const QZExtensionClassCreationInfo1 *p_info);
typedef void (*QZExtensionInterfaceClassdbRegisterExtensionClass2)(QZExtensionClassLibraryPtr p_library, QZExtensionConstStringNamePtr p_class_name, QZExtensionConstStringNamePtr p_parent_class_name, const QZExtensionClassCreationInfo2 *p_info);
typedef void (*QZExtensionInterfaceClassdbRegisterExtensionClass3)(QZExtensionClassLibraryPtr p_library, QZExtensionConstStringNamePtr p_class_name, QZExtensionConstStringNamePtr p_parent_class_name, const QZExtensionClassCreationInfo3 *p_info);
typedef void (*QZExtensionInterfaceClassdbRegisterExtensionClass4)(QZExtensionClassLibraryPtr p_library, QZExtensionConstStringNamePtr p_class_name, QZExtensionConstStringNamePtr p_parent_class_name, const QZExtensionClassCreationInfo4 *p_info);
/* No pointer type is declared for version 5; since its record is an alias of version 4, the type
   for RegisterExtensionClass4 has the same signature and can be used. */
typedef void (*QZExtensionInterfaceClassdbRegisterExtensionClass6)(QZExtensionClassLibraryPtr p_library, QZExtensionConstStringNamePtr p_class_name, QZExtensionConstStringNamePtr p_parent_class_name, const QZExtensionClassCreationInfo6 *p_info);
typedef void (*QZExtensionInterfaceClassdbRegisterExtensionClassMethod)(QZExtensionClassLibraryPtr p_library, QZExtensionConstStringNamePtr p_class_name, const QZExtensionClassMethodInfo *p_method_info);
typedef void (*QZExtensionInterfaceClassdbRegisterExtensionClassVirtualMethod)(QZExtensionClassLibraryPtr p_library, QZExtensionConstStringNamePtr p_class_name, const QZExtensionClassVirtualMethodInfo *p_method_info);
typedef void (*QZExtensionInterfaceClassdbRegisterExtensionClassIntegerConstant)(QZExtensionClassLibraryPtr p_library, QZExtensionConstStringNamePtr p_class_name, QZExtensionConstStringNamePtr p_enum_name, QZExtensionConstStringNamePtr p_constant_name, QZExtensionInt p_constant_value, QZExtensionBool p_is_bitfield);
typedef void (*QZExtensionInterfaceClassdbRegisterExtensionClassProperty)(QZExtensionClassLibraryPtr p_library, QZExtensionConstStringNamePtr p_class_name, const QZExtensionPropertyInfo *p_info, QZExtensionConstStringNamePtr p_setter, QZExtensionConstStringNamePtr p_getter);
typedef void (*QZExtensionInterfaceClassdbRegisterExtensionClassPropertyIndexed)(QZExtensionClassLibraryPtr p_library, QZExtensionConstStringNamePtr p_class_name, const QZExtensionPropertyInfo *p_info, QZExtensionConstStringNamePtr p_setter, QZExtensionConstStringNamePtr p_getter, QZExtensionInt p_index);
/* The subgroup registration function takes the same parameters, so this type serves for it as
   well. Group name and prefix are string pointers, while the class name is a StringName pointer;
   mixing the two compiles if both are plain void pointers. */
typedef void (*QZExtensionInterfaceClassdbRegisterExtensionClassPropertyGroup)(QZExtensionClassLibraryPtr p_library, QZExtensionConstStringNamePtr p_class_name, QZExtensionConstStringPtr p_group_name, QZExtensionConstStringPtr p_prefix);
/* p_argument_info is the first of p_argument_count records laid end to end, not a pointer to a
   single one. */
typedef void (*QZExtensionInterfaceClassdbRegisterExtensionClassSignal)(QZExtensionClassLibraryPtr p_library, QZExtensionConstStringNamePtr p_class_name, QZExtensionConstStringNamePtr p_signal_name, const QZExtensionPropertyInfo *p_argument_info, QZExtensionInt p_argument_count);
typedef void (*QZExtensionInterfaceClassdbUnregisterExtensionClass)(QZExtensionClassLibraryPtr p_library, QZExtensionConstStringNamePtr p_class_name);
/* The parameter type marks r_path as raw storage without a string in it: the callee constructs the
   string there, and the caller has to destroy it afterwards. */
typedef void (*QZExtensionInterfaceGetLibraryPath)(QZExtensionClassLibraryPtr p_library, QZExtensionUninitializedStringPtr r_path);
typedef void (*QZExtensionInterfaceRegisterMainLoopCallbacks)(QZExtensionClassLibraryPtr p_library, const QZExtensionMainLoopCallbacks *p_callbacks);
typedef void (*QZExtensionInterfaceEditorRegisterGetClassesUsedCallback)(QZExtensionClassLibraryPtr p_library, void *p_callback);

#ifdef __cplusplus
}
#endif

#endif /* ZUNAR_QZEXTENSION_CLASS_INTERFACE_H */
