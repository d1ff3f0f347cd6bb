// Test helpers of the translation tests: a fixture that registers the value tables and the
// translation classes, brings up a TranslationServer for each test and checks that no object
// outlives the test; and small builders of catalogues.
#pragma once

#include "core/math/expression.h"
#include "core/object/class_db.h"
#include "core/string/optimized_translation.h"
#include "core/string/translation.h"
#include "core/string/translation_domain.h"
#include "core/string/translation_server.h"
#include "core/variant/variant.h"

#include "tests/class_db_test_support.h"
#include "tests/core/string/string_test_support.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

class TranslationTest : public ObjectLeakCheckTest {
protected:
	TranslationServer *server = nullptr;

	static void SetUpTestSuite() {
		Variant::register_builtin_tables();
		static bool registered = false;
		if (!registered) {
			registered = true;
			free_class_db_at_exit();
			ClassDB::register_class<Object>();
			ClassDB::register_class<RefCounted>();
			ClassDB::register_class<Resource>();
			ClassDB::register_class<Expression>();
			ClassDB::register_class<Translation>();
			ClassDB::register_class<OptimizedTranslation>();
			ClassDB::register_class<TranslationDomain>();
			ClassDB::register_abstract_class<TranslationServer>();
		}
	}
	static void TearDownTestSuite() { Variant::unregister_builtin_tables(); }

	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		server = memnew(TranslationServer);
	}
	void TearDown() override {
		memdelete(server);
		server = nullptr;
		ObjectLeakCheckTest::TearDown();
	}

	// A catalogue of p_locale holding the given (source, translation) pairs without context.
	static Ref<Translation> catalogue(const char *p_locale, std::initializer_list<std::pair<const char *, const char *>> p_messages) {
		Ref<Translation> t;
		t.instantiate();
		t->set_locale(p_locale);
		for (const auto &m : p_messages) {
			t->add_message(m.first, m.second);
		}
		return t;
	}
};

// The UTF-8 text of a name, for comparisons with literals.
inline std::string text_of(const StringName &p_name) {
	return to_std(String(p_name));
}
