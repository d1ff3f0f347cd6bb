// ShaderTypes: what each shader mode offers to shading-language code: the shader type names that
// may follow `shader_type`, and per mode the functions with their built-ins and stage functions,
// and the render and stencil modes. Built once at server registration, read-only afterwards.
#pragma once

#include "core/string/ustring.h"
#include "core/templates/hash_set.h"
#include "core/templates/list.h"
#include "servers/rendering/rendering_server_enums.h"
#include "servers/rendering/shader_language.h"

class ShaderTypes {
	// Per shader mode: the processor functions with their built-ins, and the render and stencil modes.
	struct ModeTables {
		HashMap<StringName, ShaderLanguage::FunctionInfo> functions;
		Vector<ShaderLanguage::ModeInfo> modes;
		Vector<ShaderLanguage::ModeInfo> stencil_modes;
	};
	ModeTables mode_tables[RenderingServerEnums::SHADER_MAX];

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

	// The tables of one shader mode (a mode outside 0 to 5 is reported and reads empty tables).
	const HashMap<StringName, ShaderLanguage::FunctionInfo> &get_functions(RenderingServerEnums::ShaderMode p_mode) const;
	const Vector<ShaderLanguage::ModeInfo> &get_modes(RenderingServerEnums::ShaderMode p_mode) const;
	const Vector<ShaderLanguage::ModeInfo> &get_stencil_modes(RenderingServerEnums::ShaderMode p_mode) const;
	// Replaces one mode's tables: for tests that give the parser small tables of their own. The
	// engine never calls it after construction.
	void set_mode_tables(RenderingServerEnums::ShaderMode p_mode, const HashMap<StringName, ShaderLanguage::FunctionInfo> &p_functions,
			const Vector<ShaderLanguage::ModeInfo> &p_modes, const Vector<ShaderLanguage::ModeInfo> &p_stencil_modes);

	ShaderTypes();
	~ShaderTypes();
};
