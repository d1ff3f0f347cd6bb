// Shut-down of the class database: every bind (current and compatibility), record, alias,
// resource extension and native structure goes, and the type records of the autorelease pool
// are freed, with a warning for an entry that was released early. Its own program, since
// nothing can be registered again afterwards.

#include "core/object/class_db.h"
#include "core/object/object.h"
#include "core/object/qztype.h"

#include "tests/error_capture.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

namespace {

class CdcThing : public Object {
	ZCLASS(CdcThing, Object);

public:
	int get_count() const { return 3; }
	int get_count_old(int p_scale) const { return 3 * p_scale; }

protected:
	static void _bind_methods() {
		ClassDB::bind_method("get_count", &CdcThing::get_count);
		ClassDB::bind_compatibility_method("get_count", &CdcThing::get_count_old);
		ClassDB::add_property(get_class_static(), PropertyInfo(Variant::INT, "count"), StringName(), "get_count");
	}
};

TEST(ClassDBCleanup, FreesEverythingOnce) {
	ClassDB::register_class<Object>();
	ClassDB::register_class<CdcThing>();
	ClassDB::add_class_alias("CdcOldThing", "CdcThing");
	ClassDB::add_resource_base_extension("cdcthing", "CdcThing");
	ClassDB::register_native_struct("CdcPair", "int a;int b", 8);
	ASSERT_TRUE(ClassDB::class_exists("CdcThing"));
	ASSERT_NE(CdcThing::get_qztype_static(), nullptr);

	// A pool entry whose record is already gone.
	static QZType *released_early = nullptr;
	QZType::register_static_pointer(&released_early);

	ErrorCapture capture;
	ClassDB::clear_default_values();
	ClassDB::cleanup();

	EXPECT_TRUE(ClassDB::classes.is_empty());
	EXPECT_TRUE(ClassDB::class_aliases.is_empty());
	EXPECT_TRUE(ClassDB::resource_extension_classes.is_empty());
	EXPECT_TRUE(ClassDB::native_structs.is_empty());
	EXPECT_EQ(CdcThing::get_qztype_static(), nullptr);
	EXPECT_EQ(Object::get_qztype_static(), nullptr);

	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].type, ERROR_TYPE_WARNING);
	EXPECT_EQ(capture.errors[0].error, "QZType in autorelease pool was cleaned up before being auto-released. Ignoring.");
	// The sanitizer build checks that the binds and records were freed.
}

} // namespace
