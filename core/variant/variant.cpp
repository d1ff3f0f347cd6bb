// Variant storage and lifecycle: construction from every native type, copying, copy and move
// assignment, release of owned payloads, zeroing in place, the object payload's reference rules,
// the packed-array holders and validated access to a held object.
#include "core/variant/variant.h"

#include "core/io/ip_address.h"
#include "core/object/object.h"
#include "core/object/ref_counted.h"
#include "core/variant/array.h"
#include "core/variant/callable.h"
#include "core/variant/dictionary.h"
#include "core/variant/variant_call.h"
#include "core/variant/variant_internal.h"
#include "core/variant/variant_pools.h"

#include <cstring>

// A Variant is a type code plus a small payload, and the code here keeps the two in step. Small
// values sit in the payload itself, larger math types in pool blocks, packed arrays in counted
// holders, and objects as an id with a pointer. Constructors and copy_from set the type first and
// then build the payload, falling back to NIL when a block or holder cannot be had.
// _clear_internal undoes a payload according to the type still stored, so it has to run before the
// type changes. This table, indexed by type code in enum order, tells callers whether that release
// is needed at all.
const bool Variant::release_needed[Variant::VARIANT_MAX] = {
	false, // NIL
	false, // BOOL
	false, // INT
	false, // FLOAT
	true, // STRING
	false, // VECTOR2
	false, // VECTOR2I
	false, // RECT2
	false, // RECT2I
	false, // VECTOR3
	false, // VECTOR3I
	true, // TRANSFORM2D
	false, // VECTOR4
	false, // VECTOR4I
	false, // PLANE
	false, // QUATERNION
	true, // AABB
	true, // BASIS
	true, // TRANSFORM3D
	true, // PROJECTION
	false, // COLOR
	true, // STRING_NAME
	true, // NODE_PATH
	false, // RID
	true, // OBJECT
	true, // CALLABLE
	true, // SIGNAL
	true, // DICTIONARY
	true, // ARRAY
	true, // PACKED_BYTE_ARRAY
	true, // PACKED_INT32_ARRAY
	true, // PACKED_INT64_ARRAY
	true, // PACKED_FLOAT32_ARRAY
	true, // PACKED_FLOAT64_ARRAY
	true, // PACKED_STRING_ARRAY
	true, // PACKED_VECTOR2_ARRAY
	true, // PACKED_VECTOR3_ARRAY
	true, // PACKED_COLOR_ARRAY
	true, // PACKED_VECTOR4_ARRAY
};

// ---- Pooled blocks. A block's address is the address of the value it holds (the value is a
// member of the block union), so the payload keeps the value pointer and gives it back as the block.

static ZN_INLINE ::Transform2D *new_transform2d(const ::Transform2D &p_value) {
	// Transform2D and AABB share the small pool, so _clear_internal must give both back with
	// free_small. A null result is passed on, and the caller turns its Variant into NIL.
	VariantPools::BucketSmall *block = VariantPools::alloc_small();
	return block ? memnew_placement(&block->_transform2d, ::Transform2D(p_value)) : nullptr;
}
static ZN_INLINE ::AABB *new_aabb(const ::AABB &p_value) {
	VariantPools::BucketSmall *block = VariantPools::alloc_small();
	return block ? memnew_placement(&block->_aabb, ::AABB(p_value)) : nullptr;
}
// Basis and Transform3D come from the medium pool, and the release side has to name the same size.
static ZN_INLINE ::Basis *new_basis(const ::Basis &p_value) {
	VariantPools::BucketMedium *block = VariantPools::alloc_medium();
	return block ? memnew_placement(&block->_basis, ::Basis(p_value)) : nullptr;
}
static ZN_INLINE ::Transform3D *new_transform3d(const ::Transform3D &p_value) {
	VariantPools::BucketMedium *block = VariantPools::alloc_medium();
	return block ? memnew_placement(&block->_transform3d, ::Transform3D(p_value)) : nullptr;
}
// Projection is the one type here that takes a large block.
static ZN_INLINE ::Projection *new_projection(const ::Projection &p_value) {
	VariantPools::BucketLarge *block = VariantPools::alloc_large();
	return block ? memnew_placement(&block->_projection, ::Projection(p_value)) : nullptr;
}

// ---- Packed-array holders.

template <typename T>
Variant::PackedArrayRef<T> *Variant::PackedArrayRef<T>::create() {
	PackedArrayRef<T> *holder = memnew(PackedArrayRef<T>);
	if (holder) {
		// The count starts at 1, which is the reference of the Variant that will store the holder.
		// Callers therefore store the pointer without calling reference() again.
		holder->refcount.init(1);
	}
	return holder;
}

template <typename T>
Variant::PackedArrayRef<T> *Variant::PackedArrayRef<T>::create(const Vector<T> &p_from) {
	PackedArrayRef<T> *holder = memnew(PackedArrayRef<T>);
	if (holder) {
		holder->refcount.init(1);
		holder->array = p_from;
	}
	return holder;
}

// Drops one reference on a holder; the last one destroys it (its array goes with it).
static ZN_INLINE void release_packed_holder(Variant::PackedArrayRefBase *p_holder) {
	if (p_holder && p_holder->unreference()) {
		memdelete(p_holder);
	}
}

// Makes r_to point at p_from's holder instead of its own. After a successful switch both Variants
// share one array; no elements are copied and nothing is allocated, so unlike the copying path
// this one cannot end in NIL.
template <typename T>
void Variant::PackedArrayRef<T>::reassign(PackedArrayRefBase *&r_to, PackedArrayRefBase *p_from) {
	// Two Variants that already share a holder need no change in its count.
	if (r_to == p_from) {
		return;
	}
	if (p_from == nullptr || !p_from->reference()) {
		return; // The source is dying: keep what we have.
	}
	// The old holder is dropped after the new reference is secured, so a refused reference leaves
	// r_to with a usable holder.
	release_packed_holder(r_to);
	r_to = p_from;
}

// The member functions of this template are defined in this source file, so other source files can
// link only against the element types instantiated here. A new packed element type needs a line
// here as well as in the constructor, copy, assign and initialise lists below.
template struct Variant::PackedArrayRef<uint8_t>;
template struct Variant::PackedArrayRef<int32_t>;
template struct Variant::PackedArrayRef<int64_t>;
template struct Variant::PackedArrayRef<float>;
template struct Variant::PackedArrayRef<double>;
template struct Variant::PackedArrayRef<String>;
template struct Variant::PackedArrayRef<Vector2>;
template struct Variant::PackedArrayRef<Vector3>;
template struct Variant::PackedArrayRef<Color>;
template struct Variant::PackedArrayRef<Vector4>;

// A new reference on p_from's holder, or a new empty holder of the same element type when the
// source is dying. Null only when no holder could be allocated (reported by the allocator).
template <typename T>
static Variant::PackedArrayRefBase *share_packed_holder(Variant::PackedArrayRefBase *p_from) {
	// reference() fails once the count has run out. Sharing such a holder would leave the copy
	// pointing at memory about to go, hence the fresh empty one.
	if (p_from && p_from->reference()) {
		return p_from;
	}
	return Variant::PackedArrayRef<T>::create();
}

// ---- Object payload.

// Drops a Variant's reference on a reference-counted object; the last reference deletes it (unless
// the object's pre-delete step cancels).
static void release_object_reference(ObjectID p_id, Object *p_object) {
	// The id is asked first because it tells whether the object is counted without touching the
	// object. For a plain object the Variant owns nothing, and its pointer may already be stale,
	// so it is not read.
	if (p_id.is_ref_counted() && p_object) {
		RefCounted *ref = static_cast<RefCounted *>(p_object);
		if (ref->unreference()) {
			memdelete(p_object);
		}
	}
}

// Switches this payload to p_from's object. A counted object gains one reference, while a plain
// object is just recorded by id and pointer. Both payloads must already hold valid fields, because
// the old id decides whether something is released.
void Variant::ObjData::ref(const ObjData &p_from) {
	// Same object on both sides: the reference already held is enough, and the count stays as it
	// is.
	if (id == p_from.id) {
		return;
	}
	const ObjectID old_id = id;
	Object *old_obj = obj;
	id = p_from.id;
	obj = p_from.obj;
	if (id.is_ref_counted() && obj) {
		// A refused reference means the object is already on its way out, so this payload becomes
		// empty (id 0, null pointer) and the Variant stays of type OBJECT.
		if (!static_cast<RefCounted *>(obj)->reference()) {
			id = ObjectID();
			obj = nullptr;
		}
	}
	// Released last, because this may delete the old object and run its teardown. By then the new
	// reference is held and the fields are final, so an old object that owned the last other
	// reference to the new one cannot take it along.
	release_object_reference(old_id, old_obj);
}

// The same switch for a bare pointer, where the id has to be read from the object itself. p_object
// must be null or point at a live object. Counted objects are taken with init_ref here, while
// ref() above uses reference() to copy from a payload.
void Variant::ObjData::ref_pointer(Object *p_object) {
	if (p_object == obj) {
		return;
	}
	const ObjectID old_id = id;
	Object *old_obj = obj;
	if (p_object == nullptr) {
		id = ObjectID();
		obj = nullptr;
	} else {
		id = p_object->get_instance_id();
		obj = p_object;
		if (p_object->is_ref_counted() && !static_cast<RefCounted *>(p_object)->init_ref()) {
			id = ObjectID();
			obj = nullptr;
		}
	}
	release_object_reference(old_id, old_obj);
}

// The fields are emptied before the release, so code run by the object's deletion finds an empty
// payload, and a second unref() has nothing left to drop.
void Variant::ObjData::unref() {
	const ObjectID old_id = id;
	Object *old_obj = obj;
	id = ObjectID();
	obj = nullptr;
	release_object_reference(old_id, old_obj);
}

// ---- Construction.

Variant::Variant(const String &p_string) {
	_init(STRING);
	memnew_placement(_data._mem, String(p_string));
}

// The String is built empty first, so a null pointer gives a STRING Variant with empty text rather
// than NIL.
Variant::Variant(const char *p_latin1) {
	_init(STRING);
	String *str = memnew_placement(_data._mem, String);
	if (p_latin1) {
		str->append_latin1(p_latin1);
	}
}

Variant::Variant(const char32_t *p_utf32) {
	_init(STRING);
	memnew_placement(_data._mem, String(p_utf32));
}

Variant::Variant(const StringName &p_name) {
	_init(STRING_NAME);
	memnew_placement(_data._mem, StringName(p_name));
}

Variant::Variant(const NodePath &p_path) {
	_init(NODE_PATH);
	memnew_placement(_data._mem, NodePath(p_path));
}

// There is no Variant type for addresses, so the value is stored as its text and reads back as a
// STRING.
Variant::Variant(const IPAddress &p_address) {
	_init(STRING);
	memnew_placement(_data._mem, String(p_address.operator String()));
}

// Written out instead of using the macro below because inside Variant the bare name RID means the
// enumerator; the class needs the leading colons.
Variant::Variant(const ::RID &p_rid) {
	_init(RID);
	memnew_placement(_data._mem, ::RID(p_rid));
}

// Builds the value directly in the payload bytes. _init comes first, since it leaves the words
// zero: bytes that a short value such as Vector2 does not cover stay zero, which the word-wise
// copies further down count on.
#define ZN_VARIANT_INLINE_CONSTRUCTOR(m_type, m_code) \
	Variant::Variant(const m_type &p_value) {         \
		_init(m_code);                                \
		memnew_placement(_data._mem, m_type(p_value)); \
	}

ZN_VARIANT_INLINE_CONSTRUCTOR(Vector2, VECTOR2)
ZN_VARIANT_INLINE_CONSTRUCTOR(Vector2i, VECTOR2I)
ZN_VARIANT_INLINE_CONSTRUCTOR(Rect2, RECT2)
ZN_VARIANT_INLINE_CONSTRUCTOR(Rect2i, RECT2I)
ZN_VARIANT_INLINE_CONSTRUCTOR(Vector3, VECTOR3)
ZN_VARIANT_INLINE_CONSTRUCTOR(Vector3i, VECTOR3I)
ZN_VARIANT_INLINE_CONSTRUCTOR(Vector4, VECTOR4)
ZN_VARIANT_INLINE_CONSTRUCTOR(Vector4i, VECTOR4I)
ZN_VARIANT_INLINE_CONSTRUCTOR(Plane, PLANE)
ZN_VARIANT_INLINE_CONSTRUCTOR(Quaternion, QUATERNION)
ZN_VARIANT_INLINE_CONSTRUCTOR(Color, COLOR)
ZN_VARIANT_INLINE_CONSTRUCTOR(Callable, CALLABLE)
ZN_VARIANT_INLINE_CONSTRUCTOR(Signal, SIGNAL)
ZN_VARIANT_INLINE_CONSTRUCTOR(Dictionary, DICTIONARY)
ZN_VARIANT_INLINE_CONSTRUCTOR(Array, ARRAY)

#undef ZN_VARIANT_INLINE_CONSTRUCTOR

// A pooled value whose block cannot be had (the pool reported it) leaves the Variant NIL, so that
// nothing ever dereferences a null block.
#define ZN_VARIANT_POOLED_CONSTRUCTOR(m_type, m_code, m_member, m_new) \
	Variant::Variant(const ::m_type &p_value) {                         \
		_init(m_code);                                                  \
		_data.m_member = m_new(p_value);                                \
		if (ZN_UNLIKELY(_data.m_member == nullptr)) {                   \
			type = NIL;                                                 \
		}                                                               \
	}

ZN_VARIANT_POOLED_CONSTRUCTOR(Transform2D, TRANSFORM2D, _transform2d, new_transform2d)
ZN_VARIANT_POOLED_CONSTRUCTOR(AABB, AABB, _aabb, new_aabb)
ZN_VARIANT_POOLED_CONSTRUCTOR(Basis, BASIS, _basis, new_basis)
ZN_VARIANT_POOLED_CONSTRUCTOR(Transform3D, TRANSFORM3D, _transform3d, new_transform3d)
ZN_VARIANT_POOLED_CONSTRUCTOR(Projection, PROJECTION, _projection, new_projection)

#undef ZN_VARIANT_POOLED_CONSTRUCTOR

Variant::Variant(const Object *p_object) {
	// A null pointer gives an empty OBJECT Variant (id 0), not NIL, so its type still says object.
	_init(OBJECT);
	if (p_object == nullptr) {
		return;
	}
	// Taking a reference changes the object's count, so the const has to go even though the
	// object's value is left alone.
	Object *object = const_cast<Object *>(p_object);
	// The payload is fresh, so the fields are written directly; there is no old object to release
	// as in ref_pointer().
	ObjData &od = _get_obj();
	od.id = object->get_instance_id();
	od.obj = object;
	if (object->is_ref_counted() && !static_cast<RefCounted *>(object)->init_ref()) {
		// The object's last reference is already gone: never revive it.
		od.id = ObjectID();
		od.obj = nullptr;
	}
}

// Copies the elements into a new Array one by one. The Array is built before the checks, so a
// refused size or a failed resize still leaves a valid, empty ARRAY for the destructor.
Variant::Variant(const Vector<Variant> &p_array) {
	_init(ARRAY);
	Array *arr = memnew_placement(_data._mem, Array);
	const int64_t count = p_array.size();
	// Vector sizes are 64-bit and Array sizes are int, so the limit is tested before the casts:
	// 2147483647 passes, 2147483648 is refused instead of wrapping to a negative size.
	CHECK_FAIL_MSG(count > INT32_MAX, "The vector has more elements than an Array can hold.");
	if (arr->resize(int(count)) != OK) {
		return;
	}
	for (int i = 0; i < int(count); i++) {
		arr->set(i, p_array[i]);
	}
}

// There is no packed type for planes, so each one is wrapped in a Variant of its own and the
// result is an ordinary ARRAY. Size limits and failures behave as in the constructor above.
Variant::Variant(const Vector<Plane> &p_planes) {
	_init(ARRAY);
	Array *arr = memnew_placement(_data._mem, Array);
	const int64_t count = p_planes.size();
	CHECK_FAIL_MSG(count > INT32_MAX, "The vector has more elements than an Array can hold.");
	if (arr->resize(int(count)) != OK) {
		return;
	}
	for (int i = 0; i < int(count); i++) {
		arr->set(i, Variant(p_planes[i]));
	}
}

// Packed-array constructors: a new holder sharing the vector's buffer. Without a holder (the
// allocator reported it) the Variant is NIL rather than a packed array with nothing behind it.
#define ZN_VARIANT_PACKED_CONSTRUCTOR(m_elem, m_code)                         \
	Variant::Variant(const Vector<m_elem> &p_array) {                         \
		_init(m_code);                                                        \
		_data.packed_array = PackedArrayRef<m_elem>::create(p_array);         \
		if (ZN_UNLIKELY(_data.packed_array == nullptr)) {                     \
			type = NIL;                                                       \
		}                                                                     \
	}

// Each pair of element type and code must agree with the lists in copy_from, _assign and
// _initialize, since holders are kept as a base pointer and the code alone tells which element
// type is behind it.
ZN_VARIANT_PACKED_CONSTRUCTOR(uint8_t, PACKED_BYTE_ARRAY)
ZN_VARIANT_PACKED_CONSTRUCTOR(int32_t, PACKED_INT32_ARRAY)
ZN_VARIANT_PACKED_CONSTRUCTOR(int64_t, PACKED_INT64_ARRAY)
ZN_VARIANT_PACKED_CONSTRUCTOR(float, PACKED_FLOAT32_ARRAY)
ZN_VARIANT_PACKED_CONSTRUCTOR(double, PACKED_FLOAT64_ARRAY)
ZN_VARIANT_PACKED_CONSTRUCTOR(String, PACKED_STRING_ARRAY)
ZN_VARIANT_PACKED_CONSTRUCTOR(Vector2, PACKED_VECTOR2_ARRAY)
ZN_VARIANT_PACKED_CONSTRUCTOR(Vector3, PACKED_VECTOR3_ARRAY)
ZN_VARIANT_PACKED_CONSTRUCTOR(Color, PACKED_COLOR_ARRAY)
ZN_VARIANT_PACKED_CONSTRUCTOR(Vector4, PACKED_VECTOR4_ARRAY)

#undef ZN_VARIANT_PACKED_CONSTRUCTOR

Variant::Variant(const Vector<StringName> &p_names) {
	// The closing assignment treats this as an existing Variant and looks at its old type, so it
	// must be a valid NIL before that.
	_init(NIL);
	Vector<String> texts;
	const int64_t count = p_names.size();
	// An empty input or a failed resize skips the loop and leaves texts empty, which still becomes
	// an empty PACKED_STRING_ARRAY.
	if (count > 0 && texts.resize(count) == OK) {
		String *w = texts.ptrw();
		for (int64_t i = 0; i < count; i++) {
			w[i] = String(p_names[i]);
		}
	}
	*this = Variant(texts);
}

// Flattens the faces into one vertex list, three per face in order, as a PACKED_VECTOR3_ARRAY. Two
// faces give six vertices, with the second face at indices 3, 4 and 5.
Variant::Variant(const Vector<Face3> &p_faces) {
	_init(NIL);
	Vector<Vector3> vertices;
	const int64_t count = p_faces.size();
	int64_t vertex_count = 0;
	// The multiplication is checked because a wrapped count would size the buffer too small for
	// the writes below. On overflow or a failed resize the result is an empty packed array.
	if (count > 0 && !__builtin_mul_overflow(count, int64_t(3), &vertex_count) && vertices.resize(vertex_count) == OK) {
		Vector3 *w = vertices.ptrw();
		for (int64_t i = 0; i < count; i++) {
			const Face3 &face = p_faces[i];
			w[i * 3 + 0] = face.vertex[0];
			w[i * 3 + 1] = face.vertex[1];
			w[i * 3 + 2] = face.vertex[2];
		}
	}
	*this = Variant(vertices);
}

// ---- Release.

void Variant::_clear_internal() {
	// Releases the payload but leaves the type code unchanged. The caller has to set a new type,
	// or build a new payload, before the Variant is used or cleared again; otherwise the in-place
	// destructors would run twice on the same bytes.
	switch (type) {
		case STRING:
			reinterpret_cast<String *>(_data._mem)->~String();
			break;
		case TRANSFORM2D:
			if (_data._transform2d) {
				// The stored value pointer doubles as the block's address, so the cast recovers
				// the block. The pool size must match the one new_transform2d took it from.
				VariantPools::free_small(reinterpret_cast<VariantPools::BucketSmall *>(_data._transform2d));
				_data._transform2d = nullptr;
			}
			break;
		case AABB:
			if (_data._aabb) {
				VariantPools::free_small(reinterpret_cast<VariantPools::BucketSmall *>(_data._aabb));
				_data._aabb = nullptr;
			}
			break;
		case BASIS:
			if (_data._basis) {
				// Medium pool, matching new_basis; a wrong size here would hand the block to a
				// pool it does not belong to.
				VariantPools::free_medium(reinterpret_cast<VariantPools::BucketMedium *>(_data._basis));
				_data._basis = nullptr;
			}
			break;
		case TRANSFORM3D:
			if (_data._transform3d) {
				VariantPools::free_medium(reinterpret_cast<VariantPools::BucketMedium *>(_data._transform3d));
				_data._transform3d = nullptr;
			}
			break;
		case PROJECTION:
			if (_data._projection) {
				VariantPools::free_large(reinterpret_cast<VariantPools::BucketLarge *>(_data._projection));
				_data._projection = nullptr;
			}
			break;
		case STRING_NAME:
			reinterpret_cast<StringName *>(_data._mem)->~StringName();
			break;
		case NODE_PATH:
			reinterpret_cast<NodePath *>(_data._mem)->~NodePath();
			break;
		case OBJECT:
			// Drops the reference of a counted object and may delete it; a plain object is merely
			// forgotten.
			_get_obj().unref();
			break;
		case CALLABLE:
			reinterpret_cast<Callable *>(_data._mem)->~Callable();
			break;
		case SIGNAL:
			reinterpret_cast<Signal *>(_data._mem)->~Signal();
			break;
		case DICTIONARY:
			reinterpret_cast<Dictionary *>(_data._mem)->~Dictionary();
			break;
		case ARRAY:
			reinterpret_cast<Array *>(_data._mem)->~Array();
			break;
		case PACKED_BYTE_ARRAY:
		case PACKED_INT32_ARRAY:
		case PACKED_INT64_ARRAY:
		case PACKED_FLOAT32_ARRAY:
		case PACKED_FLOAT64_ARRAY:
		case PACKED_STRING_ARRAY:
		case PACKED_VECTOR2_ARRAY:
		case PACKED_VECTOR3_ARRAY:
		case PACKED_COLOR_ARRAY:
		case PACKED_VECTOR4_ARRAY:
			// Gives up this Variant's share. The array lives on while other Variants still hold
			// the same holder.
			release_packed_holder(_data.packed_array);
			_data.packed_array = nullptr;
			break;
		// Reached by the types marked false in release_needed, whose payload bytes own nothing.
		default:
			break;
	}
}

// ---- Copying.

void Variant::copy_from(const Variant &p_variant) {
	// Without this, the release below would destroy the very payload that is about to be copied.
	if (this == &p_variant) {
		return;
	}
	// ref() takes the new reference before dropping the old one and leaves the count alone when
	// both hold the same object. The general path releases first, which could delete an object
	// that is about to be stored again.
	if (type == OBJECT && p_variant.type == OBJECT) {
		_get_obj().ref(p_variant._get_obj());
		return;
	}
	// Has to come before the type is overwritten, because _clear_internal picks the release by the
	// old type.
	if (release_needed[type]) {
		_clear_internal();
	}
	// The new type is set ahead of its payload, so the branches that can fail to allocate put it
	// back to NIL. A typed Variant with a null block would be dereferenced by the next copy.
	type = p_variant.type;
	switch (p_variant.type) {
		case NIL:
			break;
		case BOOL:
		case INT:
		case FLOAT:
		case VECTOR2:
		case VECTOR2I:
		case RECT2:
		case RECT2I:
		case VECTOR3:
		case VECTOR3I:
		case VECTOR4:
		case VECTOR4I:
		case PLANE:
		case QUATERNION:
		case COLOR:
		case RID:
			// Plain bytes; the bytes a type does not use are zero in the source too.
			_data._words[0] = p_variant._data._words[0];
			_data._words[1] = p_variant._data._words[1];
			break;
		case STRING:
			memnew_placement(_data._mem, String(*reinterpret_cast<const String *>(p_variant._data._mem)));
			break;
		case TRANSFORM2D:
			// Pooled values get a block of their own per Variant, so changing one copy leaves the
			// other alone.
			_data._transform2d = new_transform2d(*p_variant._data._transform2d);
			if (ZN_UNLIKELY(!_data._transform2d)) {
				type = NIL;
			}
			break;
		case AABB:
			_data._aabb = new_aabb(*p_variant._data._aabb);
			if (ZN_UNLIKELY(!_data._aabb)) {
				type = NIL;
			}
			break;
		case BASIS:
			_data._basis = new_basis(*p_variant._data._basis);
			if (ZN_UNLIKELY(!_data._basis)) {
				type = NIL;
			}
			break;
		case TRANSFORM3D:
			_data._transform3d = new_transform3d(*p_variant._data._transform3d);
			if (ZN_UNLIKELY(!_data._transform3d)) {
				type = NIL;
			}
			break;
		case PROJECTION:
			_data._projection = new_projection(*p_variant._data._projection);
			if (ZN_UNLIKELY(!_data._projection)) {
				type = NIL;
			}
			break;
		case STRING_NAME:
			memnew_placement(_data._mem, StringName(*reinterpret_cast<const StringName *>(p_variant._data._mem)));
			break;
		case NODE_PATH:
			memnew_placement(_data._mem, NodePath(*reinterpret_cast<const NodePath *>(p_variant._data._mem)));
			break;
		case OBJECT: {
			// The bytes still hold whatever the previous type left there. ref() compares ids and
			// releases the old object, so leftovers read as an id could cause a wrong early return
			// or the release of something never held.
			ObjData &od = _get_obj();
			od.id = ObjectID();
			od.obj = nullptr;
			od.ref(p_variant._get_obj());
		} break;
		case CALLABLE:
			memnew_placement(_data._mem, Callable(*reinterpret_cast<const Callable *>(p_variant._data._mem)));
			break;
		case SIGNAL:
			memnew_placement(_data._mem, Signal(*reinterpret_cast<const Signal *>(p_variant._data._mem)));
			break;
		case DICTIONARY:
			memnew_placement(_data._mem, Dictionary(*reinterpret_cast<const Dictionary *>(p_variant._data._mem)));
			break;
		case ARRAY:
			memnew_placement(_data._mem, Array(*reinterpret_cast<const Array *>(p_variant._data._mem)));
			break;
// Copies share the holder instead of duplicating the array, so both Variants refer to one and the
// same array. NIL is the outcome only when the source is dying and no replacement holder can be
// allocated.
#define ZN_COPY_PACKED(m_code, m_elem)                                                   \
	case m_code:                                                                         \
		_data.packed_array = share_packed_holder<m_elem>(p_variant._data.packed_array); \
		if (ZN_UNLIKELY(!_data.packed_array)) {                                          \
			type = NIL;                                                                  \
		}                                                                                \
		break;
			ZN_COPY_PACKED(PACKED_BYTE_ARRAY, uint8_t)
			ZN_COPY_PACKED(PACKED_INT32_ARRAY, int32_t)
			ZN_COPY_PACKED(PACKED_INT64_ARRAY, int64_t)
			ZN_COPY_PACKED(PACKED_FLOAT32_ARRAY, float)
			ZN_COPY_PACKED(PACKED_FLOAT64_ARRAY, double)
			ZN_COPY_PACKED(PACKED_STRING_ARRAY, String)
			ZN_COPY_PACKED(PACKED_VECTOR2_ARRAY, Vector2)
			ZN_COPY_PACKED(PACKED_VECTOR3_ARRAY, Vector3)
			ZN_COPY_PACKED(PACKED_COLOR_ARRAY, Color)
			ZN_COPY_PACKED(PACKED_VECTOR4_ARRAY, Vector4)
#undef ZN_COPY_PACKED
		default:
			// Codes past the last type hold nothing.
			break;
	}
}

// Assignment that reuses the existing payload when the types match: strings and containers use
// their own assignment operators, and pooled values are overwritten in place. Different types go
// through copy_from, which releases and rebuilds.
void Variant::_assign(const Variant &p_variant) {
	if (this == &p_variant) {
		return;
	}
	if (type != p_variant.type) {
		copy_from(p_variant);
		return;
	}
	switch (type) {
		case NIL:
			break;
		case BOOL:
		case INT:
		case FLOAT:
		case VECTOR2:
		case VECTOR2I:
		case RECT2:
		case RECT2I:
		case VECTOR3:
		case VECTOR3I:
		case VECTOR4:
		case VECTOR4I:
		case PLANE:
		case QUATERNION:
		case COLOR:
		case RID:
			// Both words are copied whatever the type; for an INT the second word is just zero on
			// both sides.
			_data._words[0] = p_variant._data._words[0];
			_data._words[1] = p_variant._data._words[1];
			break;
		case STRING:
			*reinterpret_cast<String *>(_data._mem) = *reinterpret_cast<const String *>(p_variant._data._mem);
			break;
		// The pooled types write into this Variant's own block: no new block.
		case TRANSFORM2D:
			*_data._transform2d = *p_variant._data._transform2d;
			break;
		case AABB:
			*_data._aabb = *p_variant._data._aabb;
			break;
		case BASIS:
			*_data._basis = *p_variant._data._basis;
			break;
		case TRANSFORM3D:
			*_data._transform3d = *p_variant._data._transform3d;
			break;
		case PROJECTION:
			*_data._projection = *p_variant._data._projection;
			break;
		case STRING_NAME:
			*reinterpret_cast<StringName *>(_data._mem) = *reinterpret_cast<const StringName *>(p_variant._data._mem);
			break;
		case NODE_PATH:
			*reinterpret_cast<NodePath *>(_data._mem) = *reinterpret_cast<const NodePath *>(p_variant._data._mem);
			break;
		case OBJECT:
			// Handles assigning the same object, an empty payload and a dying object, so no check
			// is needed here.
			_get_obj().ref(p_variant._get_obj());
			break;
		case CALLABLE:
			*reinterpret_cast<Callable *>(_data._mem) = *reinterpret_cast<const Callable *>(p_variant._data._mem);
			break;
		case SIGNAL:
			*reinterpret_cast<Signal *>(_data._mem) = *reinterpret_cast<const Signal *>(p_variant._data._mem);
			break;
		case DICTIONARY:
			*reinterpret_cast<Dictionary *>(_data._mem) = *reinterpret_cast<const Dictionary *>(p_variant._data._mem);
			break;
		case ARRAY:
			*reinterpret_cast<Array *>(_data._mem) = *reinterpret_cast<const Array *>(p_variant._data._mem);
			break;
// If the source holder is dying, the target keeps its old array, whereas copy_from would give a
// new empty one.
#define ZN_ASSIGN_PACKED(m_code, m_elem)                                                 \
	case m_code:                                                                         \
		PackedArrayRef<m_elem>::reassign(_data.packed_array, p_variant._data.packed_array); \
		break;
			ZN_ASSIGN_PACKED(PACKED_BYTE_ARRAY, uint8_t)
			ZN_ASSIGN_PACKED(PACKED_INT32_ARRAY, int32_t)
			ZN_ASSIGN_PACKED(PACKED_INT64_ARRAY, int64_t)
			ZN_ASSIGN_PACKED(PACKED_FLOAT32_ARRAY, float)
			ZN_ASSIGN_PACKED(PACKED_FLOAT64_ARRAY, double)
			ZN_ASSIGN_PACKED(PACKED_STRING_ARRAY, String)
			ZN_ASSIGN_PACKED(PACKED_VECTOR2_ARRAY, Vector2)
			ZN_ASSIGN_PACKED(PACKED_VECTOR3_ARRAY, Vector3)
			ZN_ASSIGN_PACKED(PACKED_COLOR_ARRAY, Color)
			ZN_ASSIGN_PACKED(PACKED_VECTOR4_ARRAY, Vector4)
#undef ZN_ASSIGN_PACKED
		default:
			break;
	}
}

// ---- Zeroing and default payloads.

void VariantInternalAccess::_initialize(Variant *p_v, Variant::Type p_type) {
	// The old payload goes first; _init then overwrites the type and zeroes the words, after which
	// nothing could find that payload again.
	if (Variant::release_needed[p_v->type]) {
		p_v->_clear_internal();
	}
	p_v->_init(p_type);
	void *mem = p_v->_data._mem;
	switch (p_type) {
		case Variant::NIL:
		case Variant::BOOL:
		case Variant::INT:
		case Variant::FLOAT:
		case Variant::RID:
			break; // Zero words are the zero value.
		case Variant::STRING:
			memnew_placement(mem, String);
			break;
		case Variant::VECTOR2:
			memnew_placement(mem, Vector2);
			break;
		case Variant::VECTOR2I:
			memnew_placement(mem, Vector2i);
			break;
		case Variant::RECT2:
			memnew_placement(mem, Rect2);
			break;
		case Variant::RECT2I:
			memnew_placement(mem, Rect2i);
			break;
		case Variant::VECTOR3:
			memnew_placement(mem, Vector3);
			break;
		case Variant::VECTOR3I:
			memnew_placement(mem, Vector3i);
			break;
		case Variant::VECTOR4:
			memnew_placement(mem, Vector4);
			break;
		case Variant::VECTOR4I:
			memnew_placement(mem, Vector4i);
			break;
		case Variant::PLANE:
			memnew_placement(mem, Plane);
			break;
		case Variant::QUATERNION:
			memnew_placement(mem, Quaternion);
			break;
		case Variant::COLOR:
			memnew_placement(mem, Color);
			break;
		case Variant::TRANSFORM2D:
			// Pooled types need a block even for their default value, so this step can fail and
			// then yields NIL instead of the requested type. Callers that go on to use the payload
			// should look at the type.
			p_v->_data._transform2d = new_transform2d(::Transform2D());
			if (ZN_UNLIKELY(!p_v->_data._transform2d)) {
				p_v->type = Variant::NIL;
			}
			break;
		case Variant::AABB:
			p_v->_data._aabb = new_aabb(::AABB());
			if (ZN_UNLIKELY(!p_v->_data._aabb)) {
				p_v->type = Variant::NIL;
			}
			break;
		case Variant::BASIS:
			p_v->_data._basis = new_basis(::Basis());
			if (ZN_UNLIKELY(!p_v->_data._basis)) {
				p_v->type = Variant::NIL;
			}
			break;
		case Variant::TRANSFORM3D:
			p_v->_data._transform3d = new_transform3d(::Transform3D());
			if (ZN_UNLIKELY(!p_v->_data._transform3d)) {
				p_v->type = Variant::NIL;
			}
			break;
		case Variant::PROJECTION:
			p_v->_data._projection = new_projection(::Projection());
			if (ZN_UNLIKELY(!p_v->_data._projection)) {
				p_v->type = Variant::NIL;
			}
			break;
		case Variant::STRING_NAME:
			memnew_placement(mem, StringName);
			break;
		case Variant::NODE_PATH:
			memnew_placement(mem, NodePath);
			break;
		case Variant::OBJECT:
			break; // id 0, no pointer.
		case Variant::CALLABLE:
			memnew_placement(mem, Callable);
			break;
		case Variant::SIGNAL:
			memnew_placement(mem, Signal);
			break;
		case Variant::DICTIONARY:
			memnew_placement(mem, Dictionary);
			break;
		case Variant::ARRAY:
			memnew_placement(mem, Array);
			break;
// Creates a separate empty holder with a count of 1, not a common empty one, so filling this array
// does not show up in other Variants.
#define ZN_INIT_PACKED(m_code, m_elem)                                          \
	case Variant::m_code:                                                       \
		p_v->_data.packed_array = Variant::PackedArrayRef<m_elem>::create();   \
		if (ZN_UNLIKELY(!p_v->_data.packed_array)) {                            \
			p_v->type = Variant::NIL;                                           \
		}                                                                       \
		break;
			ZN_INIT_PACKED(PACKED_BYTE_ARRAY, uint8_t)
			ZN_INIT_PACKED(PACKED_INT32_ARRAY, int32_t)
			ZN_INIT_PACKED(PACKED_INT64_ARRAY, int64_t)
			ZN_INIT_PACKED(PACKED_FLOAT32_ARRAY, float)
			ZN_INIT_PACKED(PACKED_FLOAT64_ARRAY, double)
			ZN_INIT_PACKED(PACKED_STRING_ARRAY, String)
			ZN_INIT_PACKED(PACKED_VECTOR2_ARRAY, Vector2)
			ZN_INIT_PACKED(PACKED_VECTOR3_ARRAY, Vector3)
			ZN_INIT_PACKED(PACKED_COLOR_ARRAY, Color)
			ZN_INIT_PACKED(PACKED_VECTOR4_ARRAY, Vector4)
#undef ZN_INIT_PACKED
		default:
			// An unknown code has no payload to build, and NIL keeps it from being used later as
			// an index into the type tables.
			p_v->type = Variant::NIL;
			break;
	}
}

// Resets the value but keeps the type: an INT of 7 becomes an INT of 0, and a filled ARRAY becomes
// a new empty ARRAY. Flat values are reset in place, without a release.
void Variant::zero() {
	switch (type) {
		case NIL:
			break;
		case BOOL:
			_data._bool = false;
			break;
		case INT:
			_data._int = 0;
			break;
		case FLOAT:
			_data._float = 0.0;
			break;
		case VECTOR2:
		case VECTOR2I:
		case RECT2:
		case RECT2I:
		case VECTOR3:
		case VECTOR3I:
		case VECTOR4:
		case VECTOR4I:
		case PLANE:
			// For these types zero words are the wanted value. Quaternion and Color are handled
			// apart and take what their default constructors give.
			_data._words[0] = 0;
			_data._words[1] = 0;
			break;
		case QUATERNION:
			*reinterpret_cast<Quaternion *>(_data._mem) = Quaternion();
			break;
		case COLOR:
			*reinterpret_cast<Color *>(_data._mem) = Color();
			break;
		default: {
			// Everything else gets its type's default value anew from its no-argument constructor;
			// Variants that shared the old container or holder keep it.
			const Type old_type = type;
			// The type is saved beforehand because clearing gives it up. This also drops just this
			// Variant's share of a container, rather than emptying it for the others.
			clear();
			Callable::CallError error;
			construct(old_type, *this, nullptr, 0, error);
			if (ZN_UNLIKELY(error.error != Callable::CallError::CALL_OK)) {
				// Before the constructors are registered: the same default, built directly.
				VariantInternalAccess::initialize(this, old_type);
			}
		} break;
	}
}

// ---- Object access and small queries.

Object *Variant::get_validated_object() const {
	// Looks the object up by id instead of returning the stored pointer, since a plain object may
	// have been freed while this Variant still points at it. The result is null for other types,
	// for an empty payload and for an object that is gone.
	if (type != OBJECT) {
		return nullptr;
	}
	const ObjectID id = _get_obj().id;
	if (id.is_null()) {
		return nullptr;
	}
	return ObjectDB::get_instance(id);
}

Object *Variant::get_validated_object_with_check(bool &r_previously_freed) const {
	if (type != OBJECT) {
		r_previously_freed = false;
		return nullptr;
	}
	Object *object = get_validated_object();
	// Tells an object that is gone from one that was never set: a remaining valid id without an
	// instance gives true, while id 0 gives false.
	r_previously_freed = object == nullptr && _get_obj().id.is_valid();
	return object;
}

// True for whatever is not an OBJECT with a stored pointer, so an INT of 5 counts as null too. It
// tests the pointer without a lookup, and a freed plain object therefore still reports false;
// get_validated_object() is the one that notices.
bool Variant::is_null() const {
	return !(type == OBJECT && _get_obj().obj != nullptr);
}

// Answered from the id alone, so it works without reading the object.
bool Variant::is_ref_counted() const {
	return type == OBJECT && _get_obj().id.is_ref_counted();
}

// Types whose copies refer to the same object, container or holder, so a change through one is
// visible through the other. This is not the same set as release_needed: STRING and TRANSFORM2D
// own something to release, yet are not shared.
bool Variant::is_type_shared(Type p_type) {
	switch (p_type) {
		case OBJECT:
		case DICTIONARY:
		case ARRAY:
		case PACKED_BYTE_ARRAY:
		case PACKED_INT32_ARRAY:
		case PACKED_INT64_ARRAY:
		case PACKED_FLOAT32_ARRAY:
		case PACKED_FLOAT64_ARRAY:
		case PACKED_STRING_ARRAY:
		case PACKED_VECTOR2_ARRAY:
		case PACKED_VECTOR3_ARRAY:
		case PACKED_COLOR_ARRAY:
		case PACKED_VECTOR4_ARRAY:
			return true;
		default:
			return false;
	}
}

bool Variant::is_shared() const {
	return is_type_shared(type);
}

// ---- Registration of the built-in type machinery.

void Variant::register_builtin_tables() {
	// The operators do not depend on interned names, so they are registered whether or not the
	// name table is ready.
	register_operator_tables();
	// The built-in methods and member accessors come between the operators and the constructors,
	// the destructors and utility functions after them, as each of those tables comes into being.
	// Methods and members are filed under interned names: they wait for the name table.
	if (StringName::is_configured()) {
		// When the name table is not configured, both of these are left out of this call while the
		// other tables are still filled.
		register_builtin_methods();
		register_variant_accessors();
	}
	// zero() relies on these to rebuild default values, and builds them directly as long as they
	// are missing.
	register_constructors();
	// The pointer destructors follow the constructors.
	register_destructors();
	// The utility functions come last.
	register_utility_functions();
}

void Variant::unregister_builtin_tables() {
	// The operator tables need no undoing; the rest is undone in the reverse of its registration
	// (the utility functions came last).
	unregister_utility_functions();
	// Accessors go before methods, mirroring the order in which register_builtin_tables() added
	// them.
	unregister_variant_accessors();
	unregister_builtin_methods();
}
