// The enumeration names that global constants are filed under: the script name of the
// enumeration type, whatever the constant's value.
#include "core/errors/error_list.h"
#include "core/math/math_defs.h"
#include "core/object/property_info.h"
#include "core/variant/constant_enum_name.h"
#include "core/variant/variant.h"

#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// An enumeration nested two levels down: only the last two parts of its name are kept.
namespace outer_scope {
struct Holder {
	enum Nested : int32_t {
		NESTED_A,
	};
};
} // namespace outer_scope

} // namespace

TEST(ConstantEnumName, EnumerationsOfTheGlobalConstants) {
	const struct {
		StringName (*name_of)(int64_t);
		const char *expected;
	} cases[] = {
		{ &constant_enum_name<MethodFlags>, "MethodFlags" },
		{ &constant_enum_name<PropertyUsageFlags>, "PropertyUsageFlags" },
		{ &constant_enum_name<ClockDirection>, "ClockDirection" },
		{ &constant_enum_name<Corner>, "Corner" },
		{ &constant_enum_name<Error>, "Error" },
		{ &constant_enum_name<EulerOrder>, "EulerOrder" },
		// "::" of the native name becomes "." in the script name.
		{ &constant_enum_name<Variant::Operator>, "Variant.Operator" },
		{ &constant_enum_name<outer_scope::Holder::Nested>, "Holder.Nested" },
	};
	for (const auto &c : cases) {
		const StringName name = c.name_of(0);
		EXPECT_EQ(String(name), String(c.expected));
		// The name is interned: it is the same entry as the name built from the text.
		EXPECT_EQ(name, StringName(c.expected));
	}
}

TEST(ConstantEnumName, SameNameForEveryValue) {
	const int64_t values[] = { 0, 1, -1, INT64_MAX, INT64_MIN, int64_t(Variant::OP_ADD), int64_t(ERR_BUG) };
	const StringName first = constant_enum_name<Variant::Operator>(values[0]);
	for (int64_t value : values) {
		EXPECT_EQ(constant_enum_name<Variant::Operator>(value), first) << value;
		EXPECT_EQ(constant_enum_name<Error>(value), StringName("Error")) << value;
	}
}
