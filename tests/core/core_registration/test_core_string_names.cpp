// The core name table: 37 names interned in a fixed order, each the same interned entry as the
// name made from the same text elsewhere, each holding one reference while the table exists.

#include "core/string/core_string_names.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace {

struct NameRow {
	StringName CoreStringNames::*member;
	const char *text;
};

// The table's members in their order, with their texts.
const NameRow core_names[] = {
	{ &CoreStringNames::free, "free" },
	{ &CoreStringNames::changed, "changed" },
	{ &CoreStringNames::script, "script" },
	{ &CoreStringNames::script_changed, "script_changed" },
	{ &CoreStringNames::_iter_init, "_iter_init" },
	{ &CoreStringNames::_iter_next, "_iter_next" },
	{ &CoreStringNames::_iter_get, "_iter_get" },
	{ &CoreStringNames::get_rid, "get_rid" },
	{ &CoreStringNames::_to_string, "_to_string" },
	{ &CoreStringNames::_custom_features, "_custom_features" },
	{ &CoreStringNames::x, "x" },
	{ &CoreStringNames::y, "y" },
	{ &CoreStringNames::z, "z" },
	{ &CoreStringNames::w, "w" },
	{ &CoreStringNames::r, "r" },
	{ &CoreStringNames::g, "g" },
	{ &CoreStringNames::b, "b" },
	{ &CoreStringNames::a, "a" },
	{ &CoreStringNames::position, "position" },
	{ &CoreStringNames::size, "size" },
	{ &CoreStringNames::end, "end" },
	{ &CoreStringNames::basis, "basis" },
	{ &CoreStringNames::origin, "origin" },
	{ &CoreStringNames::normal, "normal" },
	{ &CoreStringNames::d, "d" },
	{ &CoreStringNames::h, "h" },
	{ &CoreStringNames::s, "s" },
	{ &CoreStringNames::v, "v" },
	{ &CoreStringNames::r8, "r8" },
	{ &CoreStringNames::g8, "g8" },
	{ &CoreStringNames::b8, "b8" },
	{ &CoreStringNames::a8, "a8" },
	{ &CoreStringNames::call, "call" },
	{ &CoreStringNames::call_deferred, "call_deferred" },
	{ &CoreStringNames::bind, "bind" },
	{ &CoreStringNames::notification, "notification" },
	{ &CoreStringNames::property_list_changed, "property_list_changed" },
};

TEST(CoreStringNames, HoldsTheThirtySevenNamesInOrderAndReleasesThem) {
	const bool own_setup = !StringName::is_configured();
	if (own_setup) {
		StringName::setup();
	}
	ASSERT_EQ(CoreStringNames::get_singleton(), nullptr);
	EXPECT_EQ(std::size(core_names), 37u);

	// Names interned elsewhere first, so that their entries outlive the table.
	std::vector<StringName> outside;
	for (const NameRow &row : core_names) {
		outside.push_back(StringName(row.text));
	}
	CoreStringNames::create();
	CoreStringNames *table = CoreStringNames::get_singleton();
	ASSERT_NE(table, nullptr);
	const char *previous = nullptr;
	for (size_t i = 0; i < std::size(core_names); i++) {
		const NameRow &row = core_names[i];
		SCOPED_TRACE(row.text);
		const StringName &name = table->*row.member;
		EXPECT_TRUE(name == outside[i]); // The same interned entry.
		EXPECT_EQ(std::string(String(name).utf8().get_data()), row.text);
		EXPECT_EQ(name.get_reference_count(), 2u); // The table's and ours.
		EXPECT_EQ(name.get_static_reference_count(), 0u);
		// Declared (and so interned) in table order.
		const char *address = reinterpret_cast<const char *>(&name);
		EXPECT_TRUE(previous == nullptr || address > previous);
		previous = address;
	}
	// A second creation keeps the first table.
	CoreStringNames::create();
	EXPECT_EQ(CoreStringNames::get_singleton(), table);

	CoreStringNames::destroy();
	EXPECT_EQ(CoreStringNames::get_singleton(), nullptr);
	for (const StringName &name : outside) {
		EXPECT_EQ(name.get_reference_count(), 1u) << std::string(String(name).utf8().get_data());
	}
	outside.clear();
	if (own_setup) {
		StringName::cleanup();
	}
}

} // namespace
