// Tests of the dummy material storage's compile step: a headless run learns a shader's parameters
// from its code, lists them in property order with their groups, and forgets the uniforms of
// earlier code, also when the new code does not compile.
#include "servers/rendering/dummy/storage/material_storage.h"
#include "servers/rendering/shader_types.h"
#include "tests/error_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dummy_material_compile_test {

std::vector<std::string> parameter_names(RendererDummy::MaterialStorage &p_materials, RID p_shader) {
	List<PropertyInfo> list;
	p_materials.get_shader_parameter_list(p_shader, &list);
	std::vector<std::string> names;
	for (const PropertyInfo &p : list) {
		names.push_back(std::string(p.name.utf8().get_data()) + (p.usage == PROPERTY_USAGE_GROUP ? "/group" : ""));
	}
	return names;
}

TEST(DummyMaterialCompile, ParametersComeFromTheCodeInPropertyOrder) {
	ShaderTypes types;
	RendererDummy::MaterialStorage materials;
	const RID shader = materials.shader_allocate();
	materials.shader_initialize(shader);
	materials.shader_set_code(shader, "shader_type spatial;\n"
									  "uniform float speed = 2.0;\n"
									  "group_uniforms look;\n"
									  "uniform vec4 tint : source_color;\n"
									  "uniform sampler2D albedo_texture;\n"
									  "group_uniforms;\n"
									  "uniform int count;\n"
									  "instance uniform float glow;\n"
									  "void fragment() { ALBEDO = tint.rgb * speed; }\n");
	EXPECT_EQ(parameter_names(materials, shader), (std::vector<std::string>{ "speed", "look/group", "tint", "albedo_texture", "/group", "count" }));
	List<PropertyInfo> list;
	materials.get_shader_parameter_list(shader, &list);
	EXPECT_EQ(list.front()->get().type, Variant::FLOAT);

	// New code replaces the uniforms; code that does not compile leaves none.
	materials.shader_set_code(shader, "shader_type canvas_item;\nuniform float other;\n");
	EXPECT_EQ(parameter_names(materials, shader), (std::vector<std::string>{ "other" }));
	{
		ErrorCapture errors;
		materials.shader_set_code(shader, "shader_type canvas_item;\nuniform float broken\n");
		ASSERT_FALSE(errors.errors.empty());
		EXPECT_EQ(errors.errors.back().message, "Shader compilation failed.");
	}
	EXPECT_TRUE(parameter_names(materials, shader).empty());
	materials.shader_free(shader);
}

} // namespace dummy_material_compile_test
