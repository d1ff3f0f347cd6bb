// Built-in methods of Array; the packed arrays follow (variant_call_packed.cpp).
#include "core/variant/variant_call.h"

#include "core/variant/array.h"

namespace {

// Functions taking the instance first, for methods whose native form does not fit a call form
// as it stands: index access checked in 64 bits, so a far index never wraps into the array.
Variant array_get(const Array *p_instance, int64_t p_index) {
	CHECK_INDEX_V(p_index, p_instance->size(), Variant());
	return p_instance->get(p_index);
}

// The non-const Array pointer makes BuiltinHelperBinder mark this method as non-const, while the
// const pointer of array_get gives a const record.
void array_set(Array *p_instance, int64_t p_index, const Variant &p_value) {
	// An index equal to the size is refused too, so this never grows the array: with three
	// elements, 0 to 2 pass.
	CHECK_INDEX(p_index, p_instance->size());
	p_instance->set(p_index, p_value);
}

} // namespace

// Argument types, return type and constness are deduced from the member pointers, so a changed
// native signature changes its record with no edit here. The call order is the order in which the
// names are listed.
void register_builtin_methods_array() {
	register_builtin_method<&Array::size>("size");
	register_builtin_method<&Array::is_empty>("is_empty");
	register_builtin_method<&Array::clear>("clear");
	register_builtin_method<&Array::hash>("hash");
	register_builtin_method<&Array::assign>("assign");
	register_builtin_helper_method<&array_get>("get");
	register_builtin_helper_method<&array_set>("set");
	register_builtin_method<&Array::push_back>("push_back");
	register_builtin_method<&Array::push_front>("push_front");
	// A second record for the same native method: a change to Array::push_back reaches both names.
	register_builtin_method<&Array::push_back>("append");
	register_builtin_method<&Array::append_array>("append_array");
	register_builtin_method<&Array::resize>("resize");
	register_builtin_method<&Array::insert>("insert");
	register_builtin_method<&Array::remove_at>("remove_at");
	register_builtin_method<&Array::fill>("fill");
	register_builtin_method<&Array::erase>("erase");
	register_builtin_method<&Array::front>("front");
	register_builtin_method<&Array::back>("back");
	register_builtin_method<&Array::pick_random>("pick_random");
	// A single default stands for the last parameter, so a call that leaves it out passes the
	// integer 0.
	register_builtin_method<&Array::find>("find", builtin_defaults(0));
	register_builtin_method<&Array::find_custom>("find_custom", builtin_defaults(0));
	register_builtin_method<&Array::rfind>("rfind", builtin_defaults(-1));
	register_builtin_method<&Array::rfind_custom>("rfind_custom", builtin_defaults(-1));
	register_builtin_method<&Array::count>("count");
	register_builtin_method<&Array::has>("has");
	register_builtin_method<&Array::pop_back>("pop_back");
	register_builtin_method<&Array::pop_front>("pop_front");
	register_builtin_method<&Array::pop_at>("pop_at");
	register_builtin_method<&Array::sort>("sort");
	register_builtin_method<&Array::sort_custom>("sort_custom");
	register_builtin_method<&Array::shuffle>("shuffle");
	register_builtin_method<&Array::bsearch>("bsearch", builtin_defaults(true));
	register_builtin_method<&Array::bsearch_custom>("bsearch_custom", builtin_defaults(true));
	register_builtin_method<&Array::reverse>("reverse");
	register_builtin_method<&Array::duplicate>("duplicate", builtin_defaults(false));
	register_builtin_method<&Array::duplicate_deep>("duplicate_deep", builtin_defaults(1));
	// The three values belong to the last three parameters in this order. Leaving out one argument
	// supplies false; leaving out two supplies 1 and false; leaving out three supplies INT32_MAX,
	// 1 and false.
	register_builtin_method<&Array::slice>("slice", builtin_defaults(INT32_MAX, 1, false));
	register_builtin_method<&Array::filter>("filter");
	register_builtin_method<&Array::map>("map");
	// This list holds one default, a null Variant, which differs from an empty list: the last
	// argument may be left out and then arrives as null.
	register_builtin_method<&Array::reduce>("reduce", builtin_defaults(Variant()));
	register_builtin_method<&Array::any>("any");
	register_builtin_method<&Array::all>("all");
	register_builtin_method<&Array::max>("max");
	register_builtin_method<&Array::min>("min");
	register_builtin_method<&Array::is_typed>("is_typed");
	register_builtin_method<&Array::is_same_typed>("is_same_typed");
	register_builtin_method<&Array::get_typed_builtin>("get_typed_builtin");
	register_builtin_method<&Array::get_typed_class_name>("get_typed_class_name");
	register_builtin_method<&Array::get_typed_script>("get_typed_script");
	register_builtin_method<&Array::make_read_only>("make_read_only");
	register_builtin_method<&Array::is_read_only>("is_read_only");

	// The packed types are registered from here, so another call to this function elsewhere would
	// report their names as already registered.
	register_builtin_methods_packed();
}
