// ShaderInclude: stores the include's text; the code property is what a saved include holds.

#include "scene/resources/shader_include.h"

#include "core/object/class_db.h"

void ShaderInclude::set_code(const String &p_code) {
	if (code == p_code) {
		return;
	}
	code = p_code;
	emit_changed();
}

void ShaderInclude::_bind_methods() {
	ClassDB::bind_method("set_code", &ShaderInclude::set_code);
	ClassDB::bind_method("get_code", &ShaderInclude::get_code);
	ClassDB::add_property(get_class_static(), PropertyInfo(Variant::STRING, "code", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_NO_EDITOR), "set_code", "get_code");
}
