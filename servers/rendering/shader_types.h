// ShaderTypes: what each shader mode offers to shading-language code. Today the shader type names
// that may follow `shader_type`, one per RenderingServer shader mode; the per-mode built-in tables
// join it with the shading language. One instance lives from the server registration to its end.
#pragma once

#include "core/string/ustring.h"
#include "core/templates/hash_set.h"
#include "core/templates/list.h"
#include "servers/rendering/rendering_server_enums.h"

class ShaderTypes {
	HashSet<String> shader_types;
	List<String> shader_types_list;

	static ShaderTypes *singleton;

public:
	static ShaderTypes *get_singleton() { return singleton; }

	// The type names in shader-mode order: "spatial", "canvas_item", "particles", "sky", "fog",
	// "texture_blit".
	const List<String> &get_types_list() const { return shader_types_list; }
	const HashSet<String> &get_types() const { return shader_types; }
	// The shader type name of a mode; empty outside the modes.
	String get_type_name(RenderingServerEnums::ShaderMode p_mode) const;

	ShaderTypes();
	~ShaderTypes();
};
