// Copying resources: shallow and deep duplicates, per-scene copies, binding a resource tree to a
// scene, and the entry the value duplication uses. One table per thread maps every source copied
// in the running duplication to its copy, so shared sub-resources stay shared and cycles end.
#include "core/io/resource.h"

#include "core/object/class_db.h"
#include "core/object/script_language.h"
#include "core/variant/array.h"
#include "core/variant/container_type_validate.h"
#include "core/variant/dictionary.h"

namespace {

// A null table means no duplication is running on this thread. The flag matters only while a table
// is set: true means duplicate_from_container created it and end_container_duplication has to free
// it.
thread_local Resource::DuplicateRemap *duplicate_remap = nullptr;
thread_local bool remap_from_container = false;

// Runs one call with no duplication table installed on this thread, then restores the state.
class DetachedScope {
	Resource::DuplicateRemap *saved_remap;
	bool saved_from_container;

public:
	DetachedScope() :
			saved_remap(duplicate_remap), saved_from_container(remap_from_container) {
		// Constructors, getters, setters and scripts may duplicate resources themselves. With the
		// state cleared they start a table of their own and can neither add to the outer one nor
		// free it.
		duplicate_remap = nullptr;
		remap_from_container = false;
	}
	~DetachedScope() {
		duplicate_remap = saved_remap;
		remap_from_container = saved_from_container;
	}
};

// Installs a table for the lifetime of the scope when the thread has none.
class OwnedRemapScope {
	// Set only in the scope that created the table; nested scopes reuse that table and leave it
	// alone.
	Resource::DuplicateRemap *owned = nullptr;

public:
	OwnedRemapScope() {
		if (!duplicate_remap) {
			owned = memnew(Resource::DuplicateRemap);
			duplicate_remap = owned;
			remap_from_container = false;
		}
	}
	~OwnedRemapScope() {
		if (owned) {
			// Cleared before the delete, because freeing the table drops references, and code that
			// runs as a result must not reach it.
			duplicate_remap = nullptr;
			memdelete(owned);
		}
	}
};

// A new reference to a resource that is already referenced elsewhere (never adopts the first one).
Ref<Resource> self_reference(const Resource *p_res) {
	return Ref<Resource>(Variant(static_cast<const Object *>(p_res)));
}

bool is_script(const Ref<Resource> &p_res) {
	return p_res->has_ancestor(Object::ANCESTOR_SCRIPT) || Object::down_cast<Script>(p_res.ptr()) != nullptr;
}

} // namespace

// Creates an empty object of the same class, records it in the table, gives it the script and then
// copies each stored property. Only the copying of values sees the table; calls into the objects
// themselves run detached.
Ref<Resource> Resource::_duplicate(const DuplicateOptions &p_options) const {
	CHECK_FAIL_V_MSG(p_options.local_scene && p_options.subres_mode != RESOURCE_DEEP_DUPLICATE_MAX, Ref<Resource>(), "Duplication for local-to-scene can't specify a deep duplicate mode.");

	List<PropertyInfo> props;
	get_property_list(&props);

	Ref<Resource> r;
	{
		DetachedScope detached;
		Object *obj = ClassDB::instantiate(StringName(get_class()));
		r = Ref<Resource>(Object::down_cast<Resource>(obj));
		// An instance that is not a Resource is owned by no reference, so it is freed here.
		if (obj && r.is_null()) {
			memdelete(obj);
		}
	}
	CHECK_FAIL_V(r.is_null(), Ref<Resource>());

	// Recorded before any property is copied, so cycles end. If A refers to B and B back to A,
	// copying B finds A in the table and takes the new A.
	if (duplicate_remap) {
		(*duplicate_remap)[self_reference(this)] = r;
	}
	if (p_options.local_scene) {
		r->local_scene = p_options.local_scene;
	}
	{
		// The script comes first so that the properties it declares exist when their values are
		// set. The loop below therefore skips "script".
		DetachedScope detached;
		r->set_script(get_script());
	}
	for (const PropertyInfo &E : props) {
		if (!(E.usage & PROPERTY_USAGE_STORAGE) || E.name == "script") {
			continue;
		}
		Variant value;
		{
			DetachedScope detached;
			value = get(E.name);
		}
		const Variant copy = _duplicate_value(value, p_options, E.usage);
		{
			DetachedScope detached;
			r->set(E.name, copy);
		}
	}
	return r;
}

Variant Resource::_duplicate_value(const Variant &p_value, const DuplicateOptions &p_options, uint32_t p_usage) const {
	// A shallow copy hands arrays and dictionaries over as they are. Objects go on, because a
	// property flag can still demand a copy.
	if (!p_options.deep && p_value.get_type() != Variant::OBJECT) {
		return p_value;
	}
	switch (p_value.get_type()) {
		case Variant::OBJECT: {
			Ref<Resource> sr = p_value;
			if (sr.is_null()) {
				return p_value;
			}
			bool copy;
			// The property's own flags win over everything else, then the sub-resource's
			// local-to-scene flag in a scene copy, and only then the mode.
			if (p_usage & PROPERTY_USAGE_ALWAYS_DUPLICATE) {
				copy = true;
			} else if (p_usage & PROPERTY_USAGE_NEVER_DUPLICATE) {
				copy = false;
			} else if (p_options.local_scene) {
				copy = sr->is_local_to_scene();
			} else {
				switch (p_options.subres_mode) {
					case DEEP_DUPLICATE_INTERNAL:
						copy = p_options.deep && sr->is_built_in();
						break;
					case DEEP_DUPLICATE_ALL:
						copy = p_options.deep;
						break;
					default:
						copy = false;
				}
				// The mode alone never copies a script, so the duplicates keep sharing it.
				if (copy && is_script(sr)) {
					copy = false;
				}
			}
			if (!copy) {
				return p_value;
			}
			// A source met before gives the same copy again, so two properties sharing one
			// sub-resource still share one in the duplicate.
			if (duplicate_remap) {
				if (const Ref<Resource> *done = duplicate_remap->getptr(sr)) {
					return *done;
				}
			}
			Ref<Resource> dup = p_options.local_scene ? sr->duplicate_local_to_scene(p_options.local_scene, *duplicate_remap) : sr->_duplicate(p_options);
			if (duplicate_remap) {
				(*duplicate_remap)[sr] = dup;
			}
			return dup;
		}
		case Variant::ARRAY: {
			const Array src = p_value;
			Array dst;
			dst.copy_element_type_from(src);
			dst.resize(src.size());
			for (int i = 0; i < src.size(); i++) {
				// Usage 0 means the flags of the property holding the container do not reach its
				// elements; the scene or the mode decides for each of them.
				dst[i] = _duplicate_value(src[i], p_options, 0);
			}
			return dst;
		}
		case Variant::DICTIONARY: {
			const Dictionary src = p_value;
			Dictionary dst;
			if (src.is_typed()) {
				dst.set_typed(src.get_key_type(), src.get_value_type());
			}
			for (const Variant &key : src.list_keys()) {
				// Keys are copied by the same rules as values, so a resource used as a key may be
				// replaced by its copy.
				dst[_duplicate_value(key, p_options, 0)] = _duplicate_value(src[key], p_options, 0);
			}
			return dst;
		}
		case Variant::PACKED_BYTE_ARRAY:
		case Variant::PACKED_INT32_ARRAY:
		case Variant::PACKED_INT64_ARRAY:
		case Variant::PACKED_FLOAT32_ARRAY:
		case Variant::PACKED_FLOAT64_ARRAY:
		case Variant::PACKED_STRING_ARRAY:
		case Variant::PACKED_VECTOR2_ARRAY:
		case Variant::PACKED_VECTOR3_ARRAY:
		case Variant::PACKED_COLOR_ARRAY:
		case Variant::PACKED_VECTOR4_ARRAY:
			return p_value.duplicate();
		default:
			return p_value;
	}
}

Ref<Resource> Resource::_duplicate_with_table(const DuplicateOptions &p_options) const {
	OwnedRemapScope scope;
	return _duplicate(p_options);
}

Ref<Resource> Resource::duplicate(bool p_deep) const {
	DuplicateOptions options;
	options.deep = p_deep;
	options.subres_mode = DEEP_DUPLICATE_INTERNAL;
	return _duplicate_with_table(options);
}

Ref<Resource> Resource::duplicate_deep(DeepDuplicateMode p_deep_subresources_mode) const {
	// Taken as unsigned, so that a negative mode from a script is out of range too.
	CHECK_UNSIGNED_INDEX_V_AS(uint32_t(p_deep_subresources_mode), uint32_t(RESOURCE_DEEP_DUPLICATE_MAX), "p_deep_subresources_mode", "RESOURCE_DEEP_DUPLICATE_MAX", Ref<Resource>());
	DuplicateOptions options;
	options.deep = true;
	options.subres_mode = p_deep_subresources_mode;
	return _duplicate_with_table(options);
}

// Works on the caller's table, so several calls with the same table share their copies. The
// previous table is put back afterwards, which lets this run inside another duplication.
Ref<Resource> Resource::duplicate_local_to_scene(Node *p_scene, DuplicateRemap &p_remap) const {
	DuplicateRemap *saved_remap = duplicate_remap;
	const bool saved_from_container = remap_from_container;
	duplicate_remap = &p_remap;
	remap_from_container = false;
	DuplicateOptions options;
	options.deep = true;
	// This value lies outside the real modes and marks a scene copy; _duplicate refuses a scene
	// combined with any other mode.
	options.subres_mode = RESOURCE_DEEP_DUPLICATE_MAX;
	options.local_scene = p_scene;
	Ref<Resource> r = _duplicate(options);
	duplicate_remap = saved_remap;
	remap_from_container = saved_from_container;
	return r;
}

// Looks through nested arrays and dictionaries but not into the properties of the resources it
// finds. Each resource is reported once, in the order first met.
void Resource::collect_sub_resources(const Variant &p_value, HashSet<Ref<Resource>> &r_found, Vector<Ref<Resource>> *r_order) {
	switch (p_value.get_type()) {
		case Variant::OBJECT: {
			Ref<Resource> r = p_value;
			if (r.is_valid() && !r_found.has(r)) {
				r_found.insert(r);
				if (r_order) {
					r_order->push_back(r);
				}
			}
		} break;
		case Variant::ARRAY: {
			const Array a = p_value;
			for (int i = 0; i < a.size(); i++) {
				collect_sub_resources(a[i], r_found, r_order);
			}
		} break;
		case Variant::DICTIONARY: {
			const Dictionary d = p_value;
			for (const Variant &key : d.list_keys()) {
				collect_sub_resources(key, r_found, r_order);
				collect_sub_resources(d[key], r_found, r_order);
			}
		} break;
		default:
			break;
	}
}

// Binds the existing resources to the scene without copying them, following only sub-resources
// that are local to scene.
void Resource::adopt_local_scene(Node *p_scene, DuplicateRemap &p_remap) {
	HashSet<const Resource *> visiting;
	_adopt_local_scene(p_scene, p_remap, visiting);
}

void Resource::_adopt_local_scene(Node *p_scene, DuplicateRemap &p_remap, HashSet<const Resource *> &r_visiting) {
	// A resource already being adopted further up is not entered again, so a cycle of
	// local-to-scene resources ends.
	r_visiting.insert(this);
	List<PropertyInfo> props;
	get_property_list(&props);
	clear_local_scene_state();
	local_scene = p_scene;
	for (const PropertyInfo &E : props) {
		if (!(E.usage & PROPERTY_USAGE_STORAGE)) {
			continue;
		}
		HashSet<Ref<Resource>> found;
		Vector<Ref<Resource>> order;
		collect_sub_resources(get(E.name), found, &order);
		for (const Ref<Resource> &sr : order) {
			if (!sr->is_local_to_scene() || p_remap.has(sr) || r_visiting.has(sr.ptr())) {
				continue;
			}
			sr->_adopt_local_scene(p_scene, p_remap, r_visiting);
			// Mapping the resource to itself makes a later duplication with this table use it
			// directly instead of copying it.
			p_remap[sr] = sr;
		}
	}
}

// Depth 0 is a plain duplication that cleans up after itself. Deeper calls come from a container
// being copied: the first resource met creates the table, and later ones reuse it so that shared
// elements stay shared.
Ref<Resource> Resource::duplicate_from_container(bool p_deep, int p_mode, int p_recursion_count) const {
	if (p_recursion_count == 0) {
		return p_deep ? duplicate_deep(DeepDuplicateMode(p_mode)) : duplicate(false);
	}
	if (duplicate_remap) {
		if (const Ref<Resource> *done = duplicate_remap->getptr(self_reference(this))) {
			return *done;
		}
	} else {
		duplicate_remap = memnew(DuplicateRemap);
		// The table outlives this call, so end_container_duplication must run on the same thread
		// once the container is done.
		remap_from_container = true;
	}
	DuplicateOptions options;
	options.deep = p_deep;
	options.subres_mode = p_mode;
	return _duplicate(options);
}

void Resource::end_container_duplication() {
	// The flag check leaves a table alone if it belongs to a running duplicate or scene copy.
	// Without a table the call does nothing.
	if (duplicate_remap && remap_from_container) {
		DuplicateRemap *table = duplicate_remap;
		duplicate_remap = nullptr;
		remap_from_container = false;
		memdelete(table);
	}
}
