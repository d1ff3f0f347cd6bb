// The fixture of tests that call RenderingServer's script methods on a recording server: the
// class registered once per program, a fresh server per test, calls by name with their error.
#pragma once

#include "core/object/class_db.h"
#include "tests/object_test_support.h"
#include "tests/servers/rendering/recording_rendering_server.h"

#include <gtest/gtest.h>

#include <vector>

class RecordingServerTest : public ObjectLeakCheckTest {
protected:
	RecordingRenderingServer *server = nullptr;

	static void SetUpTestSuite() {
		ClassDB::register_abstract_class<RenderingServer>();
	}
	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		server = memnew(RecordingRenderingServer);
	}
	void TearDown() override {
		memdelete(server);
		ObjectLeakCheckTest::TearDown();
	}

	// Calls p_method by name; without r_error the call must succeed.
	Variant call(const char *p_method, const std::vector<Variant> &p_args, Callable::CallError *r_error = nullptr) {
		std::vector<const Variant *> pointers;
		for (const Variant &arg : p_args) {
			pointers.push_back(&arg);
		}
		Callable::CallError error;
		Variant result = server->callp(p_method, pointers.data(), int(pointers.size()), error);
		if (r_error) {
			*r_error = error;
		} else {
			EXPECT_EQ(error.error, Callable::CallError::CALL_OK) << p_method;
		}
		return result;
	}
};
