/* The C side of the native-extension interface: the handle, value-pointer and record types an extension
 * library sees. Plain C (no C++ features), so an extension written in C compiles against it unchanged;
 * the engine's own records are pinned to these layouts by static_asserts next to their definitions. */
#ifndef ZUNAR_QZEXTENSION_INTERFACE_H
#define ZUNAR_QZEXTENSION_INTERFACE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Booleans crossing the interface are one byte: any non-zero byte in counts as true, 0 or 1 go out. */
typedef uint8_t QZExtensionBool;
/* Counts, indices, sizes, hashes and error codes are 64-bit signed unless a function says otherwise. */
typedef int64_t QZExtensionInt;
/* Variant type codes and operator codes travel as 32-bit integers. */
typedef int32_t QZExtensionVariantType;
typedef int32_t QZExtensionVariantOperator;
/* Object ids are the engine's 64-bit ObjectID values. */
typedef uint64_t QZExtensionObjectID;

/* Opaque pointers to engine values with exactly the engine's own layout (a Variant is 24 bytes; String
 * and StringName are one pointer each). "Uninitialized" pointers name storage the callee constructs into
 * without reading or releasing what was there. */
typedef void *QZExtensionVariantPtr;
typedef const void *QZExtensionConstVariantPtr;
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
	QZEXTENSION_CALL_OK = 0,
	QZEXTENSION_CALL_ERROR_INVALID_METHOD = 1,
	QZEXTENSION_CALL_ERROR_INVALID_ARGUMENT = 2,
	QZEXTENSION_CALL_ERROR_TOO_MANY_ARGUMENTS = 3,
	QZEXTENSION_CALL_ERROR_TOO_FEW_ARGUMENTS = 4,
	QZEXTENSION_CALL_ERROR_INSTANCE_IS_NULL = 5,
	QZEXTENSION_CALL_ERROR_METHOD_NOT_CONST = 6,
} QZExtensionCallErrorType;

typedef struct {
	int32_t error;
	int32_t argument;
	int32_t expected;
} QZExtensionCallError;

/* The generic function address the lookup hands out; the library casts it to the type it expects. */
typedef void (*QZExtensionInterfaceFunctionPtr)(void);
/* The lookup function handed to every library's entry function: name (8-bit, NUL-terminated) to
 * function address, null for an unknown name. */
typedef QZExtensionInterfaceFunctionPtr (*QZExtensionInterfaceGetProcAddress)(const char *p_function_name);

#ifdef __cplusplus
}
#endif

#endif /* ZUNAR_QZEXTENSION_INTERFACE_H */
