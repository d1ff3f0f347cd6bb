// The overridable operations of the script- and extension-made peers (StreamPeerExtension,
// PacketPeerExtension): who answers a call, in order: the object's script, then its native
// extension's implementation (looked up once per object, absence remembered), else a fallback
// whose message prints once per process.
#pragma once

#include "core/object/property_info.h"
#include "core/string/string_name.h"

#include <atomic>

class Object;

struct PeerOverride {
	StringName name;
	MethodInfo info; // As declared to scripts and extensions.
	uint32_t hash = 0; // The signature hash extensions are matched by.
	const char *missing = nullptr; // Warning for an optional override; null: a required one.
	mutable std::atomic<bool> reported{ false };

	PeerOverride(const char *p_name, const MethodInfo &p_info, const char *p_missing);

	// True with r_ret set when the script or the extension answered. p_args are the script's
	// arguments, p_raw_args pointers to the extension's (addresses as integers for both).
	bool call(const Object *p_object, void *&r_cache, const Variant **p_args, const void **p_raw_args, int p_argcount, int64_t &r_ret) const;
	// Prints the warning (optional) or the required-method error, once per process.
	void report_missing(const Object *p_object) const;

	// An Error result, and an address argument with its pointer hint.
	static PropertyInfo error_result();
	static PropertyInfo pointer_arg(const char *p_name, const char *p_type);
};
