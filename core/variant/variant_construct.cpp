// The constructor registry: strict matching in Variant::construct, the index-checked look-ups,
// the method descriptions of the constructors, and the constructor classes that need more than
// a parameter type can say (Nil, Object, Callable and Signal arguments; rows with own meaning).

#include "core/variant/variant_construct.h"

#include "core/object/object.h"
#include "core/object/property_info.h"

#include <cmath>

// One list for each type. The place of a row in its list is the constructor index that the
// look-ups below take, and also the order in which Variant::construct tries the rows, so inserting
// or moving a row changes both.
LocalVector<VariantConstructData, uint32_t> construct_data[Variant::VARIANT_MAX];

// ---- Rows with their own meaning.

int64_t VariantConstructBuilder<int64_t, double>::build(const double &p_from) {
	// Same result as the Variant conversion of a float to int, so every form agrees.
	return Math::truncate_to_int64(p_from);
}

// Position and size are converted separately. The far corner is then the sum of the converted
// parts and is not itself a converted value, so it can differ from the converted corner of the
// source.
Rect2i VariantConstructBuilder<Rect2i, Rect2>::build(const Rect2 &p_from) {
	return Rect2i(Vector2i(p_from.position), Vector2i(p_from.size));
}

Quaternion VariantConstructBuilder<Quaternion, Basis>::build(const Basis &p_from) {
	return p_from.get_quaternion();
}

// Gives the rotation that turns the first direction into the second along the shortest arc. From
// (1, 0, 0) to (0, 1, 0), d is 0, the cross product is (0, 0, 1), s is about 1.4142 and rs about
// 0.7071, so the result is about (0, 0, 0.7071, 0.7071): a quarter turn about z.
Quaternion VariantConstructBuilder<Quaternion, Vector3, Vector3>::build(const Vector3 &p_arc_from, const Vector3 &p_arc_to) {
	// Both are brought to unit length first, because only then is their dot product the cosine of
	// the angle between them. The lengths given by the caller have no influence.
	const Vector3 from = p_arc_from.normalized();
	const Vector3 to = p_arc_to.normalized();
	const real_t d = from.dot(to);
	// Beyond 1 - 2^-22 the vectors are parallel for a float: no turn, or a half turn.
	constexpr real_t parallel = real_t(0.99999976);
	if (d > parallel) {
		return Quaternion();
	}
	// Opposite directions need their own case: the cross product vanishes and 1 + d goes to 0, so
	// the general formula would divide by zero, or take the root of a negative number if rounding
	// put d below -1.
	if (d < -parallel) {
		// Every axis at a right angle to the vector gives a valid half turn, so the choice is
		// free. The w part is 0 because it is the cosine of half the angle, here 90 degrees.
		const Vector3 axis = from.get_any_perpendicular();
		return Quaternion(axis.x, axis.y, axis.z, 0).normalized();
	}
	const Vector3 c = from.cross(to);
	// For an angle t, s equals 2 cos(t/2) and the cross product has length sin(t), which is 2
	// sin(t/2) cos(t/2). Dividing it by s leaves the axis times sin(t/2), and half of s is
	// cos(t/2), so no trigonometric function is called.
	const real_t s = std::sqrt((real_t(1) + d) * real_t(2));
	const real_t rs = real_t(1) / s;
	return Quaternion(c.x * rs, c.y * rs, c.z * rs, s * real_t(0.5)).normalized();
}

// The axes become the columns, not the rows: the basis sends (1, 0, 0) to p_x_axis. Given as rows
// they would form the transposed matrix.
Basis VariantConstructBuilder<Basis, Vector3, Vector3, Vector3>::build(const Vector3 &p_x_axis, const Vector3 &p_y_axis, const Vector3 &p_z_axis) {
	return Basis::from_columns(p_x_axis, p_y_axis, p_z_axis);
}

// A colour code is tried first and a name second: "#ff0000" goes to html, "red" goes to named. A
// text that is no valid code is left to named, whatever it holds.
Color VariantConstructBuilder<Color, String>::build(const String &p_code) {
	return Color::html_is_valid(p_code) ? Color::html(p_code) : Color::named(p_code);
}

// The given alpha replaces the one from the text, even if the code had its own: "#ff000080" with
// 1.0 ends with alpha 1. The value is not clamped.
Color VariantConstructBuilder<Color, String, double>::build(const String &p_code, const double &p_alpha) {
	Color color = VariantConstructBuilder<Color, String>::build(p_code);
	color.a = float(p_alpha);
	return color;
}

// ---- Nil.

void VariantConstructNoArgsNil::construct(Variant &r_base, const Variant **, Callable::CallError &r_error) {
	r_base.clear();
	r_error.error = Callable::CallError::CALL_OK;
}

void VariantConstructNoArgsNil::validated_construct(Variant *r_base, const Variant **) {
	r_base->clear();
}

// There is no pointer form of this constructor: it reports the misuse and writes nothing to the
// storage.
void VariantConstructNoArgsNil::ptr_construct(void *, const void **) {
	FAIL_MSG("Cannot ptrcall nil constructor");
}

// The argument is checked before the base is touched, so a refused call leaves the old value of
// r_base in place.
void VariantConstructNilFromNil::construct(Variant &r_base, const Variant **p_args, Callable::CallError &r_error) {
	if (p_args[0]->get_type() != Variant::NIL) {
		variant_construct_invalid_argument(r_error, 0, Variant::NIL);
		return;
	}
	r_error.error = Callable::CallError::CALL_OK;
	r_base.clear();
}

void VariantConstructNilFromNil::validated_construct(Variant *r_base, const Variant **) {
	r_base->clear();
}

// Creates a Variant in raw storage. A Variant that already lived there would not be released.
void VariantConstructNilFromNil::ptr_construct(void *r_base, const void **) {
	memnew_placement(r_base, Variant());
}

Variant::Type VariantConstructNilFromNil::get_argument_type(int p_arg) {
	CHECK_INDEX_V(p_arg, 1, Variant::VARIANT_MAX);
	return Variant::NIL;
}

// ---- Object.

// Releases whatever r_base holds and leaves a null Object (no id, no pointer).
static ZN_INLINE void make_null_object(Variant *r_base) {
	VariantInternalAccess::initialize(r_base, Variant::OBJECT);
}

void VariantConstructNoArgsObject::construct(Variant &r_base, const Variant **, Callable::CallError &r_error) {
	make_null_object(&r_base);
	r_error.error = Callable::CallError::CALL_OK;
}

void VariantConstructNoArgsObject::validated_construct(Variant *r_base, const Variant **) {
	make_null_object(r_base);
}

// The pointer form of an Object is a bare Object pointer, not a Variant, so null is written
// straight into the slot.
void VariantConstructNoArgsObject::ptr_construct(void *r_base, const void **) {
	*static_cast<Object **>(r_base) = nullptr;
}

// Nil counts as the null object here, which is why it is handled apart: validated_construct reads
// object data and must not be given a Nil.
void VariantConstructObjectFromObject::construct(Variant &r_base, const Variant **p_args, Callable::CallError &r_error) {
	switch (p_args[0]->get_type()) {
		case Variant::NIL:
			make_null_object(&r_base);
			r_error.error = Callable::CallError::CALL_OK;
			return;
		case Variant::OBJECT:
			validated_construct(&r_base, p_args);
			r_error.error = Callable::CallError::CALL_OK;
			return;
		default:
			// Unlike the Nil constructor, a refused argument leaves the base as Nil and not with
			// its old value.
			r_base.clear();
			variant_construct_invalid_argument(r_error, 0, Variant::OBJECT);
			return;
	}
}

// The argument must hold an Object, since its object data is read without a look at the type.
void VariantConstructObjectFromObject::validated_construct(Variant *r_base, const Variant **p_args) {
	if (r_base == p_args[0]) {
		return; // Already the same reference.
	}
	// The ref call below works on existing object data, so a base of another type, such as a
	// String, is first released and turned into a null Object.
	if (r_base->get_type() != Variant::OBJECT) {
		make_null_object(r_base);
	}
	// Takes the argument's reference (a reference-counted object gains one) and drops the old one.
	VariantInternalAccess::get_obj_data(r_base)->ref(*VariantInternalAccess::get_obj_data(p_args[0]));
}

// Copies the bare pointer and takes no reference, so keeping a reference-counted object alive is
// up to the caller. A null argument slot is read as a null object.
void VariantConstructObjectFromObject::ptr_construct(void *r_base, const void **p_args) {
	const Object *const *from = static_cast<const Object *const *>(p_args[0]);
	*static_cast<const Object **>(r_base) = from ? *from : nullptr;
}

Variant::Type VariantConstructObjectFromObject::get_argument_type(int p_arg) {
	CHECK_INDEX_V(p_arg, 1, Variant::VARIANT_MAX);
	return Variant::OBJECT;
}

void VariantConstructObjectFromNil::construct(Variant &r_base, const Variant **p_args, Callable::CallError &r_error) {
	if (p_args[0]->get_type() != Variant::NIL) {
		variant_construct_invalid_argument(r_error, 0, Variant::NIL);
	}
	make_null_object(&r_base);
}

void VariantConstructObjectFromNil::validated_construct(Variant *r_base, const Variant **) {
	make_null_object(r_base);
}

void VariantConstructObjectFromNil::ptr_construct(void *r_base, const void **) {
	*static_cast<Object **>(r_base) = nullptr;
}

Variant::Type VariantConstructObjectFromNil::get_argument_type(int p_arg) {
	CHECK_INDEX_V(p_arg, 1, Variant::VARIANT_MAX);
	return Variant::NIL;
}

// ---- Callable and Signal from an object and a name.

// The object id an (object, name) pair refers to: none for Nil, the held id for an Object.
// False for any other argument type.
static bool object_id_argument(const Variant *p_arg, ObjectID &r_id) {
	// Only the stored id is read, never the object, so success does not mean that the object still
	// exists.
	switch (p_arg->get_type()) {
		case Variant::NIL:
			r_id = ObjectID();
			return true;
		case Variant::OBJECT:
			r_id = VariantInternalAccess::get_obj_data(p_arg)->id;
			return true;
		default:
			return false;
	}
}

// A name given as a StringName, or a String interned as one. False for any other type.
static bool name_argument(const Variant *p_arg, StringName &r_name) {
	switch (p_arg->get_type()) {
		case Variant::STRING_NAME:
			r_name = VariantPayload<StringName>::get(p_arg);
			return true;
		case Variant::STRING:
			r_name = StringName(VariantPayload<String>::get(p_arg));
			return true;
		default:
			return false;
	}
}

// Shared by Callable and Signal. These are the types that matching and descriptions see; the
// construct forms also handle a Nil object and a String name.
static Variant::Type object_and_name_argument_type(int p_arg) {
	CHECK_INDEX_V(p_arg, 2, Variant::VARIANT_MAX);
	return p_arg == 0 ? Variant::OBJECT : Variant::STRING_NAME;
}

// Checks the (object, name) arguments in order; false with the error recorded on the first bad one.
static bool object_and_name_arguments(const Variant **p_args, ObjectID &r_id, StringName &r_name, Callable::CallError &r_error) {
	// The object is checked first, so if both arguments are bad the error names argument 0. If
	// only the name is bad, r_id has already been written, and callers must not use it after
	// false.
	if (!object_id_argument(p_args[0], r_id)) {
		variant_construct_invalid_argument(r_error, 0, Variant::OBJECT);
		return false;
	}
	if (!name_argument(p_args[1], r_name)) {
		variant_construct_invalid_argument(r_error, 1, Variant::STRING_NAME);
		return false;
	}
	return true;
}

// Id and name are copied into locals before anything is stored, and a refused argument returns
// early, so r_base then keeps its old value.
void VariantConstructCallableArgs::construct(Variant &r_base, const Variant **p_args, Callable::CallError &r_error) {
	ObjectID id;
	StringName method;
	if (!object_and_name_arguments(p_args, id, method, r_error)) {
		return;
	}
	variant_construct_store<Callable>(&r_base, Callable(id, method));
}

// Needs exactly an Object and a StringName. The Nil and String that construct accepts would be
// misread here and have to be converted beforehand.
void VariantConstructCallableArgs::validated_construct(Variant *r_base, const Variant **p_args) {
	const ObjectID id = VariantInternalAccess::get_obj_data(p_args[0])->id;
	// Taken as a copy, so the name stays valid even if r_base is the Variant that holds it.
	const StringName method = VariantPayload<StringName>::get(p_args[1]);
	variant_construct_store<Callable>(r_base, Callable(id, method));
}

// The arguments are a slot with an object pointer and a bare StringName. The Callable is created
// in raw storage, so nothing may live at r_base yet.
void VariantConstructCallableArgs::ptr_construct(void *r_base, const void **p_args) {
	const Object *const *object = static_cast<const Object *const *>(p_args[0]);
	const StringName &method = *static_cast<const StringName *>(p_args[1]);
	memnew_placement(r_base, Callable(object ? *object : nullptr, method));
}

Variant::Type VariantConstructCallableArgs::get_argument_type(int p_arg) {
	return object_and_name_argument_type(p_arg);
}

// The same steps and the same accepted arguments as for Callable; the name is that of a signal.
void VariantConstructSignalArgs::construct(Variant &r_base, const Variant **p_args, Callable::CallError &r_error) {
	ObjectID id;
	StringName name;
	if (!object_and_name_arguments(p_args, id, name, r_error)) {
		return;
	}
	variant_construct_store<Signal>(&r_base, Signal(id, name));
}

void VariantConstructSignalArgs::validated_construct(Variant *r_base, const Variant **p_args) {
	const ObjectID id = VariantInternalAccess::get_obj_data(p_args[0])->id;
	const StringName name = VariantPayload<StringName>::get(p_args[1]);
	variant_construct_store<Signal>(r_base, Signal(id, name));
}

// Takes raw storage as the Callable form does, and a null object slot gives a Signal on no object.
void VariantConstructSignalArgs::ptr_construct(void *r_base, const void **p_args) {
	const Object *const *object = static_cast<const Object *const *>(p_args[0]);
	const StringName &name = *static_cast<const StringName *>(p_args[1]);
	memnew_placement(r_base, Signal(object ? *object : nullptr, name));
}

Variant::Type VariantConstructSignalArgs::get_argument_type(int p_arg) {
	return object_and_name_argument_type(p_arg);
}

// ---- Registry look-ups.

void Variant::construct(Type p_type, Variant &r_base, const Variant **p_args, int p_argcount, Callable::CallError &r_error) {
	CHECK_INDEX(p_type, Variant::VARIANT_MAX);
	const LocalVector<VariantConstructData, uint32_t> &list = construct_data[p_type];
	const uint32_t count = list.size();
	// The first row that fits is taken, not the closest one. A row with more permissive parameters
	// placed early hides later rows with the same number of arguments.
	for (uint32_t i = 0; i < count; i++) {
		const VariantConstructData &c = list[i];
		// Constructors have no defaults: the count must be equal, so two arguments never reach a
		// row with one or three. Without arguments the inner loop does not run and the first row
		// with no parameters is taken.
		if (c.argument_count != p_argcount) {
			continue;
		}
		bool accepted = true;
		for (int j = 0; j < p_argcount; j++) {
			// Strict conversion is wider than equal types, so the chosen row may receive an
			// argument of another type than it declares and has to convert or check it itself.
			if (!can_convert_strict(p_args[j]->get_type(), c.get_argument_type(j))) {
				accepted = false;
				break;
			}
		}
		if (accepted) {
			// The choice is final: if this row refuses an argument, its error stands and no later
			// row is tried.
			c.construct(r_base, p_args, r_error);
			return;
		}
	}
	r_error.error = Callable::CallError::CALL_ERROR_INVALID_METHOD;
}

int Variant::get_constructor_count(Type p_type) {
	CHECK_INDEX_V(p_type, Variant::VARIANT_MAX, -1);
	return int(construct_data[p_type].size());
}

Variant::ValidatedConstructor Variant::get_validated_constructor(Type p_type, int p_constructor) {
	CHECK_INDEX_V(p_type, Variant::VARIANT_MAX, nullptr);
	// The type has to be checked first because it indexes the array. The size is cast to int so
	// that the comparison is signed and a negative index is refused.
	CHECK_INDEX_V(p_constructor, (int)construct_data[p_type].size(), nullptr);
	return construct_data[p_type][p_constructor].validated_construct;
}

Variant::PTRConstructor Variant::get_ptr_constructor(Type p_type, int p_constructor) {
	CHECK_INDEX_V(p_type, Variant::VARIANT_MAX, nullptr);
	CHECK_INDEX_V(p_constructor, (int)construct_data[p_type].size(), nullptr);
	return construct_data[p_type][p_constructor].ptr_construct;
}

int Variant::get_constructor_argument_count(Type p_type, int p_constructor) {
	CHECK_INDEX_V(p_type, Variant::VARIANT_MAX, -1);
	CHECK_INDEX_V(p_constructor, (int)construct_data[p_type].size(), -1);
	return construct_data[p_type][p_constructor].argument_count;
}

// Failure is VARIANT_MAX and not NIL, because NIL is a real parameter type, that of the
// constructors taking Nil.
Variant::Type Variant::get_constructor_argument_type(Type p_type, int p_constructor, int p_argument) {
	CHECK_INDEX_V(p_type, Variant::VARIANT_MAX, Variant::VARIANT_MAX);
	CHECK_INDEX_V(p_constructor, (int)construct_data[p_type].size(), Variant::VARIANT_MAX);
	const VariantConstructData &c = construct_data[p_type][p_constructor];
	// Not every class checks the index itself; an index outside the parameters is refused here.
	CHECK_INDEX_V(p_argument, c.argument_count, Variant::VARIANT_MAX);
	return c.get_argument_type(p_argument);
}

String Variant::get_constructor_argument_name(Type p_type, int p_constructor, int p_argument) {
	CHECK_INDEX_V(p_type, Variant::VARIANT_MAX, String());
	CHECK_INDEX_V(p_constructor, (int)construct_data[p_type].size(), String());
	const VariantConstructData &c = construct_data[p_type][p_constructor];
	CHECK_INDEX_V(p_argument, c.argument_count, String());
	return c.arg_names[p_argument];
}

// Adds one description per constructor, in index order, to the end of r_list; what the list
// already holds stays.
void Variant::get_constructor_list(Type p_type, List<MethodInfo> *r_list) {
	CHECK_INDEX(p_type, Variant::VARIANT_MAX);
	CHECK_NULL(r_list);
	MethodInfo info;
	info.name = get_type_name(p_type);
	info.return_val.type = p_type;
	const int count = int(construct_data[p_type].size());
	for (int i = 0; i < count; i++) {
		// One MethodInfo is reused, as name and result are the same for the whole type. Without
		// this clear a row would also carry the arguments of the rows before it: after rows with
		// one and two arguments, the second would show three.
		info.arguments.clear();
		const int argument_count = get_constructor_argument_count(p_type, i);
		for (int j = 0; j < argument_count; j++) {
			PropertyInfo argument;
			argument.name = get_constructor_argument_name(p_type, i, j);
			argument.type = get_constructor_argument_type(p_type, i, j);
			info.arguments.push_back(argument);
		}
		r_list->push_back(info);
	}
}
