// RegEx and RegExMatch: Perl-compatible regular expressions over String for scripts and the engine.
// Compiling, matching and substitution run in PCRE2's 32-bit code-unit form, which reads a
// String's code points as they are, so every offset taken or given is a character index.
#pragma once

#include "core/object/ref_counted.h"
#include "core/templates/hash_map.h"
#include "core/templates/vector.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"
#include "core/variant/typed_array.h"
#include "core/variant/variant.h"

// One successful search: the subject searched, where each capture group lay in it, and the names
// of the named groups that took part. Filled once by RegEx::search, read-only afterwards.
class RegExMatch : public RefCounted {
	ZCLASS(RegExMatch, RefCounted);

public:
	// Character indices into the subject, end exclusive; -1 in both for a group that took no part.
	struct Range {
		int start = 0;
		int end = 0;
	};

private:
	String subject;
	// Index 0 is the whole match, index n capture group n.
	Vector<Range> data;
	// Group name to group number, only for groups that took part (first such group per name).
	HashMap<String, int> names;

	friend class RegEx;

	// The range index named by a group number (int or float) or a group name; -1 when not found.
	int _find(const Variant &p_group) const;

protected:
	static void _bind_methods();

public:
	String get_subject() const;
	int get_group_count() const;
	Dictionary get_names() const;
	PackedStringArray get_strings() const;
	String get_string(const Variant &p_group = 0) const;
	int get_start(const Variant &p_group = 0) const;
	int get_end(const Variant &p_group = 0) const;
};

// One compiled pattern. Searches and substitutions only read the compiled code and make their own
// match state, so several threads may use one RegEx as long as none compiles or clears it meanwhile.
class RegEx : public RefCounted {
	ZCLASS(RegEx, RefCounted);

	// PCRE2 objects, kept opaque here so the header does not pull in the library.
	void *general_ctx = nullptr;
	void *code = nullptr;
	String pattern;

	// One substitution pass; r_output receives the text on success. Returns PCRE2's code.
	int _sub(const String &p_subject, const String &p_replacement, int p_offset, int p_end, uint32_t p_flags, String &r_output) const;

protected:
	static void _bind_methods();
	static void _bind_compatibility_methods();

	static Ref<RegEx> _create_from_string_compat(const String &p_pattern);
	Error _compile_compat(const String &p_pattern);

public:
	static Ref<RegEx> create_from_string(const String &p_pattern, bool p_report_errors = true);

	void clear();
	Error compile(const String &p_pattern, bool p_report_errors = true);

	Ref<RegExMatch> search(const String &p_subject, int p_offset = 0, int p_end = -1) const;
	// An Array typed to RegExMatch objects, one per match, in subject order, never overlapping.
	TypedArray<RegExMatch> search_all(const String &p_subject, int p_offset = 0, int p_end = -1) const;
	String sub(const String &p_subject, const String &p_replacement, bool p_all = false, int p_offset = 0, int p_end = -1) const;

	bool is_valid() const;
	String get_pattern() const;
	int get_group_count() const;
	PackedStringArray get_names() const;

	RegEx();
	~RegEx() override;
};
