// The QZScript interpreter: QZScriptFunction::call runs one compiled function on a frame of Variant
// slots reserved on the native stack, dispatching on one opcode word at a time, and suspends it
// into a function state at an await. Run-time errors end the call and are reported as script
// errors naming the function, its file and the line.
#include "modules/qzscript/qzscript_function.h"

#include "modules/qzscript/qzscript.h"
#include "modules/qzscript/qzscript_function_state.h"
#include "modules/qzscript/qzscript_lambda_callable.h"
#include "modules/qzscript/qzscript_language.h"
#include "modules/qzscript/qzscript_opcodes.h"

#include "core/debugger/engine_debugger.h"
#include "core/debugger/script_debugger.h"
#include "core/object/class_db.h"
#include "core/object/method_bind.h"
#include "core/os/mutex.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"
#include "core/variant/variant_internal.h"
#include "core/variant/variant_op_kinds.h"

#include <alloca.h>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <typeinfo>

namespace {
// Blocks for the frames of calls that run inside the caller's interpreter loop, taken and given
// back in order: bump allocation in chunks, with one empty chunk kept so that calls at a chunk's
// edge do not allocate each time. Chunks come from the C heap: they live as long as the thread.
class NestedFrameBlocks {
	struct Chunk {
		Chunk *previous;
		size_t capacity;
		size_t used;
	};
	static constexpr size_t HEADER_BYTES = (sizeof(Chunk) + 15) & ~size_t(15);
	static constexpr size_t CHUNK_BYTES = 64 * 1024;
	Chunk *top = nullptr;
	Chunk *spare = nullptr;

	uint8_t *take_from_new_chunk(size_t p_bytes);

public:
	// p_bytes: a multiple of 16. Null when the memory ran out.
	uint8_t *take(size_t p_bytes) {
		if (ZN_LIKELY(top && top->capacity - top->used >= p_bytes)) {
			uint8_t *block = reinterpret_cast<uint8_t *>(top) + HEADER_BYTES + top->used;
			top->used += p_bytes;
			return block;
		}
		return take_from_new_chunk(p_bytes);
	}
	// Gives back the block taken last, of p_bytes.
	void give_back(size_t p_bytes) {
		top->used -= p_bytes;
		if (ZN_ERR_UNLIKELY(top->used == 0 && top->previous)) {
			Chunk *empty = top;
			top = empty->previous;
			std::free(spare);
			spare = empty;
		}
	}
	// Frees every chunk; at the thread's end.
	void release_all() {
		while (top) {
			Chunk *previous = top->previous;
			std::free(top);
			top = previous;
		}
		std::free(spare);
		spare = nullptr;
	}
};

// The per-thread count of script calls: how deep they nest, the bytes their native frames take,
// and the blocks of the calls run inside an interpreter loop. Trivially destructible, so that a
// call reaches it without the guard of a thread-local object with a destructor; the blocks are
// freed at the thread's end by a releaser made with the first chunk.
struct CallNesting {
	int depth = 0;
	size_t frame_bytes = 0;
	NestedFrameBlocks blocks;
};
thread_local CallNesting call_nesting;

struct NestedFrameBlocksReleaser {
	~NestedFrameBlocksReleaser() {
		call_nesting.blocks.release_all();
	}
};

uint8_t *NestedFrameBlocks::take_from_new_chunk(size_t p_bytes) {
	// Made once per thread, with the first chunk: its end frees the chunks.
	static thread_local NestedFrameBlocksReleaser releaser;
	(void)releaser;
	Chunk *chunk = spare;
	if (chunk && chunk->capacity >= p_bytes) {
		spare = nullptr;
	} else {
		const size_t capacity = MAX(CHUNK_BYTES, p_bytes);
		chunk = static_cast<Chunk *>(std::malloc(HEADER_BYTES + capacity));
		if (!chunk) {
			return nullptr;
		}
		chunk->capacity = capacity;
	}
	chunk->previous = top;
	chunk->used = p_bytes;
	top = chunk;
	return reinterpret_cast<uint8_t *>(chunk) + HEADER_BYTES;
}

// Guards the first run of every operator site, in every function.
Mutex &operator_cache_mutex() {
	static Mutex mutex;
	return mutex;
}

String type_text(const Variant &p_value) {
	return Variant::get_type_name(p_value.get_type());
}

// The object a value holds, checked against the object table. r_error receives the reason when
// there is no live object.
Object *live_object(const Variant &p_value, String &r_error, const char *p_action) {
	bool freed = false;
	Object *object = p_value.get_validated_object_with_check(freed);
	if (freed) {
		r_error = vformat("Trying to %s a previously freed instance.", p_action);
	} else if (!object) {
		r_error = vformat("Trying to %s a null value.", p_action);
	}
	return object;
}

bool dictionary_typed_as(const Dictionary &p_dictionary, int64_t p_key_type, const StringName &p_key_class, const Variant &p_key_script, int64_t p_value_type, const StringName &p_value_class, const Variant &p_value_script) {
	return int64_t(p_dictionary.get_typed_key_builtin()) == p_key_type && p_dictionary.get_typed_key_class_name() == p_key_class && p_dictionary.get_typed_key_script() == p_key_script &&
			int64_t(p_dictionary.get_typed_value_builtin()) == p_value_type && p_dictionary.get_typed_value_class_name() == p_value_class && p_dictionary.get_typed_value_script() == p_value_script;
}

// Writes an integer loop value: the payload alone while the slot still holds an int, a full
// assignment when the loop body stored something else in it.
ZN_INLINE void put_int(Variant *p_slot, int64_t p_value) {
	if (p_slot->get_type() == Variant::INT) {
		*VariantInternalAccess::get_int(p_slot) = p_value;
	} else {
		*p_slot = p_value;
	}
}

ZN_INLINE void put_float(Variant *p_slot, double p_value) {
	if (p_slot->get_type() == Variant::FLOAT) {
		*VariantInternalAccess::get_float(p_slot) = p_value;
	} else {
		*p_slot = p_value;
	}
}

template <typename T>
ZN_INLINE void put_value(Variant *p_slot, const T &p_value) {
	if (p_slot->get_type() == VariantPayload<T>::TYPE) {
		*VariantPayload<T>::ptrw(p_slot) = p_value;
	} else {
		*p_slot = p_value;
	}
}

// The element of a packed array as its iterator value.
template <typename E>
ZN_INLINE void put_element(Variant *p_slot, const E &p_element) {
	if constexpr (std::is_same_v<E, uint8_t> || std::is_same_v<E, int32_t> || std::is_same_v<E, int64_t>) {
		put_int(p_slot, int64_t(p_element));
	} else if constexpr (std::is_same_v<E, float> || std::is_same_v<E, double>) {
		put_float(p_slot, double(p_element));
	} else {
		put_value<E>(p_slot, p_element);
	}
}

// Values whose payload owns nothing (nil, bool, int, float and the small vectors): copied as
// plain bytes.
ZN_INLINE bool is_plain(Variant::Type p_type) {
	return qzscript_is_plain_type(p_type);
}

// The same set as a bit mask by type, for loops over many slots.
constexpr uint64_t PLAIN_TYPES = QZSCRIPT_PLAIN_TYPE_BITS;

// The zero value of a plain type, made once.
const Variant &plain_zero(Variant::Type p_type) {
	static const struct PlainZeros {
		Variant values[Variant::VECTOR3I + 1];
		PlainZeros() {
			for (int type = 0; type <= Variant::VECTOR3I; type++) {
				VariantInternalAccess::initialize(&values[type], Variant::Type(type));
			}
		}
	} zeros;
	return zeros.values[p_type];
}

// The zero values of the plain types without the guard of a function-local static: set by the
// first preparation of any function, before any code runs.
const Variant *prepared_plain_zeros = nullptr;

// VariantInternalAccess::retype for a plain p_type, inline when the slot owns nothing either.
ZN_INLINE void retype_plain(Variant *p_slot, Variant::Type p_type) {
	if (p_slot->get_type() != p_type) {
		if (is_plain(p_slot->get_type())) {
			memcpy(static_cast<void *>(p_slot), static_cast<const void *>(&prepared_plain_zeros[p_type]), sizeof(Variant));
		} else {
			VariantInternalAccess::initialize(p_slot, p_type);
		}
	}
}

// Copies a plain value as three 8-byte words. Handlers write a result's payload alone (8 bytes at
// offset 8); a wider load that spans it right after would wait for that store to reach the cache
// instead of taking its bytes at once, which is what a 16-byte copy does.
ZN_INLINE void copy_plain_words(Variant *p_dst, const Variant *p_src) {
	static_assert(sizeof(Variant) == 24);
	const volatile uint64_t *from = reinterpret_cast<const volatile uint64_t *>(p_src);
	volatile uint64_t *to = reinterpret_cast<volatile uint64_t *>(p_dst);
	const uint64_t first = from[0];
	const uint64_t second = from[1];
	const uint64_t third = from[2];
	to[0] = first;
	to[1] = second;
	to[2] = third;
}

// Whether neither of two values owns anything: one test of the plain-type mask.
ZN_INLINE bool both_plain(const Variant *p_a, const Variant *p_b) {
	return ((PLAIN_TYPES >> p_a->get_type()) & (PLAIN_TYPES >> p_b->get_type()) & 1) != 0;
}

// *p_dst = *p_src, inline when neither side owns anything.
ZN_INLINE void assign_value(Variant *p_dst, const Variant *p_src) {
	if (both_plain(p_dst, p_src)) {
		copy_plain_words(p_dst, p_src);
	} else {
		*p_dst = *p_src;
	}
}

// Whether a decoded operand word names one of the running frame's own slots past the fixed ones.
ZN_INLINE bool is_own_frame_slot(uint32_t p_word) {
	return (p_word & 3) == ADDR_TYPE_STACK && p_word >= uint32_t(FIXED_ADDRESSES_MAX * sizeof(Variant));
}

// *p_dst = std::move(p_src), inline when neither side owns anything.
ZN_INLINE void move_value(Variant *p_dst, Variant &p_src) {
	if (both_plain(p_dst, &p_src)) {
		copy_plain_words(p_dst, &p_src);
	} else {
		*p_dst = std::move(p_src);
	}
}

// An OBJECT value holding no object, whose leading bytes (the type word) a borrowed slot copies.
const Variant null_object_value(static_cast<const Object *>(nullptr));

// Makes p_slot hold p_object without taking a reference: the frame's class slot and a borrowed
// self, whose objects outlive the call. The slot is never released, only forgotten, so whatever
// bytes it held before are simply overwritten: the type word is copied, the object data set.
ZN_INLINE void borrow_object(Variant *p_slot, Object *p_object, ObjectID p_id) {
	static_assert(sizeof(Variant) == 24 && sizeof(Variant::ObjData) == 16);
	uint64_t head;
	memcpy(&head, static_cast<const void *>(&null_object_value), sizeof(head));
	memcpy(static_cast<void *>(p_slot), &head, sizeof(head));
	Variant::ObjData *data = VariantInternalAccess::get_obj_data(p_slot);
	data->obj = p_object;
	data->id = p_id;
}

// The live object a value holds. A value holding a counted object holds a reference to it, so the
// object is alive without a look-up in the object table; other objects are looked up there.
ZN_INLINE Object *held_object(const Variant *p_value) {
	if (p_value->get_type() != Variant::OBJECT) {
		return nullptr;
	}
	const Variant::ObjData *data = VariantInternalAccess::get_obj_data(p_value);
	if (data->id.is_ref_counted()) {
		return data->obj;
	}
	return p_value->get_validated_object();
}

// Whether p_instance is a QZScriptInstance by its exact type: the identity of its type record, a
// test without a call. Where one type could have two records (two shared libraries), the answer
// may be a false no, which only sends the caller down its general path.
ZN_INLINE bool is_exactly_qzscript_instance(const ScriptInstance *p_instance) {
	return &typeid(*p_instance) == &typeid(QZScriptInstance);
}

// Whether p_value passes a parameter typed with the script p_script as it is: nil, or a counted
// object (alive while the value holds it) whose instance is ours and runs p_script or a script
// that inherits it. Anything else takes the full rule, which also converts and reports.
ZN_INLINE bool fits_script_argument(const Variant *p_value, const Script *p_script) {
	if (p_value->get_type() == Variant::NIL) {
		return true;
	}
	if (p_value->get_type() != Variant::OBJECT) {
		return false;
	}
	const Variant::ObjData *data = VariantInternalAccess::get_obj_data(p_value);
	if (!data->obj || !data->id.is_ref_counted()) {
		return false;
	}
	const ScriptInstance *instance = data->obj->get_script_instance();
	if (!instance || !is_exactly_qzscript_instance(instance)) {
		return false;
	}
	for (const QZScript *script = static_cast<const QZScriptInstance *>(instance)->script.ptr(); script; script = script->base.ptr()) {
		if (script == p_script) {
			return true;
		}
	}
	return false;
}

// Whether argument p_index of a call whose temporary arguments are p_temporaries (see
// call_temporary_arguments) hands the object p_value holds over to the callee.
ZN_INLINE bool hands_object_over(uint32_t p_temporaries, int p_index, const Variant *p_value) {
	return p_index < 32 && ((p_temporaries >> p_index) & 1) && p_value->get_type() == Variant::OBJECT;
}

// Copies argument p_index, taken as it is, into its slot of a new frame. An object the caller
// hands over (p_handed_over, see hands_object_over) moves there as bytes with its reference
// instead, and the caller's value is left holding no object.
ZN_INLINE void place_argument(Variant *p_slot, const Variant *p_value, uint32_t p_handed_over, int p_index) {
	if (is_plain(p_value->get_type())) {
		copy_plain_words(p_slot, p_value);
	} else if (hands_object_over(p_handed_over, p_index, p_value)) {
		copy_plain_words(p_slot, p_value);
		borrow_object(const_cast<Variant *>(p_value), nullptr, ObjectID());
	} else {
		memnew_placement(p_slot, Variant(*p_value));
	}
}

// The QZScript instance of a live object value, or null (no object, another language, a
// placeholder).
// p_running: the instance of the running call, known to be a QZScript one (a call on self).
ZN_INLINE QZScriptInstance *qzscript_instance_of(const Variant *p_value, const ScriptLanguage *p_language, QZScriptInstance *p_running = nullptr) {
	Object *object = held_object(p_value);
	if (!object) {
		return nullptr;
	}
	ScriptInstance *instance = object->get_script_instance();
	if (p_running && instance == p_running) {
		return p_running;
	}
	// No class derives from QZScriptInstance, and it is never a placeholder: its exact type
	// answers the question without the two virtual calls.
	if (instance && is_exactly_qzscript_instance(instance) && p_language == QZScriptLanguage::get_singleton()) {
		return static_cast<QZScriptInstance *>(instance);
	}
	if (!instance || instance->get_language() != p_language || instance->is_placeholder()) {
		return nullptr;
	}
	return static_cast<QZScriptInstance *>(instance);
}

// The slot of a plain member of p_instance named p_name: one declared without getter or setter
// (or in a script that failed to compile, where those are not run), inside the member storage.
// Null when the name needs the general property path.
// Bumped whenever any script's member table is rebuilt; cached look-ups of older epochs are stale.
std::atomic<uint32_t> member_layout_epoch{ 1 };

// A per-thread cache of member look-ups, keyed by the script and the name operand (the address of a
// function's name entry, which lives as long as the function). Scripts and functions are only
// made by compiling, which starts a new epoch, so a key of the current epoch means what it meant
// when it was cached.
struct MemberLookup {
	const QZScript *script = nullptr;
	const StringName *name = nullptr;
	uint32_t epoch = 0;
	const QZScript::MemberInfo *member = nullptr;
};
constexpr uint32_t MEMBER_LOOKUP_SLOTS = 64;
thread_local MemberLookup member_lookups[MEMBER_LOOKUP_SLOTS];

// The member record of p_name in p_script (null when there is none): the script's one hash-map
// look-up, or its cached answer.
ZN_INLINE const QZScript::MemberInfo *find_member(const QZScript *p_script, const StringName &p_name) {
	const uint32_t epoch = member_layout_epoch.load(std::memory_order_acquire);
	MemberLookup &entry = member_lookups[((uintptr_t(p_script) >> 4) ^ (uintptr_t(&p_name) >> 3)) & (MEMBER_LOOKUP_SLOTS - 1)];
	if (entry.script == p_script && entry.name == &p_name && entry.epoch == epoch) {
		return entry.member;
	}
	const QZScript::MemberInfo *member = p_script->member_indices.getptr(p_name);
	entry = { p_script, &p_name, epoch, member };
	return member;
}

ZN_INLINE const QZScript::MemberInfo *plain_member(QZScriptInstance *p_instance, const StringName &p_name, bool p_set, Variant *&r_slot) {
	QZScript *script = p_instance->script.ptr();
	if (!script) {
		return nullptr;
	}
	const QZScript::MemberInfo *member = find_member(script, p_name);
	if (!member || (script->valid && !(p_set ? member->setter : member->getter).is_empty())) {
		return nullptr;
	}
	LocalVector<Variant> &values = p_instance->members->values;
	if (member->index < 0 || uint32_t(member->index) >= values.size()) {
		return nullptr;
	}
	r_slot = &values[member->index];
	return member;
}

// Member sites. The operand word of a named access's name holds the number of its site with this
// tag: decoded address words stay far below it, so a word left unnumbered is never read as one.
constexpr uint32_t MEMBER_SITE_TAG = 0x80000000u;
// The epoch word of a site while one thread fills it (no epoch reaches it).
constexpr uint32_t MEMBER_SITE_BUSY = UINT32_MAX;

// The QZScript instance a value's live object carries when it is one by its exact type (the only
// kind a member site caches); null for anything else, which takes the general path.
ZN_INLINE QZScriptInstance *exact_qzscript_instance(const Variant *p_value) {
	Object *object = held_object(p_value);
	if (!object) {
		return nullptr;
	}
	ScriptInstance *instance = object->get_script_instance();
	if (!instance || !is_exactly_qzscript_instance(instance)) {
		return nullptr;
	}
	return static_cast<QZScriptInstance *>(instance);
}

// The slot of p_instance's member that the site names (r_slot), and the value type a write stores
// as it is (r_accepted), when the site was filled for the instance's script in the current
// member-layout epoch with a plain member; false otherwise. The site's words are read between two
// reads of its epoch word, which a filling thread sets busy first (see fill_member_site): words of
// two fillings (a script compiled on another thread meanwhile) are never taken together.
ZN_INLINE bool site_member_slot(QZScriptFunction::MemberSite &p_site, const QZScriptInstance *p_instance, Variant *&r_slot, int32_t &r_accepted) {
	const uint32_t epoch = member_layout_epoch.load(std::memory_order_acquire);
	std::atomic_ref<uint32_t> site_epoch(p_site.epoch);
	if (site_epoch.load(std::memory_order_acquire) != epoch) {
		return false;
	}
	const QZScript *script = std::atomic_ref<const QZScript *>(p_site.script).load(std::memory_order_relaxed);
	const uint32_t slot = uint32_t(std::atomic_ref<int32_t>(p_site.slot).load(std::memory_order_relaxed));
	r_accepted = std::atomic_ref<int32_t>(p_site.accepted_type).load(std::memory_order_relaxed);
	std::atomic_thread_fence(std::memory_order_acquire);
	if (site_epoch.load(std::memory_order_relaxed) != epoch || script != p_instance->script.ptr()) {
		return false;
	}
	LocalVector<Variant> &values = p_instance->members->values;
	if (slot >= values.size()) {
		return false; // -1 (no fast path) fails here too
	}
	r_slot = values.ptr() + slot;
	return true;
}

// Fills p_site for p_script in p_epoch (read before the look-up), unless it already holds that
// epoch or another thread is filling it: the first receiver of an epoch decides, and receivers of
// other scripts take the general path. The member must be plain (no accessor run here); a written
// one must also be untyped or of a built-in type without element types, whose values are stored
// as they are.
void fill_member_site(QZScriptFunction::MemberSite &p_site, const QZScript *p_script, const StringName &p_name, bool p_set, uint32_t p_epoch) {
	std::atomic_ref<uint32_t> site_epoch(p_site.epoch);
	uint32_t seen = site_epoch.load(std::memory_order_relaxed);
	if (seen == p_epoch || seen == MEMBER_SITE_BUSY || !site_epoch.compare_exchange_strong(seen, MEMBER_SITE_BUSY, std::memory_order_acquire)) {
		return;
	}
	// A reader that sees any word written below sees the busy epoch on its second read.
	std::atomic_thread_fence(std::memory_order_release);
	int32_t slot = -1;
	int32_t accepted = -1;
	const QZScript::MemberInfo *member = find_member(p_script, p_name);
	if (member && member->index >= 0 && (!p_script->valid || (p_set ? member->setter : member->getter).is_empty())) {
		const QZScriptDataType &type = member->data_type;
		if (!p_set || type.kind == QZScriptDataType::VARIANT) {
			slot = member->index;
		} else if (type.kind == QZScriptDataType::BUILTIN && !type.has_container_element_types()) {
			slot = member->index;
			accepted = int32_t(type.builtin_type);
		}
	}
	std::atomic_ref<const QZScript *>(p_site.script).store(p_script, std::memory_order_relaxed);
	std::atomic_ref<int32_t>(p_site.slot).store(slot, std::memory_order_relaxed);
	std::atomic_ref<int32_t>(p_site.accepted_type).store(accepted, std::memory_order_relaxed);
	site_epoch.store(p_epoch, std::memory_order_release);
}

const StringName &ready_name() {
	static const StringName name("_ready");
	return name;
}

// The script function a call by name on p_instance runs: the first definition along the script
// chain, skipping scripts that failed to compile, as the instance's own call does.
QZScriptFunction *find_script_method(const QZScript *p_script, const StringName &p_name) {
	if (p_name == ready_name()) {
		return nullptr; // Goes through the instance's own call.
	}
	for (const QZScript *current = p_script; current; current = current->base.ptr()) {
		if (!current->valid) {
			continue;
		}
		if (QZScriptFunction *const *function = current->member_functions.getptr(p_name)) {
			return *function;
		}
	}
	return nullptr;
}

// The same answer, cached per thread like the member look-ups (functions are only replaced by a
// compilation, which starts a new epoch).
struct MethodLookup {
	const QZScript *script = nullptr;
	const StringName *name = nullptr;
	uint32_t epoch = 0;
	QZScriptFunction *function = nullptr;
};
constexpr uint32_t METHOD_LOOKUP_SLOTS = 64;
thread_local MethodLookup method_lookups[METHOD_LOOKUP_SLOTS];

ZN_INLINE QZScriptFunction *script_method(QZScriptInstance *p_instance, const StringName &p_name) {
	const QZScript *script = p_instance->script.ptr();
	const uint32_t epoch = member_layout_epoch.load(std::memory_order_acquire);
	MethodLookup &entry = method_lookups[((uintptr_t(script) >> 4) ^ (uintptr_t(&p_name) >> 3)) & (METHOD_LOOKUP_SLOTS - 1)];
	if (entry.script == script && entry.name == &p_name && entry.epoch == epoch) {
		return entry.function;
	}
	QZScriptFunction *function = find_script_method(script, p_name);
	entry = { script, &p_name, epoch, function };
	return function;
}

// The int payload of a range operand; a slot of another type is converted.
ZN_INLINE int64_t range_int(const Variant *p_slot) {
	return p_slot->get_type() == Variant::INT ? *VariantInternalAccess::get_int(p_slot) : int64_t(*p_slot);
}

// One step of an int range loop: advances the counter and sets the iterator; false when the range
// is done. A step past the int64 range ends the loop rather than wrapping around. The bounds are
// read as int payloads: the loop's begin made them ints.
ZN_INLINE bool range_advance(Variant *p_counter, const Variant *p_to, const Variant *p_step, Variant *r_iterator) {
	const int64_t to = *VariantInternalAccess::get_int(p_to), step = *VariantInternalAccess::get_int(p_step);
	int64_t *value = VariantInternalAccess::get_int(p_counter);
	int64_t next = 0;
	if (__builtin_add_overflow(*value, step, &next)) {
		return false;
	}
	*value = next;
	if ((step > 0 && next >= to) || (step < 0 && next <= to)) {
		return false;
	}
	put_int(r_iterator, next);
	return true;
}
} // namespace

// Operand of the instruction at pc: the address word at pc[m_offset] resolved through its base,
// from its decoded form (base number and byte offset). No base is absent here: a call that could
// meet an absent one ends before it runs.
// Each base is kept less its own number, so the word is added whole.
#define OPERAND_ADDRESS(m_word) \
	reinterpret_cast<Variant *>(biased_bases[(m_word) & 3] + (m_word))

#define RESOLVE(m_name, m_offset)                 \
	Variant *m_name;                              \
	{                                             \
		const uint32_t word_ = pc[m_offset].word; \
		m_name = OPERAND_ADDRESS(word_);          \
	}

// The same for an operand known to be a slot of the frame (base number 0).
#define RESOLVE_IN_FRAME(m_name, m_offset) \
	Variant *m_name = reinterpret_cast<Variant *>(biased_bases[ADDR_TYPE_STACK] + pc[m_offset].word);
// And for one known to be a constant.
#define RESOLVE_CONSTANT(m_name, m_offset) \
	Variant *m_name = reinterpret_cast<Variant *>(biased_bases[ADDR_TYPE_CONSTANT] + pc[m_offset].word);

// The n addresses of a counted instruction into the argument pointer slots: straight-line stores
// for the usual counts (entered at the count's case), a loop past them.
#define LOAD_ARGUMENT_AT(m_index)                         \
	{                                                     \
		const uint32_t word_ = pc[2 + (m_index)].word;    \
		instruction_args[m_index] = OPERAND_ADDRESS(word_); \
	}
#define LOAD_ARGUMENTS(m_count)                                  \
	switch (m_count) {                                           \
		default:                                                 \
			for (int i_ = 0; i_ < (m_count); i_++) {             \
				LOAD_ARGUMENT_AT(i_);                            \
			}                                                    \
			break;                                               \
		case 6:                                                  \
			LOAD_ARGUMENT_AT(5);                                 \
			[[fallthrough]];                                     \
		case 5:                                                  \
			LOAD_ARGUMENT_AT(4);                                 \
			[[fallthrough]];                                     \
		case 4:                                                  \
			LOAD_ARGUMENT_AT(3);                                 \
			[[fallthrough]];                                     \
		case 3:                                                  \
			LOAD_ARGUMENT_AT(2);                                 \
			[[fallthrough]];                                     \
		case 2:                                                  \
			LOAD_ARGUMENT_AT(1);                                 \
			[[fallthrough]];                                     \
		case 1:                                                  \
			LOAD_ARGUMENT_AT(0);                                 \
			[[fallthrough]];                                     \
		case 0:                                                  \
			break;                                               \
	}

#define ERROR_END(m_text)    \
	{                        \
		error_text = m_text; \
		goto error_end;      \
	}

// Ends the loop: continue at the exit target.
#define LOOP_EXIT(m_target_offset)               \
	{                                            \
		pc = pbase + pc[(m_target_offset)].raw;   \
		continue;                                \
	}

// The packed-array loops: begin and step share the element read.
#define PACKED_BEGIN(m_elem, m_type)                                                                                  \
	{                                                                                                                 \
		RESOLVE(counter, 1);                                                                                          \
		RESOLVE(container, 2);                                                                                        \
		RESOLVE(iterator, 3);                                                                                         \
		if (ZN_ERR_UNLIKELY(container->get_type() != Variant::m_type)) {                                             \
			ERROR_END("The loop's container is not a " + Variant::get_type_name(Variant::m_type) + ".");              \
		}                                                                                                             \
		const Vector<m_elem> *array = VariantInternalAccess::get_packed<m_elem>(container);                          \
		VariantInternalAccess::initialize(counter, Variant::INT);                                                     \
		if (array->size() == 0) {                                                                                     \
			LOOP_EXIT(4);                                                                                             \
		}                                                                                                             \
		*iterator = Variant((*array)[0]);                                                                             \
		pc += 5;                                                                                                      \
		continue;                                                                                                     \
	}

#define PACKED_STEP(m_elem)                                                                                           \
	{                                                                                                                 \
		RESOLVE(counter, 1);                                                                                          \
		RESOLVE(container, 2);                                                                                        \
		RESOLVE(iterator, 3);                                                                                         \
		const Vector<m_elem> *array = VariantInternalAccess::get_packed<m_elem>(container);                          \
		int64_t *index = VariantInternalAccess::get_int(counter);                                                     \
		(*index)++;                                                                                                   \
		if (*index >= array->size()) {                                                                                \
			LOOP_EXIT(4);                                                                                             \
		}                                                                                                             \
		put_element<m_elem>(iterator, (*array)[*index]);                                                             \
		pc += 5;                                                                                                      \
		continue;                                                                                                     \
	}

Variant QZScriptFunction::_get_default_variant_for_data_type(const QZScriptDataType &p_type) {
	if (p_type.kind != QZScriptDataType::BUILTIN) {
		return Variant();
	}
	if (p_type.builtin_type == Variant::ARRAY) {
		Array array;
		if (p_type.has_container_element_types()) {
			const QZScriptDataType &element = p_type.container_element_types[0];
			array.set_typed(element.builtin_type, element.native_type, element.script_type_ref.is_valid() ? Variant(element.script_type_ref) : Variant(static_cast<Object *>(element.script_type)));
		}
		return array;
	}
	if (p_type.builtin_type == Variant::DICTIONARY) {
		Dictionary dictionary;
		if (p_type.has_container_element_types()) {
			const QZScriptDataType key = p_type.get_container_element_type_or_variant(0);
			const QZScriptDataType value = p_type.get_container_element_type_or_variant(1);
			dictionary.set_typed(key.builtin_type, key.native_type, Variant(static_cast<Object *>(key.script_type)), value.builtin_type, value.native_type, Variant(static_cast<Object *>(value.script_type)));
		}
		return dictionary;
	}
	Variant result;
	Callable::CallError ce;
	Variant::construct(p_type.builtin_type, result, nullptr, 0, ce);
	CHECK_FAIL_V(ce.error != Callable::CallError::CALL_OK, Variant());
	return result;
}

void qzscript_member_layouts_changed() {
	member_layout_epoch.fetch_add(1, std::memory_order_acq_rel);
}

uint32_t qzscript_member_layout_epoch() {
	return member_layout_epoch.load(std::memory_order_acquire);
}

// The validated evaluators of the int and float operators the interpreter runs inline: the same
// functions, called from here without going through their pointer. Each entry: its kind number
// (unique, from 1), then the evaluator class.
#define QZSCRIPT_INLINE_OPERATORS(X)                                              \
	X(1, OperatorEvaluatorCompute<OperatorAdd, int64_t, int64_t, int64_t>)        \
	X(2, OperatorEvaluatorCompute<OperatorSubtract, int64_t, int64_t, int64_t>)   \
	X(3, OperatorEvaluatorCompute<OperatorMultiply, int64_t, int64_t, int64_t>)   \
	X(4, OperatorEvaluatorCompare<OperatorCompareEqual, int64_t, int64_t>)        \
	X(5, OperatorEvaluatorCompare<OperatorCompareNotEqual, int64_t, int64_t>)     \
	X(6, OperatorEvaluatorCompare<OperatorCompareLess, int64_t, int64_t>)         \
	X(7, OperatorEvaluatorCompare<OperatorCompareLessEqual, int64_t, int64_t>)    \
	X(8, OperatorEvaluatorCompare<OperatorCompareGreater, int64_t, int64_t>)      \
	X(9, OperatorEvaluatorCompare<OperatorCompareGreaterEqual, int64_t, int64_t>) \
	X(10, OperatorEvaluatorCompute<OperatorAdd, double, double, double>)          \
	X(11, OperatorEvaluatorCompute<OperatorSubtract, double, double, double>)     \
	X(12, OperatorEvaluatorCompute<OperatorMultiply, double, double, double>)     \
	X(13, OperatorEvaluatorCompute<OperatorDivide, double, double, double>)       \
	X(14, OperatorEvaluatorCompare<OperatorCompareLess, double, double>)          \
	X(15, OperatorEvaluatorCompare<OperatorCompareLessEqual, double, double>)     \
	X(16, OperatorEvaluatorCompare<OperatorCompareGreater, double, double>)       \
	X(17, OperatorEvaluatorCompare<OperatorCompareGreaterEqual, double, double>)     \
	X(18, OperatorEvaluatorDivision<OperatorDivide, OperatorDivisionFailure, int64_t, int64_t, int64_t>) \
	X(19, OperatorEvaluatorDivision<OperatorModule, OperatorModuloFailure, int64_t, int64_t, int64_t>)

namespace {
// Inline kinds run from 1 to the count.
#define QZSCRIPT_INLINE_OPERATOR_COUNT(m_kind, ...) +1
constexpr uint32_t INLINE_OPERATOR_KINDS = 0 QZSCRIPT_INLINE_OPERATORS(QZSCRIPT_INLINE_OPERATOR_COUNT);
// The operator kind noted for the validated String + String evaluator, which has no inline form:
// written back into its left operand it becomes an append (HANDLER_APPEND_STRING).
constexpr uint8_t STRING_CONCATENATION_KIND = 255;
static_assert(INLINE_OPERATOR_KINDS < STRING_CONCATENATION_KIND);
#undef QZSCRIPT_INLINE_OPERATOR_COUNT

// The interpreter's handler numbers, noted in the decoded word of each instruction's first
// position: an opcode's own number for its handler, and past them the handlers of special forms.
enum : uint32_t {
	// A word that is no opcode ends the call, as does everything past it.
	HANDLER_END = OPCODE_MAX,
	// A validated operator whose evaluator runs inline: one handler per kind, from kind 1.
	HANDLER_INLINE_OPERATOR = HANDLER_END + 1,
	// A validated comparison that runs inline, followed by a conditional jump on its result: both
	// run in one handler, by kind as above (only the comparison kinds are used).
	HANDLER_COMPARE_JUMP = HANDLER_INLINE_OPERATOR + INLINE_OPERATOR_KINDS,
	// A general operator whose cache holds int or float operands with an evaluator that runs
	// inline, by kind as above: set when the cache is filled. Other operand types take the
	// general handler.
	HANDLER_GENERAL_OPERATOR = HANDLER_COMPARE_JUMP + INLINE_OPERATOR_KINDS,
	// The same, followed by a conditional jump on its result (only the comparison kinds).
	HANDLER_GENERAL_COMPARE_JUMP = HANDLER_GENERAL_OPERATOR + INLINE_OPERATOR_KINDS,
	// The validated forms above (inline operator, comparison and jump) when every operand is a
	// slot of the frame: its address is the frame plus the decoded word, without a base look-up.
	HANDLER_INLINE_OPERATOR_IN_FRAME = HANDLER_GENERAL_COMPARE_JUMP + INLINE_OPERATOR_KINDS,
	HANDLER_COMPARE_JUMP_IN_FRAME = HANDLER_INLINE_OPERATOR_IN_FRAME + INLINE_OPERATOR_KINDS,
	// The general operator's inline form likewise.
	HANDLER_GENERAL_OPERATOR_IN_FRAME = HANDLER_COMPARE_JUMP_IN_FRAME + INLINE_OPERATOR_KINDS,
	// The same three when the right operand is a constant and the other two are slots of the frame.
	HANDLER_INLINE_OPERATOR_WITH_CONSTANT = HANDLER_GENERAL_OPERATOR_IN_FRAME + INLINE_OPERATOR_KINDS,
	HANDLER_COMPARE_JUMP_WITH_CONSTANT = HANDLER_INLINE_OPERATOR_WITH_CONSTANT + INLINE_OPERATOR_KINDS,
	HANDLER_GENERAL_OPERATOR_WITH_CONSTANT = HANDLER_COMPARE_JUMP_WITH_CONSTANT + INLINE_OPERATOR_KINDS,
	// The clearing of a temporary slot: it only drops what the slot owns.
	HANDLER_CLEAR_TEMPORARY = HANDLER_GENERAL_OPERATOR_WITH_CONSTANT + INLINE_OPERATOR_KINDS,
	// The step of an int range loop (its back jump) whose four slots are in the frame.
	HANDLER_ITERATE_RANGE_LOOP_IN_FRAME,
	// String + String written back into its left operand (`text += part` on a typed String): the
	// text grows in place when nothing else shares it.
	HANDLER_APPEND_STRING,
	HANDLER_MAX,
	// The dispatch table's size, a power of two: a handler number is read through a mask. Every number past the
	// handlers ends the call.
	HANDLER_TABLE_SIZE = 512,
};
static_assert(HANDLER_MAX <= HANDLER_TABLE_SIZE);
} // namespace

namespace {
// The inline kind of an evaluator, or 0 when it is called through its pointer.
uint8_t inline_operator_kind(Variant::ValidatedOperatorEvaluator p_evaluator) {
#define QZSCRIPT_INLINE_OPERATOR_MATCH(m_kind, ...)               \
	if (p_evaluator == &__VA_ARGS__::validated_evaluate) {      \
		return m_kind;                                          \
	}
	QZSCRIPT_INLINE_OPERATORS(QZSCRIPT_INLINE_OPERATOR_MATCH)
#undef QZSCRIPT_INLINE_OPERATOR_MATCH
	return 0;
}
} // namespace

namespace {
// The inline kinds of the general operator instruction's evaluators for int and int, and for
// float and float operands, by operator (what its cache would hold at such a site). Filled by the
// first preparation of any function, before any code runs; read without a lock afterwards.
struct GeneralOperatorKinds {
	uint8_t ints[Variant::OP_MAX] = {};
	uint8_t floats[Variant::OP_MAX] = {};
	bool filled = false;
};
GeneralOperatorKinds general_operator_kinds;

void fill_general_operator_kinds() {
	if (general_operator_kinds.filled) {
		return;
	}
	for (int op = 0; op < Variant::OP_MAX; op++) {
		general_operator_kinds.ints[op] = inline_operator_kind(Variant::get_validated_operator_evaluator(Variant::Operator(op), Variant::INT, Variant::INT));
		general_operator_kinds.floats[op] = inline_operator_kind(Variant::get_validated_operator_evaluator(Variant::Operator(op), Variant::FLOAT, Variant::FLOAT));
	}
	prepared_plain_zeros = &plain_zero(Variant::NIL);
	general_operator_kinds.filled = true;
}

// The inline kind the general operator instruction runs for operator p_op once its cache holds
// the signature p_signature; 0 for none.
uint8_t general_operator_kind(int32_t p_op, int32_t p_signature) {
	constexpr int32_t int_pair = (int32_t(Variant::INT) << 8) | int32_t(Variant::INT);
	constexpr int32_t float_pair = (int32_t(Variant::FLOAT) << 8) | int32_t(Variant::FLOAT);
	if (p_op < 0 || p_op >= Variant::OP_MAX) {
		return 0;
	}
	return p_signature == int_pair ? general_operator_kinds.ints[p_op] : (p_signature == float_pair ? general_operator_kinds.floats[p_op] : 0);
}

// The value the validated form of an inline evaluator stores, computed without storing it, and the
// operand types it was made for (the general operator's cache signature).
template <typename E>
struct InlineOperatorValue;
// What every inline evaluator's record says of its operand types (A, B) and result (R).
template <typename R, typename A, typename B>
struct InlineOperands {
	static constexpr int32_t SIGNATURE = (int32_t(VariantPayload<A>::TYPE) << 8) | int32_t(VariantPayload<B>::TYPE);
	static constexpr bool COMPARES = std::is_same_v<R, bool>;
};
template <typename Op, typename R, typename A, typename B>
struct InlineOperatorValue<OperatorEvaluatorCompute<Op, R, A, B>> : InlineOperands<R, A, B> {
	static ZN_INLINE R compute(const Variant *p_a, const Variant *p_b) { return operator_compute<Op, A, B>(p_a, p_b); }
};
template <typename Cmp, typename A, typename B>
struct InlineOperatorValue<OperatorEvaluatorCompare<Cmp, A, B>> : InlineOperands<bool, A, B> {
	static ZN_INLINE bool compute(const Variant *p_a, const Variant *p_b) { return Cmp::compare(VariantPayload<A>::get(p_a), VariantPayload<B>::get(p_b)); }
};
template <typename Op, typename Failure, typename R, typename A, typename B>
struct InlineOperatorValue<OperatorEvaluatorDivision<Op, Failure, R, A, B>> : InlineOperands<R, A, B> {
	static ZN_INLINE R compute(const Variant *p_a, const Variant *p_b) { return operator_compute<Op, A, B>(p_a, p_b); }
};

// Whether the inline kind p_kind compares (its result is a truth value).
bool is_comparison_kind(uint32_t p_kind) {
	switch (p_kind) {
#define QZSCRIPT_INLINE_OPERATOR_COMPARES(m_kind, ...) \
	case m_kind:                                      \
		return InlineOperatorValue<__VA_ARGS__>::COMPARES;
		QZSCRIPT_INLINE_OPERATORS(QZSCRIPT_INLINE_OPERATOR_COMPARES)
#undef QZSCRIPT_INLINE_OPERATOR_COMPARES
		default:
			return false;
	}
}

// Noted in the decoded word of a general operator's signature: a conditional jump on its result
// follows it; its operands are all slots of the frame.
constexpr uint32_t JUMP_FOLLOWS = 1;
constexpr uint32_t OPERANDS_IN_FRAME = 2;
constexpr uint32_t RIGHT_OPERAND_CONSTANT = 4;

// Of three handler families for one form (general operands, all in the frame, a constant on the
// right), the one p_bases allows (see operand_bases), at kind p_kind.
uint32_t handler_by_bases(uint32_t p_bases, uint32_t p_general, uint32_t p_in_frame, uint32_t p_with_constant, uint32_t p_kind) {
	return ((p_bases & OPERANDS_IN_FRAME) ? p_in_frame : ((p_bases & RIGHT_OPERAND_CONSTANT) ? p_with_constant : p_general)) + p_kind - 1;
}

// The handler of a general operator whose cache holds the inline kind p_kind (none for 0), by what
// p_notes says of it: a comparison followed by a conditional jump on its result runs both.
uint32_t general_operator_handler(uint32_t p_kind, uint32_t p_notes) {
	if (p_kind == 0) {
		return OPCODE_OPERATOR;
	}
	if ((p_notes & JUMP_FOLLOWS) && is_comparison_kind(p_kind)) {
		return HANDLER_GENERAL_COMPARE_JUMP + p_kind - 1;
	}
	return handler_by_bases(p_notes, HANDLER_GENERAL_OPERATOR, HANDLER_GENERAL_OPERATOR_IN_FRAME, HANDLER_GENERAL_OPERATOR_WITH_CONSTANT, p_kind);
}

// Stores a number or truth value into a slot of any type: the value is computed before, so the
// slot may be one of the operands.
template <typename T>
ZN_INLINE void store_plain_result(Variant *r_dst, T p_value) {
	retype_plain(r_dst, VariantPayload<T>::TYPE);
	*VariantPayload<T>::ptrw(r_dst) = p_value;
}

// A validated evaluator run into a slot of any type: an operand slot gets the result through a
// value of the result type, any other slot is retyped first.
// The validated String + String evaluator, which the interpreter runs as an append when it writes
// back into its left operand.
Variant::ValidatedOperatorEvaluator string_concatenation_evaluator() {
	static const Variant::ValidatedOperatorEvaluator evaluator = Variant::get_validated_operator_evaluator(Variant::OP_ADD, Variant::STRING, Variant::STRING);
	return evaluator;
}

// `text += part` with both holding Strings: the text grows in place when nothing else shares it.
ZN_INLINE void append_string(Variant *p_text, const Variant *p_part) {
	*VariantPayload<String>::ptrw(p_text) += VariantPayload<String>::get(p_part);
}

void run_operator_evaluator(Variant::ValidatedOperatorEvaluator p_evaluator, Variant::Type p_result_type, const Variant *p_a, const Variant *p_b, Variant *r_dst) {
	if (r_dst == p_a || r_dst == p_b) {
		if (r_dst == p_a && r_dst != p_b && p_evaluator == string_concatenation_evaluator()) {
			append_string(r_dst, p_b);
			return;
		}
		Variant result;
		VariantInternalAccess::initialize(&result, p_result_type);
		p_evaluator(p_a, p_b, &result);
		*r_dst = std::move(result);
	} else {
		VariantInternalAccess::retype(r_dst, p_result_type);
		p_evaluator(p_a, p_b, r_dst);
	}
}

// The evaluator of a filled general operator cache in the prepared code: its two halves are the
// raw words 7 and 8, as in the code itself.
ZN_INLINE Variant::ValidatedOperatorEvaluator prepared_evaluator(const QZScriptFunction::PreparedWord *p_words) {
	const uint64_t bits = uint64_t(uint32_t(p_words[7].raw)) | (uint64_t(uint32_t(p_words[8].raw)) << 32);
	Variant::ValidatedOperatorEvaluator evaluator = nullptr;
	static_assert(sizeof(evaluator) == sizeof(bits));
	memcpy(&evaluator, &bits, sizeof(evaluator));
	return evaluator;
}

// The general operator instruction at p_code (p_words: the same instruction in the prepared code)
// without a filled cache for its operands' types (p_cached, its signature word as read): the first
// run looks the evaluator up and fills the cache in both (and, for an evaluator that runs inline,
// switches the instruction to that evaluator's handler once the signature is published); operands
// of other types than the cached ones go through Variant::evaluate. False, with r_error, when the
// operands have no evaluator.
__attribute__((noinline)) bool run_operator_uncached(int32_t *p_code, QZScriptFunction::PreparedWord *p_words, int32_t p_cached, const Variant *p_a, const Variant *p_b, Variant *r_dst, String &r_error) {
	const Variant::Operator op = Variant::Operator(p_code[4]);
	if (p_cached != 0) {
		bool valid = true;
		Variant result;
		Variant::evaluate(op, *p_a, *p_b, result, valid);
		*r_dst = valid ? std::move(result) : Variant();
		return true;
	}
	const int32_t actual = (int32_t(p_a->get_type()) << 8) | int32_t(p_b->get_type());
	MutexLock lock(operator_cache_mutex());
	const Variant::ValidatedOperatorEvaluator evaluator = Variant::get_validated_operator_evaluator(op, p_a->get_type(), p_b->get_type());
	if (!evaluator) {
		r_error = vformat("Invalid operands '%s' and '%s' in operator '%s'.", type_text(*p_a), type_text(*p_b), Variant::get_operator_name(op));
		return false;
	}
	const Variant::Type result_type = Variant::get_operator_return_type(op, p_a->get_type(), p_b->get_type());
	std::atomic_ref<int32_t> signature(p_code[5]);
	if (signature.load(std::memory_order_relaxed) == 0 && actual != 0) {
		p_code[6] = int32_t(result_type);
		memcpy(&p_code[7], &evaluator, sizeof(evaluator));
		p_words[6].raw = p_code[6];
		p_words[7].raw = p_code[7];
		p_words[8].raw = p_code[8];
		std::atomic_ref<int32_t>(p_words[5].raw).store(actual, std::memory_order_release);
		signature.store(actual, std::memory_order_release);
		const uint32_t kind = general_operator_kind(op, actual);
		if (kind != 0) {
			std::atomic_ref<uint32_t>(p_words[0].word).store(general_operator_handler(kind, p_words[5].word), std::memory_order_relaxed);
		}
	}
	run_operator_evaluator(evaluator, result_type, p_a, p_b, r_dst);
	return true;
}
} // namespace

namespace {

// The arguments of a script call that hand their objects over to the callee, bit i for argument
// i of p_argc operand words p_arguments (the call's receiver follows them): those in a temporary
// of the calling frame, which is dead once the call is made (the generator gives a call's argument
// temporaries back right after it), except the receiver's, and a temporary passed twice only the
// first time.
uint32_t call_temporary_arguments(const int32_t *p_arguments, int32_t p_argc, int32_t p_first_temporary, int32_t p_stack_size) {
	uint32_t temporaries = 0;
	for (int32_t i = 0; i < p_argc && i < 32; i++) {
		const uint32_t word = uint32_t(p_arguments[i]);
		const int32_t slot = int32_t(word & uint32_t(ADDR_MASK));
		bool counted = (word >> ADDR_BITS) == ADDR_TYPE_STACK && slot >= p_first_temporary && slot < p_stack_size && p_arguments[i] != p_arguments[p_argc];
		for (int32_t j = 0; counted && j < i; j++) {
			counted = p_arguments[j] != p_arguments[i];
		}
		if (counted) {
			temporaries |= 1u << i;
		}
	}
	return temporaries;
}

// Whether the instruction after the one at p_ip (of p_length words) is a conditional jump on the
// slot that the first one's operand p_result names.
bool jump_on_result_follows(const LocalVector<int32_t> &p_code, int32_t p_ip, int32_t p_length, int32_t p_result) {
	const int32_t next = p_ip + p_length;
	return next + 3 <= int32_t(p_code.size()) && (p_code[next] == OPCODE_JUMP_IF || p_code[next] == OPCODE_JUMP_IF_NOT) && p_code[next + 1] == p_code[p_ip + p_result];
}

// What the bases of the operator at p_ip (two operands, then the result) allow: OPERANDS_IN_FRAME
// when all three are slots of the frame, RIGHT_OPERAND_CONSTANT when the right one is a constant
// and the other two are slots of the frame, 0 otherwise.
uint32_t operand_bases(const LocalVector<int32_t> &p_code, int32_t p_ip) {
	const uint32_t a = uint32_t(p_code[p_ip + 1]) >> ADDR_BITS;
	const uint32_t b = uint32_t(p_code[p_ip + 2]) >> ADDR_BITS;
	const uint32_t result = uint32_t(p_code[p_ip + 3]) >> ADDR_BITS;
	if (a != ADDR_TYPE_STACK || result != ADDR_TYPE_STACK) {
		return 0;
	}
	return b == ADDR_TYPE_STACK ? OPERANDS_IN_FRAME : (b == ADDR_TYPE_CONSTANT ? RIGHT_OPERAND_CONSTANT : 0);
}

// What the interpreter notes in the decoded words that are no addresses: the handler of every
// instruction (in its first word), the number of every named member read and write (its site, in
// code order: the sites are made here), the inline kind of every validated operator (by its
// evaluator), and for a general operator what its handler will be chosen by when its cache fills.
// A word of code that is no instruction, and every word past it, ends a call that reaches it.
// Returns false when a jump target (or a default argument's entry) is not the first word of an
// instruction: the interpreter dispatches on any word a jump lands on, so such code must not run.
bool note_operand_words(const LocalVector<int32_t> &p_code, const LocalVector<uint8_t> &p_operator_kinds, const LocalVector<int32_t> &p_entries, int32_t p_first_temporary, int32_t p_stack_size, LocalVector<QZScriptFunction::PreparedWord> &r_prepared, LocalVector<QZScriptFunction::MemberSite> &r_sites) {
	const int32_t size = int32_t(p_code.size());
	uint32_t count = 0;
	int32_t ip = 0;
	LocalVector<bool> starts;
	starts.resize(uint32_t(size));
	for (int32_t i = 0; i < size; i++) {
		starts[i] = false;
	}
	LocalVector<int32_t> targets;
	for (int32_t entry : p_entries) {
		targets.push_back(entry);
	}
	while (ip < size) {
		const int32_t opcode = p_code[ip];
		const int32_t length = opcode >= 0 && opcode < OPCODE_MAX ? qzscript_instruction_length(p_code.ptr() + ip, size - ip) : 0;
		if (length <= 0 || ip + length > size) {
			break; // The end of the code a call can reach, as the address scan finds it.
		}
		QZScriptFunction::PreparedWord *words = r_prepared.ptr() + ip;
		words[0].word = uint32_t(opcode);
		starts[ip] = true;
		const QZScriptInstructionShape &shape = qzscript_instruction_shapes[opcode];
		const int32_t first = shape.counted_extra >= 0 ? 2 + p_code[ip + 1] : 1;
		for (int32_t i = 0; shape.operands[i]; i++) {
			if (shape.operands[i] == 'p') {
				targets.push_back(p_code[ip + first + i]);
			}
		}
		if (opcode == OPCODE_GET_NAMED || opcode == OPCODE_SET_NAMED) {
			words[3].word = MEMBER_SITE_TAG | count++;
		} else if (opcode == OPCODE_CALL || opcode == OPCODE_CALL_RETURN || opcode == OPCODE_CALL_ASYNC) {
			// The word of the method's name carries the call's temporary arguments.
			const int32_t n = p_code[ip + 1];
			words[3 + n].word = call_temporary_arguments(p_code.ptr() + ip + 2, p_code[ip + 2 + n], p_first_temporary, p_stack_size);
		} else if (opcode == OPCODE_OPERATOR) {
			const uint32_t kind = general_operator_kind(p_code[ip + 4], p_code[ip + 5]);
			// Noted for the handler chosen when the cache fills.
			words[5].word = (jump_on_result_follows(p_code, ip, length, 3) ? JUMP_FOLLOWS : 0) | operand_bases(p_code, ip);
			words[0].word = general_operator_handler(kind, words[5].word);
		} else if (opcode == OPCODE_OPERATOR_VALIDATED) {
			const uint32_t index = uint32_t(p_code[ip + 4]);
			uint32_t kind = index < p_operator_kinds.size() ? p_operator_kinds[index] : 0;
			if (kind == STRING_CONCATENATION_KIND) {
				kind = 0;
				if (p_code[ip + 3] == p_code[ip + 1] && p_code[ip + 2] != p_code[ip + 1]) {
					words[0].word = HANDLER_APPEND_STRING;
				}
			}
			words[4].word = kind;
			if (kind != 0) {
				const uint32_t bases = operand_bases(p_code, ip);
				words[0].word = handler_by_bases(bases, HANDLER_INLINE_OPERATOR, HANDLER_INLINE_OPERATOR_IN_FRAME, HANDLER_INLINE_OPERATOR_WITH_CONSTANT, kind);
				// A comparison whose result the next instruction jumps on.
				if (is_comparison_kind(kind) && jump_on_result_follows(p_code, ip, length, 3)) {
					words[0].word = handler_by_bases(bases, HANDLER_COMPARE_JUMP, HANDLER_COMPARE_JUMP_IN_FRAME, HANDLER_COMPARE_JUMP_WITH_CONSTANT, kind);
				}
			}
		} else if (opcode == OPCODE_ITERATE_RANGE_LOOP) {
			bool in_frame = true;
			for (int32_t i = 1; i <= 4; i++) {
				in_frame = in_frame && (uint32_t(p_code[ip + i]) >> ADDR_BITS) == ADDR_TYPE_STACK;
			}
			if (in_frame) {
				words[0].word = HANDLER_ITERATE_RANGE_LOOP_IN_FRAME;
			}
		} else if (opcode == OPCODE_ASSIGN_NULL) {
			const uint32_t target = uint32_t(p_code[ip + 1]);
			const int32_t slot = int32_t(target & uint32_t(ADDR_MASK));
			if ((target >> ADDR_BITS) == ADDR_TYPE_STACK && slot >= p_first_temporary && slot < p_stack_size) {
				words[0].word = HANDLER_CLEAR_TEMPORARY;
			}
		}
		ip += length;
	}
	// Past the scan every word ends the call: a jump may lead there.
	for (int32_t end = ip; end < size; end++) {
		r_prepared[end].word = HANDLER_END;
		starts[end] = true;
	}
	r_sites.clear();
	r_sites.resize(count);
	for (int32_t target : targets) {
		if (target < 0 || target >= size || !starts[target]) {
			return false;
		}
	}
	return true;
}

// A copy whose destination lies a little way past its source modulo 4 KiB makes the processor take
// each next load as one that may depend on a store just made (the addresses agree in their low 12
// bits), and it waits for that store, at every step. A native frame, copied from its function's
// image, is allocated with room to move it that far on when it would lie so (frame_image_gap more
// bytes; none for large frames, which would need a long gap and are rare).
constexpr size_t FRAME_IMAGE_GAP_LIMIT = 2048;
ZN_INLINE size_t frame_image_gap(int32_t p_stack_size) {
	const size_t image_bytes = size_t(p_stack_size) * sizeof(Variant);
	return image_bytes < FRAME_IMAGE_GAP_LIMIT ? image_bytes + 80 : 0;
}
ZN_INLINE uint8_t *frame_clear_of_image(uint8_t *p_allocation, const Variant *p_image, int32_t p_stack_size) {
	const size_t image_bytes = size_t(p_stack_size) * sizeof(Variant);
	const size_t distance = (reinterpret_cast<uintptr_t>(p_allocation) - reinterpret_cast<uintptr_t>(p_image)) & 4095;
	if (ZN_LIKELY(distance >= image_bytes + 64 || image_bytes >= FRAME_IMAGE_GAP_LIMIT)) {
		return p_allocation;
	}
	return p_allocation + ((image_bytes + 64 - distance + 15) & ~size_t(15));
}

// Fills a new frame's self slot (the instance's owner, borrowed when the caller holds a counted
// reference to it for the whole call; nil without an instance) and its class slot (the script,
// a plain pointer value that holds no reference).
ZN_INLINE void fill_self_and_class(Variant *p_stack, const QZScriptInstance *p_instance, ObjectID p_owner_id, QZScript *p_class, bool p_self_borrowed) {
	if (p_self_borrowed) {
		borrow_object(&p_stack[ADDR_STACK_SELF], p_instance->owner, p_owner_id);
	} else if (p_instance && p_instance->owner) {
		memnew_placement(&p_stack[ADDR_STACK_SELF], Variant(p_instance->owner));
	}
	borrow_object(&p_stack[ADDR_STACK_CLASS], p_class, p_class ? p_class->get_instance_id() : ObjectID());
}

// Releases a frame's slots at its end: self unless borrowed, nil, and the slots from p_begin to
// p_end, which hold every one that may own something (the class slot holds no reference).
ZN_INLINE void release_frame(Variant *p_stack, int p_begin, int p_end, bool p_self_borrowed) {
	if (!p_self_borrowed) {
		p_stack[ADDR_STACK_SELF].~Variant();
	}
	p_stack[ADDR_STACK_NIL].~Variant();
	// Four slots at a time: one test of their types together, most frames own nothing.
	// A group of four starts before end - 3 (a pointer inside the frame: it holds the three
	// fixed slots at least).
	Variant *slot = p_stack + p_begin;
	Variant *const end = p_stack + p_end;
	for (Variant *const groups_end = end - 3; slot < groups_end; slot += 4) {
		const uint64_t types = (uint64_t(1) << slot[0].get_type()) | (uint64_t(1) << slot[1].get_type()) | (uint64_t(1) << slot[2].get_type()) | (uint64_t(1) << slot[3].get_type());
		if (ZN_ERR_UNLIKELY(types & ~PLAIN_TYPES)) {
			for (int i = 0; i < 4; i++) {
				if (!((PLAIN_TYPES >> slot[i].get_type()) & 1)) {
					slot[i].~Variant();
				}
			}
		}
	}
	for (; slot < end; slot++) {
		if (ZN_ERR_UNLIKELY(!((PLAIN_TYPES >> slot->get_type()) & 1))) {
			slot->~Variant();
		}
	}
}

} // namespace

ZN_INLINE bool QZScriptFunction::_takes_argument_as_is(int8_t p_fast, const Variant *p_value, const QZScriptFunction *p_function, int p_index) {
	return p_fast == ANY_ARGUMENT || p_fast == int8_t(p_value->get_type()) || (p_fast == SCRIPT_ARGUMENT && fits_script_argument(p_value, p_function->argument_types.ptr()[p_index].script_type));
}

// What a call run inside the caller's loop keeps of its caller, at the front of the callee's block:
// the caller goes on from here when the callee returns.
struct QZScriptFunction::NestedCall {
	QZScriptFunction *function;
	PreparedWord *pc; // The caller's next instruction.
	Variant *stack;
	// What the interpreter derived from the caller's function and frame, taken back as they were
	// rather than derived again: the start of its code, its instruction arguments, and the biased
	// bases of its constants and members.
	PreparedWord *pbase;
	Variant **instruction_args;
	uintptr_t constant_base;
	uintptr_t member_base;
	QZScriptInstance *instance;
	QZScriptInstance::MemberStorage *members;
	QZScript *call_script;
	ObjectID owner_id;
	Variant *result; // Where the return value goes; null when the call drops it.
	NestedCall *previous;
	uint32_t block_bytes;
	int32_t line;
	int32_t defarg;
	bool self_borrowed;
};

void QZScriptFunction::_prepare() {
	MutexLock lock(operator_cache_mutex());
	std::atomic_ref<int8_t> done(prepared);
	if (done.load(std::memory_order_relaxed)) {
		return;
	}
	fill_general_operator_kinds();
	_scan_address_use();
	operator_kinds.resize(operator_evaluators.size());
	for (uint32_t i = 0; i < operator_evaluators.size(); i++) {
		operator_kinds[i] = operator_evaluators[i] == string_concatenation_evaluator() ? STRING_CONCATENATION_KIND : inline_operator_kind(operator_evaluators[i]);
	}
	prepared_code.resize(code.size());
	for (uint32_t i = 0; i < code.size(); i++) {
		const uint32_t word = uint32_t(code[i]);
		prepared_code[i] = { code[i], (word & uint32_t(ADDR_MASK)) * uint32_t(sizeof(Variant)) | ((word >> ADDR_BITS) & 3) };
	}
	if (!note_operand_words(code, operator_kinds, default_arguments, first_temporary_slot, stack_size, prepared_code, member_sites)) {
		has_invalid_addresses = true;
	}
	frame_block_size = (size_t(MAX(stack_size, 0)) * sizeof(Variant) + size_t(MAX(instruction_args_size, 0)) * sizeof(Variant *) + 15) & ~size_t(15);
	argument_fast_types.resize(argument_types.size());
	for (int i = 0; i < argument_types.size(); i++) {
		const QZScriptDataType &type = argument_types[i];
		int8_t fast = CHECKED_ARGUMENT;
		if (type.kind == QZScriptDataType::VARIANT) {
			fast = ANY_ARGUMENT;
		} else if (type.kind == QZScriptDataType::BUILTIN && !type.has_container_element_types()) {
			fast = int8_t(type.builtin_type);
		} else if (type.kind == QZScriptDataType::QZSCRIPT && type.script_type && !type.has_container_element_types()) {
			fast = SCRIPT_ARGUMENT;
		}
		argument_fast_types[i] = fast;
	}
	frame_image.clear();
	frame_image.resize(uint32_t(MAX(stack_size, 0)));
	object_temporaries.clear();
	for (const Pair<int, Variant::Type> &temporary : temporaries) {
		if (temporary.first < FIXED_ADDRESSES_MAX || temporary.first >= stack_size) {
			continue;
		}
		if (is_plain(temporary.second)) {
			frame_image[temporary.first] = plain_zero(temporary.second);
		} else {
			object_temporaries.push_back(temporary);
		}
	}
	// The slots an ending frame must look at: all past the fixed ones but those that only ever
	// hold a plain value (typed temporaries and kept locals of a plain type, parameters of one),
	// as one range around the others.
	{
		LocalVector<bool> plain_slot;
		plain_slot.resize(uint32_t(MAX(stack_size, 0)));
		for (uint32_t i = 0; i < plain_slot.size(); i++) {
			plain_slot[i] = false;
		}
		for (const Pair<int, Variant::Type> &temporary : temporaries) {
			if (temporary.first >= FIXED_ADDRESSES_MAX && temporary.first < stack_size && temporary.second != Variant::NIL && is_plain(temporary.second)) {
				plain_slot[temporary.first] = true;
			}
		}
		for (int i = 0; i < int(argument_fast_types.size()) && FIXED_ADDRESSES_MAX + i < stack_size; i++) {
			const int8_t fast = argument_fast_types[i];
			if (fast > int8_t(Variant::NIL) && is_plain(Variant::Type(fast))) {
				plain_slot[FIXED_ADDRESSES_MAX + i] = true;
			}
		}
		release_begin = stack_size;
		release_end = FIXED_ADDRESSES_MAX;
		for (int i = FIXED_ADDRESSES_MAX; i < stack_size; i++) {
			if (!plain_slot[i]) {
				release_begin = MIN(release_begin, i);
				release_end = i + 1;
			}
		}
		if (release_begin > release_end) {
			release_begin = release_end;
		}
	}
	const bool plain_entry = !code.is_empty() && code[0] != OPCODE_END && rest_argument_slot < 0 && object_temporaries.is_empty();
	runs_nested = plain_entry && !may_suspend && !has_invalid_addresses;
	done.store(plain_entry ? PREPARED_PLAIN_ENTRY : PREPARED, std::memory_order_release);
}

// Without cross-jumping and global common subexpression elimination, each handler keeps its own
// table jump: merged into one shared jump, every instruction would pay a detour and all of them
// would share one indirect branch.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-crossjumping", "no-gcse")))
#endif
Variant QZScriptFunction::_call(QZScriptFunction *p_function, QZScriptInstance *p_instance, const Variant **p_args, int p_argcount, Callable::CallError &r_err, CallState *p_state, bool p_self_held, uint32_t p_handed_over) {
	QZScriptFunction *fn = p_function;
	// The record's bytes at the front of a nested call's block, which keeps the frame 16-byte aligned.
	constexpr size_t NESTED_CALL_BYTES = (sizeof(NestedCall) + 15) & ~size_t(15);
	// Every return hands back this one value, so that it is built in the caller's result in place.
	Variant retvalue;
	// A prepared function with a plain entry has code, and it does not end at once.
	bool plain_entry = std::atomic_ref<int8_t>(fn->prepared).load(std::memory_order_acquire) == PREPARED_PLAIN_ENTRY;
	if (ZN_ERR_UNLIKELY(!plain_entry)) {
		if (fn->code.is_empty()) {
			retvalue = _get_default_variant_for_data_type(fn->return_type);
			return retvalue;
		}
		if (!std::atomic_ref<int8_t>(fn->prepared).load(std::memory_order_acquire)) {
			fn->_prepare();
			plain_entry = std::atomic_ref<int8_t>(fn->prepared).load(std::memory_order_acquire) == PREPARED_PLAIN_ENTRY;
		}
	}
	r_err.error = Callable::CallError::CALL_OK;

	CallNesting &nesting = call_nesting;
	if (ZN_ERR_UNLIKELY(nesting.depth >= MAX_CALL_DEPTH)) {
		fn->_report_error(fn->initial_line, vformat("Stack overflow (stack size: %d). Check for infinite recursion in your script.", MAX_CALL_DEPTH));
		retvalue = _get_default_variant_for_data_type(fn->return_type);
		return retvalue;
	}

	// Code that ends at once (an empty member initializer) called without arguments: nothing
	// would happen but the frame's set-up and release.
	if (ZN_ERR_UNLIKELY(!plain_entry) && fn->code.ptr()[0] == OPCODE_END && !p_state && p_argcount == 0 && fn->argument_count == 0 && fn->rest_argument_slot < 0) {
		return retvalue;
	}

	const size_t frame_size = fn->frame_block_size;
	uint8_t *frame = nullptr;
	size_t native_bytes = 0;
	int defarg = 0;
	intptr_t ip = 0;
	int line = fn->initial_line;
	QZScriptInstance *instance = p_instance;

	if (!p_state) {
		const int a = fn->argument_count;
		if (ZN_UNLIKELY(p_argcount != a)) {
			if (p_argcount > a && fn->rest_argument_slot < 0) {
				r_err.error = Callable::CallError::CALL_ERROR_TOO_MANY_ARGUMENTS;
				r_err.expected = a;
				retvalue = _get_default_variant_for_data_type(fn->return_type);
				return retvalue;
			}
			if (p_argcount < a - fn->default_argument_count) {
				r_err.error = Callable::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS;
				r_err.expected = a - fn->default_argument_count;
				retvalue = _get_default_variant_for_data_type(fn->return_type);
				return retvalue;
			}
			defarg = p_argcount < a ? a - p_argcount : 0;
		}
		if (ZN_ERR_UNLIKELY(nesting.frame_bytes + frame_size > MAX_FRAME_BYTES_PER_THREAD)) {
			fn->_report_error(fn->initial_line, vformat("Stack overflow (the frames of nested calls exceed %d bytes). Check for infinite recursion in your script.", int64_t(MAX_FRAME_BYTES_PER_THREAD)));
			retvalue = _get_default_variant_for_data_type(fn->return_type);
			return retvalue;
		}
		// No heap allocation: the frame lives on this call's native stack. It starts as the
		// function's frame image (nil slots and zeroed plain temporaries), copied as bytes.
		frame = frame_clear_of_image(static_cast<uint8_t *>(alloca(frame_size + frame_image_gap(fn->stack_size))), fn->frame_image.ptr(), fn->stack_size);
		native_bytes = frame_size;
		Variant *stack = reinterpret_cast<Variant *>(frame);
		memcpy(static_cast<void *>(stack), static_cast<const void *>(fn->frame_image.ptr()), size_t(fn->stack_size) * sizeof(Variant));
		const int given = p_argcount < a ? p_argcount : a;
		const int8_t *fast_types = fn->argument_fast_types.ptr();
		for (int i = 0; i < given; i++) {
			Variant *slot = &stack[FIXED_ADDRESSES_MAX + i];
			const Variant &arg = *p_args[i];
			const int8_t fast = fast_types[i];
			if (ZN_LIKELY(_takes_argument_as_is(fast, &arg, fn, i))) {
				place_argument(slot, &arg, p_handed_over, i);
				continue;
			}
			const QZScriptDataType &type = fn->argument_types[i];
			bool failed = false;
			if (type.is_type(arg, false)) {
				if (is_plain(arg.get_type())) {
					memcpy(static_cast<void *>(slot), static_cast<const void *>(&arg), sizeof(Variant));
				} else {
					memnew_placement(slot, Variant(arg));
				}
			} else if (!type.is_type(arg, true)) {
				failed = true;
			} else if (type.kind == QZScriptDataType::BUILTIN) {
				if (type.builtin_type == Variant::DICTIONARY && type.has_container_element_types()) {
					const QZScriptDataType key = type.get_container_element_type_or_variant(0);
					const QZScriptDataType value = type.get_container_element_type_or_variant(1);
					memnew_placement(slot, Variant(Dictionary(Dictionary(arg), key.builtin_type, key.native_type, Variant(static_cast<Object *>(key.script_type)), value.builtin_type, value.native_type, Variant(static_cast<Object *>(value.script_type)))));
				} else if (type.builtin_type == Variant::ARRAY && type.has_container_element_types()) {
					const QZScriptDataType &element = type.container_element_types[0];
					memnew_placement(slot, Variant(Array(Array(arg), element.builtin_type, element.native_type, Variant(static_cast<Object *>(element.script_type)))));
				} else {
					memnew_placement(slot, Variant);
					Callable::CallError ce;
					const Variant *argptr = &arg;
					Variant::construct(type.builtin_type, *slot, &argptr, 1, ce);
					if (ce.error != Callable::CallError::CALL_OK) {
						slot->~Variant();
						failed = true;
					}
				}
			} else {
				memnew_placement(slot, Variant(arg));
			}
			if (failed) {
				r_err.error = Callable::CallError::CALL_ERROR_INVALID_ARGUMENT;
				r_err.argument = i;
				r_err.expected = type.builtin_type;
				for (int j = 0; j < i; j++) {
					stack[FIXED_ADDRESSES_MAX + j].~Variant();
				}
				retvalue = _get_default_variant_for_data_type(fn->return_type);
				return retvalue;
			}
		}
		if (ZN_ERR_UNLIKELY(!plain_entry)) {
			if (fn->rest_argument_slot >= 0) {
				Array rest;
				for (int i = a; i < p_argcount; i++) {
					rest.push_back(*p_args[i]);
				}
				stack[fn->rest_argument_slot] = rest;
			}
			for (const Pair<int, Variant::Type> &temporary : fn->object_temporaries) {
				VariantInternalAccess::initialize(&stack[temporary.first], temporary.second);
			}
		}
	} else {
		// Resumed: the state's buffer is the frame, and this call takes its values over.
		frame = p_state->stack.ptrw();
		ip = p_state->ip;
		line = p_state->line;
		defarg = p_state->defarg;
		instance = p_state->instance;
		p_state->stack_size = 0;
	}

	nesting.depth++;
	nesting.frame_bytes += native_bytes;

	Variant *stack = reinterpret_cast<Variant *>(frame);
	Variant **instruction_args = reinterpret_cast<Variant **>(frame + size_t(fn->stack_size) * sizeof(Variant));

	// Common set-up: self, the class (a plain pointer value that holds no reference), nil.
	QZScript *call_script = instance ? instance->script.ptr() : fn->script;
	ObjectID owner_id = instance ? instance->owner_id : ObjectID();
	if (p_state) {
		// A suspended call did not keep these three slots: they start nil here, as a fresh frame's
		// do from its image.
		memnew_placement(&stack[ADDR_STACK_SELF], Variant);
		memnew_placement(&stack[ADDR_STACK_CLASS], Variant);
		memnew_placement(&stack[ADDR_STACK_NIL], Variant);
	}
	// A borrowed self is only ever a counted object the caller holds (see the direct call).
	bool self_borrowed = p_self_held && !p_state && instance && instance->owner;
	fill_self_and_class(stack, instance, owner_id, call_script, self_borrowed);

	// The member storage stays alive for the whole call, even if the method frees its owner.
	QZScriptInstance::MemberStorage *members = instance && fn->uses_members ? instance->reference_members() : nullptr;
	Variant *bases[4] = { stack, const_cast<Variant *>(fn->constants.ptr()), members ? members->values.ptr() : nullptr, nullptr };
	// The bases as OPERAND_ADDRESS reads them: each less its number, which a decoded word carries
	// in its low bits (a byte offset that is a multiple of the slot size plus the base's number).
	uintptr_t biased_bases[4] = { reinterpret_cast<uintptr_t>(bases[0]), reinterpret_cast<uintptr_t>(bases[1]) - 1, reinterpret_cast<uintptr_t>(bases[2]) - 2, reinterpret_cast<uintptr_t>(bases[3]) - 3 };
	// The running instruction: one pointer into the prepared code, which holds every word and its
	// decoded form side by side.
	PreparedWord *pbase = fn->prepared_code.ptr();
	PreparedWord *pc = pbase + ip;
	QZScriptLanguage *language = QZScriptLanguage::get_singleton();
	// The caller of the running code when it is a call run inside this loop; null in this
	// function's own code.
	NestedCall *nested = nullptr;

	// The instance, while its owner still lives and still carries it.
	auto live_instance = [&]() -> QZScriptInstance * {
		if (!instance) {
			return nullptr;
		}
		Object *owner = ObjectDB::get_instance(owner_id);
		return owner && owner->get_script_instance() == instance ? instance : nullptr;
	};

	// The debugger's view of this call: a level on the language's per-thread stack. Its copy of ip
	// is written when the call ends, so that the running ip stays in a register.
	int level_ip = int(ip);
	// Made only when call stacks are tracked.
	alignas(QZScriptLanguage::CallLevel) uint8_t level_storage[sizeof(QZScriptLanguage::CallLevel)];
	bool level_entered = false;
	// Calls run inside this loop keep no debugger level: only while call stacks are not tracked
	// (as they were when this call began).
	const bool nest_calls = !(language && language->track_call_stacks);
	if (!nest_calls) {
		QZScriptLanguage::CallLevel *call_level = memnew_placement(level_storage, QZScriptLanguage::CallLevel);
		level_entered = language->enter_function(call_level, instance, fn, stack, &level_ip, &line);
	}

	bool awaited = false;
	String error_text;

	// Dispatch: one table jump per instruction. The frequent instructions end by jumping straight
	// to the next one's handler; every other opcode goes through the switch.
	static const void *dispatch_table[HANDLER_TABLE_SIZE];
	static std::atomic<bool> dispatch_filled{ false };
	if (ZN_ERR_UNLIKELY(!dispatch_filled.load(std::memory_order_acquire))) {
		MutexLock lock(operator_cache_mutex());
		if (!dispatch_filled.load(std::memory_order_relaxed)) {
			for (int i = 0; i < int(HANDLER_TABLE_SIZE); i++) {
				dispatch_table[i] = i < OPCODE_MAX ? &&general_dispatch : &&normal_end;
			}
			dispatch_table[OPCODE_END] = &&normal_end;
			dispatch_table[HANDLER_END] = &&normal_end;
			dispatch_table[HANDLER_CLEAR_TEMPORARY] = &&handle_clear_temporary;
			dispatch_table[HANDLER_ITERATE_RANGE_LOOP_IN_FRAME] = &&handle_iterate_range_loop_in_frame;
			dispatch_table[HANDLER_APPEND_STRING] = &&handle_append_string;
#define QZSCRIPT_INLINE_OPERATOR_ENTRY(m_kind, ...)                                          \
	dispatch_table[HANDLER_INLINE_OPERATOR + m_kind - 1] = &&handle_inline_operator_##m_kind; \
	dispatch_table[HANDLER_COMPARE_JUMP + m_kind - 1] = &&handle_compare_jump_##m_kind;   \
	dispatch_table[HANDLER_GENERAL_OPERATOR + m_kind - 1] = &&handle_general_operator_##m_kind; \
	dispatch_table[HANDLER_GENERAL_COMPARE_JUMP + m_kind - 1] = &&handle_general_compare_jump_##m_kind; \
	dispatch_table[HANDLER_INLINE_OPERATOR_IN_FRAME + m_kind - 1] = &&handle_inline_operator_in_frame_##m_kind; \
	dispatch_table[HANDLER_COMPARE_JUMP_IN_FRAME + m_kind - 1] = &&handle_compare_jump_in_frame_##m_kind; \
	dispatch_table[HANDLER_GENERAL_OPERATOR_IN_FRAME + m_kind - 1] = &&handle_general_operator_in_frame_##m_kind; \
	dispatch_table[HANDLER_INLINE_OPERATOR_WITH_CONSTANT + m_kind - 1] = &&handle_inline_operator_with_constant_##m_kind; \
	dispatch_table[HANDLER_COMPARE_JUMP_WITH_CONSTANT + m_kind - 1] = &&handle_compare_jump_with_constant_##m_kind; \
	dispatch_table[HANDLER_GENERAL_OPERATOR_WITH_CONSTANT + m_kind - 1] = &&handle_general_operator_with_constant_##m_kind;
			QZSCRIPT_INLINE_OPERATORS(QZSCRIPT_INLINE_OPERATOR_ENTRY)
#undef QZSCRIPT_INLINE_OPERATOR_ENTRY
			dispatch_table[OPCODE_OPERATOR] = &&handle_operator;
			dispatch_table[OPCODE_OPERATOR_VALIDATED] = &&handle_operator_validated;
			dispatch_table[OPCODE_SET_KEYED_VALIDATED] = &&handle_set_keyed_validated;
			dispatch_table[OPCODE_SET_INDEXED_VALIDATED] = &&handle_set_indexed_validated;
			dispatch_table[OPCODE_GET_KEYED_VALIDATED] = &&handle_get_keyed_validated;
			dispatch_table[OPCODE_GET_INDEXED_VALIDATED] = &&handle_get_indexed_validated;
			dispatch_table[OPCODE_SET_NAMED] = &&handle_set_named;
			dispatch_table[OPCODE_SET_NAMED_VALIDATED] = &&handle_set_named_validated;
			dispatch_table[OPCODE_GET_NAMED] = &&handle_get_named;
			dispatch_table[OPCODE_GET_NAMED_VALIDATED] = &&handle_get_named_validated;
			dispatch_table[OPCODE_ASSIGN] = &&handle_assign;
			dispatch_table[OPCODE_ASSIGN_NULL] = &&handle_assign_null;
			dispatch_table[OPCODE_ASSIGN_TYPED_BUILTIN] = &&handle_assign_typed_builtin;
			dispatch_table[OPCODE_CALL] = &&handle_call_async;
			dispatch_table[OPCODE_CALL_RETURN] = &&handle_call_async;
			dispatch_table[OPCODE_CALL_ASYNC] = &&handle_call_async;
			dispatch_table[OPCODE_CALL_UTILITY_VALIDATED] = &&handle_call_utility_validated;
			dispatch_table[OPCODE_CALL_BUILTIN_TYPE_VALIDATED] = &&handle_call_builtin_type_validated;
			dispatch_table[OPCODE_CALL_METHOD_BIND] = &&handle_call_method_bind_validated_no_return;
			dispatch_table[OPCODE_CALL_METHOD_BIND_WITH_RESULT] = &&handle_call_method_bind_validated_no_return;
			dispatch_table[OPCODE_CALL_METHOD_BIND_VALIDATED_RETURN] = &&handle_call_method_bind_validated_no_return;
			dispatch_table[OPCODE_CALL_METHOD_BIND_VALIDATED_NO_RETURN] = &&handle_call_method_bind_validated_no_return;
			dispatch_table[OPCODE_JUMP] = &&handle_jump;
			dispatch_table[OPCODE_JUMP_IF] = &&handle_jump_if_not;
			dispatch_table[OPCODE_JUMP_IF_NOT] = &&handle_jump_if_not;
			dispatch_table[OPCODE_RETURN] = &&handle_return;
			dispatch_table[OPCODE_RETURN_TYPED_BUILTIN] = &&handle_return_typed_builtin;
			dispatch_table[OPCODE_ITERATE_RANGE] = &&handle_iterate_range;
			dispatch_table[OPCODE_ITERATE_RANGE_LOOP] = &&handle_iterate_range_loop;
			dispatch_table[OPCODE_ITERATE_INT] = &&handle_iterate_int;
			dispatch_table[OPCODE_ITERATE_ARRAY] = &&handle_iterate_array;
			dispatch_table[OPCODE_LINE] = &&handle_line;
			dispatch_filled.store(true, std::memory_order_release);
		}
	}
	uint32_t opcode = 0;
	// A computed goto runs no destructors: a handler jumps on only when no object with one is in
	// scope (such objects live in inner blocks that close first).
	// Every word a call reaches by its own steps or by a jump is the first of an instruction (the
	// preparation checks each jump target), whose word holds a handler number; the mask keeps any
	// other word inside the table all the same.
// After a switch of the running function, frame or member storage (a call run inside this loop
// starts or ends): the code, the argument pointer slots and the operand bases follow.
#define FOLLOW_RUNNING_FRAME()                                                                                                     \
	{                                                                                                                              \
		pbase = fn->prepared_code.ptr();                                                                                           \
		instruction_args = reinterpret_cast<Variant **>(reinterpret_cast<uint8_t *>(stack) + size_t(fn->stack_size) * sizeof(Variant)); \
		biased_bases[ADDR_TYPE_STACK] = reinterpret_cast<uintptr_t>(stack);                                                         \
		biased_bases[ADDR_TYPE_CONSTANT] = reinterpret_cast<uintptr_t>(fn->constants.ptr()) - 1;                                    \
		biased_bases[ADDR_TYPE_MEMBER] = (members ? reinterpret_cast<uintptr_t>(members->values.ptr()) : 0) - 2;                   \
	}

#define DISPATCH()                                                                                          \
	{                                                                                                       \
		opcode = std::atomic_ref<uint32_t>(pc[0].word).load(std::memory_order_relaxed) & (HANDLER_TABLE_SIZE - 1); \
		goto *dispatch_table[opcode];                                                                       \
	}

	if (ZN_ERR_UNLIKELY(fn->has_invalid_addresses | (fn->uses_members & !bases[ADDR_TYPE_MEMBER]))) {
		error_text = "Member access without an instance (or an invalid address).";
		goto error_end;
	}

resume:
	for (;;) {
		DISPATCH();
	general_dispatch:
		switch (opcode) {
			case OPCODE_OPERATOR:
			handle_operator: {
				RESOLVE(a, 1);
				RESOLVE(b, 2);
				RESOLVE(dst, 3);
				const int32_t actual = (int32_t(a->get_type()) << 8) | int32_t(b->get_type());
				const int32_t cached = std::atomic_ref<int32_t>(pc[5].raw).load(std::memory_order_acquire);
				// A filled cache whose evaluator runs inline has switched the instruction to that
				// evaluator's handler; it comes here for operands of other types, and so does a
				// thread that read the handler number before the switch.
				if (cached == actual && cached != 0) {
					// A filled cache with an evaluator called through its pointer.
					run_operator_evaluator(prepared_evaluator(pc), Variant::Type(pc[6].raw), a, b, dst);
				} else if (ZN_ERR_UNLIKELY(!run_operator_uncached(fn->code.ptr() + (pc - pbase), pc, cached, a, b, dst, error_text))) {
					goto error_end;
				}
				pc += 9;
				DISPATCH();
			}
			handle_append_string: {
				// Both operands hold Strings (validated), and the result slot is the left one.
				RESOLVE(text, 1);
				RESOLVE(part, 2);
				append_string(text, part);
				pc += 5;
				DISPATCH();
			}
			case OPCODE_OPERATOR_VALIDATED:
			handle_operator_validated: {
				// An evaluator without an inline form (those with one have handlers of their own).
				RESOLVE(a, 1);
				RESOLVE(b, 2);
				RESOLVE(dst, 3);
				fn->operator_evaluators.ptr()[pc[4].raw](a, b, dst);
				pc += 5;
				DISPATCH();
			}
			// A validated operator whose evaluator runs inline, one handler per evaluator: the
			// result slot already holds the result type.
#define QZSCRIPT_INLINE_OPERATOR_HANDLER_WITH(m_label, m_resolve, m_resolve_b, m_kind, ...) \
	m_label##m_kind : {                                                       \
		m_resolve(a, 1);                                                      \
		m_resolve_b(b, 2);                                                    \
		m_resolve(dst, 3);                                                    \
		__VA_ARGS__::validated_evaluate(a, b, dst);                           \
		pc += 5;                                                              \
		DISPATCH();                                                           \
	}
#define QZSCRIPT_INLINE_OPERATOR_HANDLER(m_kind, ...) QZSCRIPT_INLINE_OPERATOR_HANDLER_WITH(handle_inline_operator_, RESOLVE, RESOLVE, m_kind, __VA_ARGS__)
#define QZSCRIPT_INLINE_OPERATOR_IN_FRAME_HANDLER(m_kind, ...) QZSCRIPT_INLINE_OPERATOR_HANDLER_WITH(handle_inline_operator_in_frame_, RESOLVE_IN_FRAME, RESOLVE_IN_FRAME, m_kind, __VA_ARGS__)
#define QZSCRIPT_INLINE_OPERATOR_WITH_CONSTANT_HANDLER(m_kind, ...) QZSCRIPT_INLINE_OPERATOR_HANDLER_WITH(handle_inline_operator_with_constant_, RESOLVE_IN_FRAME, RESOLVE_CONSTANT, m_kind, __VA_ARGS__)
			QZSCRIPT_INLINE_OPERATORS(QZSCRIPT_INLINE_OPERATOR_HANDLER)
			QZSCRIPT_INLINE_OPERATORS(QZSCRIPT_INLINE_OPERATOR_IN_FRAME_HANDLER)
			QZSCRIPT_INLINE_OPERATORS(QZSCRIPT_INLINE_OPERATOR_WITH_CONSTANT_HANDLER)
#undef QZSCRIPT_INLINE_OPERATOR_WITH_CONSTANT_HANDLER
#undef QZSCRIPT_INLINE_OPERATOR_IN_FRAME_HANDLER
#undef QZSCRIPT_INLINE_OPERATOR_HANDLER
#undef QZSCRIPT_INLINE_OPERATOR_HANDLER_WITH
			// A comparison run inline and the conditional jump after it on its result (the jump
			// still has its own handler for entries straight to it). The result is stored as the
			// comparison alone would store it.
#define QZSCRIPT_COMPARE_JUMP_HANDLER_WITH(m_label, m_resolve, m_resolve_b, m_kind, ...)            \
	m_label##m_kind : {                                                                               \
		if constexpr (InlineOperatorValue<__VA_ARGS__>::COMPARES) {                                            \
			m_resolve(a, 1);                                                                          \
			m_resolve_b(b, 2);                                                                        \
			m_resolve(dst, 3);                                                                        \
			const bool truth = InlineOperatorValue<__VA_ARGS__>::compute(a, b);                       \
			*VariantPayload<bool>::ptrw(dst) = truth;                                                 \
			pc = truth == (pc[5].raw == OPCODE_JUMP_IF) ? pbase + pc[7].raw : pc + 8;                 \
			DISPATCH();                                                                               \
		}                                                                                             \
		goto normal_end;                                                                              \
	}
#define QZSCRIPT_COMPARE_JUMP_HANDLER(m_kind, ...) QZSCRIPT_COMPARE_JUMP_HANDLER_WITH(handle_compare_jump_, RESOLVE, RESOLVE, m_kind, __VA_ARGS__)
#define QZSCRIPT_COMPARE_JUMP_IN_FRAME_HANDLER(m_kind, ...) QZSCRIPT_COMPARE_JUMP_HANDLER_WITH(handle_compare_jump_in_frame_, RESOLVE_IN_FRAME, RESOLVE_IN_FRAME, m_kind, __VA_ARGS__)
#define QZSCRIPT_COMPARE_JUMP_WITH_CONSTANT_HANDLER(m_kind, ...) QZSCRIPT_COMPARE_JUMP_HANDLER_WITH(handle_compare_jump_with_constant_, RESOLVE_IN_FRAME, RESOLVE_CONSTANT, m_kind, __VA_ARGS__)
			QZSCRIPT_INLINE_OPERATORS(QZSCRIPT_COMPARE_JUMP_HANDLER)
			QZSCRIPT_INLINE_OPERATORS(QZSCRIPT_COMPARE_JUMP_IN_FRAME_HANDLER)
			QZSCRIPT_INLINE_OPERATORS(QZSCRIPT_COMPARE_JUMP_WITH_CONSTANT_HANDLER)
#undef QZSCRIPT_COMPARE_JUMP_WITH_CONSTANT_HANDLER
#undef QZSCRIPT_COMPARE_JUMP_IN_FRAME_HANDLER
#undef QZSCRIPT_COMPARE_JUMP_HANDLER
#undef QZSCRIPT_COMPARE_JUMP_HANDLER_WITH
			// A general operator whose filled cache runs inline: operands of the cached types
			// are computed here, any others take the general handler.
#define QZSCRIPT_GENERAL_OPERATOR_HANDLER_WITH(m_label, m_resolve, m_resolve_b, m_kind, ...)                   \
	m_label##m_kind : {                                                                                         \
		m_resolve(a, 1);                                                                                        \
		m_resolve_b(b, 2);                                                                                      \
		constexpr int32_t signature_ = InlineOperatorValue<__VA_ARGS__>::SIGNATURE;                            \
		if (ZN_LIKELY(((int32_t(a->get_type()) << 8) | int32_t(b->get_type())) == signature_)) {               \
			m_resolve(dst, 3);                                                                                  \
			store_plain_result(dst, InlineOperatorValue<__VA_ARGS__>::compute(a, b));                           \
			pc += 9;                                                                                            \
			DISPATCH();                                                                                         \
		}                                                                                                       \
		goto handle_operator;                                                                                   \
	}
#define QZSCRIPT_GENERAL_OPERATOR_HANDLER(m_kind, ...) QZSCRIPT_GENERAL_OPERATOR_HANDLER_WITH(handle_general_operator_, RESOLVE, RESOLVE, m_kind, __VA_ARGS__)
#define QZSCRIPT_GENERAL_OPERATOR_IN_FRAME_HANDLER(m_kind, ...) QZSCRIPT_GENERAL_OPERATOR_HANDLER_WITH(handle_general_operator_in_frame_, RESOLVE_IN_FRAME, RESOLVE_IN_FRAME, m_kind, __VA_ARGS__)
#define QZSCRIPT_GENERAL_OPERATOR_WITH_CONSTANT_HANDLER(m_kind, ...) QZSCRIPT_GENERAL_OPERATOR_HANDLER_WITH(handle_general_operator_with_constant_, RESOLVE_IN_FRAME, RESOLVE_CONSTANT, m_kind, __VA_ARGS__)
			QZSCRIPT_INLINE_OPERATORS(QZSCRIPT_GENERAL_OPERATOR_HANDLER)
			QZSCRIPT_INLINE_OPERATORS(QZSCRIPT_GENERAL_OPERATOR_IN_FRAME_HANDLER)
			QZSCRIPT_INLINE_OPERATORS(QZSCRIPT_GENERAL_OPERATOR_WITH_CONSTANT_HANDLER)
#undef QZSCRIPT_GENERAL_OPERATOR_WITH_CONSTANT_HANDLER
#undef QZSCRIPT_GENERAL_OPERATOR_IN_FRAME_HANDLER
#undef QZSCRIPT_GENERAL_OPERATOR_HANDLER
#undef QZSCRIPT_GENERAL_OPERATOR_HANDLER_WITH
			// The same for a comparison, with the conditional jump after it.
#define QZSCRIPT_GENERAL_COMPARE_JUMP_HANDLER(m_kind, ...)                                                      \
	handle_general_compare_jump_##m_kind : {                                                                    \
		if constexpr (InlineOperatorValue<__VA_ARGS__>::COMPARES) {                                            \
			RESOLVE(a, 1);                                                                                      \
			RESOLVE(b, 2);                                                                                      \
			constexpr int32_t signature_ = InlineOperatorValue<__VA_ARGS__>::SIGNATURE;                        \
			if (ZN_LIKELY(((int32_t(a->get_type()) << 8) | int32_t(b->get_type())) == signature_)) {           \
				RESOLVE(dst, 3);                                                                                \
				const bool truth = InlineOperatorValue<__VA_ARGS__>::compute(a, b);                             \
				store_plain_result(dst, truth);                                                                 \
				pc = truth == (pc[9].raw == OPCODE_JUMP_IF) ? pbase + pc[11].raw : pc + 12;                     \
				DISPATCH();                                                                                     \
			}                                                                                                   \
		}                                                                                                       \
		goto handle_operator;                                                                                   \
	}
			QZSCRIPT_INLINE_OPERATORS(QZSCRIPT_GENERAL_COMPARE_JUMP_HANDLER)
#undef QZSCRIPT_GENERAL_COMPARE_JUMP_HANDLER
			case OPCODE_TYPE_TEST_BUILTIN: {
				RESOLVE(dst, 1);
				RESOLVE(value, 2);
				const bool result = int32_t(value->get_type()) == pc[3].raw;
				*dst = result;
				pc += 4;
				continue;
			}
			case OPCODE_TYPE_TEST_ARRAY: {
				RESOLVE(dst, 1);
				RESOLVE(value, 2);
				RESOLVE(script_operand, 3);
				bool result = false;
				if (value->get_type() == Variant::ARRAY) {
					result = qzscript_array_typed_as(*VariantPayload<Array>::ptrw(value), pc[4].raw, fn->global_names.ptr()[pc[5].raw], *script_operand);
				}
				*dst = result;
				pc += 6;
				continue;
			}
			case OPCODE_TYPE_TEST_DICTIONARY: {
				RESOLVE(dst, 1);
				RESOLVE(value, 2);
				RESOLVE(key_script, 3);
				RESOLVE(value_script, 4);
				bool result = false;
				if (value->get_type() == Variant::DICTIONARY) {
					result = dictionary_typed_as(*VariantPayload<Dictionary>::ptrw(value), pc[5].raw, fn->global_names.ptr()[pc[6].raw], *key_script, pc[7].raw, fn->global_names.ptr()[pc[8].raw], *value_script);
				}
				*dst = result;
				pc += 9;
				continue;
			}
			case OPCODE_TYPE_TEST_NATIVE: {
				RESOLVE(dst, 1);
				RESOLVE(value, 2);
				bool freed = false;
				Object *object = value->get_validated_object_with_check(freed);
				if (freed) {
					ERROR_END("Left operand of 'is' is a previously freed instance.");
				}
				const bool result = object && ClassDB::is_parent_class(object->get_type_name(), fn->global_names.ptr()[pc[3].raw]);
				*dst = result;
				pc += 4;
				continue;
			}
			case OPCODE_TYPE_TEST_SCRIPT: {
				RESOLVE(dst, 1);
				RESOLVE(value, 2);
				RESOLVE(script_operand, 3);
				const Script *tested = Object::down_cast<Script>(script_operand->get_validated_object());
				bool freed = false;
				Object *object = value->get_validated_object_with_check(freed);
				if (freed) {
					ERROR_END("Left operand of 'is' is a previously freed instance.");
				}
				const bool result = object && tested && qzscript_object_inherits_script(object, tested);
				*dst = result;
				pc += 4;
				continue;
			}
			case OPCODE_SET_KEYED: {
				RESOLVE(dst, 1);
				RESOLVE(key, 2);
				RESOLVE(value, 3);
				bool valid = true;
				dst->set(*key, *value, &valid);
				pc += 4;
				continue;
			}
			case OPCODE_SET_KEYED_VALIDATED:
			handle_set_keyed_validated: {
				RESOLVE(dst, 1);
				RESOLVE(key, 2);
				RESOLVE(value, 3);
				bool valid = true;
				fn->keyed_setters.ptr()[pc[4].raw](dst, key, value, &valid);
				pc += 5;
				DISPATCH();
			}
			case OPCODE_SET_INDEXED_VALIDATED:
			handle_set_indexed_validated: {
				RESOLVE(dst, 1);
				RESOLVE(index, 2);
				RESOLVE(value, 3);
				bool oob = false;
				fn->indexed_setters.ptr()[pc[4].raw](dst, *VariantInternalAccess::get_int(index), value, &oob);
				pc += 5;
				DISPATCH();
			}
			case OPCODE_GET_KEYED: {
				RESOLVE(src, 1);
				RESOLVE(key, 2);
				RESOLVE(dst, 3);
				// An Array read at an int index in range (negative ones count from the end), as the
				// general read would do it; everything else takes the general read.
				if (src->get_type() == Variant::ARRAY && key->get_type() == Variant::INT && dst != src) {
					const Array &array = *VariantPayload<Array>::ptrw(src);
					const int64_t size = array.size();
					int64_t index = *VariantInternalAccess::get_int(key);
					if (index < 0) {
						index += size;
					}
					if (index >= 0 && index < size) {
						assign_value(dst, &array[int(index)]);
						pc += 4;
						continue;
					}
				}
				bool valid = true;
				Variant result = src->get(*key, &valid);
				*dst = std::move(result);
				pc += 4;
				continue;
			}
			case OPCODE_GET_KEYED_VALIDATED:
			handle_get_keyed_validated: {
				RESOLVE(src, 1);
				RESOLVE(key, 2);
				RESOLVE(dst, 3);
				bool valid = true;
				fn->keyed_getters.ptr()[pc[4].raw](src, key, dst, &valid);
				pc += 5;
				DISPATCH();
			}
			case OPCODE_GET_INDEXED_VALIDATED:
			handle_get_indexed_validated: {
				RESOLVE(src, 1);
				RESOLVE(index, 2);
				RESOLVE(dst, 3);
				bool oob = false;
				fn->indexed_getters.ptr()[pc[4].raw](src, *VariantInternalAccess::get_int(index), dst, &oob);
				pc += 5;
				DISPATCH();
			}
			case OPCODE_SET_NAMED:
			handle_set_named: {
				RESOLVE(dst, 1);
				RESOLVE(value, 2);
				// A plain member of a script object is written in place: found by the site's cache
				// when the receiver's script is the one it was filled for, else by one look-up.
				if (QZScriptInstance *target = exact_qzscript_instance(dst)) {
					const uint32_t site = pc[3].word - MEMBER_SITE_TAG;
					Variant *slot;
					int32_t accepted;
					if (ZN_LIKELY(site < fn->member_sites.size()) && site_member_slot(fn->member_sites.ptr()[site], target, slot, accepted)) {
						if (accepted < 0 || accepted == int32_t(value->get_type())) {
							assign_value(slot, value);
							pc += 4;
							DISPATCH();
						}
					}
				}
				const uint32_t site = pc[3].word - MEMBER_SITE_TAG;
				const StringName &member_name = fn->global_names.ptr()[pc[3].raw];
				if (QZScriptInstance *target = qzscript_instance_of(dst, language)) {
					if (site < fn->member_sites.size() && target->script.is_valid()) {
						fill_member_site(fn->member_sites.ptr()[site], target->script.ptr(), member_name, true, member_layout_epoch.load(std::memory_order_acquire));
					}
					Variant *slot = nullptr;
					const QZScript::MemberInfo *member = plain_member(target, member_name, true, slot);
					if (member && (member->data_type.kind == QZScriptDataType::VARIANT || (member->data_type.kind == QZScriptDataType::BUILTIN && member->data_type.builtin_type == value->get_type() && !member->data_type.has_container_element_types()) || member->data_type.is_type(*value))) {
						assign_value(slot, value);
						pc += 4;
						DISPATCH();
					}
				}
				bool valid = true;
				dst->set_named(member_name, *value, valid);
				pc += 4;
				DISPATCH();
			}
			case OPCODE_SET_NAMED_VALIDATED:
			handle_set_named_validated: {
				RESOLVE(dst, 1);
				RESOLVE(value, 2);
				fn->setters.ptr()[pc[3].raw](dst, value);
				pc += 4;
				DISPATCH();
			}
			case OPCODE_GET_NAMED:
			handle_get_named: {
				RESOLVE(src, 1);
				RESOLVE(dst, 2);
				// A plain member of a script object, found as the write above finds it.
				if (QZScriptInstance *source = exact_qzscript_instance(src)) {
					const uint32_t site = pc[3].word - MEMBER_SITE_TAG;
					Variant *slot;
					int32_t accepted;
					if (ZN_LIKELY(site < fn->member_sites.size()) && site_member_slot(fn->member_sites.ptr()[site], source, slot, accepted)) {
						assign_value(dst, slot);
						pc += 4;
						DISPATCH();
					}
				}
				const uint32_t site = pc[3].word - MEMBER_SITE_TAG;
				const StringName &member_name = fn->global_names.ptr()[pc[3].raw];
				if (QZScriptInstance *source = qzscript_instance_of(src, language)) {
					if (site < fn->member_sites.size() && source->script.is_valid()) {
						fill_member_site(fn->member_sites.ptr()[site], source->script.ptr(), member_name, false, member_layout_epoch.load(std::memory_order_acquire));
					}
					Variant *slot = nullptr;
					if (plain_member(source, member_name, false, slot)) {
						assign_value(dst, slot);
						pc += 4;
						DISPATCH();
					}
				}
				{
					bool valid = true;
					Variant result = src->get_named(member_name, valid);
					*dst = std::move(result);
				}
				pc += 4;
				DISPATCH();
			}
			case OPCODE_GET_NAMED_VALIDATED:
			handle_get_named_validated: {
				RESOLVE(src, 1);
				RESOLVE(dst, 2);
				fn->getters.ptr()[pc[3].raw](src, dst);
				pc += 4;
				DISPATCH();
			}
			case OPCODE_SET_MEMBER:
			case OPCODE_GET_MEMBER: {
				RESOLVE(value, 1);
				Object *owner = live_instance() ? ObjectDB::get_instance(owner_id) : nullptr;
				if (!owner) {
					ERROR_END(instance ? "Trying to access a property of a previously freed instance." : "Trying to access a property without an instance.");
				}
				const StringName &property = fn->global_names.ptr()[pc[2].raw];
				if (opcode == OPCODE_SET_MEMBER) {
					bool valid = true;
					ClassDB::set_property(owner, property, *value, &valid);
				} else {
					Variant result;
					ClassDB::get_property(owner, property, result);
					*value = std::move(result);
				}
				pc += 3;
				continue;
			}
			case OPCODE_SET_STATIC_VARIABLE:
			case OPCODE_GET_STATIC_VARIABLE: {
				RESOLVE(value, 1);
				RESOLVE(class_operand, 2);
				QZScript *owner_script = Object::down_cast<QZScript>(class_operand->get_validated_object());
				const int index = pc[3].raw;
				if (!owner_script || index < 0 || index >= owner_script->static_variables.size()) {
					ERROR_END("Invalid static variable access.");
				}
				if (opcode == OPCODE_SET_STATIC_VARIABLE) {
					owner_script->static_variables.write[index] = *value;
				} else {
					*value = owner_script->static_variables[index];
				}
				pc += 4;
				continue;
			}
			case OPCODE_ASSIGN:
			handle_assign: {
				RESOLVE(dst, 1);
				RESOLVE(src, 2);
				// A temporary copied out and cleared at once is moved instead: the value keeps its
				// reference count, and the clearing instruction is done here.
				if (pc[3].raw == OPCODE_ASSIGN_NULL && pc[4].raw == pc[2].raw && src != dst) {
					move_value(dst, *src);
					src->clear();
					pc += 5;
					DISPATCH();
				}
				assign_value(dst, src);
				pc += 3;
				DISPATCH();
			}
			case OPCODE_ASSIGN_NULL:
			handle_assign_null: {
				// Temporaries are cleared in runs: the run is done here without a dispatch each.
				do {
					RESOLVE(dst, 1);
					dst->clear();
					pc += 2;
				} while (pc[0].raw == OPCODE_ASSIGN_NULL);
				DISPATCH();
			}
			handle_clear_temporary: {
				// A temporary is cleared to drop what it owns; a plain value stays, as nothing reads
				// a temporary before writing it again. Runs of them are done without a dispatch each.
				do {
					RESOLVE(dst, 1);
					if (!is_plain(dst->get_type())) {
						dst->clear();
					}
					pc += 2;
				} while (std::atomic_ref<uint32_t>(pc[0].word).load(std::memory_order_relaxed) == HANDLER_CLEAR_TEMPORARY);
				DISPATCH();
			}
			case OPCODE_ASSIGN_TRUE:
			case OPCODE_ASSIGN_FALSE: {
				RESOLVE(dst, 1);
				*dst = opcode == OPCODE_ASSIGN_TRUE;
				pc += 2;
				continue;
			}
			case OPCODE_ASSIGN_TYPED_BUILTIN:
			handle_assign_typed_builtin: {
				RESOLVE(dst, 1);
				RESOLVE(src, 2);
				const Variant::Type type = Variant::Type(pc[3].raw);
				if (src->get_type() == type) {
					assign_value(dst, src);
				} else {
					Variant converted;
					Callable::CallError ce;
					const Variant *argptr = src;
					Variant::construct(type, converted, &argptr, 1, ce);
					if (ce.error != Callable::CallError::CALL_OK) {
						ERROR_END(vformat("Trying to assign value of type '%s' to a variable of type '%s'.", type_text(*src), Variant::get_type_name(type)));
					}
					*dst = std::move(converted);
				}
				pc += 4;
				DISPATCH();
			}
			case OPCODE_ASSIGN_TYPED_ARRAY: {
				RESOLVE(dst, 1);
				RESOLVE(src, 2);
				RESOLVE(script_operand, 3);
				if (src->get_type() != Variant::ARRAY || !qzscript_array_typed_as(*VariantPayload<Array>::ptrw(src), pc[4].raw, fn->global_names.ptr()[pc[5].raw], *script_operand)) {
					ERROR_END(vformat("Trying to assign a value of type '%s' to a typed Array variable of another element type.", type_text(*src)));
				}
				*dst = *src;
				pc += 6;
				continue;
			}
			case OPCODE_ASSIGN_TYPED_DICTIONARY: {
				RESOLVE(dst, 1);
				RESOLVE(src, 2);
				RESOLVE(key_script, 3);
				RESOLVE(value_script, 4);
				if (src->get_type() != Variant::DICTIONARY || !dictionary_typed_as(*VariantPayload<Dictionary>::ptrw(src), pc[5].raw, fn->global_names.ptr()[pc[6].raw], *key_script, pc[7].raw, fn->global_names.ptr()[pc[8].raw], *value_script)) {
					ERROR_END(vformat("Trying to assign a value of type '%s' to a typed Dictionary variable of other key or value types.", type_text(*src)));
				}
				*dst = *src;
				pc += 9;
				continue;
			}
			case OPCODE_ASSIGN_TYPED_NATIVE: {
				RESOLVE(dst, 1);
				RESOLVE(src, 2);
				RESOLVE(class_operand, 3);
				const QZScriptNativeClass *native_class = Object::down_cast<QZScriptNativeClass>(class_operand->get_validated_object());
				if (!native_class) {
					ERROR_END("The class operand of a typed assignment is not an engine class.");
				}
				bool freed = false;
				if (!qzscript_object_value_accepted(*src, native_class->get_name(), nullptr, freed)) {
					ERROR_END(freed ? String("Trying to assign a previously freed instance.") : vformat("Trying to assign value of type '%s' to a variable of type '%s'.", type_text(*src), String(native_class->get_name())));
				}
				*dst = *src;
				pc += 4;
				continue;
			}
			case OPCODE_ASSIGN_TYPED_SCRIPT: {
				RESOLVE(dst, 1);
				RESOLVE(src, 2);
				RESOLVE(script_operand, 3);
				const Script *wanted = Object::down_cast<Script>(script_operand->get_validated_object());
				bool freed = false;
				if (!wanted || !qzscript_object_value_accepted(*src, StringName(), wanted, freed)) {
					ERROR_END(freed ? String("Trying to assign a previously freed instance.") : vformat("Trying to assign value of type '%s' to a variable of a script class it does not inherit.", type_text(*src)));
				}
				*dst = *src;
				pc += 4;
				continue;
			}
			case OPCODE_CAST_TO_BUILTIN: {
				RESOLVE(src, 1);
				RESOLVE(dst, 2);
				Variant converted;
				Callable::CallError ce;
				const Variant *argptr = src;
				Variant::construct(Variant::Type(pc[3].raw), converted, &argptr, 1, ce);
				*dst = std::move(converted);
				pc += 4;
				continue;
			}
			case OPCODE_CAST_TO_NATIVE: {
				RESOLVE(src, 1);
				RESOLVE(dst, 2);
				RESOLVE(class_operand, 3);
				const QZScriptNativeClass *native_class = Object::down_cast<QZScriptNativeClass>(class_operand->get_validated_object());
				if (!native_class) {
					ERROR_END("The class operand of a cast is not an engine class.");
				}
				Object *object = src->get_validated_object();
				if (object && ClassDB::is_parent_class(object->get_type_name(), native_class->get_name())) {
					*dst = *src;
				} else {
					*dst = Variant();
				}
				pc += 4;
				continue;
			}
			case OPCODE_CAST_TO_SCRIPT: {
				RESOLVE(src, 1);
				RESOLVE(dst, 2);
				RESOLVE(script_operand, 3);
				const Script *wanted = Object::down_cast<Script>(script_operand->get_validated_object());
				Object *object = src->get_validated_object();
				if (object && wanted && qzscript_object_inherits_script(object, wanted)) {
					*dst = *src;
				} else {
					*dst = Variant();
				}
				pc += 4;
				continue;
			}
			case OPCODE_CONSTRUCT:
			case OPCODE_CONSTRUCT_VALIDATED: {
				const int n = pc[1].raw;
				LOAD_ARGUMENTS(n);
				const int argc = pc[2 + n].raw;
				Variant result;
				if (opcode == OPCODE_CONSTRUCT) {
					Callable::CallError ce;
					Variant::construct(Variant::Type(pc[3 + n].raw), result, const_cast<const Variant **>(instruction_args), argc, ce);
				} else {
					fn->constructors.ptr()[pc[3 + n].raw](&result, const_cast<const Variant **>(instruction_args));
				}
				*instruction_args[argc] = std::move(result);
				pc += 4 + n;
				continue;
			}
			case OPCODE_CONSTRUCT_ARRAY:
			case OPCODE_CONSTRUCT_TYPED_ARRAY: {
				const int n = pc[1].raw;
				LOAD_ARGUMENTS(n);
				const int count = pc[2 + n].raw;
				Array array;
				if (opcode == OPCODE_CONSTRUCT_TYPED_ARRAY) {
					array.set_typed(uint32_t(pc[3 + n].raw), fn->global_names.ptr()[pc[4 + n].raw], *instruction_args[count + 1]);
				}
				array.resize(count);
				for (int i = 0; i < count; i++) {
					array.set(i, *instruction_args[i]);
				}
				Variant *dst = instruction_args[count];
				*dst = Variant();
				*dst = array;
				pc += (opcode == OPCODE_CONSTRUCT_ARRAY ? 3 : 5) + n;
				continue;
			}
			case OPCODE_CONSTRUCT_DICTIONARY:
			case OPCODE_CONSTRUCT_TYPED_DICTIONARY: {
				const int n = pc[1].raw;
				LOAD_ARGUMENTS(n);
				const int count = pc[2 + n].raw;
				Dictionary dictionary;
				if (opcode == OPCODE_CONSTRUCT_TYPED_DICTIONARY) {
					dictionary.set_typed(uint32_t(pc[3 + n].raw), fn->global_names.ptr()[pc[4 + n].raw], *instruction_args[2 * count + 1],
							uint32_t(pc[5 + n].raw), fn->global_names.ptr()[pc[6 + n].raw], *instruction_args[2 * count + 2]);
				}
				dictionary.reserve(count);
				for (int i = 0; i < count; i++) {
					dictionary.set(*instruction_args[2 * i], *instruction_args[2 * i + 1]);
				}
				Variant *dst = instruction_args[2 * count];
				*dst = Variant();
				*dst = dictionary;
				pc += (opcode == OPCODE_CONSTRUCT_DICTIONARY ? 3 : 7) + n;
				continue;
			}
			case OPCODE_CALL:
			case OPCODE_CALL_RETURN:
			case OPCODE_CALL_ASYNC:
			handle_call_async: {
				const int n = pc[1].raw;
				const int argc = pc[2 + n].raw;
				const uint32_t base_word = pc[2 + argc].word;
				Variant *base = OPERAND_ADDRESS(base_word);
				const StringName &method = fn->global_names.ptr()[pc[3 + n].raw];
				{
					Callable::CallError ce;
					// A script method of a script object is called straight away, found with one
					// look-up per script of the chain. A counted object held in this frame's stack
					// stays alive for the whole call, so the callee borrows it as self.
					QZScriptInstance *callee_instance = qzscript_instance_of(base, language, instance);
					QZScriptFunction *callee = callee_instance ? script_method(callee_instance, method) : nullptr;
					if (callee) {
						const bool held = (base_word & 3) == ADDR_TYPE_STACK && VariantInternalAccess::get_obj_data(base)->id.is_ref_counted();
						// A callee that cannot suspend runs inside this loop, in a frame of the
						// per-thread block stack, when its arguments need no conversion and no
						// debugger level is kept. Anything else takes a native call below, which
						// also reports the errors of entry (too deep, no member storage).
						if (std::atomic_ref<int8_t>(callee->prepared).load(std::memory_order_acquire) != 0 && callee->runs_nested && argc == callee->argument_count &&
								nesting.depth < MAX_CALL_DEPTH - 1 && nesting.frame_bytes + callee->frame_block_size <= MAX_FRAME_BYTES_PER_THREAD && nest_calls &&
								(!callee->uses_members || callee_instance->members)) {
							const size_t block_bytes = NESTED_CALL_BYTES + callee->frame_block_size;
							uint8_t *block = nesting.blocks.take(block_bytes);
							if (block) {
								// The callee's frame: its image, then the arguments, each taken as it is
								// when its parameter takes it so.
								Variant *callee_stack = reinterpret_cast<Variant *>(block + NESTED_CALL_BYTES);
								memcpy(static_cast<void *>(callee_stack), static_cast<const void *>(callee->frame_image.ptr()), size_t(callee->stack_size) * sizeof(Variant));
								const int8_t *fast_types = callee->argument_fast_types.ptr();
								int copied = 0;
								// An object handed over from a temporary moves to its parameter as
								// bytes with its reference, instead of being counted up here and down
								// again when the temporary is cleared; the temporary holds no object.
								for (; copied < argc; copied++) {
									const Variant *arg = OPERAND_ADDRESS(pc[2 + copied].word);
									const int8_t fast = fast_types[copied];
									if (!_takes_argument_as_is(fast, arg, callee, copied)) {
										break;
									}
									place_argument(&callee_stack[FIXED_ADDRESSES_MAX + copied], arg, pc[3 + n].word, copied);
								}
								if (ZN_LIKELY(copied == argc)) {
									NestedCall *record = reinterpret_cast<NestedCall *>(block);
									record->function = fn;
									record->pc = pc + 4 + n;
									record->stack = stack;
									record->pbase = pbase;
									record->instruction_args = instruction_args;
									record->constant_base = biased_bases[ADDR_TYPE_CONSTANT];
									record->member_base = biased_bases[ADDR_TYPE_MEMBER];
									record->instance = instance;
									record->members = members;
									record->call_script = call_script;
									record->owner_id = owner_id;
									record->result = opcode != OPCODE_CALL ? OPERAND_ADDRESS(pc[3 + argc].word) : nullptr;
									record->previous = nested;
									record->block_bytes = uint32_t(block_bytes);
									record->line = line;
									record->defarg = defarg;
									record->self_borrowed = self_borrowed;
									nested = record;
									fn = callee;
									if (callee_instance != instance) {
										instance = callee_instance;
										owner_id = instance->owner_id;
										call_script = instance->script.ptr();
									}
									self_borrowed = held;
									fill_self_and_class(callee_stack, instance, owner_id, call_script, held);
									members = fn->uses_members ? instance->reference_members() : nullptr;
									stack = callee_stack;
									FOLLOW_RUNNING_FRAME();
									pc = pbase;
									line = fn->initial_line;
									defarg = 0;
									nesting.depth++;
									nesting.frame_bytes += fn->frame_block_size;
									DISPATCH();
								}
								// An argument the parameter converts or refuses: the native call below
								// does that, from the start.
								for (int i = 0; i < copied; i++) {
									Variant *placed = &callee_stack[FIXED_ADDRESSES_MAX + i];
									if (hands_object_over(pc[3 + n].word, i, placed)) {
										// Handed over: back to the temporary it came from.
										copy_plain_words(OPERAND_ADDRESS(pc[2 + i].word), placed);
									} else {
										placed->~Variant();
									}
								}
								nesting.blocks.give_back(block_bytes);
							}
						}
						LOAD_ARGUMENTS(n);
						Variant returned = _call(callee, callee_instance, const_cast<const Variant **>(instruction_args), argc, ce, nullptr, held);
						if (opcode != OPCODE_CALL) {
							move_value(instruction_args[argc + 1], returned);
						}
					} else {
						LOAD_ARGUMENTS(n);
						Variant result;
						// `new` on one of our scripts (a class made by script code) goes to the
						// script directly, as its own call would send it, without the look-ups by
						// name of the general call.
						static const StringName new_name("new");
						QZScript *made_class = method == new_name ? Object::down_cast<QZScript>(held_object(base)) : nullptr;
						if (made_class) {
							// Objects in temporaries go to the constructor with their references (its
							// frame takes each one that holds an object).
							result = made_class->_new(const_cast<const Variant **>(instruction_args), argc, ce, pc[3 + n].word);
						} else {
							base->callp(method, const_cast<const Variant **>(instruction_args), argc, result, ce);
						}
						if (opcode != OPCODE_CALL) {
							move_value(instruction_args[argc + 1], result);
						}
					}
				}
				pc += 4 + n;
				DISPATCH();
			}
			case OPCODE_CALL_UTILITY: {
				const int n = pc[1].raw;
				LOAD_ARGUMENTS(n);
				const int argc = pc[2 + n].raw;
				Variant result;
				Callable::CallError ce;
				Variant::call_utility_function(fn->global_names.ptr()[pc[3 + n].raw], &result, const_cast<const Variant **>(instruction_args), argc, ce);
				*instruction_args[argc] = std::move(result);
				pc += 4 + n;
				continue;
			}
			case OPCODE_CALL_UTILITY_VALIDATED:
			handle_call_utility_validated: {
				const int n = pc[1].raw;
				LOAD_ARGUMENTS(n);
				const int argc = pc[2 + n].raw;
				fn->utilities.ptr()[pc[3 + n].raw](instruction_args[argc], const_cast<const Variant **>(instruction_args), argc);
				pc += 4 + n;
				DISPATCH();
			}
			case OPCODE_CALL_QZSCRIPT_UTILITY: {
				const int n = pc[1].raw;
				LOAD_ARGUMENTS(n);
				const int argc = pc[2 + n].raw;
				Callable::CallError ce;
				fn->script_utilities.ptr()[pc[3 + n].raw](instruction_args[argc], const_cast<const Variant **>(instruction_args), argc, ce);
				pc += 4 + n;
				continue;
			}
			case OPCODE_CALL_BUILTIN_TYPE_VALIDATED:
			handle_call_builtin_type_validated: {
				const int n = pc[1].raw;
				LOAD_ARGUMENTS(n);
				const int argc = pc[2 + n].raw;
				fn->builtin_methods.ptr()[pc[3 + n].raw](instruction_args[argc], const_cast<const Variant **>(instruction_args), argc, instruction_args[argc + 1]);
				pc += 4 + n;
				DISPATCH();
			}
			case OPCODE_CALL_SUPER: {
				const int n = pc[1].raw;
				LOAD_ARGUMENTS(n);
				const int argc = pc[2 + n].raw;
				const StringName &method = fn->global_names.ptr()[pc[3 + n].raw];
				const bool is_init = language && method == language->strings._init;
				QZScriptFunction *found = nullptr;
				const QZScript *last = fn->script;
				for (const QZScript *current = fn->script; current && current->base.is_valid();) {
					current = current->base.ptr();
					last = current;
					if (QZScriptFunction *const *function = current->member_functions.getptr(method)) {
						found = *function;
						break;
					}
				}
				Variant result;
				Callable::CallError ce;
				QZScriptInstance *self_instance = live_instance();
				if (instance && !self_instance) {
					ERROR_END(vformat("Trying to call '%s' on a previously freed instance.", String(method)));
				}
				if (found) {
					result = found->call(self_instance, const_cast<const Variant **>(instruction_args), argc, ce);
				} else if (!is_init) {
					MethodBind *bind = last && last->native.is_valid() ? ClassDB::get_method(last->native->get_name(), method) : nullptr;
					if (!bind) {
						ce.error = Callable::CallError::CALL_ERROR_INVALID_METHOD;
					} else if (!self_instance) {
						ERROR_END(vformat("Trying to call the engine method '%s' without an instance.", String(method)));
					} else {
						result = bind->call(ObjectDB::get_instance(owner_id), const_cast<const Variant **>(instruction_args), argc, ce);
					}
				}
				if (ce.error != Callable::CallError::CALL_OK) {
					ERROR_END("Error calling the base version of " + Variant::get_call_error_text(method, const_cast<const Variant **>(instruction_args), argc, ce));
				}
				*instruction_args[argc] = std::move(result);
				pc += 4 + n;
				continue;
			}
			case OPCODE_CALL_METHOD_BIND:
			case OPCODE_CALL_METHOD_BIND_WITH_RESULT:
			case OPCODE_CALL_METHOD_BIND_VALIDATED_RETURN:
			case OPCODE_CALL_METHOD_BIND_VALIDATED_NO_RETURN:
			handle_call_method_bind_validated_no_return: {
				const int n = pc[1].raw;
				LOAD_ARGUMENTS(n);
				const int argc = pc[2 + n].raw;
				MethodBind *bind = fn->native_methods.ptr()[pc[3 + n].raw];
				Object *object = live_object(*instruction_args[argc], error_text, "call a function on");
				if (!object) {
					error_text = "'" + String(bind->get_name()) + "': " + error_text;
					goto error_end;
				}
				Variant *dst = instruction_args[argc + 1];
				if (opcode == OPCODE_CALL_METHOD_BIND_VALIDATED_RETURN) {
					bind->validated_call(object, const_cast<const Variant **>(instruction_args), dst);
				} else if (opcode == OPCODE_CALL_METHOD_BIND_VALIDATED_NO_RETURN) {
					*dst = Variant();
					bind->validated_call(object, const_cast<const Variant **>(instruction_args), nullptr);
				} else {
					Callable::CallError ce;
					Variant result = bind->call(object, const_cast<const Variant **>(instruction_args), argc, ce);
					if (opcode == OPCODE_CALL_METHOD_BIND_WITH_RESULT) {
						*dst = std::move(result);
					}
				}
				pc += 4 + n;
				DISPATCH();
			}
			case OPCODE_CALL_BUILTIN_STATIC: {
				const int n = pc[1].raw;
				LOAD_ARGUMENTS(n);
				const Variant::Type type = Variant::Type(pc[2 + n].raw);
				const StringName &method = fn->global_names.ptr()[pc[3 + n].raw];
				const int argc = pc[4 + n].raw;
				Variant result;
				Callable::CallError ce;
				Variant::call_static(type, method, const_cast<const Variant **>(instruction_args), argc, result, ce);
				*instruction_args[argc] = std::move(result);
				pc += 5 + n;
				continue;
			}
			case OPCODE_CALL_NATIVE_STATIC: {
				const int n = pc[1].raw;
				LOAD_ARGUMENTS(n);
				MethodBind *bind = fn->native_methods.ptr()[pc[2 + n].raw];
				const int argc = pc[3 + n].raw;
				Callable::CallError ce;
				Variant result = bind->call(nullptr, const_cast<const Variant **>(instruction_args), argc, ce);
				if (ce.error != Callable::CallError::CALL_OK) {
					ERROR_END("Error calling static " + Variant::get_call_error_text(bind->get_name(), const_cast<const Variant **>(instruction_args), argc, ce));
				}
				*instruction_args[argc] = std::move(result);
				pc += 4 + n;
				continue;
			}
			case OPCODE_CALL_NATIVE_STATIC_VALIDATED_RETURN:
			case OPCODE_CALL_NATIVE_STATIC_VALIDATED_NO_RETURN: {
				const int n = pc[1].raw;
				LOAD_ARGUMENTS(n);
				const int argc = pc[2 + n].raw;
				MethodBind *bind = fn->native_methods.ptr()[pc[3 + n].raw];
				if (opcode == OPCODE_CALL_NATIVE_STATIC_VALIDATED_RETURN) {
					bind->validated_call(nullptr, const_cast<const Variant **>(instruction_args), instruction_args[argc]);
				} else {
					*instruction_args[argc] = Variant();
					bind->validated_call(nullptr, const_cast<const Variant **>(instruction_args), nullptr);
				}
				pc += 4 + n;
				continue;
			}
			case OPCODE_AWAIT: {
				RESOLVE(argument, 1);
				Variant value = *argument;
				if (value.get_type() == Variant::OBJECT) {
					bool freed = false;
					Object *object = value.get_validated_object_with_check(freed);
					if (freed) {
						ERROR_END("Trying to await on a freed object.");
					}
					if (QZScriptFunctionState *awaited_state = Object::down_cast<QZScriptFunctionState>(object)) {
						value = Signal(awaited_state, QZScriptFunctionState::completed_name());
					}
				}
				if (value.get_type() != Variant::SIGNAL) {
					RESOLVE(target, 3);
					*target = std::move(value);
					pc += 4;
					continue;
				}
				if (!fn->script) {
					ERROR_END("Cannot await in a function that belongs to no script.");
				}
				Ref<QZScriptFunctionState> state;
				state.instantiate();
				state->function = fn;
				CallState &saved = state->call_state;
				// Sized once, here: the resumed call runs in this buffer and never resizes it.
				saved.stack.resize(int64_t(frame_size));
				Variant *saved_slots = reinterpret_cast<Variant *>(saved.stack.ptrw());
				for (int i = FIXED_ADDRESSES_MAX; i < fn->stack_size; i++) {
					memnew_placement(&saved_slots[i], Variant(stack[i]));
				}
				saved.stack_size = fn->stack_size;
				saved.ip = int32_t(pc - pbase + 2);
				saved.line = line;
				saved.script = fn->script;
				{
					Mutex *lock = language ? &language->mutex : nullptr;
					if (lock) {
						lock->lock();
					}
					fn->script->pending_states.add_front(&state->script_pending_link);
					if (QZScriptInstance *self_instance = live_instance()) {
						saved.instance = self_instance;
						self_instance->pending_states.add_front(&state->instance_pending_link);
					}
					if (lock) {
						lock->unlock();
					}
				}
				saved.defarg = defarg;
				saved.completed = p_state ? p_state->completed : Signal(state.ptr(), QZScriptFunctionState::completed_name());
				retvalue = Variant(state.ptr());
				const Variant *bound = &retvalue;
				const Callable callback = Callable(state.ptr(), StringName("_signal_callback")).bindp(&bound, 1);
				Signal signal = value;
				if (signal.connect(callback, Object::CONNECT_ONE_SHOT) != OK) {
					ERROR_END("Error connecting to signal: " + String(signal.get_name()) + " during await.");
				}
				awaited = true;
				goto normal_end;
			}
			case OPCODE_AWAIT_RESUME: {
				if (!p_state) {
					ERROR_END("A resume instruction was reached without a suspended call.");
				}
				RESOLVE(target, 1);
				*target = p_state->result;
				pc += 2;
				continue;
			}
			case OPCODE_CREATE_LAMBDA:
			case OPCODE_CREATE_SELF_LAMBDA: {
				const int n = pc[1].raw;
				LOAD_ARGUMENTS(n);
				const int count = pc[2 + n].raw;
				QZScriptFunction *lambda = fn->lambdas[pc[3 + n].raw];
				Vector<Variant> captures;
				captures.resize(count);
				for (int i = 0; i < count; i++) {
					captures.write[i] = *instruction_args[i];
				}
				Variant *dst = instruction_args[count];
				if (opcode == OPCODE_CREATE_LAMBDA) {
					*dst = Callable(memnew(QZScriptLambdaCallable(Ref<QZScript>(call_script), lambda, captures)));
				} else {
					Object *owner = live_instance() ? ObjectDB::get_instance(owner_id) : nullptr;
					if (!owner) {
						ERROR_END(instance ? "Trying to create a self lambda on a previously freed instance." : "Trying to create a self lambda without an instance.");
					}
					RefCounted *counted = Object::down_cast<RefCounted>(owner);
					if (counted) {
						*dst = Callable(memnew(QZScriptLambdaSelfCallable(Ref<RefCounted>(counted), lambda, captures)));
					} else {
						*dst = Callable(memnew(QZScriptLambdaSelfCallable(owner, lambda, captures)));
					}
				}
				pc += 4 + n;
				continue;
			}
			case OPCODE_JUMP:
			handle_jump: {
				pc = pbase + pc[1].raw;
				DISPATCH();
			}
			case OPCODE_JUMP_IF:
			case OPCODE_JUMP_IF_NOT:
			handle_jump_if_not: {
				RESOLVE(condition, 1);
				const bool truth = condition->get_type() == Variant::BOOL ? *VariantPayload<bool>::ptrw(condition) : condition->booleanize();
				if (truth == (opcode == OPCODE_JUMP_IF)) {
					pc = pbase + pc[2].raw;
				} else {
					pc += 3;
				}
				DISPATCH();
			}
			case OPCODE_JUMP_TO_DEFAULT_ARGUMENT: {
				if (defarg < 0 || uint32_t(defarg) >= fn->default_arguments.size()) {
					ERROR_END("Missing default-argument entry.");
				}
				pc = pbase + fn->default_arguments[defarg];
				continue;
			}
			case OPCODE_JUMP_IF_SHARED: {
				RESOLVE(value, 1);
				const Variant::Type type = value->get_type();
				if (type == Variant::OBJECT || type >= Variant::DICTIONARY) {
					pc = pbase + pc[2].raw;
				} else {
					pc += 3;
				}
				continue;
			}
			case OPCODE_RETURN:
			handle_return: {
				RESOLVE(value, 1);
				// A value in one of this frame's own slots is moved out: the frame ends here, so
				// the slot would only release what the result takes again. The fixed slots (self,
				// class, nil) may hold borrowed objects and are copied. A call run inside this loop
				// hands its value to the caller's slot at once.
				if (nested) {
					Variant *result = nested->result;
					if (result && result != value) {
						if (is_own_frame_slot(pc[1].word)) {
							move_value(result, *value);
						} else {
							assign_value(result, value);
						}
					}
					goto nested_end;
				}
				if (is_own_frame_slot(pc[1].word)) {
					move_value(&retvalue, *value);
				} else {
					assign_value(&retvalue, value);
				}
				goto normal_end;
			}
			case OPCODE_RETURN_TYPED_BUILTIN:
			handle_return_typed_builtin: {
				RESOLVE(value, 1);
				const Variant::Type type = Variant::Type(pc[2].raw);
				Callable::CallError ce;
				if (value->get_type() == type) {
					assign_value(&retvalue, value);
				} else if (Variant::can_convert_strict(value->get_type(), type)) {
					const Variant *argptr = value;
					Variant::construct(type, retvalue, &argptr, 1, ce);
				} else {
					Variant::construct(type, retvalue, nullptr, 0, ce);
				}
				goto normal_end;
			}
			case OPCODE_RETURN_TYPED_ARRAY: {
				RESOLVE(value, 1);
				RESOLVE(script_operand, 2);
				if (value->get_type() != Variant::ARRAY || !qzscript_array_typed_as(*VariantPayload<Array>::ptrw(value), pc[3].raw, fn->global_names.ptr()[pc[4].raw], *script_operand)) {
					ERROR_END(vformat("Trying to return a value of type '%s' where a typed Array is required.", type_text(*value)));
				}
				retvalue = *value;
				goto normal_end;
			}
			case OPCODE_RETURN_TYPED_DICTIONARY: {
				RESOLVE(value, 1);
				RESOLVE(key_script, 2);
				RESOLVE(value_script, 3);
				if (value->get_type() != Variant::DICTIONARY || !dictionary_typed_as(*VariantPayload<Dictionary>::ptrw(value), pc[4].raw, fn->global_names.ptr()[pc[5].raw], *key_script, pc[6].raw, fn->global_names.ptr()[pc[7].raw], *value_script)) {
					ERROR_END(vformat("Trying to return a value of type '%s' where a typed Dictionary is required.", type_text(*value)));
				}
				retvalue = *value;
				goto normal_end;
			}
			case OPCODE_RETURN_TYPED_NATIVE: {
				RESOLVE(value, 1);
				RESOLVE(class_operand, 2);
				const QZScriptNativeClass *native_class = Object::down_cast<QZScriptNativeClass>(class_operand->get_validated_object());
				bool freed = false;
				if (!native_class || !qzscript_object_value_accepted(*value, native_class->get_name(), nullptr, freed)) {
					ERROR_END(vformat("Trying to return value of type '%s' from a function whose return type is '%s'.", freed ? String("previously freed") : type_text(*value), native_class ? String(native_class->get_name()) : String("?")));
				}
				retvalue = *value;
				goto normal_end;
			}
			case OPCODE_RETURN_TYPED_SCRIPT: {
				RESOLVE(value, 1);
				RESOLVE(script_operand, 2);
				const Script *wanted = Object::down_cast<Script>(script_operand->get_validated_object());
				bool freed = false;
				if (!wanted || !qzscript_object_value_accepted(*value, StringName(), wanted, freed)) {
					ERROR_END(vformat("Trying to return value of type '%s' from a function whose return type is a script class it does not inherit.", freed ? String("previously freed") : type_text(*value)));
				}
				retvalue = *value;
				goto normal_end;
			}
			case OPCODE_ITERATE_BEGIN: {
				RESOLVE(counter, 1);
				RESOLVE(container, 2);
				RESOLVE(iterator, 3);
				*counter = Variant();
				bool valid = true;
				if (!container->iter_init(*counter, valid)) {
					LOOP_EXIT(4);
				}
				Variant value = container->iter_get(*counter, valid);
				*iterator = std::move(value);
				pc += 5;
				continue;
			}
			case OPCODE_ITERATE: {
				RESOLVE(counter, 1);
				RESOLVE(container, 2);
				RESOLVE(iterator, 3);
				bool valid = true;
				if (!container->iter_next(*counter, valid)) {
					LOOP_EXIT(4);
				}
				Variant value = container->iter_get(*counter, valid);
				*iterator = std::move(value);
				pc += 5;
				continue;
			}
			case OPCODE_ITERATE_BEGIN_INT:
			case OPCODE_ITERATE_BEGIN_FLOAT:
			case OPCODE_ITERATE_BEGIN_VECTOR2:
			case OPCODE_ITERATE_BEGIN_VECTOR2I:
			case OPCODE_ITERATE_BEGIN_VECTOR3:
			case OPCODE_ITERATE_BEGIN_VECTOR3I: {
				static constexpr Variant::Type container_types[] = { Variant::INT, Variant::FLOAT, Variant::VECTOR2, Variant::VECTOR2I, Variant::VECTOR3, Variant::VECTOR3I };
				RESOLVE(counter, 1);
				RESOLVE(container, 2);
				RESOLVE(iterator, 3);
				const Variant::Type container_type = container_types[opcode - OPCODE_ITERATE_BEGIN_INT];
				if (ZN_ERR_UNLIKELY(container->get_type() != container_type)) {
					ERROR_END("The loop's container is not a " + Variant::get_type_name(container_type) + ".");
				}
				bool empty = false;
				switch (opcode) {
					case OPCODE_ITERATE_BEGIN_INT: {
						const int64_t count = *VariantInternalAccess::get_int(container);
						VariantInternalAccess::initialize(counter, Variant::INT);
						empty = count < 1;
						if (!empty) {
							*iterator = int64_t(0);
						}
					} break;
					case OPCODE_ITERATE_BEGIN_FLOAT: {
						const double count = *VariantInternalAccess::get_float(container);
						VariantInternalAccess::initialize(counter, Variant::FLOAT);
						empty = !(0.0 < count);
						if (!empty) {
							*iterator = 0.0;
						}
					} break;
					case OPCODE_ITERATE_BEGIN_VECTOR2: {
						const Vector2 bounds = *VariantPayload<Vector2>::ptrw(container);
						const double from = bounds.x;
						VariantInternalAccess::initialize(counter, Variant::FLOAT);
						*VariantInternalAccess::get_float(counter) = from;
						empty = !(double(bounds.y) > from);
						if (!empty) {
							*iterator = from;
						}
					} break;
					case OPCODE_ITERATE_BEGIN_VECTOR2I: {
						const Vector2i bounds = *VariantPayload<Vector2i>::ptrw(container);
						VariantInternalAccess::initialize(counter, Variant::INT);
						*VariantInternalAccess::get_int(counter) = bounds.x;
						empty = bounds.x >= bounds.y;
						if (!empty) {
							*iterator = int64_t(bounds.x);
						}
					} break;
					case OPCODE_ITERATE_BEGIN_VECTOR3: {
						const Vector3 bounds = *VariantPayload<Vector3>::ptrw(container);
						const double from = bounds.x, to = bounds.y, step = bounds.z;
						VariantInternalAccess::initialize(counter, Variant::FLOAT);
						*VariantInternalAccess::get_float(counter) = from;
						empty = from == to || (from < to && !(step > 0)) || (from > to && !(step < 0));
						if (!empty) {
							*iterator = from;
						}
					} break;
					default: {
						const Vector3i bounds = *VariantPayload<Vector3i>::ptrw(container);
						const int64_t from = bounds.x, to = bounds.y, step = bounds.z;
						VariantInternalAccess::initialize(counter, Variant::INT);
						*VariantInternalAccess::get_int(counter) = from;
						empty = from == to || (from < to && step <= 0) || (from > to && step >= 0);
						if (!empty) {
							*iterator = from;
						}
					} break;
				}
				if (empty) {
					LOOP_EXIT(4);
				}
				pc += 5;
				continue;
			}
			case OPCODE_ITERATE_INT:
			handle_iterate_int: {
				RESOLVE(counter, 1);
				RESOLVE(container, 2);
				RESOLVE(iterator, 3);
				int64_t *value = VariantInternalAccess::get_int(counter);
				(*value)++;
				if (*value >= *VariantInternalAccess::get_int(container)) {
					LOOP_EXIT(4);
				}
				put_int(iterator, *value);
				pc += 5;
				DISPATCH();
			}
			case OPCODE_ITERATE_FLOAT: {
				RESOLVE(counter, 1);
				RESOLVE(container, 2);
				RESOLVE(iterator, 3);
				double *value = VariantInternalAccess::get_float(counter);
				*value += 1.0;
				if (*VariantInternalAccess::get_float(container) <= *value) {
					LOOP_EXIT(4);
				}
				put_float(iterator, *value);
				pc += 5;
				continue;
			}
			case OPCODE_ITERATE_VECTOR2: {
				RESOLVE(counter, 1);
				RESOLVE(container, 2);
				RESOLVE(iterator, 3);
				double *value = VariantInternalAccess::get_float(counter);
				*value += 1.0;
				if (*value >= double(VariantPayload<Vector2>::ptrw(container)->y)) {
					LOOP_EXIT(4);
				}
				put_float(iterator, *value);
				pc += 5;
				continue;
			}
			case OPCODE_ITERATE_VECTOR2I: {
				RESOLVE(counter, 1);
				RESOLVE(container, 2);
				RESOLVE(iterator, 3);
				int64_t *value = VariantInternalAccess::get_int(counter);
				(*value)++;
				if (*value >= VariantPayload<Vector2i>::ptrw(container)->y) {
					LOOP_EXIT(4);
				}
				put_int(iterator, *value);
				pc += 5;
				continue;
			}
			case OPCODE_ITERATE_VECTOR3: {
				RESOLVE(counter, 1);
				RESOLVE(container, 2);
				RESOLVE(iterator, 3);
				const Vector3 bounds = *VariantPayload<Vector3>::ptrw(container);
				const double to = bounds.y, step = bounds.z;
				double *value = VariantInternalAccess::get_float(counter);
				*value += step;
				if ((step < 0 && *value <= to) || (step > 0 && *value >= to)) {
					LOOP_EXIT(4);
				}
				put_float(iterator, *value);
				pc += 5;
				continue;
			}
			case OPCODE_ITERATE_VECTOR3I: {
				RESOLVE(counter, 1);
				RESOLVE(container, 2);
				RESOLVE(iterator, 3);
				const Vector3i bounds = *VariantPayload<Vector3i>::ptrw(container);
				const int64_t to = bounds.y, step = bounds.z;
				int64_t *value = VariantInternalAccess::get_int(counter);
				*value += step;
				if ((step > 0 && *value >= to) || (step < 0 && *value <= to)) {
					LOOP_EXIT(4);
				}
				put_int(iterator, *value);
				pc += 5;
				continue;
			}
			case OPCODE_ITERATE_BEGIN_STRING: {
				RESOLVE(counter, 1);
				RESOLVE(container, 2);
				RESOLVE(iterator, 3);
				if (ZN_ERR_UNLIKELY(container->get_type() != Variant::STRING)) {
					ERROR_END("The loop's container is not a String.");
				}
				const String *text = VariantPayload<String>::ptrw(container);
				VariantInternalAccess::initialize(counter, Variant::INT);
				if (text->is_empty()) {
					LOOP_EXIT(4);
				}
				*iterator = text->substr(0, 1);
				pc += 5;
				continue;
			}
			case OPCODE_ITERATE_STRING: {
				RESOLVE(counter, 1);
				RESOLVE(container, 2);
				RESOLVE(iterator, 3);
				const String *text = VariantPayload<String>::ptrw(container);
				int64_t *index = VariantInternalAccess::get_int(counter);
				(*index)++;
				if (*index >= text->length()) {
					LOOP_EXIT(4);
				}
				put_value<String>(iterator, text->substr(*index, 1));
				pc += 5;
				continue;
			}
			case OPCODE_ITERATE_BEGIN_DICTIONARY: {
				RESOLVE(counter, 1);
				RESOLVE(container, 2);
				RESOLVE(iterator, 3);
				if (ZN_ERR_UNLIKELY(container->get_type() != Variant::DICTIONARY)) {
					ERROR_END("The loop's container is not a Dictionary.");
				}
				const Dictionary *dictionary = VariantPayload<Dictionary>::ptrw(container);
				const Variant *key = dictionary->next(nullptr);
				if (!key) {
					LOOP_EXIT(4);
				}
				const Variant first = *key;
				*counter = first;
				*iterator = first;
				pc += 5;
				continue;
			}
			case OPCODE_ITERATE_DICTIONARY: {
				RESOLVE(counter, 1);
				RESOLVE(container, 2);
				RESOLVE(iterator, 3);
				const Dictionary *dictionary = VariantPayload<Dictionary>::ptrw(container);
				const Variant *key = dictionary->next(counter);
				if (!key) {
					LOOP_EXIT(4);
				}
				const Variant next = *key;
				*counter = next;
				*iterator = next;
				pc += 5;
				continue;
			}
			case OPCODE_ITERATE_BEGIN_ARRAY: {
				RESOLVE(counter, 1);
				RESOLVE(container, 2);
				RESOLVE(iterator, 3);
				if (ZN_ERR_UNLIKELY(container->get_type() != Variant::ARRAY)) {
					ERROR_END("The loop's container is not an Array.");
				}
				const Array *array = VariantPayload<Array>::ptrw(container);
				VariantInternalAccess::initialize(counter, Variant::INT);
				if (array->size() == 0) {
					LOOP_EXIT(4);
				}
				const Variant first = (*array)[0];
				*iterator = first;
				pc += 5;
				continue;
			}
			case OPCODE_ITERATE_ARRAY:
			handle_iterate_array: {
				RESOLVE(counter, 1);
				RESOLVE(container, 2);
				RESOLVE(iterator, 3);
				const Array *array = VariantPayload<Array>::ptrw(container);
				int64_t *index = VariantInternalAccess::get_int(counter);
				(*index)++;
				if (*index >= array->size()) {
					LOOP_EXIT(4);
				}
				{
					const Variant element = (*array)[int(*index)];
					*iterator = element;
				}
				pc += 5;
				DISPATCH();
			}
			case OPCODE_ITERATE_BEGIN_PACKED_BYTE_ARRAY:
				PACKED_BEGIN(uint8_t, PACKED_BYTE_ARRAY)
			case OPCODE_ITERATE_BEGIN_PACKED_INT32_ARRAY:
				PACKED_BEGIN(int32_t, PACKED_INT32_ARRAY)
			case OPCODE_ITERATE_BEGIN_PACKED_INT64_ARRAY:
				PACKED_BEGIN(int64_t, PACKED_INT64_ARRAY)
			case OPCODE_ITERATE_BEGIN_PACKED_FLOAT32_ARRAY:
				PACKED_BEGIN(float, PACKED_FLOAT32_ARRAY)
			case OPCODE_ITERATE_BEGIN_PACKED_FLOAT64_ARRAY:
				PACKED_BEGIN(double, PACKED_FLOAT64_ARRAY)
			case OPCODE_ITERATE_BEGIN_PACKED_STRING_ARRAY:
				PACKED_BEGIN(String, PACKED_STRING_ARRAY)
			case OPCODE_ITERATE_BEGIN_PACKED_VECTOR2_ARRAY:
				PACKED_BEGIN(Vector2, PACKED_VECTOR2_ARRAY)
			case OPCODE_ITERATE_BEGIN_PACKED_VECTOR3_ARRAY:
				PACKED_BEGIN(Vector3, PACKED_VECTOR3_ARRAY)
			case OPCODE_ITERATE_BEGIN_PACKED_COLOR_ARRAY:
				PACKED_BEGIN(Color, PACKED_COLOR_ARRAY)
			case OPCODE_ITERATE_BEGIN_PACKED_VECTOR4_ARRAY:
				PACKED_BEGIN(Vector4, PACKED_VECTOR4_ARRAY)
			case OPCODE_ITERATE_PACKED_BYTE_ARRAY:
				PACKED_STEP(uint8_t)
			case OPCODE_ITERATE_PACKED_INT32_ARRAY:
				PACKED_STEP(int32_t)
			case OPCODE_ITERATE_PACKED_INT64_ARRAY:
				PACKED_STEP(int64_t)
			case OPCODE_ITERATE_PACKED_FLOAT32_ARRAY:
				PACKED_STEP(float)
			case OPCODE_ITERATE_PACKED_FLOAT64_ARRAY:
				PACKED_STEP(double)
			case OPCODE_ITERATE_PACKED_STRING_ARRAY:
				PACKED_STEP(String)
			case OPCODE_ITERATE_PACKED_VECTOR2_ARRAY:
				PACKED_STEP(Vector2)
			case OPCODE_ITERATE_PACKED_VECTOR3_ARRAY:
				PACKED_STEP(Vector3)
			case OPCODE_ITERATE_PACKED_COLOR_ARRAY:
				PACKED_STEP(Color)
			case OPCODE_ITERATE_PACKED_VECTOR4_ARRAY:
				PACKED_STEP(Vector4)
			case OPCODE_ITERATE_BEGIN_OBJECT:
			case OPCODE_ITERATE_OBJECT: {
				RESOLVE(counter, 1);
				RESOLVE(container, 2);
				RESOLVE(iterator, 3);
				Object *object = live_object(*container, error_text, "iterate");
				if (!object) {
					goto error_end;
				}
				const bool begin = opcode == OPCODE_ITERATE_BEGIN_OBJECT;
				if (begin) {
					*counter = Variant();
				}
				Array holder;
				holder.push_back(*counter);
				const Variant holder_value = holder;
				const Variant *args[1] = { &holder_value };
				Callable::CallError ce;
				const Variant has_next = object->callp(begin ? StringName("_iter_init") : StringName("_iter_next"), args, 1, ce);
				if (!has_next.booleanize()) {
					LOOP_EXIT(4);
				}
				*counter = holder[0];
				// The step may have freed the object.
				object = live_object(*container, error_text, "iterate");
				if (!object) {
					goto error_end;
				}
				const Variant *get_args[1] = { counter };
				Variant value = object->callp(StringName("_iter_get"), get_args, 1, ce);
				*iterator = std::move(value);
				pc += 5;
				continue;
			}
			case OPCODE_ITERATE_BEGIN_RANGE: {
				RESOLVE(counter, 1);
				RESOLVE(from_slot, 2);
				RESOLVE(to_slot, 3);
				RESOLVE(step_slot, 4);
				RESOLVE(iterator, 5);
				const int64_t from = range_int(from_slot), to = range_int(to_slot), step = range_int(step_slot);
				// The steps read the bounds' payloads: bounds of another type in the frame become
				// ints here (the compiler's bounds always are ints already).
				if (ZN_UNLIKELY(to_slot->get_type() != Variant::INT) && (uint32_t(pc[3].raw) >> ADDR_BITS) != ADDR_TYPE_CONSTANT) {
					*to_slot = to;
				}
				if (ZN_UNLIKELY(step_slot->get_type() != Variant::INT) && (uint32_t(pc[4].raw) >> ADDR_BITS) != ADDR_TYPE_CONSTANT) {
					*step_slot = step;
				}
				VariantInternalAccess::initialize(counter, Variant::INT);
				*VariantInternalAccess::get_int(counter) = from;
				if (from == to || (from < to && step <= 0) || (from > to && step >= 0)) {
					LOOP_EXIT(6);
				}
				*iterator = from;
				pc += 7;
				continue;
			}
			case OPCODE_ITERATE_RANGE:
			handle_iterate_range: {
				RESOLVE(counter, 1);
				RESOLVE(to_slot, 2);
				RESOLVE(step_slot, 3);
				RESOLVE(iterator, 4);
				if (!range_advance(counter, to_slot, step_slot, iterator)) {
					LOOP_EXIT(5);
				}
				pc += 6;
				DISPATCH();
			}
			case OPCODE_ITERATE_RANGE_LOOP:
			handle_iterate_range_loop: {
				// The same step as OPCODE_ITERATE_RANGE with the jump reversed: back to the body
				// while the range goes on, on to the next instruction when it is done.
				RESOLVE(counter, 1);
				RESOLVE(to_slot, 2);
				RESOLVE(step_slot, 3);
				RESOLVE(iterator, 4);
				pc = range_advance(counter, to_slot, step_slot, iterator) ? pbase + pc[5].raw : pc + 6;
				DISPATCH();
			}
			handle_iterate_range_loop_in_frame: {
				RESOLVE_IN_FRAME(counter, 1);
				RESOLVE_IN_FRAME(to_slot, 2);
				RESOLVE_IN_FRAME(step_slot, 3);
				RESOLVE_IN_FRAME(iterator, 4);
				pc = range_advance(counter, to_slot, step_slot, iterator) ? pbase + pc[5].raw : pc + 6;
				DISPATCH();
			}
			case OPCODE_LOAD_GLOBAL: {
				RESOLVE(dst, 1);
				const int index = pc[2].raw;
				if (!language || index < 0 || index >= language->global_array.size()) {
					ERROR_END(vformat("Global constant %d does not exist.", index));
				}
				*dst = language->global_array[index];
				pc += 3;
				continue;
			}
			case OPCODE_LOAD_NAMED_GLOBAL: {
				RESOLVE(dst, 1);
				const StringName &global = fn->global_names.ptr()[pc[2].raw];
				const Variant *value = language ? language->named_globals.getptr(global) : nullptr;
				if (!value) {
					ERROR_END(vformat("Trying to access non-existent autoload singleton \"%s\".", String(global)));
				}
				*dst = *value;
				pc += 3;
				continue;
			}
			case OPCODE_ASSERT: {
				pc += 3;
				continue;
			}
			case OPCODE_BREAKPOINT: {
				pc += 1;
				continue;
			}
			case OPCODE_LINE:
			handle_line: {
				line = pc[1].raw;
				pc += 2;
				if (EngineDebugger::is_active()) {
					ScriptDebugger *debugger = EngineDebugger::get_script_debugger();
					bool do_break = false;
					const int left = debugger->get_lines_left();
					if (left > 0) {
						if (debugger->get_depth() <= 0) {
							debugger->set_lines_left(left - 1);
						}
						do_break = debugger->get_lines_left() <= 0;
					}
					if (debugger->is_breakpoint(line, fn->source)) {
						do_break = true;
					}
					if (do_break && language) {
						language->debug_break("Breakpoint", true);
					}
					EngineDebugger::get_singleton()->line_poll();
				}
				DISPATCH();
			}
			default: {
				if (opcode >= uint32_t(OPCODE_TYPE_ADJUST_BOOL) && opcode <= uint32_t(OPCODE_TYPE_ADJUST_PACKED_VECTOR4_ARRAY)) {
					RESOLVE(slot, 1);
					const Variant::Type type = Variant::Type(opcode - (OPCODE_TYPE_ADJUST_BOOL - 1));
					if (slot->get_type() != type || type == Variant::OBJECT || type >= Variant::PACKED_BYTE_ARRAY) {
						VariantInternalAccess::initialize(slot, type);
					}
					pc += 2;
					continue;
				}
				goto normal_end;
			}
		}
	}

error_end:
	level_ip = int(pc - pbase);
	fn->_report_error(line, error_text);

normal_end:
	level_ip = int(pc - pbase);
	if (nested) {
		// The value of a call run inside this loop goes to the caller's slot (the plain return
		// hands it over itself, and comes to nested_end).
		if (nested->result) {
			move_value(nested->result, retvalue);
		}
		if (!is_plain(retvalue.get_type())) {
			retvalue = Variant();
		}
	nested_end:
		// A call run inside this loop ends: its frame goes, and its caller goes on.
		release_frame(stack, fn->release_begin, fn->release_end, self_borrowed);
		if (members) {
			QZScriptInstance::release_members(members);
		}
		nesting.depth--;
		nesting.frame_bytes -= fn->frame_block_size;
		const NestedCall *record = nested;
		fn = record->function;
		pc = record->pc;
		stack = record->stack;
		instance = record->instance;
		members = record->members;
		pbase = record->pbase;
		instruction_args = record->instruction_args;
		biased_bases[ADDR_TYPE_STACK] = reinterpret_cast<uintptr_t>(stack);
		biased_bases[ADDR_TYPE_CONSTANT] = record->constant_base;
		biased_bases[ADDR_TYPE_MEMBER] = record->member_base;
		call_script = record->call_script;
		owner_id = record->owner_id;
		line = record->line;
		defarg = record->defarg;
		self_borrowed = record->self_borrowed;
		nested = record->previous;
		nesting.blocks.give_back(record->block_bytes);
		goto resume;
	}
	// A resumed call that did not suspend again completes its chain.
	if (p_state && !awaited) {
		const Variant *argument = &retvalue;
		p_state->completed.emit(&argument, 1);
	}
	if (level_entered) {
		language->exit_function();
	}
	release_frame(stack, fn->release_begin, fn->release_end, self_borrowed);
	if (members) {
		QZScriptInstance::release_members(members);
	}
	nesting.depth--;
	nesting.frame_bytes -= native_bytes;
	return retvalue;
}
#undef DISPATCH
#undef FOLLOW_RUNNING_FRAME
