// NodePath: the parser, the text form, the lazily filled caches (joined names and hash, published
// atomically so that threads reading one shared path never see half a value), equality, and the
// derived paths (relative path, simplification, slices, property paths).

#include "core/string/node_path.h"

#include "core/string/string_builder.h"
#include "core/templates/hashfuncs.h"
#include "core/templates/safe_refcount.h"

#include <atomic>

struct NodePath::Data {
	AtomicRefCount refcount;
	Vector<StringName> path;
	Vector<StringName> subpath;
	// The joined names and sub-names: an entry pointer that holds one reference of its own, or null
	// while not computed. Set by compare-and-swap, so concurrent first readers agree on one value.
	std::atomic<StringName::_Data *> concatenated_names{ nullptr };
	std::atomic<StringName::_Data *> concatenated_subnames{ nullptr };
	bool absolute = false;
	// cached_hash is written before hash_valid is raised (release) and read after it (acquire).
	std::atomic<bool> hash_valid{ false };
	std::atomic<uint32_t> cached_hash{ 0 };
};

namespace {

String join_names(const Vector<StringName> &p_names, const char *p_separator) {
	StringBuilder builder;
	for (int64_t i = 0; i < p_names.size(); i++) {
		if (i > 0) {
			builder.append(p_separator);
		}
		builder.append(String(p_names[i]));
	}
	return builder.as_string();
}

} // namespace

// ---- Record sharing and the caches.

void NodePath::_take_record(Data *p_data) {
	if (p_data && p_data->refcount.ref()) {
		data = p_data;
	}
}

void NodePath::_drop_joined(Data *p_data, bool p_subnames) {
	std::atomic<StringName::_Data *> &slot = p_subnames ? p_data->concatenated_subnames : p_data->concatenated_names;
	// Adopted by a name whose destruction releases the slot's reference (only while the name
	// table exists; after its cleanup there is nothing left to release).
	StringName dropped;
	dropped._data = slot.exchange(nullptr, std::memory_order_acq_rel);
}

void NodePath::_names_changed(Data *p_data) {
	_drop_joined(p_data, false);
	p_data->hash_valid.store(false, std::memory_order_release);
}

StringName NodePath::_joined(Data *p_data, bool p_subnames) {
	std::atomic<StringName::_Data *> &slot = p_subnames ? p_data->concatenated_subnames : p_data->concatenated_names;
	StringName::_Data *cached = slot.load(std::memory_order_acquire);
	if (cached) {
		// The slot holds a reference, so the count is above 0 and the copy takes another one.
		StringName borrowed;
		borrowed._data = cached;
		StringName result(borrowed);
		borrowed._data = nullptr;
		return result;
	}
	StringName joined(join_names(p_subnames ? p_data->subpath : p_data->path, p_subnames ? ":" : "/"));
	if (joined.is_empty()) {
		return joined; // Nothing to cache: an empty list is joined again on the next call.
	}
	StringName for_slot(joined);
	StringName::_Data *expected = nullptr;
	if (for_slot._data && slot.compare_exchange_strong(expected, for_slot._data, std::memory_order_acq_rel, std::memory_order_acquire)) {
		for_slot._data = nullptr; // The slot owns this reference now.
	}
	// Otherwise another reader stored the same interned entry first; for_slot lets its copy go.
	return joined;
}

void NodePath::_release() {
	if (data && data->refcount.unref()) {
		_drop_joined(data, false);
		_drop_joined(data, true);
		memdelete(data);
	}
	data = nullptr;
}

// ---- Construction.

NodePath::NodePath(const NodePath &p_path) {
	_take_record(p_path.data);
}

NodePath &NodePath::operator=(const NodePath &p_path) {
	if (data == p_path.data) {
		return *this;
	}
	_release();
	_take_record(p_path.data);
	return *this;
}

NodePath &NodePath::operator=(NodePath &&p_path) {
	if (this == &p_path) {
		return *this;
	}
	_release();
	data = p_path.data;
	p_path.data = nullptr;
	return *this;
}

NodePath::NodePath(const Vector<StringName> &p_path, bool p_absolute) {
	if (p_path.is_empty() && !p_absolute) {
		return;
	}
	data = memnew(Data);
	data->refcount.init();
	data->path = p_path;
	data->absolute = p_absolute;
}

NodePath::NodePath(const Vector<StringName> &p_path, const Vector<StringName> &p_subpath, bool p_absolute) {
	if (p_path.is_empty() && p_subpath.is_empty() && !p_absolute) {
		return;
	}
	data = memnew(Data);
	data->refcount.init();
	data->path = p_path;
	data->subpath = p_subpath;
	data->absolute = p_absolute;
}

NodePath::NodePath(const String &p_path) {
	const int length = p_path.length();
	if (length == 0) {
		return;
	}
	const char32_t *text = p_path.get_data();
	const bool absolute = text[0] == '/';

	// Names cannot hold ':': the first one ends the names and starts the sub-names, which may
	// hold '/'.
	const int first_colon = p_path.find_char(':');
	const int names_end = first_colon < 0 ? length : first_colon;

	Vector<StringName> subpath;
	if (names_end < length) {
		int from = names_end + 1;
		for (int i = names_end + 1; i <= length; i++) {
			if (i < length && text[i] != ':') {
				continue;
			}
			if (i > from) {
				subpath.push_back(StringName(p_path.substr(from, i - from)));
				from = i + 1;
			} else if (i < length) {
				// Two ':' in a row (one trailing ':' is allowed).
				FAIL_MSG("Invalid NodePath '" + p_path + "'.");
			}
		}
	}

	// Every maximal run of characters other than '/' is one name; repeated, leading and trailing
	// '/' make no empty names.
	const int names_start = absolute ? 1 : 0;
	int name_count = 0;
	for (int i = names_start; i < names_end; i++) {
		if (text[i] != '/' && (i == names_start || text[i - 1] == '/')) {
			name_count++;
		}
	}

	if (name_count == 0 && !absolute && subpath.is_empty()) {
		return;
	}
	data = memnew(Data);
	data->refcount.init();
	data->absolute = absolute;
	data->subpath = subpath;
	if (name_count == 0) {
		return;
	}

	data->path.resize(name_count);
	StringName *names = data->path.ptrw();
	int next = 0;
	int run_start = -1;
	for (int i = names_start; i <= names_end; i++) {
		const bool separator = i == names_end || text[i] == '/';
		if (!separator && run_start < 0) {
			run_start = i;
		} else if (separator && run_start >= 0) {
			names[next++] = StringName(p_path.substr(run_start, i - run_start));
			run_start = -1;
		}
	}
}

// ---- Queries.

bool NodePath::is_absolute() const {
	return data && data->absolute;
}

int NodePath::get_name_count() const {
	return data ? int(data->path.size()) : 0;
}

StringName NodePath::get_name(int p_idx) const {
	CHECK_NULL_V(data, StringName());
	CHECK_INDEX_V(p_idx, data->path.size(), StringName());
	return data->path[p_idx];
}

int NodePath::get_subname_count() const {
	return data ? int(data->subpath.size()) : 0;
}

StringName NodePath::get_subname(int p_idx) const {
	CHECK_NULL_V(data, StringName());
	CHECK_INDEX_V(p_idx, data->subpath.size(), StringName());
	return data->subpath[p_idx];
}

Vector<StringName> NodePath::get_names() const {
	return data ? data->path : Vector<StringName>();
}

Vector<StringName> NodePath::get_subnames() const {
	return data ? data->subpath : Vector<StringName>();
}

StringName NodePath::get_concatenated_names() const {
	CHECK_NULL_V(data, StringName());
	return _joined(data, false);
}

StringName NodePath::get_concatenated_subnames() const {
	CHECK_NULL_V(data, StringName());
	return _joined(data, true);
}

NodePath::operator String() const {
	if (!data) {
		return String();
	}
	String result = data->absolute ? String("/") : String();
	result += String(get_concatenated_names());
	const String subnames = get_concatenated_subnames();
	if (!subnames.is_empty()) {
		result += ":";
		result += subnames;
	}
	return result;
}

uint32_t NodePath::hash() const {
	if (!data) {
		return 0;
	}
	if (data->hash_valid.load(std::memory_order_acquire)) {
		return data->cached_hash.load(std::memory_order_relaxed);
	}
	// An empty list joins to the null name, whose hash is that of the empty text.
	const uint64_t names_hash = get_concatenated_names().hash();
	const uint64_t subnames_hash = get_concatenated_subnames().hash();
	uint32_t result = hash_uint64_to_32((names_hash << 32) | subnames_hash);
	if (!data->absolute) {
		result = ~result;
	}
	// Threads racing here compute the same value, so whichever store lands last is right.
	data->cached_hash.store(result, std::memory_order_relaxed);
	data->hash_valid.store(true, std::memory_order_release);
	return result;
}

bool NodePath::operator==(const NodePath &p_path) const {
	if (data == p_path.data) {
		return true;
	}
	if (!data || !p_path.data) {
		return false;
	}
	// Never fills a cache: only hashes both sides already have are used to reject early.
	if (data->hash_valid.load(std::memory_order_acquire) && p_path.data->hash_valid.load(std::memory_order_acquire) &&
			data->cached_hash.load(std::memory_order_relaxed) != p_path.data->cached_hash.load(std::memory_order_relaxed)) {
		return false;
	}
	if (data->absolute != p_path.data->absolute) {
		return false;
	}
	const int64_t name_count = data->path.size();
	const int64_t subname_count = data->subpath.size();
	if (name_count != p_path.data->path.size() || subname_count != p_path.data->subpath.size()) {
		return false;
	}
	for (int64_t i = 0; i < name_count; i++) {
		if (data->path[i] != p_path.data->path[i]) {
			return false;
		}
	}
	for (int64_t i = 0; i < subname_count; i++) {
		if (data->subpath[i] != p_path.data->subpath[i]) {
			return false;
		}
	}
	return true;
}

// ---- Derived paths.

NodePath NodePath::rel_path_to(const NodePath &p_np) const {
	CHECK_FAIL_V(!is_absolute(), NodePath());
	CHECK_FAIL_V(!p_np.is_absolute(), NodePath());

	const Vector<StringName> from = get_names();
	const Vector<StringName> to = p_np.get_names();
	int64_t common = 0;
	while (common < from.size() && common < to.size() && from[common] == to[common]) {
		common++;
	}

	Vector<StringName> relative;
	const StringName up("..");
	for (int64_t i = common; i < from.size(); i++) {
		relative.push_back(up);
	}
	for (int64_t i = common; i < to.size(); i++) {
		relative.push_back(to[i]);
	}
	if (relative.is_empty()) {
		relative.push_back(StringName("."));
	}
	return NodePath(relative, p_np.get_subnames(), false);
}

NodePath NodePath::simplified() const {
	if (!data) {
		return NodePath();
	}
	Vector<StringName> &names = data->path;
	int64_t i = 0;
	while (i < names.size()) {
		if (names.size() == 1) {
			break;
		}
		if (names[i] == ".") {
			names.remove_at(i);
			continue; // Examine the name that moved into position i.
		}
		if (i > 0 && names[i] == ".." && names[i - 1] != "." && names[i - 1] != "..") {
			names.remove_at(i - 1);
			names.remove_at(i - 1);
			if (names.is_empty()) {
				names.push_back(StringName("."));
				break;
			}
			i--;
			continue;
		}
		i++;
	}
	_names_changed(data);
	return *this;
}

void NodePath::prepend_period() {
	// A path without names (its user can meet an empty parent path in a scene file) has nothing
	// to put a period in front of.
	if (!data || data->path.is_empty() || data->path[0] == ".") {
		return;
	}
	data->path.insert(0, StringName("."));
	_names_changed(data);
}

NodePath NodePath::slice(int p_begin, int p_end) const {
	const int64_t name_count = get_name_count();
	const int64_t total = name_count + get_subname_count();
	int64_t begin = CLAMP(int64_t(p_begin), -total, total);
	if (begin < 0) {
		begin += total;
	}
	int64_t end = CLAMP(int64_t(p_end), -total, total);
	if (end < 0) {
		end += total;
	}
	// Each cut clamps to its own list and reports inverted bounds itself.
	const Vector<StringName> names = get_names().slice(begin, end);
	const Vector<StringName> subnames = get_subnames().slice(MAX(int64_t(0), begin - name_count), MAX(int64_t(0), end - name_count));
	return NodePath(names, subnames, is_absolute() && begin == 0);
}

NodePath NodePath::get_as_property_path() const {
	if (!data || data->path.is_empty()) {
		return *this;
	}
	Vector<StringName> subnames;
	subnames.push_back(get_concatenated_names());
	subnames.append_array(data->subpath);
	return NodePath(Vector<StringName>(), subnames, false);
}
