/* The C side of the native-extension interface: the handle, value-pointer and record types an extension
 * library sees. Plain C (no C++ features), so an extension written in C compiles against it unchanged;
 * the engine's own records are pinned to these layouts by static_asserts next to their definitions. */
#ifndef ZUNAR_QZEXTENSION_INTERFACE_H
#define ZUNAR_QZEXTENSION_INTERFACE_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h> /* char16_t, char32_t */
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Booleans crossing the interface are one byte: any non-zero byte in counts as true, 0 or 1 go out. */
typedef uint8_t QZExtensionBool;
/* Counts, indices, sizes, hashes and error codes are 64-bit signed unless a function says otherwise. */
typedef int64_t QZExtensionInt;
/* Variant type codes and operator codes travel as 32-bit integers. */
typedef int32_t QZExtensionVariantType;
/* This and the variant type code above are both int32_t, so the compiler accepts one in place of
   the other. Where a call takes both, as the pointer operator lookup does, the argument order
   alone tells them apart. */
typedef int32_t QZExtensionVariantOperator;
/* Object ids are the engine's 64-bit ObjectID values. */
typedef uint64_t QZExtensionObjectID;

/* Opaque pointers to engine values with exactly the engine's own layout (a Variant is 24 bytes; String
 * and StringName are one pointer each). "Uninitialized" pointers name storage the callee constructs into
 * without reading or releasing what was there. */
typedef void *QZExtensionVariantPtr;
/* These pointer kinds are aliases of void * or const void *, so C checks constness but not the
   kind: a String pointer passed where a Variant pointer is wanted compiles, and the callee then
   reads one pointer's worth of storage as a 24-byte Variant. */
typedef const void *QZExtensionConstVariantPtr;
/* The same C type as QZExtensionVariantPtr; the name is a contract, not a check. A live value
   handed in here is overwritten without being released, so destroy it first or pass fresh storage. */
typedef void *QZExtensionUninitializedVariantPtr;
typedef void *QZExtensionStringNamePtr;
typedef const void *QZExtensionConstStringNamePtr;
typedef void *QZExtensionUninitializedStringNamePtr;
typedef void *QZExtensionStringPtr;
typedef const void *QZExtensionConstStringPtr;
typedef void *QZExtensionUninitializedStringPtr;
typedef void *QZExtensionObjectPtr;
typedef const void *QZExtensionConstObjectPtr;
typedef void *QZExtensionUninitializedObjectPtr;
/* Addresses a bare value in its own type's layout, such as a packed array or a float, with no type
   code alongside. Which type it is follows from the function being called or from the type code
   used to look that function up. */
typedef void *QZExtensionTypePtr;
typedef const void *QZExtensionConstTypePtr;
typedef void *QZExtensionUninitializedTypePtr;
typedef const void *QZExtensionMethodBindPtr;
typedef void *QZExtensionRefPtr;
typedef const void *QZExtensionConstRefPtr;
/* The library token: the address of the engine's QZExtension object for this library. */
typedef void *QZExtensionClassLibraryPtr;
/* Pointer to a constant pointer-sized value, as scripts pass it (an integer holding an address). */
typedef const void *QZExtensionConstPtr;

/* The call-error record: three 32-bit integers. `error` is 0 on success, else the engine's call-error
 * code; `argument` is the offending argument's index; `expected` the expected type or argument count. */
typedef enum {
	/* The numbers are spelled out because compiled libraries compare against them. Reordering or
	   renumbering entries would make an existing library misread the error it receives. */
	QZEXTENSION_CALL_OK = 0,
	QZEXTENSION_CALL_ERROR_INVALID_METHOD = 1,
	/* With this code both other fields of the record carry meaning: `argument` says which argument
	   was refused and `expected` the type wanted there. For the two count errors below, `expected`
	   is a number of arguments instead. */
	QZEXTENSION_CALL_ERROR_INVALID_ARGUMENT = 2,
	QZEXTENSION_CALL_ERROR_TOO_MANY_ARGUMENTS = 3,
	QZEXTENSION_CALL_ERROR_TOO_FEW_ARGUMENTS = 4,
	QZEXTENSION_CALL_ERROR_INSTANCE_IS_NULL = 5,
	QZEXTENSION_CALL_ERROR_METHOD_NOT_CONST = 6,
} QZExtensionCallErrorType;

/* The error is stored as int32_t and not as the enum, because C leaves an enum's size to the
   compiler. Three 32-bit fields give offsets 0, 4 and 8 and a size of 12 bytes without padding. */
typedef struct {
	int32_t error;
	int32_t argument;
	int32_t expected;
} QZExtensionCallError;

/* ---- Version records ("get_zunar_version", "get_zunar_version2"). Texts are static, owned by the
 * engine; the library never frees them. */
typedef struct {
	/* With 8-byte pointers the three numbers fill bytes 0 to 11, four bytes of padding follow, and
	   `string` sits at offset 16, for a size of 24. */
	uint32_t major;
	uint32_t minor;
	uint32_t patch;
	const char *string;
} QZExtensionEngineVersion;

typedef struct {
	/* Not an extension of the first record: `hex` follows `patch`, which moves `string` from
	   offset 16 to 48 with 8-byte pointers, and the size grows from 24 to 56. Each record must go
	   to the function declared for it, or the callee writes past the end of the smaller one. */
	uint32_t major;
	uint32_t minor;
	uint32_t patch;
	/* Version 4.3.2 gives 0x040302, which is 262914. Comparing these values as integers orders
	   versions correctly while minor and patch stay below 256; a larger value would run into the
	   bits of the field to its left. */
	uint32_t hex; /* major << 16 | minor << 8 | patch */
	const char *status;
	const char *build;
	const char *hash; /* source revision, the same text the engine reports as "hash" */
	uint64_t timestamp; /* seconds since 1970-01-01 UTC, as the engine reports "timestamp" */
	const char *string;
} QZExtensionEngineVersion2;

/* ---- Pointer functions handed out by the variant lookups; they work on engine values by address. */
typedef void (*QZExtensionVariantFromTypeConstructorFunc)(QZExtensionUninitializedVariantPtr, QZExtensionTypePtr);
/* The destination comes first, as in the opposite conversion above. There is no type argument and
   no error result, so a mismatch cannot be reported: check the Variant's type before calling the
   function that was looked up for it. */
typedef void (*QZExtensionTypeFromVariantConstructorFunc)(QZExtensionUninitializedTypePtr, QZExtensionVariantPtr);
/* The result is an untyped address. The caller casts it according to the type code it used for the
   lookup, so the Variant must hold that type at the time of the call. */
typedef void *(*QZExtensionVariantGetInternalPtrFunc)(QZExtensionVariantPtr);
/* `r_result` is not an "uninitialized" pointer, so it must name an already constructed value of
   the operator's result type. Unlike the Variant evaluate call there is no validity flag; the
   operand types are settled once, at lookup. */
typedef void (*QZExtensionPtrOperatorEvaluator)(QZExtensionConstTypePtr p_left, QZExtensionConstTypePtr p_right, QZExtensionTypePtr r_result);
/* `p_args` is an array of pointers to bare values, not an array of the values themselves. The
   count is a plain C int here, while the Variant call functions take a 64-bit count. */
typedef void (*QZExtensionPtrBuiltInMethod)(QZExtensionTypePtr p_base, const QZExtensionConstTypePtr *p_args, QZExtensionTypePtr r_return, int p_argument_count);
/* No count is passed, because the constructor index given at lookup already fixes the argument
   list. `p_base` is raw storage that holds a live value afterwards. */
typedef void (*QZExtensionPtrConstructor)(QZExtensionUninitializedTypePtr p_base, const QZExtensionConstTypePtr *p_args);
/* Ends the life of a value built by a constructor of the same type. The storage itself stays with
   the caller and is raw again, so a second call on it without constructing anew would release the
   value twice. */
typedef void (*QZExtensionPtrDestructor)(QZExtensionTypePtr p_base);
typedef void (*QZExtensionPtrSetter)(QZExtensionTypePtr p_base, QZExtensionConstTypePtr p_value);
typedef void (*QZExtensionPtrGetter)(QZExtensionConstTypePtr p_base, QZExtensionTypePtr r_value);
/* Returns nothing and has no out-of-bounds flag, so the caller has to check the index itself. The
   Variant form, which has `r_oob`, suits indices that are not known to be in range. */
typedef void (*QZExtensionPtrIndexedSetter)(QZExtensionTypePtr p_base, QZExtensionInt p_index, QZExtensionConstTypePtr p_value);
typedef void (*QZExtensionPtrIndexedGetter)(QZExtensionConstTypePtr p_base, QZExtensionInt p_index, QZExtensionTypePtr r_value);
typedef void (*QZExtensionPtrKeyedSetter)(QZExtensionTypePtr p_base, QZExtensionConstTypePtr p_key, QZExtensionConstTypePtr p_value);
typedef void (*QZExtensionPtrKeyedGetter)(QZExtensionConstTypePtr p_base, QZExtensionConstTypePtr p_key, QZExtensionTypePtr r_value);
/* The answer is a 32-bit integer, not a QZExtensionBool. Declaring it with the one-byte type in a
   library would not match the function's real signature. */
typedef uint32_t (*QZExtensionPtrKeyedChecker)(QZExtensionConstTypePtr p_base, QZExtensionConstTypePtr p_key);
/* The result pointer comes first here, while built-in methods take the base first and the result
   third. The first parameter has the same C type in both, so a mix-up there is not caught by its
   type. */
typedef void (*QZExtensionPtrUtilityFunction)(QZExtensionTypePtr r_return, const QZExtensionConstTypePtr *p_args, int p_argument_count);

/* Worker-pool task bodies ("worker_thread_pool_add_native_task", "..._group_task"). */
typedef void (*QZExtensionWorkerTaskFunc)(void *p_userdata);
/* The body receives the shared `p_userdata` plus an index that tells it which element to work on.
   Calls may overlap on several threads, so writes to shared data need to be separated by index or
   synchronised. */
typedef void (*QZExtensionWorkerGroupTaskFunc)(void *p_userdata, uint32_t p_index);

/* ---- The functions behind the table's names, as a library casts the looked-up address.
 * One typedef per registered name (QZExtensionInterface + the name in CamelCase). */

/* Version, memory, printing, native structures, editor. */
typedef void (*QZExtensionInterfaceGetZunarVersion)(QZExtensionEngineVersion *r_version);
typedef void (*QZExtensionInterfaceGetZunarVersion2)(QZExtensionEngineVersion2 *r_version);
typedef void *(*QZExtensionInterfaceMemAlloc)(size_t p_bytes);
/* The block may move, so continue with the returned address and drop older pointers into the
   block. */
typedef void *(*QZExtensionInterfaceMemRealloc)(void *p_ptr, size_t p_bytes);
typedef void (*QZExtensionInterfaceMemFree)(void *p_ptr);
/* The padding choice is passed again on reallocation and on release, so the caller must remember
   which value a block was allocated with and repeat it in the two functions below. */
typedef void *(*QZExtensionInterfaceMemAlloc2)(size_t p_bytes, QZExtensionBool p_pad_align);
typedef void *(*QZExtensionInterfaceMemRealloc2)(void *p_ptr, size_t p_bytes, QZExtensionBool p_pad_align);
typedef void (*QZExtensionInterfaceMemFree2)(void *p_ptr, QZExtensionBool p_pad_align);
typedef void (*QZExtensionInterfacePrintError)(const char *p_description, const char *p_function, const char *p_file, int32_t p_line, QZExtensionBool p_editor_notify);
typedef void (*QZExtensionInterfacePrintErrorWithMessage)(const char *p_description, const char *p_message, const char *p_function, const char *p_file, int32_t p_line, QZExtensionBool p_editor_notify);
/* The warning and script-error printers reuse the error printers' pointer types. A change to
   either base signature therefore changes three names at once, and the compiler cannot notice
   when, say, the warning function is stored in an error pointer. */
typedef QZExtensionInterfacePrintError QZExtensionInterfacePrintWarning;
typedef QZExtensionInterfacePrintErrorWithMessage QZExtensionInterfacePrintWarningWithMessage;
typedef QZExtensionInterfacePrintError QZExtensionInterfacePrintScriptError;
typedef QZExtensionInterfacePrintErrorWithMessage QZExtensionInterfacePrintScriptErrorWithMessage;
/* The argument is the address of an engine StringName, not C text. Passing a string literal
   compiles, since it converts to const void *, but the callee would read its characters as a
   pointer. */
typedef uint64_t (*QZExtensionInterfaceGetNativeStructSize)(QZExtensionConstStringNamePtr p_name);
typedef void (*QZExtensionInterfaceEditorAddPlugin)(QZExtensionConstStringNamePtr p_class_name);
typedef void (*QZExtensionInterfaceEditorRemovePlugin)(QZExtensionConstStringNamePtr p_class_name);
typedef void (*QZExtensionInterfaceEditorHelpLoadXmlFromUtf8Chars)(const char *p_data);
/* Takes the length explicitly; the form above gets just a pointer, so its text has to end in a
   NUL. */
typedef void (*QZExtensionInterfaceEditorHelpLoadXmlFromUtf8CharsAndLen)(const char *p_data, QZExtensionInt p_size);

/* Variant. */
typedef void (*QZExtensionInterfaceVariantNewCopy)(QZExtensionUninitializedVariantPtr r_dest, QZExtensionConstVariantPtr p_src);
typedef void (*QZExtensionInterfaceVariantNewNil)(QZExtensionUninitializedVariantPtr r_dest);
/* Counterpart of the functions that build a Variant into uninitialized storage. Afterwards the 24
   bytes are raw again and may be reused for another construction; freeing the memory remains the
   caller's job. */
typedef void (*QZExtensionInterfaceVariantDestroy)(QZExtensionVariantPtr p_self);
/* `p_args` holds addresses of Variants, `p_argument_count` of them. `r_return` must be raw
   storage, and because the function returns void, `r_error->error` is what tells success (0) from
   failure; look at it before relying on the result. */
typedef void (*QZExtensionInterfaceVariantCall)(QZExtensionVariantPtr p_self, QZExtensionConstStringNamePtr p_method, const QZExtensionConstVariantPtr *p_args, QZExtensionInt p_argument_count, QZExtensionUninitializedVariantPtr r_return, QZExtensionCallError *r_error);
/* The type code replaces the instance, as a static method has no value to act on. Otherwise the
   arguments and error reporting match the instance call. */
typedef void (*QZExtensionInterfaceVariantCallStatic)(QZExtensionVariantType p_type, QZExtensionConstStringNamePtr p_method, const QZExtensionConstVariantPtr *p_args, QZExtensionInt p_argument_count, QZExtensionUninitializedVariantPtr r_return, QZExtensionCallError *r_error);
/* The operand types are found at run time from the two Variants, so an unsupported combination is
   possible and shows up in `r_valid`. */
typedef void (*QZExtensionInterfaceVariantEvaluate)(QZExtensionVariantOperator p_op, QZExtensionConstVariantPtr p_a, QZExtensionConstVariantPtr p_b, QZExtensionUninitializedVariantPtr r_return, QZExtensionBool *r_valid);
/* The setters return void, so `r_valid` is the place where a refused write becomes visible. The
   variants of this call differ in the key: any Variant, a StringName, or an integer index. */
typedef void (*QZExtensionInterfaceVariantSet)(QZExtensionVariantPtr p_self, QZExtensionConstVariantPtr p_key, QZExtensionConstVariantPtr p_value, QZExtensionBool *r_valid);
typedef void (*QZExtensionInterfaceVariantSetNamed)(QZExtensionVariantPtr p_self, QZExtensionConstStringNamePtr p_key, QZExtensionConstVariantPtr p_value, QZExtensionBool *r_valid);
typedef void (*QZExtensionInterfaceVariantSetKeyed)(QZExtensionVariantPtr p_self, QZExtensionConstVariantPtr p_key, QZExtensionConstVariantPtr p_value, QZExtensionBool *r_valid);
/* Two flags are reported, so a caller can tell an index outside the range (`r_oob`) from an access
   that is invalid for other reasons (`r_valid`). */
typedef void (*QZExtensionInterfaceVariantSetIndexed)(QZExtensionVariantPtr p_self, QZExtensionInt p_index, QZExtensionConstVariantPtr p_value, QZExtensionBool *r_valid, QZExtensionBool *r_oob);
/* `r_ret` is raw storage. A loop that reads into the same Variant repeatedly must destroy it
   before the next read, or whatever the previous value held is leaked. */
typedef void (*QZExtensionInterfaceVariantGet)(QZExtensionConstVariantPtr p_self, QZExtensionConstVariantPtr p_key, QZExtensionUninitializedVariantPtr r_ret, QZExtensionBool *r_valid);
typedef void (*QZExtensionInterfaceVariantGetNamed)(QZExtensionConstVariantPtr p_self, QZExtensionConstStringNamePtr p_key, QZExtensionUninitializedVariantPtr r_ret, QZExtensionBool *r_valid);
typedef void (*QZExtensionInterfaceVariantGetKeyed)(QZExtensionConstVariantPtr p_self, QZExtensionConstVariantPtr p_key, QZExtensionUninitializedVariantPtr r_ret, QZExtensionBool *r_valid);
typedef void (*QZExtensionInterfaceVariantGetIndexed)(QZExtensionConstVariantPtr p_self, QZExtensionInt p_index, QZExtensionUninitializedVariantPtr r_ret, QZExtensionBool *r_valid, QZExtensionBool *r_oob);
/* Starts an iteration: builds the iterator state in the raw storage `r_iter` and returns whether
   there is a first element. For three elements the order is init (true), get, next (true), get,
   next (true), get, next (false); an empty container ends at init. */
typedef QZExtensionBool (*QZExtensionInterfaceVariantIterInit)(QZExtensionConstVariantPtr p_self, QZExtensionUninitializedVariantPtr r_iter, QZExtensionBool *r_valid);
/* Here `r_iter` is no longer uninitialized: it must be the state that the init call built, and it
   is advanced in place. Once the loop ends, the library still has to destroy it. */
typedef QZExtensionBool (*QZExtensionInterfaceVariantIterNext)(QZExtensionConstVariantPtr p_self, QZExtensionVariantPtr r_iter, QZExtensionBool *r_valid);
/* Reads the current element without taking part in advancing, so it belongs between a true result
   of init or next and the following next. `r_ret` is constructed anew on each pass and needs
   destroying each time. */
typedef void (*QZExtensionInterfaceVariantIterGet)(QZExtensionConstVariantPtr p_self, QZExtensionVariantPtr r_iter, QZExtensionUninitializedVariantPtr r_ret, QZExtensionBool *r_valid);
typedef QZExtensionInt (*QZExtensionInterfaceVariantHash)(QZExtensionConstVariantPtr p_self);
typedef QZExtensionInt (*QZExtensionInterfaceVariantRecursiveHash)(QZExtensionConstVariantPtr p_self, QZExtensionInt p_recursion_count);
/* Takes both values, because equal hashes do not prove that two values are equal. */
typedef QZExtensionBool (*QZExtensionInterfaceVariantHashCompare)(QZExtensionConstVariantPtr p_self, QZExtensionConstVariantPtr p_other);
typedef QZExtensionBool (*QZExtensionInterfaceVariantBooleanize)(QZExtensionConstVariantPtr p_self);
typedef void (*QZExtensionInterfaceVariantDuplicate)(QZExtensionConstVariantPtr p_self, QZExtensionUninitializedVariantPtr r_ret, QZExtensionBool p_deep);
/* The result is a String, not a Variant. Release it with the pointer destructor looked up for the
   string type; the Variant destroy function would treat one pointer's worth of storage as 24
   bytes. */
typedef void (*QZExtensionInterfaceVariantStringify)(QZExtensionConstVariantPtr p_self, QZExtensionUninitializedStringPtr r_ret);
typedef QZExtensionVariantType (*QZExtensionInterfaceVariantGetType)(QZExtensionConstVariantPtr p_self);
typedef QZExtensionBool (*QZExtensionInterfaceVariantHasMethod)(QZExtensionConstVariantPtr p_self, QZExtensionConstStringNamePtr p_method);
/* Asks about a type, while the method query above asks about a value, so no instance is needed
   here. */
typedef QZExtensionBool (*QZExtensionInterfaceVariantHasMember)(QZExtensionVariantType p_type, QZExtensionConstStringNamePtr p_member);
typedef QZExtensionBool (*QZExtensionInterfaceVariantHasKey)(QZExtensionConstVariantPtr p_self, QZExtensionConstVariantPtr p_key, QZExtensionBool *r_valid);
typedef QZExtensionObjectID (*QZExtensionInterfaceVariantGetObjectInstanceId)(QZExtensionConstVariantPtr p_self);
typedef void (*QZExtensionInterfaceVariantGetTypeName)(QZExtensionVariantType p_type, QZExtensionUninitializedStringPtr r_name);
typedef QZExtensionVariantType (*QZExtensionInterfaceVariantGetTypeByName)(QZExtensionConstStringPtr p_name);
/* Source type first, target type second. Both are plain integers, so swapped arguments compile and
   answer the opposite question. */
typedef QZExtensionBool (*QZExtensionInterfaceVariantCanConvert)(QZExtensionVariantType p_from, QZExtensionVariantType p_to);
typedef QZExtensionBool (*QZExtensionInterfaceVariantCanConvertStrict)(QZExtensionVariantType p_from, QZExtensionVariantType p_to);
typedef QZExtensionVariantFromTypeConstructorFunc (*QZExtensionInterfaceGetVariantFromTypeConstructor)(QZExtensionVariantType p_type);
/* Despite "to type" in this name and "from variant" in the returned type, both mean the same
   direction: a Variant goes in and a bare value comes out. The lookup above serves the reverse
   direction. */
typedef QZExtensionTypeFromVariantConstructorFunc (*QZExtensionInterfaceGetVariantToTypeConstructor)(QZExtensionVariantType p_type);
typedef QZExtensionVariantGetInternalPtrFunc (*QZExtensionInterfaceVariantGetPtrInternalGetter)(QZExtensionVariantType p_type);
/* The evaluator fits exactly the operator and the two operand types named here, in that order. One
   looked up for int and float must not be given float and int, since it reads its operands without
   any type code. */
typedef QZExtensionPtrOperatorEvaluator (*QZExtensionInterfaceVariantGetPtrOperatorEvaluator)(QZExtensionVariantOperator p_operator, QZExtensionVariantType p_type_a, QZExtensionVariantType p_type_b);
/* Methods share one C pointer type whatever their parameters are, so the compiler cannot check a
   call. The caller must arrange `p_args` and the result storage to match the method it named by
   type, name and hash. */
typedef QZExtensionPtrBuiltInMethod (*QZExtensionInterfaceVariantGetPtrBuiltinMethod)(QZExtensionVariantType p_type, QZExtensionConstStringNamePtr p_method, QZExtensionInt p_hash);
typedef QZExtensionPtrConstructor (*QZExtensionInterfaceVariantGetPtrConstructor)(QZExtensionVariantType p_type, int32_t p_constructor);
typedef QZExtensionPtrDestructor (*QZExtensionInterfaceVariantGetPtrDestructor)(QZExtensionVariantType p_type);
/* The checked way to construct: arguments are Variants, their count is passed and problems are
   reported in `r_error`. The pointer constructors above have none of these and build a bare value
   instead of a Variant. */
typedef void (*QZExtensionInterfaceVariantConstruct)(QZExtensionVariantType p_type, QZExtensionUninitializedVariantPtr r_base, const QZExtensionConstVariantPtr *p_args, int32_t p_argument_count, QZExtensionCallError *r_error);
typedef QZExtensionPtrSetter (*QZExtensionInterfaceVariantGetPtrSetter)(QZExtensionVariantType p_type, QZExtensionConstStringNamePtr p_member);
typedef QZExtensionPtrGetter (*QZExtensionInterfaceVariantGetPtrGetter)(QZExtensionVariantType p_type, QZExtensionConstStringNamePtr p_member);
typedef QZExtensionPtrIndexedSetter (*QZExtensionInterfaceVariantGetPtrIndexedSetter)(QZExtensionVariantType p_type);
typedef QZExtensionPtrIndexedGetter (*QZExtensionInterfaceVariantGetPtrIndexedGetter)(QZExtensionVariantType p_type);
typedef QZExtensionPtrKeyedSetter (*QZExtensionInterfaceVariantGetPtrKeyedSetter)(QZExtensionVariantType p_type);
typedef QZExtensionPtrKeyedGetter (*QZExtensionInterfaceVariantGetPtrKeyedGetter)(QZExtensionVariantType p_type);
typedef QZExtensionPtrKeyedChecker (*QZExtensionInterfaceVariantGetPtrKeyedChecker)(QZExtensionVariantType p_type);
/* There is no validity flag, so the signature gives the caller no separate sign that a constant is
   unknown. */
typedef void (*QZExtensionInterfaceVariantGetConstantValue)(QZExtensionVariantType p_type, QZExtensionConstStringNamePtr p_constant, QZExtensionUninitializedVariantPtr r_ret);
typedef QZExtensionPtrUtilityFunction (*QZExtensionInterfaceVariantGetPtrUtilityFunction)(QZExtensionConstStringNamePtr p_function, QZExtensionInt p_hash);

/* Strings. Sizes and counts are in units of the encoding; a negative size reads up to the NUL. */
typedef void (*QZExtensionInterfaceStringNewWithLatin1Chars)(QZExtensionUninitializedStringPtr r_dest, const char *p_contents);
typedef void (*QZExtensionInterfaceStringNewWithUtf8Chars)(QZExtensionUninitializedStringPtr r_dest, const char *p_contents);
typedef void (*QZExtensionInterfaceStringNewWithUtf16Chars)(QZExtensionUninitializedStringPtr r_dest, const char16_t *p_contents);
typedef void (*QZExtensionInterfaceStringNewWithUtf32Chars)(QZExtensionUninitializedStringPtr r_dest, const char32_t *p_contents);
/* "Wide" means 16-bit units here, not wchar_t. On Linux wchar_t is 32 bits, so an L"..." literal
   does not fit this parameter there; a u"..." literal does on each platform. */
typedef void (*QZExtensionInterfaceStringNewWithWideChars)(QZExtensionUninitializedStringPtr r_dest, const char16_t *p_contents);
typedef void (*QZExtensionInterfaceStringNewWithLatin1CharsAndLen)(QZExtensionUninitializedStringPtr r_dest, const char *p_contents, QZExtensionInt p_size);
/* `p_size` counts bytes, not characters: "é€" takes 2 + 3 = 5 bytes in UTF-8, though it is two
   characters. Passing 2 would cut the text off after the first one. */
typedef void (*QZExtensionInterfaceStringNewWithUtf8CharsAndLen)(QZExtensionUninitializedStringPtr r_dest, const char *p_contents, QZExtensionInt p_size);
/* Takes the same arguments as the form above but returns an integer result, where the void form
   has nothing to report. */
typedef QZExtensionInt (*QZExtensionInterfaceStringNewWithUtf8CharsAndLen2)(QZExtensionUninitializedStringPtr r_dest, const char *p_contents, QZExtensionInt p_size);
/* The count is in 16-bit units. A character beyond U+FFFF, such as U+1F600, is a surrogate pair
   and counts as 2 here, but as 1 in the UTF-32 form. */
typedef void (*QZExtensionInterfaceStringNewWithUtf16CharsAndLen)(QZExtensionUninitializedStringPtr r_dest, const char16_t *p_contents, QZExtensionInt p_char_count);
typedef QZExtensionInt (*QZExtensionInterfaceStringNewWithUtf16CharsAndLen2)(QZExtensionUninitializedStringPtr r_dest, const char16_t *p_contents, QZExtensionInt p_char_count, QZExtensionBool p_default_little_endian);
typedef void (*QZExtensionInterfaceStringNewWithUtf32CharsAndLen)(QZExtensionUninitializedStringPtr r_dest, const char32_t *p_contents, QZExtensionInt p_char_count);
typedef void (*QZExtensionInterfaceStringNewWithWideCharsAndLen)(QZExtensionUninitializedStringPtr r_dest, const char16_t *p_contents, QZExtensionInt p_char_count);
/* The limit counts output units, not bytes, in this and the following conversions. A limit of 16
   therefore needs a buffer of 16 bytes here, 32 for UTF-16 and 64 for UTF-32. */
typedef QZExtensionInt (*QZExtensionInterfaceStringToLatin1Chars)(QZExtensionConstStringPtr p_self, char *r_text, QZExtensionInt p_max_write_length);
typedef QZExtensionInt (*QZExtensionInterfaceStringToUtf8Chars)(QZExtensionConstStringPtr p_self, char *r_text, QZExtensionInt p_max_write_length);
typedef QZExtensionInt (*QZExtensionInterfaceStringToUtf16Chars)(QZExtensionConstStringPtr p_self, char16_t *r_text, QZExtensionInt p_max_write_length);
typedef QZExtensionInt (*QZExtensionInterfaceStringToUtf32Chars)(QZExtensionConstStringPtr p_self, char32_t *r_text, QZExtensionInt p_max_write_length);
typedef QZExtensionInt (*QZExtensionInterfaceStringToWideChars)(QZExtensionConstStringPtr p_self, char16_t *r_text, QZExtensionInt p_max_write_length);
/* Points straight at one 32-bit character inside the string, so writing through it changes the
   string. Appending or resizing may move the characters; fetch the pointer again after such a
   call. */
typedef char32_t *(*QZExtensionInterfaceStringOperatorIndex)(QZExtensionStringPtr p_self, QZExtensionInt p_index);
typedef const char32_t *(*QZExtensionInterfaceStringOperatorIndexConst)(QZExtensionConstStringPtr p_self, QZExtensionInt p_index);
typedef void (*QZExtensionInterfaceStringOperatorPlusEqString)(QZExtensionStringPtr p_self, QZExtensionConstStringPtr p_b);
/* A single char32_t holds any Unicode code point, so no surrogate pairs are involved, unlike in
   the 16-bit append below. */
typedef void (*QZExtensionInterfaceStringOperatorPlusEqChar)(QZExtensionStringPtr p_self, char32_t p_b);
typedef void (*QZExtensionInterfaceStringOperatorPlusEqCstr)(QZExtensionStringPtr p_self, const char *p_b);
typedef void (*QZExtensionInterfaceStringOperatorPlusEqWcstr)(QZExtensionStringPtr p_self, const char16_t *p_b);
typedef void (*QZExtensionInterfaceStringOperatorPlusEqC32str)(QZExtensionStringPtr p_self, const char32_t *p_b);
typedef QZExtensionInt (*QZExtensionInterfaceStringResize)(QZExtensionStringPtr p_self, QZExtensionInt p_resize);

/* String names. */
typedef void (*QZExtensionInterfaceStringNameNewWithLatin1Chars)(QZExtensionUninitializedStringNamePtr r_dest, const char *p_contents, QZExtensionBool p_is_static);
typedef void (*QZExtensionInterfaceStringNameNewWithUtf8Chars)(QZExtensionUninitializedStringNamePtr r_dest, const char *p_contents);
typedef void (*QZExtensionInterfaceStringNameNewWithUtf8CharsAndLen)(QZExtensionUninitializedStringNamePtr r_dest, const char *p_contents, QZExtensionInt p_size);

/* Engine services working on raw buffers. */
typedef QZExtensionInt (*QZExtensionInterfaceXmlParserOpenBuffer)(QZExtensionObjectPtr p_instance, const uint8_t *p_buffer, size_t p_size);
/* The length is unsigned, so the negative "up to the NUL" size of the string functions has no
   meaning here: -1 would arrive as 18446744073709551615 bytes. */
typedef QZExtensionBool (*QZExtensionInterfaceFileAccessStoreBuffer)(QZExtensionObjectPtr p_instance, const uint8_t *p_src, uint64_t p_length);
/* Use the returned count, not `p_length`, to decide how much of `p_dst` holds data, since a file
   can end before the request is met. */
typedef uint64_t (*QZExtensionInterfaceFileAccessGetBuffer)(QZExtensionConstObjectPtr p_instance, uint8_t *p_dst, uint64_t p_length);
/* `p_elements` is the number of indices to process and `p_tasks` how many tasks share them.
   `p_userdata` is a bare pointer, so what it points at must stay alive until the last body call
   has returned. */
typedef int64_t (*QZExtensionInterfaceWorkerThreadPoolAddNativeGroupTask)(QZExtensionObjectPtr p_instance, QZExtensionWorkerGroupTaskFunc p_func, void *p_userdata, int32_t p_elements, int32_t p_tasks, QZExtensionBool p_high_priority, QZExtensionConstStringPtr p_description);
typedef int64_t (*QZExtensionInterfaceWorkerThreadPoolAddNativeTask)(QZExtensionObjectPtr p_instance, QZExtensionWorkerTaskFunc p_func, void *p_userdata, QZExtensionBool p_high_priority, QZExtensionConstStringPtr p_description);

/* Packed arrays, arrays, dictionaries: pointers to elements in place (null out of bounds). */
typedef uint8_t *(*QZExtensionInterfacePackedByteArrayOperatorIndex)(QZExtensionTypePtr p_self, QZExtensionInt p_index);
/* Read-only twin of the function above; the pairs that follow repeat this pattern for other
   element types. An empty array has no valid index, so even index 0 gives null and the result
   needs a check before use. */
typedef const uint8_t *(*QZExtensionInterfacePackedByteArrayOperatorIndexConst)(QZExtensionConstTypePtr p_self, QZExtensionInt p_index);
/* Colors, and the vectors below, come back as untyped addresses because this header declares no
   structures for them. The library casts to its own type, whose layout must equal the engine's. */
typedef QZExtensionTypePtr (*QZExtensionInterfacePackedColorArrayOperatorIndex)(QZExtensionTypePtr p_self, QZExtensionInt p_index);
typedef QZExtensionConstTypePtr (*QZExtensionInterfacePackedColorArrayOperatorIndexConst)(QZExtensionConstTypePtr p_self, QZExtensionInt p_index);
typedef float *(*QZExtensionInterfacePackedFloat32ArrayOperatorIndex)(QZExtensionTypePtr p_self, QZExtensionInt p_index);
typedef const float *(*QZExtensionInterfacePackedFloat32ArrayOperatorIndexConst)(QZExtensionConstTypePtr p_self, QZExtensionInt p_index);
/* The array argument has the same C type as in the float version, so picking the wrong function
   compiles and would read pairs of 4-byte elements as single 8-byte numbers. */
typedef double *(*QZExtensionInterfacePackedFloat64ArrayOperatorIndex)(QZExtensionTypePtr p_self, QZExtensionInt p_index);
typedef const double *(*QZExtensionInterfacePackedFloat64ArrayOperatorIndexConst)(QZExtensionConstTypePtr p_self, QZExtensionInt p_index);
typedef int32_t *(*QZExtensionInterfacePackedInt32ArrayOperatorIndex)(QZExtensionTypePtr p_self, QZExtensionInt p_index);
typedef const int32_t *(*QZExtensionInterfacePackedInt32ArrayOperatorIndexConst)(QZExtensionConstTypePtr p_self, QZExtensionInt p_index);
typedef int64_t *(*QZExtensionInterfacePackedInt64ArrayOperatorIndex)(QZExtensionTypePtr p_self, QZExtensionInt p_index);
typedef const int64_t *(*QZExtensionInterfacePackedInt64ArrayOperatorIndexConst)(QZExtensionConstTypePtr p_self, QZExtensionInt p_index);
/* The element is a live String that still belongs to the array. Do not use its address as
   uninitialized storage and do not destroy it, or the array is left holding a released value. */
typedef QZExtensionStringPtr (*QZExtensionInterfacePackedStringArrayOperatorIndex)(QZExtensionTypePtr p_self, QZExtensionInt p_index);
typedef QZExtensionConstStringPtr (*QZExtensionInterfacePackedStringArrayOperatorIndexConst)(QZExtensionConstTypePtr p_self, QZExtensionInt p_index);
typedef QZExtensionTypePtr (*QZExtensionInterfacePackedVector2ArrayOperatorIndex)(QZExtensionTypePtr p_self, QZExtensionInt p_index);
typedef QZExtensionConstTypePtr (*QZExtensionInterfacePackedVector2ArrayOperatorIndexConst)(QZExtensionConstTypePtr p_self, QZExtensionInt p_index);
typedef QZExtensionTypePtr (*QZExtensionInterfacePackedVector3ArrayOperatorIndex)(QZExtensionTypePtr p_self, QZExtensionInt p_index);
typedef QZExtensionConstTypePtr (*QZExtensionInterfacePackedVector3ArrayOperatorIndexConst)(QZExtensionConstTypePtr p_self, QZExtensionInt p_index);
typedef QZExtensionTypePtr (*QZExtensionInterfacePackedVector4ArrayOperatorIndex)(QZExtensionTypePtr p_self, QZExtensionInt p_index);
typedef QZExtensionConstTypePtr (*QZExtensionInterfacePackedVector4ArrayOperatorIndexConst)(QZExtensionConstTypePtr p_self, QZExtensionInt p_index);
/* The array itself is passed as a bare value, but its elements are whole Variants, so the result
   can go directly to the Variant functions. It addresses the element in place and may go stale
   when the array changes size. */
typedef QZExtensionVariantPtr (*QZExtensionInterfaceArrayOperatorIndex)(QZExtensionTypePtr p_self, QZExtensionInt p_index);
typedef QZExtensionConstVariantPtr (*QZExtensionInterfaceArrayOperatorIndexConst)(QZExtensionConstTypePtr p_self, QZExtensionInt p_index);
/* Neither pointer is an "uninitialized" one, so `p_self` must already be a constructed array
   before it is made to refer to the contents of `p_from`. */
typedef void (*QZExtensionInterfaceArrayRef)(QZExtensionTypePtr p_self, QZExtensionConstTypePtr p_from);
typedef void (*QZExtensionInterfaceArraySetTyped)(QZExtensionTypePtr p_self, QZExtensionVariantType p_type, QZExtensionConstStringNamePtr p_class_name, QZExtensionConstVariantPtr p_script);
/* The key is a Variant even when it is text; a StringName or String pointer has to be wrapped in a
   Variant first. */
typedef QZExtensionVariantPtr (*QZExtensionInterfaceDictionaryOperatorIndex)(QZExtensionTypePtr p_self, QZExtensionConstVariantPtr p_key);
typedef QZExtensionConstVariantPtr (*QZExtensionInterfaceDictionaryOperatorIndexConst)(QZExtensionConstTypePtr p_self, QZExtensionConstVariantPtr p_key);
/* Two groups of type, class name and script, first for keys and then for values. The groups have
   identical C types, so swapping them compiles and would constrain the wrong side. */
typedef void (*QZExtensionInterfaceDictionarySetTyped)(QZExtensionTypePtr p_self, QZExtensionVariantType p_key_type, QZExtensionConstStringNamePtr p_key_class_name, QZExtensionConstVariantPtr p_key_script, QZExtensionVariantType p_value_type, QZExtensionConstStringNamePtr p_value_class_name, QZExtensionConstVariantPtr p_value_script);

/* Images. */
typedef uint8_t *(*QZExtensionInterfaceImagePtrw)(QZExtensionObjectPtr p_instance);
/* Just the start of the pixel bytes is returned, without a length. The caller must obtain the size
   from the image itself and stay within it. */
typedef const uint8_t *(*QZExtensionInterfaceImagePtr)(QZExtensionObjectPtr p_instance);

/* One property, argument or result description (48 bytes), as class registration, method records
 * and script instances exchange them: the names point at engine StringName values, the hint string
 * at an engine String; a null pointer reads as empty. */
typedef struct QZExtensionPropertyInfo {
	/* With 8-byte pointers the 48 bytes are laid out as type at 0, name at 8, class_name at 16,
	   hint at 24, hint_string at 32 and usage at 40. Four bytes of padding follow each of type,
	   hint and usage, so moving a field breaks libraries already built. */
	QZExtensionVariantType type;
	/* The record holds addresses, not copies, so the StringName and String values behind them must
	   stay alive for as long as the record is being read. */
	QZExtensionStringNamePtr name;
	QZExtensionStringNamePtr class_name;
	uint32_t hint;
	QZExtensionStringPtr hint_string;
	uint32_t usage;
} QZExtensionPropertyInfo;

/* The generic function address the lookup hands out; the library casts it to the type it expects. */
typedef void (*QZExtensionInterfaceFunctionPtr)(void);
/* The lookup function handed to every library's entry function: name (8-bit, NUL-terminated) to
 * function address, null for an unknown name. */
typedef QZExtensionInterfaceFunctionPtr (*QZExtensionInterfaceGetProcAddress)(const char *p_function_name);

#ifdef __cplusplus
}
#endif

#endif /* ZUNAR_QZEXTENSION_INTERFACE_H */
