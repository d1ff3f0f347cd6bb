// Fuzzes the dummy material storage's reading of "shader_globals/" project settings: the input
// is decoded as a value (any variant, dictionaries included) and stored under two setting names,
// one of them with the input's text as the type name; loading must skip what is malformed, never
// crash, and declare only known types.
#include "core/config/project_settings.h"
#include "core/io/marshalls.h"
#include "core/variant/dictionary.h"
#include "servers/rendering/dummy/storage/material_storage.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

ProjectSettings *settings = nullptr;

void free_settings() {
	memdelete(settings);
	settings = nullptr;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	fuzz_setup_engine();
	Variant::register_builtin_tables();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (!settings) {
		settings = memnew(ProjectSettings);
		std::atexit(free_settings);
	}
	Variant value;
	if (decode_variant(value, data, int(size)) != OK) {
		value = Variant();
	}
	Dictionary named;
	named["type"] = fuzz_text(data, size);
	named["value"] = value;
	settings->set_setting("shader_globals/decoded", value);
	settings->set_setting("shader_globals/named", named);
	{
		RendererDummy::MaterialStorage materials;
		materials.global_shader_parameters_load_settings(true);
		for (const StringName &name : materials.global_shader_parameter_get_list()) {
			FUZZ_ASSERT(materials.global_shader_parameter_get_type(name) < RenderingServerEnums::GLOBAL_VAR_TYPE_MAX);
		}
	}
	settings->set_setting("shader_globals/decoded", Variant());
	settings->set_setting("shader_globals/named", Variant());
	return 0;
}
