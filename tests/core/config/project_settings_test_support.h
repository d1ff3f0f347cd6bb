// Test fixture for the project settings store: this machine's OS (so "linux" and "pc" are
// platform features and "windows" is not), a main message queue that already has its pages
// (so changes can be announced), and a fresh store whose start-up announcement has run.
#pragma once

#include "core/config/project_settings.h"
#include "core/object/callable_method_pointer.h"
#include "core/object/message_queue.h"
#include "platform/linux/os_linux.h"

#include "tests/object_test_support.h"

class ProjectSettingsFixture : public ObjectLeakCheckTest {
public:
	static void do_nothing() {}

	// A queue reports its pages only once it has used one; this makes it use one.
	static void give_pages(MessageQueue *p_queue) {
		p_queue->push_callable(static_function_callable(&do_nothing));
		p_queue->flush();
	}

protected:
	OS_Linux *os = nullptr;
	MessageQueue *queue = nullptr;
	ProjectSettings *settings = nullptr;

	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		Variant::register_builtin_tables();
		os = memnew(OS_Linux);
		queue = memnew(MessageQueue(1));
		give_pages(queue);
		settings = memnew(ProjectSettings);
		queue->flush();
	}

	void TearDown() override {
		if (settings) {
			memdelete(settings);
			settings = nullptr;
		}
		queue->clear();
		memdelete(queue);
		memdelete(os);
		ObjectLeakCheckTest::TearDown();
	}
};
