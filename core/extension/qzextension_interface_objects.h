/* The C side of the interface functions on objects: instance-binding callbacks, the script-instance
 * tables in their three generations with the property and method records they exchange, the custom-
 * callable records in their two generations, and the function types a library casts the looked-up
 * addresses to. Plain C, like the common header it builds on. */
#ifndef ZUNAR_QZEXTENSION_INTERFACE_OBJECTS_H
#define ZUNAR_QZEXTENSION_INTERFACE_OBJECTS_H

#include "core/extension/qzextension_interface.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Instance bindings: the library's per-object data, one per library token. */

typedef void *(*QZExtensionInstanceBindingCreateCallback)(void *p_token, void *p_instance);
/* Receives the binding along with the token and the instance, so the library can release what its
   create callback returned without a lookup of its own. */
typedef void (*QZExtensionInstanceBindingFreeCallback)(void *p_token, void *p_instance, void *p_binding);
/* Called on every reference-count change of a reference-counted object; answering false keeps it. */
typedef QZExtensionBool (*QZExtensionInstanceBindingReferenceCallback)(void *p_token, void *p_binding, QZExtensionBool p_reference);

/* Read during the call and copied into the object. */
typedef struct {
	/* The pointer this returns is the binding itself, an opaque value to the engine. */
	QZExtensionInstanceBindingCreateCallback create_callback;
	QZExtensionInstanceBindingFreeCallback free_callback;
	/* The engine stores this pointer as a function that takes and returns bool, so the library
	   must answer exactly 0 or 1; another byte would not be a valid bool. */
	QZExtensionInstanceBindingReferenceCallback reference_callback;
} QZExtensionInstanceBindingCallbacks;

/* ---- Method records exchanged with script instances (properties: QZExtensionPropertyInfo). */

/* 96 bytes: `arguments` holds argument_count records, `default_arguments` default_argument_count
 * engine Variant values (those of the last arguments, in order). */
typedef struct {
	/* With 8-byte pointers the size adds up as 8 for the name, 48 for return_value, 8 for flags
	   and id together, then 8 each for argument_count with its padding, arguments,
	   default_argument_count with its padding, and default_arguments: 96 in all. */
	QZExtensionStringNamePtr name;
	QZExtensionPropertyInfo return_value;
	uint32_t flags;
	int32_t id;
	uint32_t argument_count;
	/* Held by pointer, so the size of the record does not depend on the number of arguments. */
	QZExtensionPropertyInfo *arguments;
	/* With argument_count 3 and a count of 2 here, the first argument is required, the first
	   default belongs to the second argument and the second default to the third. */
	uint32_t default_argument_count;
	/* A single pointer to Variants lying one after another, not an array of pointers as in the
	   call functions. */
	QZExtensionVariantPtr default_arguments;
} QZExtensionMethodRecord;

/* ---- Script instances. The first argument of every callback is the library's instance data. */

typedef void *QZExtensionScriptInstanceDataPtr;
/* An engine ScriptInstance, as "script_instance_create*" and "placeholder_script_instance_create" hand it out. */
typedef void *QZExtensionScriptInstancePtr;
/* An engine ScriptLanguage object. */
typedef void *QZExtensionScriptLanguagePtr;

/* The same type serves set_func and set_fallback_func in the three tables, as the getter below
   serves get_func and get_fallback_func. */
typedef QZExtensionBool (*QZExtensionScriptInstanceSet)(QZExtensionScriptInstanceDataPtr p_instance, QZExtensionConstStringNamePtr p_name, QZExtensionConstVariantPtr p_value);
/* r_ret is a live Variant (to be assigned, not constructed over). */
typedef QZExtensionBool (*QZExtensionScriptInstanceGet)(QZExtensionScriptInstanceDataPtr p_instance, QZExtensionConstStringNamePtr p_name, QZExtensionVariantPtr r_ret);
/* Returns an array with its length in *r_count. The array stays the library's: the table's
   free_property_list_func is there to take it back. */
typedef const QZExtensionPropertyInfo *(*QZExtensionScriptInstanceGetPropertyList)(QZExtensionScriptInstanceDataPtr p_instance, uint32_t *r_count);
/* Gets the length back with the list, so the library need not remember it. Only the third table
   uses this form. */
typedef void (*QZExtensionScriptInstanceFreePropertyList)(QZExtensionScriptInstanceDataPtr p_instance, const QZExtensionPropertyInfo *p_list, uint32_t p_count);
/* Without a count, a library that has to release something per element must find the length by its
   own means. The first two tables use this form. */
typedef void (*QZExtensionScriptInstanceFreePropertyListLegacy)(QZExtensionScriptInstanceDataPtr p_instance, const QZExtensionPropertyInfo *p_list);
typedef QZExtensionBool (*QZExtensionScriptInstancePropertyCanRevert)(QZExtensionScriptInstanceDataPtr p_instance, QZExtensionConstStringNamePtr p_name);
/* Delivers the value behind property_can_revert_func through r_ret; the returned byte says whether
   there was one. */
typedef QZExtensionBool (*QZExtensionScriptInstancePropertyGetRevert)(QZExtensionScriptInstanceDataPtr p_instance, QZExtensionConstStringNamePtr p_name, QZExtensionVariantPtr r_ret);
typedef QZExtensionObjectPtr (*QZExtensionScriptInstanceGetOwner)(QZExtensionScriptInstanceDataPtr p_instance);
/* The library calls p_add_func once per (name, value) pair, handing p_userdata back. */
typedef void (*QZExtensionScriptInstancePropertyStateAdd)(QZExtensionConstStringNamePtr p_name, QZExtensionConstVariantPtr p_value, void *p_userdata);
/* The values are pushed through p_add_func instead of being returned as a list, so this entry
   needs no matching free entry. */
typedef void (*QZExtensionScriptInstanceGetPropertyState)(QZExtensionScriptInstanceDataPtr p_instance, QZExtensionScriptInstancePropertyStateAdd p_add_func, void *p_userdata);
/* The records point to further arrays of arguments and defaults, so those have to stay in place
   along with the list until it is given back. */
typedef const QZExtensionMethodRecord *(*QZExtensionScriptInstanceGetMethodList)(QZExtensionScriptInstanceDataPtr p_instance, uint32_t *r_count);
/* The counted form, used by the third table; the count covers the records, while the nested arrays
   carry their own counts inside each record. */
typedef void (*QZExtensionScriptInstanceFreeMethodList)(QZExtensionScriptInstanceDataPtr p_instance, const QZExtensionMethodRecord *p_list, uint32_t p_count);
typedef void (*QZExtensionScriptInstanceFreeMethodListLegacy)(QZExtensionScriptInstanceDataPtr p_instance, const QZExtensionMethodRecord *p_list);
/* The validity flag is separate because a type value alone could not say that the property is
   unknown. */
typedef QZExtensionVariantType (*QZExtensionScriptInstanceGetPropertyType)(QZExtensionScriptInstanceDataPtr p_instance, QZExtensionConstStringNamePtr p_name, QZExtensionBool *r_is_valid);
/* Answers true when it changed the record (it may point `name` at another StringName). */
typedef QZExtensionBool (*QZExtensionScriptInstanceValidateProperty)(QZExtensionScriptInstanceDataPtr p_instance, QZExtensionPropertyInfo *p_property);
typedef QZExtensionBool (*QZExtensionScriptInstanceHasMethod)(QZExtensionScriptInstanceDataPtr p_instance, QZExtensionConstStringNamePtr p_name);
/* As with the property type, the flag tells a real count from no answer: a method without
   arguments gives 0 and is still valid. */
typedef QZExtensionInt (*QZExtensionScriptInstanceGetMethodArgumentCount)(QZExtensionScriptInstanceDataPtr p_instance, QZExtensionConstStringNamePtr p_name, QZExtensionBool *r_is_valid);
/* r_return is an ordinary Variant pointer, not the uninitialised kind that
   object_call_script_method takes, so the library assigns to it. The outcome goes into *r_error. */
typedef void (*QZExtensionScriptInstanceCall)(QZExtensionScriptInstanceDataPtr p_instance, QZExtensionConstStringNamePtr p_method, const QZExtensionConstVariantPtr *p_args, QZExtensionInt p_argument_count, QZExtensionVariantPtr r_return, QZExtensionCallError *r_error);
/* p_reversed tells the library in which order the notification travels through the class levels.
   The second and third tables use this form. */
typedef void (*QZExtensionScriptInstanceNotification)(QZExtensionScriptInstanceDataPtr p_instance, int32_t p_what, QZExtensionBool p_reversed);
/* The first table's form. It has no direction, so a library on that table cannot learn it from
   this call. */
typedef void (*QZExtensionScriptInstanceNotificationLegacy)(QZExtensionScriptInstanceDataPtr p_instance, int32_t p_what);
/* r_out is a live String; *r_is_valid must be written by the library. */
typedef void (*QZExtensionScriptInstanceToString)(QZExtensionScriptInstanceDataPtr p_instance, QZExtensionBool *r_is_valid, QZExtensionStringPtr r_out);
/* Returns nothing, unlike its decremented counterpart, whose answer decides about the owner's
   deletion. */
typedef void (*QZExtensionScriptInstanceRefCountIncremented)(QZExtensionScriptInstanceDataPtr p_instance);
/* Answers whether the owner may be deleted. */
typedef QZExtensionBool (*QZExtensionScriptInstanceRefCountDecremented)(QZExtensionScriptInstanceDataPtr p_instance);
typedef QZExtensionObjectPtr (*QZExtensionScriptInstanceGetScript)(QZExtensionScriptInstanceDataPtr p_instance);
typedef QZExtensionBool (*QZExtensionScriptInstanceIsPlaceholder)(QZExtensionScriptInstanceDataPtr p_instance);
/* The answer should be the same language object each time: object_get_script_instance compares
   languages by address. */
typedef QZExtensionScriptLanguagePtr (*QZExtensionScriptInstanceGetLanguage)(QZExtensionScriptInstanceDataPtr p_instance);
/* The library's chance to release its instance data, which the engine itself cannot do because it
   only holds an opaque pointer. */
typedef void (*QZExtensionScriptInstanceFree)(QZExtensionScriptInstanceDataPtr p_instance);

/* First generation, 23 entries. */
typedef struct {
	/* The engine finds each callback by its position, so the order of the entries is part of the
	   binary interface: moving or inserting one would make a library built earlier have the wrong
	   function called. */
	QZExtensionScriptInstanceSet set_func;
	QZExtensionScriptInstanceGet get_func;
	QZExtensionScriptInstanceGetPropertyList get_property_list_func;
	/* Uncounted, as is free_method_list_func below. */
	QZExtensionScriptInstanceFreePropertyListLegacy free_property_list_func;
	QZExtensionScriptInstancePropertyCanRevert property_can_revert_func;
	QZExtensionScriptInstancePropertyGetRevert property_get_revert_func;
	QZExtensionScriptInstanceGetOwner get_owner_func;
	QZExtensionScriptInstanceGetPropertyState get_property_state_func;
	QZExtensionScriptInstanceGetMethodList get_method_list_func;
	QZExtensionScriptInstanceFreeMethodListLegacy free_method_list_func;
	QZExtensionScriptInstanceGetPropertyType get_property_type_func;
	QZExtensionScriptInstanceHasMethod has_method_func;
	QZExtensionScriptInstanceCall call_func;
	/* The form without p_reversed; the later tables carry the longer one in the entry of the same
	   name, so a function cannot be moved between them unchanged. */
	QZExtensionScriptInstanceNotificationLegacy notification_func;
	QZExtensionScriptInstanceToString to_string_func;
	QZExtensionScriptInstanceRefCountIncremented refcount_incremented_func;
	QZExtensionScriptInstanceRefCountDecremented refcount_decremented_func;
	QZExtensionScriptInstanceGetScript get_script_func;
	QZExtensionScriptInstanceIsPlaceholder is_placeholder_func;
	QZExtensionScriptInstanceSet set_fallback_func;
	QZExtensionScriptInstanceGet get_fallback_func;
	QZExtensionScriptInstanceGetLanguage get_language_func;
	QZExtensionScriptInstanceFree free_func;
} QZExtensionScriptInstanceCallbacks;

/* Second generation, 25 entries; entries 5 and 13 are never read by the engine. */
typedef struct {
	/* Compared with the first table, this one adds two placeholder slots, 23 + 2 = 25, and its
	   notification takes p_reversed. Both list-freeing entries are still the uncounted ones. */
	QZExtensionScriptInstanceSet set_func;
	QZExtensionScriptInstanceGet get_func;
	QZExtensionScriptInstanceGetPropertyList get_property_list_func;
	QZExtensionScriptInstanceFreePropertyListLegacy free_property_list_func;
	/* Has to stay although it is not read: it keeps property_can_revert_func in sixth place, at
	   byte 40 with 8-byte pointers. Without it the entries after it would shift by one. */
	QZExtensionInterfaceFunctionPtr unused_entry_5;
	QZExtensionScriptInstancePropertyCanRevert property_can_revert_func;
	QZExtensionScriptInstancePropertyGetRevert property_get_revert_func;
	QZExtensionScriptInstanceGetOwner get_owner_func;
	QZExtensionScriptInstanceGetPropertyState get_property_state_func;
	QZExtensionScriptInstanceGetMethodList get_method_list_func;
	QZExtensionScriptInstanceFreeMethodListLegacy free_method_list_func;
	QZExtensionScriptInstanceGetPropertyType get_property_type_func;
	/* Holds the place between get_property_type_func and has_method_func, at byte 96 with 8-byte
	   pointers. The third table has validate_property_func in this position. */
	QZExtensionInterfaceFunctionPtr unused_entry_13;
	QZExtensionScriptInstanceHasMethod has_method_func;
	QZExtensionScriptInstanceCall call_func;
	QZExtensionScriptInstanceNotification notification_func;
	QZExtensionScriptInstanceToString to_string_func;
	QZExtensionScriptInstanceRefCountIncremented refcount_incremented_func;
	QZExtensionScriptInstanceRefCountDecremented refcount_decremented_func;
	QZExtensionScriptInstanceGetScript get_script_func;
	QZExtensionScriptInstanceIsPlaceholder is_placeholder_func;
	QZExtensionScriptInstanceSet set_fallback_func;
	QZExtensionScriptInstanceGet get_fallback_func;
	QZExtensionScriptInstanceGetLanguage get_language_func;
	QZExtensionScriptInstanceFree free_func;
} QZExtensionScriptInstanceCallbacks2;

/* Third (current) generation, 26 entries; entry 5 is reserved and never called. Used in place: the
 * table must live as long as the instance. */
typedef struct {
	/* Compared with the second table, entry 13 is now a real callback,
	   get_method_argument_count_func is inserted as entry 15, and both list-freeing entries
	   receive a count. From call_func on, the entries therefore sit one place later than in the
	   second table. */
	QZExtensionScriptInstanceSet set_func;
	QZExtensionScriptInstanceGet get_func;
	QZExtensionScriptInstanceGetPropertyList get_property_list_func;
	QZExtensionScriptInstanceFreePropertyList free_property_list_func;
	/* Keeps the entries after it in the same places as in the second table. */
	QZExtensionInterfaceFunctionPtr reserved_entry_5;
	QZExtensionScriptInstancePropertyCanRevert property_can_revert_func;
	QZExtensionScriptInstancePropertyGetRevert property_get_revert_func;
	QZExtensionScriptInstanceGetOwner get_owner_func;
	QZExtensionScriptInstanceGetPropertyState get_property_state_func;
	QZExtensionScriptInstanceGetMethodList get_method_list_func;
	QZExtensionScriptInstanceFreeMethodList free_method_list_func;
	QZExtensionScriptInstanceGetPropertyType get_property_type_func;
	/* Receives a record it may edit in place, unlike the property list, which is handed over as
	   const. */
	QZExtensionScriptInstanceValidateProperty validate_property_func;
	QZExtensionScriptInstanceHasMethod has_method_func;
	/* The one entry that makes this table longer than the second: 25 + 1 = 26. */
	QZExtensionScriptInstanceGetMethodArgumentCount get_method_argument_count_func;
	QZExtensionScriptInstanceCall call_func;
	QZExtensionScriptInstanceNotification notification_func;
	QZExtensionScriptInstanceToString to_string_func;
	QZExtensionScriptInstanceRefCountIncremented refcount_incremented_func;
	QZExtensionScriptInstanceRefCountDecremented refcount_decremented_func;
	QZExtensionScriptInstanceGetScript get_script_func;
	QZExtensionScriptInstanceIsPlaceholder is_placeholder_func;
	QZExtensionScriptInstanceSet set_fallback_func;
	QZExtensionScriptInstanceGet get_fallback_func;
	QZExtensionScriptInstanceGetLanguage get_language_func;
	QZExtensionScriptInstanceFree free_func;
} QZExtensionScriptInstanceCallbacks3;

/* ---- Custom callables. The first argument of every callback is the callable's user data. */

typedef void (*QZExtensionCallableCustomCall)(void *p_userdata, const QZExtensionConstVariantPtr *p_args, QZExtensionInt p_argument_count, QZExtensionVariantPtr r_return, QZExtensionCallError *r_error);
/* Lets the library say that a callable can no longer be called, for instance because what its user
   data stands for is gone. */
typedef QZExtensionBool (*QZExtensionCallableCustomIsValid)(void *p_userdata);
/* Releases the user data, which is opaque to the engine and so can only be freed by the library. */
typedef void (*QZExtensionCallableCustomFree)(void *p_userdata);
/* Callables that equal_func calls equal must give the same hash, or lookups in hashed containers
   would miss them. */
typedef uint32_t (*QZExtensionCallableCustomHash)(void *p_userdata);
/* Receives the user data of two callables, so the answer should not depend on which comes first. */
typedef QZExtensionBool (*QZExtensionCallableCustomEqual)(void *p_userdata_a, void *p_userdata_b);
/* Has to be a strict order: a callable is not less than itself, and two callables cannot each be
   less than the other. Sorting relies on this. */
typedef QZExtensionBool (*QZExtensionCallableCustomLessThan)(void *p_userdata_a, void *p_userdata_b);
/* Writes the text to r_out and reports through *r_is_valid whether there is one, like its
   script-instance counterpart. */
typedef void (*QZExtensionCallableCustomToString)(void *p_userdata, QZExtensionBool *r_is_valid, QZExtensionStringPtr r_out);
/* The flag is separate from the count so that a callable with no arguments differs from one that
   cannot tell. */
typedef QZExtensionInt (*QZExtensionCallableCustomGetArgumentCount)(void *p_userdata, QZExtensionBool *r_is_valid);

/* First generation, 10 pointer-sized entries. `token` is the creating library's token; the object id
 * is what the callable reports as its object (0 for none). Without `hash` the engine derives one. */
typedef struct {
	/* Passed back as the first argument of each callback below, so the functions can be shared by
	   many callables that differ only here. */
	void *callable_userdata;
	/* A library gives the same token to callable_custom_get_userdata to recognise its own
	   callables and get the user data back. */
	void *token;
	/* An id rather than a pointer, so the record does not hold the address of an object that may
	   be deleted before the callable. */
	QZExtensionObjectID object_id;
	QZExtensionCallableCustomCall call_func;
	QZExtensionCallableCustomIsValid is_valid_func;
	QZExtensionCallableCustomFree free_func;
	QZExtensionCallableCustomHash hash_func;
	QZExtensionCallableCustomEqual equal_func;
	QZExtensionCallableCustomLessThan less_than_func;
	QZExtensionCallableCustomToString to_string_func;
} QZExtensionCallableCustomInfo;

/* Second generation: the first one followed by `get_argument_count`. */
typedef struct {
	/* The first ten entries match the first record in order and type, so they have the same
	   offsets. With 8-byte pointers the first record takes 80 bytes and this one 88. The two must
	   be changed together to keep that. */
	void *callable_userdata;
	void *token;
	QZExtensionObjectID object_id;
	QZExtensionCallableCustomCall call_func;
	QZExtensionCallableCustomIsValid is_valid_func;
	QZExtensionCallableCustomFree free_func;
	QZExtensionCallableCustomHash hash_func;
	QZExtensionCallableCustomEqual equal_func;
	QZExtensionCallableCustomLessThan less_than_func;
	QZExtensionCallableCustomToString to_string_func;
	/* The one addition, placed last so that no earlier entry moves. */
	QZExtensionCallableCustomGetArgumentCount get_argument_count_func;
} QZExtensionCallableCustomInfo2;

/* ---- The types of the interface functions of this family, by registered name. */

/* Objects */
typedef void (*QZExtensionInterfaceObjectMethodBindCall)(QZExtensionMethodBindPtr p_method_bind, QZExtensionObjectPtr p_instance, const QZExtensionConstVariantPtr *p_args, QZExtensionInt p_argument_count, QZExtensionUninitializedVariantPtr r_ret, QZExtensionCallError *r_error);
/* p_args holds addresses of raw typed values, not of Variants, and no count or error is exchanged.
   The library must know the exact signature. */
typedef void (*QZExtensionInterfaceObjectMethodBindPtrcall)(QZExtensionMethodBindPtr p_method_bind, QZExtensionObjectPtr p_instance, const QZExtensionConstTypePtr *p_args, QZExtensionTypePtr r_ret);
typedef void (*QZExtensionInterfaceObjectDestroy)(QZExtensionObjectPtr p_object);
typedef QZExtensionObjectPtr (*QZExtensionInterfaceGlobalGetSingleton)(QZExtensionConstStringNamePtr p_name);
/* p_callbacks may be null. If given, it need only live until the call returns. */
typedef void *(*QZExtensionInterfaceObjectGetInstanceBinding)(QZExtensionObjectPtr p_object, void *p_token, const QZExtensionInstanceBindingCallbacks *p_callbacks);
typedef void (*QZExtensionInterfaceObjectSetInstanceBinding)(QZExtensionObjectPtr p_object, void *p_token, void *p_binding, const QZExtensionInstanceBindingCallbacks *p_callbacks);
typedef void (*QZExtensionInterfaceObjectFreeInstanceBinding)(QZExtensionObjectPtr p_object, void *p_token);
typedef void (*QZExtensionInterfaceObjectSetInstance)(QZExtensionObjectPtr p_object, QZExtensionConstStringNamePtr p_classname, void *p_instance);
/* r_class_name is raw storage. It holds a name to destroy only when the answer is 1. */
typedef QZExtensionBool (*QZExtensionInterfaceObjectGetClassName)(QZExtensionConstObjectPtr p_object, QZExtensionClassLibraryPtr p_library, QZExtensionUninitializedStringNamePtr r_class_name);
/* p_class_tag comes from classdb_get_class_tag, which a library can call once per class and keep. */
typedef QZExtensionObjectPtr (*QZExtensionInterfaceObjectCastTo)(QZExtensionConstObjectPtr p_object, void *p_class_tag);
typedef QZExtensionObjectPtr (*QZExtensionInterfaceObjectGetInstanceFromId)(QZExtensionObjectID p_instance_id);
typedef QZExtensionObjectID (*QZExtensionInterfaceObjectGetInstanceId)(QZExtensionConstObjectPtr p_object);
typedef QZExtensionBool (*QZExtensionInterfaceObjectHasScriptMethod)(QZExtensionConstObjectPtr p_object, QZExtensionConstStringNamePtr p_method);
/* r_return is raw storage and comes back as a live Variant even when r_error reports a failure;
   r_error may be null. */
typedef void (*QZExtensionInterfaceObjectCallScriptMethod)(QZExtensionObjectPtr p_object, QZExtensionConstStringNamePtr p_method, const QZExtensionConstVariantPtr *p_args, QZExtensionInt p_argument_count, QZExtensionUninitializedVariantPtr r_return, QZExtensionCallError *r_error);

/* References (the address of an engine reference handle) */
typedef QZExtensionObjectPtr (*QZExtensionInterfaceRefGetObject)(QZExtensionConstRefPtr p_ref);
/* p_ref must already hold a constructed handle, empty or not. */
typedef void (*QZExtensionInterfaceRefSetObject)(QZExtensionRefPtr p_ref, QZExtensionObjectPtr p_object);

/* Script instances */
typedef QZExtensionScriptInstancePtr (*QZExtensionInterfaceScriptInstanceCreate)(const QZExtensionScriptInstanceCallbacks *p_info, QZExtensionScriptInstanceDataPtr p_instance_data);
typedef QZExtensionScriptInstancePtr (*QZExtensionInterfaceScriptInstanceCreate2)(const QZExtensionScriptInstanceCallbacks2 *p_info, QZExtensionScriptInstanceDataPtr p_instance_data);
typedef QZExtensionScriptInstancePtr (*QZExtensionInterfaceScriptInstanceCreate3)(const QZExtensionScriptInstanceCallbacks3 *p_info, QZExtensionScriptInstanceDataPtr p_instance_data);
/* Makes an instance without any library callbacks; only placeholder_script_instance_update accepts
   it for refreshing its properties. */
typedef QZExtensionScriptInstancePtr (*QZExtensionInterfacePlaceHolderScriptInstanceCreate)(QZExtensionObjectPtr p_language, QZExtensionObjectPtr p_script, QZExtensionObjectPtr p_owner);
/* p_properties: an engine Array of property dictionaries; p_values: an engine Dictionary. */
typedef void (*QZExtensionInterfacePlaceHolderScriptInstanceUpdate)(QZExtensionScriptInstancePtr p_placeholder, QZExtensionConstTypePtr p_properties, QZExtensionConstTypePtr p_values);
/* Returns the instance data given at creation, and null when the object has no script instance,
   when it belongs to another language, or when it is a placeholder. */
typedef QZExtensionScriptInstanceDataPtr (*QZExtensionInterfaceObjectGetScriptInstance)(QZExtensionConstObjectPtr p_object, QZExtensionObjectPtr p_language);
typedef void (*QZExtensionInterfaceObjectSetScriptInstance)(QZExtensionObjectPtr p_object, QZExtensionScriptInstancePtr p_script_instance);

/* Custom callables (r_callable: storage for an engine Callable) */
typedef void (*QZExtensionInterfaceCallableCustomCreate)(QZExtensionUninitializedTypePtr r_callable, QZExtensionCallableCustomInfo *p_callable_custom_info);
/* r_callable ends up holding a live Callable even for a null record, so the caller destroys it in
   either case. */
typedef void (*QZExtensionInterfaceCallableCustomCreate2)(QZExtensionUninitializedTypePtr r_callable, QZExtensionCallableCustomInfo2 *p_callable_custom_info);
/* Null is the answer for callables that were not made from one of the records above, so a library
   can call this on any live Callable. */
typedef void *(*QZExtensionInterfaceCallableCustomGetUserData)(QZExtensionConstTypePtr p_callable, void *p_token);

/* Class database */
typedef QZExtensionObjectPtr (*QZExtensionInterfaceClassdbConstructObject)(QZExtensionConstStringNamePtr p_classname);
typedef QZExtensionObjectPtr (*QZExtensionInterfaceClassdbConstructObject2)(QZExtensionConstStringNamePtr p_classname);
/* Takes the same argument as the two before it; the three differ in how the engine instantiates
   the class, so a library must call the one whose rules it was written for. */
typedef QZExtensionObjectPtr (*QZExtensionInterfaceClassdbConstructObject3)(QZExtensionConstStringNamePtr p_classname);
/* p_hash identifies the signature the library expects. Null means the method is unknown or has
   changed with no replacement on record, and must be tested for before any call through the bind. */
typedef QZExtensionMethodBindPtr (*QZExtensionInterfaceClassdbGetMethodBind)(QZExtensionConstStringNamePtr p_classname, QZExtensionConstStringNamePtr p_methodname, QZExtensionInt p_hash);
/* Null for an unknown class. The tag serves object_cast_to and is to be compared, not read. */
typedef void *(*QZExtensionInterfaceClassdbGetClassTag)(QZExtensionConstStringNamePtr p_classname);

#ifdef __cplusplus
}
#endif

#endif /* ZUNAR_QZEXTENSION_INTERFACE_OBJECTS_H */
