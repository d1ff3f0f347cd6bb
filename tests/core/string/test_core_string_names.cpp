// The core name table: its names are the interned entries of their texts, and the table holds
// one reference to each while it exists.

#include "core/string/core_string_names.h"

#include <gtest/gtest.h>

namespace {

class CoreStringNamesTable : public testing::Test {
protected:
	bool own_names = false;
	void SetUp() override {
		if (!StringName::is_configured()) {
			StringName::setup();
			own_names = true;
		}
	}
	void TearDown() override {
		CoreStringNames::destroy();
		if (own_names) {
			StringName::cleanup();
		}
	}
};

} // namespace

TEST_F(CoreStringNamesTable, NamesAreTheInternedEntries) {
	EXPECT_EQ(CoreStringNames::get_singleton(), nullptr);
	CoreStringNames::create();
	CoreStringNames *names = CoreStringNames::get_singleton();
	ASSERT_NE(names, nullptr);
	EXPECT_EQ(CoreStringName(_iter_init), StringName("_iter_init"));
	EXPECT_EQ(CoreStringName(property_list_changed), StringName("property_list_changed"));
	EXPECT_EQ(String(CoreStringName(free)), "free");
	EXPECT_NE(CoreStringName(x), CoreStringName(y));
	// A second creation keeps the table.
	CoreStringNames::create();
	EXPECT_EQ(CoreStringNames::get_singleton(), names);
	CoreStringNames::destroy();
	EXPECT_EQ(CoreStringNames::get_singleton(), nullptr);
}
