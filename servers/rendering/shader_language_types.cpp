// ShaderLanguage type services: names, sizes and component counts of the data types, the names of
// precisions, filters, repeat modes and hints, the one implicit constant conversion, and the values
// and property descriptions under which materials expose a shader's uniforms.
#include "servers/rendering/shader_language.h"

#include "core/errors/error_macros.h"
#include "core/object/property_info.h"
#include "core/string/translation_server.h"
#include "core/variant/variant.h"

namespace {

using ShaderDataType = ShaderLanguage::DataType;
using UniformHint = ShaderLanguage::ShaderNode::Uniform::Hint;

// One row per data type: the byte size in a uniform block and the type of one component.
struct ShaderTypeRow {
	// Matrix columns are padded to 16 bytes each, so mat2 takes 2 * 16 = 32 and mat3 takes 3 * 16
	// = 48, more than their 4 and 9 floats would need. Structs have 0 here.
	int size;
	// For samplers this is the kind of value a lookup returns, such as TYPE_INT for an integer
	// sampler.
	ShaderDataType scalar;
};

// Indexed directly by DataType, so the rows must stay in enum order, and a new type needs its row
// at the matching place. The extra last row belongs to TYPE_MAX itself, which scalar_type_of
// accepts as an index.
const ShaderTypeRow shader_type_rows[ShaderLanguage::TYPE_MAX + 1] = {
	{ 0, ShaderLanguage::TYPE_VOID }, // void
	{ 4, ShaderLanguage::TYPE_BOOL },
	{ 8, ShaderLanguage::TYPE_BOOL },
	{ 12, ShaderLanguage::TYPE_BOOL },
	{ 16, ShaderLanguage::TYPE_BOOL },
	{ 4, ShaderLanguage::TYPE_INT },
	{ 8, ShaderLanguage::TYPE_INT },
	{ 12, ShaderLanguage::TYPE_INT },
	{ 16, ShaderLanguage::TYPE_INT },
	{ 4, ShaderLanguage::TYPE_UINT },
	{ 8, ShaderLanguage::TYPE_UINT },
	{ 12, ShaderLanguage::TYPE_UINT },
	{ 16, ShaderLanguage::TYPE_UINT },
	{ 4, ShaderLanguage::TYPE_FLOAT },
	{ 8, ShaderLanguage::TYPE_FLOAT },
	{ 12, ShaderLanguage::TYPE_FLOAT },
	{ 16, ShaderLanguage::TYPE_FLOAT },
	{ 32, ShaderLanguage::TYPE_FLOAT }, // mat2
	{ 48, ShaderLanguage::TYPE_FLOAT },
	{ 64, ShaderLanguage::TYPE_FLOAT },
	{ 16, ShaderLanguage::TYPE_FLOAT }, // sampler2D
	{ 16, ShaderLanguage::TYPE_INT },
	{ 16, ShaderLanguage::TYPE_UINT },
	{ 16, ShaderLanguage::TYPE_FLOAT }, // sampler2DArray
	{ 16, ShaderLanguage::TYPE_INT },
	{ 16, ShaderLanguage::TYPE_UINT },
	{ 16, ShaderLanguage::TYPE_FLOAT }, // sampler3D
	{ 16, ShaderLanguage::TYPE_INT },
	{ 16, ShaderLanguage::TYPE_UINT },
	{ 16, ShaderLanguage::TYPE_FLOAT }, // samplerCube
	{ 16, ShaderLanguage::TYPE_FLOAT }, // samplerCubeArray
	{ 16, ShaderLanguage::TYPE_FLOAT }, // samplerExternalOES
	{ 0, ShaderLanguage::TYPE_VOID }, // struct
	{ 0, ShaderLanguage::TYPE_VOID }, // invalid
};

// Shared by the value conversion, the default values and the property description, so that the
// three agree on when a vector is shown as a Color.
bool is_color_hint(UniformHint p_hint) {
	return p_hint == UniformHint::HINT_SOURCE_COLOR || p_hint == UniformHint::HINT_COLOR_CONVERSION_DISABLED;
}

// Values outside the table, negative ones included, give an empty string. p_count must not exceed
// the real length of the table.
String name_from(const char *const *p_names, int p_count, int p_value) {
	return (p_value >= 0 && p_value < p_count) ? String(p_names[p_value]) : String();
}

// The value a uniform exposes when it is an array: one flat packed array of its components.
Variant packed_array_of(const Vector<ShaderLanguage::Scalar> &p_value, ShaderDataType p_type, int p_array_size, bool p_color) {
	const int cardinality = ShaderLanguage::get_cardinality(p_type);
	// The number of scalars, not of elements: an ivec3 array of 2 gives 6. The caller must have
	// checked that p_value holds at least that many.
	const int count = p_array_size * cardinality;
	const ShaderLanguage::Scalar *c = p_value.ptr();
	switch (ShaderLanguage::scalar_type_of(p_type)) {
		case ShaderLanguage::TYPE_BOOL:
		case ShaderLanguage::TYPE_INT:
		case ShaderLanguage::TYPE_UINT: {
			const bool boolean = ShaderLanguage::scalar_type_of(p_type) == ShaderLanguage::TYPE_BOOL;
			PackedInt32Array array;
			array.resize(count);
			for (int i = 0; i < count; i++) {
				// The packed array holds signed 32-bit numbers, so uint components are read
				// through sint. Booleans are written as 1 or 0.
				array.write[i] = boolean ? (c[i].boolean ? 1 : 0) : c[i].sint;
			}
			return array;
		}
		default:
			break;
	}
	if (p_type == ShaderLanguage::TYPE_VEC2) {
		PackedVector2Array array;
		array.resize(p_array_size);
		for (int i = 0; i < p_array_size; i++) {
			array.write[i] = Vector2(c[i * 2].real, c[i * 2 + 1].real);
		}
		return array;
	}
	// This branch must stand before the plain vec3 and vec4 branches, which would otherwise take
	// the colours as well.
	if ((p_type == ShaderLanguage::TYPE_VEC3 || p_type == ShaderLanguage::TYPE_VEC4) && p_color) {
		PackedColorArray array;
		array.resize(p_array_size);
		for (int i = 0; i < p_array_size; i++) {
			const ShaderLanguage::Scalar *e = c + i * cardinality;
			// A vec3 has no fourth component, so its alpha is set to 1. In a vec3 array, element 1
			// starts at scalar 3.
			array.write[i] = Color(e[0].real, e[1].real, e[2].real, cardinality == 4 ? e[3].real : 1.0f);
		}
		return array;
	}
	if (p_type == ShaderLanguage::TYPE_VEC3) {
		PackedVector3Array array;
		array.resize(p_array_size);
		for (int i = 0; i < p_array_size; i++) {
			array.write[i] = Vector3(c[i * 3].real, c[i * 3 + 1].real, c[i * 3 + 2].real);
		}
		return array;
	}
	if (p_type == ShaderLanguage::TYPE_VEC4) {
		PackedVector4Array array;
		array.resize(p_array_size);
		for (int i = 0; i < p_array_size; i++) {
			array.write[i] = Vector4(c[i * 4].real, c[i * 4 + 1].real, c[i * 4 + 2].real, c[i * 4 + 3].real);
		}
		return array;
	}
	// float and the matrices: the components in order, never rearranged.
	PackedFloat32Array array;
	// Here too count is in scalars: a mat3 array of 2 becomes 18 floats.
	array.resize(count);
	for (int i = 0; i < count; i++) {
		array.write[i] = c[i].real;
	}
	return array;
}

// The value of one (non-array) uniform from its components.
Variant single_value_of(const ShaderLanguage::Scalar *c, ShaderDataType p_type, bool p_color) {
	// Reads as many scalars from c as the type has components. The pointer carries no length, so
	// the callers have to guarantee that they exist.
	switch (p_type) {
		case ShaderLanguage::TYPE_BOOL:
			return c[0].boolean;
		case ShaderLanguage::TYPE_BVEC2:
		case ShaderLanguage::TYPE_BVEC3:
		case ShaderLanguage::TYPE_BVEC4: {
			// Packs the components into one integer with x as the lowest bit: (true, false, true)
			// gives 1 + 4 = 5. This matches the flag names x,y,z that uniform_to_property_info
			// gives for the same type.
			int64_t bits = 0;
			for (int i = 0; i < ShaderLanguage::get_cardinality(p_type); i++) {
				bits |= c[i].boolean ? (int64_t(1) << i) : 0;
			}
			return bits;
		}
		case ShaderLanguage::TYPE_INT:
			return int64_t(c[0].sint);
		case ShaderLanguage::TYPE_UINT:
			// Widened from the unsigned field, so 4294967295 stays positive in the 64-bit integer
			// of the Variant.
			return int64_t(c[0].uint);
		case ShaderLanguage::TYPE_IVEC2:
		// The integer vectors have signed 32-bit components, so unsigned vectors go through sint
		// here, unlike the single uint above.
		case ShaderLanguage::TYPE_UVEC2:
			return Vector2i(c[0].sint, c[1].sint);
		case ShaderLanguage::TYPE_IVEC3:
		case ShaderLanguage::TYPE_UVEC3:
			return Vector3i(c[0].sint, c[1].sint, c[2].sint);
		case ShaderLanguage::TYPE_IVEC4:
		case ShaderLanguage::TYPE_UVEC4:
			return Vector4i(c[0].sint, c[1].sint, c[2].sint, c[3].sint);
		case ShaderLanguage::TYPE_FLOAT:
			return double(c[0].real);
		case ShaderLanguage::TYPE_VEC2:
			return Vector2(c[0].real, c[1].real);
		case ShaderLanguage::TYPE_VEC3:
			// The alpha is fixed at 1 because the shader value has none; the property description
			// hides it to match.
			if (p_color) {
				return Color(c[0].real, c[1].real, c[2].real, 1.0f);
			}
			return Vector3(c[0].real, c[1].real, c[2].real);
		case ShaderLanguage::TYPE_VEC4:
			if (p_color) {
				return Color(c[0].real, c[1].real, c[2].real, c[3].real);
			}
			return Vector4(c[0].real, c[1].real, c[2].real, c[3].real);
		// The components are stored column by column. The values 1, 2, 3, 4 give the x axis (1, 3)
		// and the y axis (2, 4), with the origin at zero.
		case ShaderLanguage::TYPE_MAT2:
			// The axes of the transform are the rows of the shader matrix.
			return Transform2D(c[0].real, c[2].real, c[1].real, c[3].real, 0, 0);
		case ShaderLanguage::TYPE_MAT3:
			// Each row of the basis holds one column of the shader matrix.
			return Basis(Vector3(c[0].real, c[1].real, c[2].real), Vector3(c[3].real, c[4].real, c[5].real), Vector3(c[6].real, c[7].real, c[8].real));
		// Each group of four consecutive components becomes one column of the projection, so
		// nothing is reordered.
		case ShaderLanguage::TYPE_MAT4:
			return Projection(Vector4(c[0].real, c[1].real, c[2].real, c[3].real), Vector4(c[4].real, c[5].real, c[6].real, c[7].real),
					Vector4(c[8].real, c[9].real, c[10].real, c[11].real), Vector4(c[12].real, c[13].real, c[14].real, c[15].real));
		default:
			return Variant();
	}
}

// False for void, samplers and structs, whose cardinality is 0. Callers use it to return an empty
// Variant before touching any components.
bool has_value(ShaderDataType p_type) {
	return ShaderLanguage::get_cardinality(p_type) > 0;
}

} // namespace

String ShaderLanguage::get_precision_name(DataPrecision p_precision) {
	// The entries must follow the order of the enum, and the count passed below has to grow with
	// the table.
	static const char *const names[] = { "lowp", "mediump", "highp" };
	return name_from(names, 3, p_precision);
}

String ShaderLanguage::get_texture_filter_name(TextureFilter p_filter) {
	static const char *const names[] = { "filter_nearest", "filter_linear", "filter_nearest_mipmap", "filter_linear_mipmap",
		"filter_nearest_mipmap_anisotropic", "filter_linear_mipmap_anisotropic" };
	return name_from(names, 6, p_filter);
}

String ShaderLanguage::get_texture_repeat_name(TextureRepeat p_repeat) {
	static const char *const names[] = { "repeat_disable", "repeat_enable" };
	return name_from(names, 2, p_repeat);
}

String ShaderLanguage::get_uniform_hint_name(ShaderNode::Uniform::Hint p_hint) {
	// Sized by HINT_MAX and indexed by the hint, so a new hint needs its name at the same
	// position. Index 0 yields an empty name.
	static const char *const names[ShaderNode::Uniform::HINT_MAX] = { "", "hint_range", "hint_enum", "source_color",
		"color_conversion_disabled", "hint_normal", "hint_roughness_normal", "hint_roughness_r", "hint_roughness_g",
		"hint_roughness_b", "hint_roughness_a", "hint_roughness_gray", "hint_default_black", "hint_default_white",
		"hint_default_transparent", "hint_anisotropy", "hint_screen_texture", "hint_blit_source0", "hint_blit_source1",
		"hint_blit_source2", "hint_blit_source3", "hint_normal_roughness_texture", "hint_depth_texture" };
	return name_from(names, ShaderNode::Uniform::HINT_MAX, p_hint);
}

// TYPE_MAX is refused here along with values outside the enum, and the result is then 0. Void and
// structs also give 0, but without failing the check.
int ShaderLanguage::get_datatype_size(DataType p_type) {
	if (int(p_type) < 0 || int(p_type) >= TYPE_MAX) {
		FAIL_V(0);
	}
	return shader_type_rows[p_type].size;
}

ShaderLanguage::DataType ShaderLanguage::scalar_type_of(DataType p_type) {
	// Unlike get_datatype_size this lets TYPE_MAX through, which has a row of its own with
	// TYPE_VOID. Values beyond it give TYPE_VOID as well, without an error.
	if (int(p_type) < 0 || int(p_type) > TYPE_MAX) {
		return TYPE_VOID;
	}
	return shader_type_rows[p_type].scalar;
}

// Counts scalar components, which is not the same as the size in bytes: a mat3 has 9 components
// but takes 48 bytes. Types that hold no plain value give 0, and has_value is built on that.
int ShaderLanguage::get_cardinality(DataType p_type) {
	switch (p_type) {
		case TYPE_BOOL:
		case TYPE_INT:
		case TYPE_UINT:
		case TYPE_FLOAT:
			return 1;
		case TYPE_BVEC2:
		case TYPE_IVEC2:
		case TYPE_UVEC2:
		case TYPE_VEC2:
			return 2;
		case TYPE_BVEC3:
		case TYPE_IVEC3:
		case TYPE_UVEC3:
		case TYPE_VEC3:
			return 3;
		case TYPE_BVEC4:
		case TYPE_IVEC4:
		case TYPE_UVEC4:
		case TYPE_VEC4:
		case TYPE_MAT2:
			return 4;
		case TYPE_MAT3:
			return 9;
		case TYPE_MAT4:
			return 16;
		default:
			return 0;
	}
}

// Converts a constant to p_to_type and returns false when that is impossible. r_out may be null,
// in which case the call only answers whether the conversion would work. With equal types all
// values are copied, so r_out needs room for each of them; a real conversion writes a single
// scalar.
bool ShaderLanguage::convert_constant(ConstantNode *p_constant, DataType p_to_type, Scalar *r_out) {
	const DataType from = p_constant->datatype;
	const Vector<Scalar> &values = p_constant->values;
	if (from == p_to_type) {
		if (r_out) {
			for (int i = 0; i < values.size(); i++) {
				r_out[i] = values[i];
			}
		}
		return true;
	}
	// Only scalar int and uint constants convert; a constant without a value converts nowhere.
	if ((from != TYPE_INT && from != TYPE_UINT) || values.is_empty()) {
		return false;
	}
	const Scalar c0 = values[0];
	Scalar converted;
	if (from == TYPE_INT && p_to_type == TYPE_FLOAT) {
		// A float holds integers exactly only up to 2^24, so 16777217 becomes 16777216. The
		// conversion still counts as successful.
		converted.real = float(c0.sint);
	} else if (from == TYPE_INT && p_to_type == TYPE_UINT) {
		// Negative values are refused instead of wrapping: -1 does not turn into 4294967295.
		if (c0.sint < 0) {
			return false;
		}
		converted.uint = uint32_t(c0.sint);
	} else if (from == TYPE_UINT && p_to_type == TYPE_FLOAT) {
		converted.real = float(c0.uint);
	} else if (from == TYPE_UINT && p_to_type == TYPE_INT) {
		// 2147483647 is the largest int and still converts; 2147483648 is refused.
		if (c0.uint > 2147483647u) {
			return false;
		}
		converted.sint = int32_t(c0.uint);
	} else {
		// Any other target ends here, for instance int to bool or int to a vector.
		return false;
	}
	if (r_out) {
		r_out[0] = converted;
	}
	return true;
}

// Turns the stored scalars of a uniform into the Variant a material shows. An empty list, or a
// type without components, gives an empty Variant. A p_array_size above 0 selects the packed array
// form, 0 the single value.
Variant ShaderLanguage::constant_value_to_variant(const Vector<Scalar> &p_value, DataType p_type, int p_array_size, ShaderNode::Uniform::Hint p_hint) {
	if (p_value.is_empty() || !has_value(p_type)) {
		return Variant();
	}
	// A list shorter than its type and size need would be read past its end: no value instead.
	const int64_t needed = int64_t(get_cardinality(p_type)) * (p_array_size > 0 ? p_array_size : 1);
	// A vec3 array of 2 needs 3 * 2 = 6 scalars, so a list of 5 gives no value. The product is
	// formed in 64 bits so that a large array size cannot wrap to a small number. Longer lists
	// pass and the surplus is ignored.
	if (p_value.size() < needed) {
		return Variant();
	}
	if (p_array_size > 0) {
		return packed_array_of(p_value, p_type, p_array_size, is_color_hint(p_hint));
	}
	return single_value_of(p_value.ptr(), p_type, is_color_hint(p_hint));
}

// Gives the value of a uniform that has no default of its own. Arrays are built by the same helper
// as real values, so a default has the same Variant type as the value that may later replace it.
Variant ShaderLanguage::get_default_datatype_value(DataType p_type, int p_array_size, ShaderNode::Uniform::Hint p_hint) {
	if (!has_value(p_type)) {
		return Variant();
	}
	// Both colour hints expose a Color (as the property description and the value conversion do).
	// A vec3 colour array starts opaque black, a vec4 one transparent black.
	const bool color = is_color_hint(p_hint);
	const int cardinality = get_cardinality(p_type);
	if (p_array_size > 0) {
		Vector<Scalar> zeros;
		zeros.resize(int64_t(cardinality) * p_array_size);
		for (int i = 0; i < zeros.size(); i++) {
			// Written out for each element, so the zeros do not depend on what resize leaves in
			// new entries.
			zeros.write[i] = Scalar();
		}
		return packed_array_of(zeros, p_type, p_array_size, color);
	}
	switch (p_type) {
		case TYPE_VEC3:
		case TYPE_VEC4:
			// A single colour starts opaque for vec3 and vec4 alike. Without the hint, the type
			// falls through to the plain zero vector below.
			if (color) {
				return Color(0, 0, 0, 1);
			}
			break;
		// Matrices start as the identity, not as zeros.
		case TYPE_MAT2:
			return Transform2D();
		case TYPE_MAT3:
			return Basis();
		case TYPE_MAT4:
			return Projection();
		default:
			break;
	}
	// Four zeros are enough: the matrices, which need more, have already returned, and the types
	// left have at most four components. The colour flag is false because colours have returned as
	// well.
	const Scalar zeros[4] = {};
	return single_value_of(zeros, p_type, false);
}

// Chooses the Variant type, hint and hint string for the editor. The types must stay in step with
// what constant_value_to_variant produces for the same uniform. The name is not filled in here, so
// the caller has to set it.
PropertyInfo ShaderLanguage::uniform_to_property_info(const ShaderNode::Uniform &p_uniform) {
	PropertyInfo info;
	info.usage = PROPERTY_USAGE_DEFAULT;
	const bool array = p_uniform.array_size > 0;
	const bool color = is_color_hint(p_uniform.hint);
	// Describes the elements of an array in one string: the number of the element type, a slash,
	// the number of its hint, a colon and the element's own hint string.
	auto element_hint = [](Variant::Type p_type, PropertyHint p_hint, const String &p_hint_string) {
		return itos(p_type) + "/" + itos(p_hint) + ":" + p_hint_string;
	};
	// Joins the three numbers of the range hint, minimum, maximum and step, in the form the range
	// property hint expects.
	auto range_text = [&p_uniform]() {
		return rtos(p_uniform.hint_range[0]) + "," + rtos(p_uniform.hint_range[1]) + "," + rtos(p_uniform.hint_range[2]);
	};
	// Sets type, hint and hint string together, so leaving out the last two arguments clears them.
	auto set = [&info](Variant::Type p_type, PropertyHint p_hint = PROPERTY_HINT_NONE, const String &p_hint_string = String()) {
		info.type = p_type;
		info.hint = p_hint;
		info.hint_string = p_hint_string;
	};
	// A texture array becomes a typed array of resources, a single texture one resource property.
	// Both are limited to p_class.
	auto texture = [&](const char *p_class) {
		if (array) {
			set(Variant::ARRAY, PROPERTY_HINT_ARRAY_TYPE, element_hint(Variant::OBJECT, PROPERTY_HINT_RESOURCE_TYPE, p_class));
		} else {
			set(Variant::OBJECT, PROPERTY_HINT_RESOURCE_TYPE, p_class);
		}
	};

	switch (p_uniform.type) {
		case TYPE_BOOL:
			// packed_array_of stores booleans as 1 or 0, so each element is shown as a flag field
			// with the single bit On.
			if (array) {
				set(Variant::PACKED_INT32_ARRAY, PROPERTY_HINT_TYPE_STRING, element_hint(Variant::INT, PROPERTY_HINT_FLAGS, TranslationServer::translate_text("On")));
			} else {
				set(Variant::BOOL);
			}
			break;
		case TYPE_BVEC2:
		case TYPE_BVEC3:
		case TYPE_BVEC4: {
			static const char *const flags[] = { "x,y", "x,y,z", "x,y,z,w" };
			// The offset from TYPE_BVEC2 picks the names, so bvec3 gives index 1 and x,y,z. This
			// needs the three types to be adjacent in the enum.
			const String names = flags[p_uniform.type - TYPE_BVEC2];
			if (array) {
				set(Variant::PACKED_INT32_ARRAY, PROPERTY_HINT_TYPE_STRING, element_hint(Variant::INT, PROPERTY_HINT_FLAGS, names));
			} else {
				set(Variant::INT, PROPERTY_HINT_FLAGS, names);
			}
		} break;
		case TYPE_INT:
		case TYPE_UINT:
			// The array case comes first, so enum and range hints have no effect on integer
			// arrays. A single integer without a hint gets the full 32-bit range of its type,
			// which keeps the editor from offering values the shader cannot hold.
			if (array) {
				set(Variant::PACKED_INT32_ARRAY);
			} else if (p_uniform.hint == ShaderNode::Uniform::HINT_ENUM) {
				set(Variant::INT, PROPERTY_HINT_ENUM, String(",").join(p_uniform.hint_enum_names));
			} else if (p_uniform.hint == ShaderNode::Uniform::HINT_RANGE) {
				set(Variant::INT, PROPERTY_HINT_RANGE, range_text());
			} else {
				set(Variant::INT, PROPERTY_HINT_RANGE, p_uniform.type == TYPE_UINT ? "0,4294967295" : "-2147483648,2147483647");
			}
			break;
		// Arrays of integer vectors are exposed flat, so an ivec2 array of 3 appears as 6
		// integers.
		case TYPE_IVEC2:
		case TYPE_UVEC2:
			set(array ? Variant::PACKED_INT32_ARRAY : Variant::VECTOR2I);
			break;
		case TYPE_IVEC3:
		case TYPE_UVEC3:
			set(array ? Variant::PACKED_INT32_ARRAY : Variant::VECTOR3I);
			break;
		case TYPE_IVEC4:
		case TYPE_UVEC4:
			set(array ? Variant::PACKED_INT32_ARRAY : Variant::VECTOR4I);
			break;
		case TYPE_FLOAT:
			if (array) {
				set(Variant::PACKED_FLOAT32_ARRAY);
			} else if (p_uniform.hint == ShaderNode::Uniform::HINT_RANGE) {
				set(Variant::FLOAT, PROPERTY_HINT_RANGE, range_text());
			} else {
				set(Variant::FLOAT);
			}
			break;
		case TYPE_VEC2:
			set(array ? Variant::PACKED_VECTOR2_ARRAY : Variant::VECTOR2);
			break;
		case TYPE_VEC3:
			// The hint hides the alpha channel, because the value conversion always sets it to 1
			// for a vec3.
			if (color) {
				set(array ? Variant::PACKED_COLOR_ARRAY : Variant::COLOR, PROPERTY_HINT_COLOR_NO_ALPHA);
			} else {
				set(array ? Variant::PACKED_VECTOR3_ARRAY : Variant::VECTOR3);
			}
			break;
		case TYPE_VEC4:
			// No hint is needed here: the fourth component is the alpha and can be edited.
			if (color) {
				set(array ? Variant::PACKED_COLOR_ARRAY : Variant::COLOR);
			} else {
				set(array ? Variant::PACKED_VECTOR4_ARRAY : Variant::VECTOR4);
			}
			break;
		// A single matrix gets the matching transform type, while an array of matrices is a flat
		// list of floats, as packed_array_of builds it.
		case TYPE_MAT2:
			set(array ? Variant::PACKED_FLOAT32_ARRAY : Variant::TRANSFORM2D);
			break;
		case TYPE_MAT3:
			set(array ? Variant::PACKED_FLOAT32_ARRAY : Variant::BASIS);
			break;
		case TYPE_MAT4:
			set(array ? Variant::PACKED_FLOAT32_ARRAY : Variant::PROJECTION);
			break;
		case TYPE_SAMPLER2D:
		case TYPE_ISAMPLER2D:
		case TYPE_USAMPLER2D:
			texture("Texture2D");
			break;
		// Cube maps share this class with the 2D arrays, since the engine treats their faces as
		// layers.
		case TYPE_SAMPLER2DARRAY:
		case TYPE_ISAMPLER2DARRAY:
		case TYPE_USAMPLER2DARRAY:
		case TYPE_SAMPLERCUBE:
		case TYPE_SAMPLERCUBEARRAY:
			texture("TextureLayered");
			break;
		case TYPE_SAMPLER3D:
		case TYPE_ISAMPLER3D:
		case TYPE_USAMPLER3D:
			texture("Texture3D");
			break;
		case TYPE_SAMPLEREXT:
			texture("ExternalTexture");
			break;
		// Void and structs have no property form, so info keeps its default type and only the
		// usage is set.
		default:
			break;
	}
	return info;
}
