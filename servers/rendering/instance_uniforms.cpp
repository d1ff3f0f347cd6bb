// InstanceUniforms: per-object instance shader parameters and their block in the material
// storage's global parameter buffer.
#include "servers/rendering/instance_uniforms.h"

#include "core/errors/error_macros.h"
#include "core/templates/local_vector.h"
#include "core/templates/sort_array.h"
#include "servers/rendering/renderer_compositor.h"
#include "servers/rendering/storage/material_storage.h"

namespace {

// Gathers the instance shader parameters of one object and mirrors them into its block of the
// global buffer. A rebuild runs materials_begin, then materials_append for each material in order,
// then materials_finish, which allocates the block if needed and writes the valid items. Between
// rebuilds, set writes a value through at once if its name is exported. The storage is looked up
// at each use and may be null, in which case nothing reaches the buffer.
RendererMaterialStorage *instance_uniforms_material_storage() {
	RendererCompositor *compositor = RendererCompositor::get_singleton();
	return compositor ? compositor->get_material_storage() : nullptr;
}

} // namespace

void InstanceUniforms::_invalidate_items() {
	for (KeyValue<StringName, Item> &E : items) {
		// Only the index is reset: the value must survive, so that a parameter set by the user
		// returns when a material exports the name again.
		E.value.index = -1;
	}
}

void InstanceUniforms::_init_param(Item &r_item, const PropertyInfo &p_info, int32_t p_index, const Variant &p_default) {
	r_item.index = p_index;
	r_item.flags = 0;
	r_item.info = p_info;
	if (p_default.get_type() == Variant::NIL) {
		Variant typed_default;
		Callable::CallError error;
		// Without a default from the shader, the type's own empty value is built, such as 0.0 for
		// a float, so the buffer gets a value of the right type.
		Variant::construct(p_info.type, typed_default, nullptr, 0, error);
		r_item.default_value = typed_default;
	} else {
		r_item.default_value = p_default;
	}
	// A value set before any material exported the name is kept; only an unset one takes the
	// default.
	if (r_item.value.get_type() == Variant::NIL) {
		r_item.value = r_item.default_value;
	}
	if (p_info.hint == PROPERTY_HINT_FLAGS) {
		// The hint string names the components of a boolean vector: "x,y", "x,y,z", "x,y,z,w".
		switch (p_info.hint_string.length()) {
			// The length counts commas too: "x,y,z" has 3 letters and 2 commas, so 5 characters
			// give flags 2.
			case 3:
				r_item.flags = 1;
				break;
			case 5:
				r_item.flags = 2;
				break;
			case 7:
				r_item.flags = 3;
				break;
			default:
				break;
		}
	}
}

void InstanceUniforms::materials_begin() {
	_invalidate_items();
}

void InstanceUniforms::materials_append(RID p_material) {
	CHECK_FAIL(p_material.is_null());
	RendererMaterialStorage *storage = instance_uniforms_material_storage();
	if (!storage) {
		return;
	}
	List<RendererMaterialStorage::InstanceShaderParam> params;
	storage->material_get_instance_shader_parameters(p_material, &params);
	for (const RendererMaterialStorage::InstanceShaderParam &param : params) {
		const StringName name = param.info.name;
		Item *item = items.getptr(name);
		if (!item) {
			Item fresh;
			_init_param(fresh, param.info, param.index, param.default_value);
			items.insert(name, fresh);
		} else if (!item->is_valid()) {
			// Known but invalid means either left over from an earlier rebuild or set by the user
			// in advance; both are filled in place so the value stays.
			_init_param(*item, param.info, param.index, param.default_value);
		} else if (item->index != param.index) {
			// The item is left as the first material defined it: if one material exports "tint" at
			// index 0 and the next at 2, writes keep going to 0. The type is compared only when
			// the indices agree, so one clash gives one warning.
			WARN_MSG("More than one material in instance export the same instance shader uniform '" + String(name) + "', but they do it with different indices. Only the first one (in order) will display correctly.");
		} else if (item->info.type != param.info.type) {
			WARN_MSG("More than one material in instance export the same instance shader uniform '" + String(name) + "', but they do it with different data types. Only the first one (in order) will display correctly.");
		}
	}
}

bool InstanceUniforms::materials_finish(RID p_self) {
	CHECK_FAIL_V(p_self.is_null(), false);
	RendererMaterialStorage *storage = instance_uniforms_material_storage();
	if (!items.is_empty()) {
		bool changed = false;
		if (_location == -1) {
			_location = storage ? storage->global_shader_parameters_instance_allocate(p_self) : -1;
			// True only if allocation succeeded, so the caller refreshes its copy of the location
			// just when it moved from -1.
			changed = _location != -1;
		}
		if (storage) {
			for (const KeyValue<StringName, Item> &E : items) {
				if (E.value.is_valid()) {
					// Rewrites the valid values on every rebuild, since indices may have changed
					// and values may have been set before the block existed.
					storage->global_shader_parameters_instance_update(p_self, E.value.index, E.value.value, E.value.flags);
				}
			}
		}
		return changed;
	}
	if (_location == -1) {
		return false;
	}
	if (storage) {
		storage->global_shader_parameters_instance_free(p_self);
	}
	_location = -1;
	_invalidate_items();
	return true;
}

void InstanceUniforms::set(RID p_self, const StringName &p_name, const Variant &p_value) {
	CHECK_FAIL(p_self.is_null());
	// Objects are refused before the item is touched, so the previous value stays.
	CHECK_FAIL_AS(p_value.get_type() == Variant::OBJECT, "p_value.get_type() == Variant::OBJECT");
	Item *item = items.getptr(p_name);
	if (item) {
		item->value = p_value;
		if (item->is_valid()) {
			if (RendererMaterialStorage *storage = instance_uniforms_material_storage()) {
				storage->global_shader_parameters_instance_update(p_self, item->index, item->value, item->flags);
			}
		}
		return;
	}
	// No material has exported this name yet: the item waits with index -1 until materials_append
	// gives it a slot.
	Item fresh;
	fresh.value = p_value;
	items.insert(p_name, fresh);
}

Variant InstanceUniforms::get_value(const StringName &p_name) const {
	const Item *item = items.getptr(p_name);
	return item ? item->value : Variant();
}

Variant InstanceUniforms::get_default_value(const StringName &p_name) const {
	const Item *item = items.getptr(p_name);
	return item ? item->default_value : Variant();
}

void InstanceUniforms::list_properties(List<PropertyInfo> *r_parameters) const {
	CHECK_NULL(r_parameters);
	LocalVector<String> names;
	for (const KeyValue<StringName, Item> &E : items) {
		if (E.value.is_valid()) {
			names.push_back(String(E.key));
		}
	}
	struct NameOrder {
		bool operator()(const String &a, const String &b) const { return a < b; }
	};
	// Sorting String copies orders the names by their text, which keeps the listing independent of
	// the map's order. Each name came from items, so the lookup below cannot return null.
	SortArray<String, NameOrder> sorter;
	sorter.sort(names.ptr(), names.size());
	for (const String &name : names) {
		r_parameters->push_back(items.getptr(StringName(name))->info);
	}
}

// The location is reset even without a storage, so a second call does not free the block twice.
// Values stay in the items.
void InstanceUniforms::free(RID p_self) {
	CHECK_FAIL(p_self.is_null());
	if (_location != -1) {
		if (RendererMaterialStorage *storage = instance_uniforms_material_storage()) {
			storage->global_shader_parameters_instance_free(p_self);
		}
		_location = -1;
	}
	_invalidate_items();
}
