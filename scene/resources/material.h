// Materials: Material (the base every drawable refers to), BaseMaterial3D with the settings the
// engine's own debug drawing uses (shading, transparency, priority, culling and the per-feature
// flags), and StandardMaterial3D. The shader generation comes with the materials work.
#pragma once

#include "core/io/resource.h"

class Material : public Resource {
	ZCLASS(Material, Resource);

public:
	// Records "material" as the base file extension of every material class.
	static void _register_extra_class_data();

private:
	int render_priority = 0;

public:
	static constexpr int RENDER_PRIORITY_MAX = 127;
	static constexpr int RENDER_PRIORITY_MIN = -128;

	void set_render_priority(int p_priority);
	int get_render_priority() const { return render_priority; }

	Material() {}
};

class BaseMaterial3D : public Material {
	ZCLASS(BaseMaterial3D, Material);

public:
	enum ShadingMode {
		SHADING_MODE_UNSHADED,
		SHADING_MODE_PER_PIXEL,
		SHADING_MODE_PER_VERTEX,
		SHADING_MODE_MAX,
	};
	enum Transparency {
		TRANSPARENCY_DISABLED,
		TRANSPARENCY_ALPHA,
		TRANSPARENCY_ALPHA_SCISSOR,
		TRANSPARENCY_ALPHA_HASH,
		TRANSPARENCY_ALPHA_DEPTH_PRE_PASS,
		TRANSPARENCY_MAX,
	};
	enum CullMode {
		CULL_BACK,
		CULL_FRONT,
		CULL_DISABLED,
	};
	enum Flags {
		FLAG_DISABLE_DEPTH_TEST,
		FLAG_ALBEDO_FROM_VERTEX_COLOR,
		FLAG_SRGB_VERTEX_COLOR,
		FLAG_DISABLE_FOG = 21,
		FLAG_MAX = 24,
	};

private:
	ShadingMode shading_mode = SHADING_MODE_PER_PIXEL;
	Transparency transparency = TRANSPARENCY_DISABLED;
	CullMode cull_mode = CULL_BACK;
	bool flags[FLAG_MAX] = {};

public:
	void set_shading_mode(ShadingMode p_mode) { shading_mode = p_mode; }
	ShadingMode get_shading_mode() const { return shading_mode; }
	void set_transparency(Transparency p_transparency) { transparency = p_transparency; }
	Transparency get_transparency() const { return transparency; }
	void set_cull_mode(CullMode p_mode) { cull_mode = p_mode; }
	CullMode get_cull_mode() const { return cull_mode; }
	void set_flag(Flags p_flag, bool p_enabled);
	bool get_flag(Flags p_flag) const;

	BaseMaterial3D() {}
};

class StandardMaterial3D : public BaseMaterial3D {
	ZCLASS(StandardMaterial3D, BaseMaterial3D);

public:
	StandardMaterial3D() {}
};
