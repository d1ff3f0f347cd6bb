// NodePath: a parsed path of node names ("/"-separated, absolute when it starts with "/") and
// sub-names (each after ":", the property path). Copies share one reference-counted record whose
// joined names and hash are computed once, on first use.
#pragma once

#include "core/string/string_name.h"
#include "core/string/ustring.h"
#include "core/templates/vector.h"

#include <climits>

class NodePath {
	struct Data;

	// Null is the empty path. A record exists only when the path has a name, a sub-name, or is
	// absolute.
	Data *data = nullptr;

	void _release();
	// Shares p_data when its count can be raised; stays empty otherwise.
	void _take_record(Data *p_data);
	// The cached joined names (p_subnames false) or sub-names, filled on first use.
	static StringName _joined(Data *p_data, bool p_subnames);
	// Releases the cached joined names (p_subnames false) or sub-names, leaving the cache empty.
	static void _drop_joined(Data *p_data, bool p_subnames);
	// Forgets the joined names and the hash after the names changed.
	static void _names_changed(Data *p_data);

public:
	ZN_INLINE bool is_empty() const { return data == nullptr; }
	bool is_absolute() const;
	int get_name_count() const;
	StringName get_name(int p_idx) const;
	int get_subname_count() const;
	StringName get_subname(int p_idx) const;
	Vector<StringName> get_names() const;
	Vector<StringName> get_subnames() const;
	// The names joined with "/" (no leading "/"), and the sub-names joined with ":".
	StringName get_concatenated_names() const;
	StringName get_concatenated_subnames() const;

	// "/" when absolute, the names joined with "/", then ":" and the sub-names joined with ":".
	operator String() const;
	// 0 for the empty path; an absolute path and the relative one with the same names and
	// sub-names have bitwise inverted hashes.
	uint32_t hash() const;
	bool operator==(const NodePath &p_path) const;
	bool operator!=(const NodePath &p_path) const { return !(*this == p_path); }

	// The relative path from this absolute path to the absolute path p_np, with its sub-names.
	NodePath rel_path_to(const NodePath &p_np) const;
	// Removes "." names and folds name/".." pairs. Works on the shared record in place: every
	// path sharing it sees the result, which shares it too.
	NodePath simplified() const;
	// Puts the name "." in front unless the first name already is "."; changes the shared record.
	// A path without names is left as it is.
	void prepend_period();
	// Positions count over the names followed by the sub-names; negative ones from the end.
	NodePath slice(int p_begin, int p_end = INT_MAX) const;
	// The names joined with "/" become one leading sub-name; a path without names is unchanged.
	NodePath get_as_property_path() const;

	NodePath &operator=(const NodePath &p_path);
	NodePath &operator=(NodePath &&p_path);

	NodePath() = default;
	NodePath(const NodePath &p_path);
	NodePath(NodePath &&p_path) :
			data(p_path.data) { p_path.data = nullptr; }
	NodePath(const String &p_path);
	NodePath(const char *p_path) :
			NodePath(String(p_path)) {}
	NodePath(const Vector<StringName> &p_path, bool p_absolute);
	NodePath(const Vector<StringName> &p_path, const Vector<StringName> &p_subpath, bool p_absolute);
	~NodePath() { _release(); }
};
