// Stand-ins for the engine classes the QZScript type checks ask the class database about ("Node"
// and a node subclass, a resource subclass), and a script resource with a settable base script
// and native base, until the scene classes and the script runtime exist. Shared by the test files
// of the QZScript folder; registered once per program.
#pragma once

#include "core/io/resource.h"
#include "core/object/class_db.h"
#include "core/object/ref_counted.h"
#include "core/object/script_language.h"
#include "tests/class_db_test_support.h"

namespace qzscript_test {

class Node : public Object {
	ZCLASS(Node, Object);
};

class Node2D : public Node {
	ZCLASS(Node2D, Node);
};

class Texture : public Resource {
	ZCLASS(Texture, Resource);
};

// A script with no language: only what the type checks read (base script, native base, path,
// resource name, class name).
class ScriptStandIn : public Script {
	ZCLASS(ScriptStandIn, Script);

public:
	Ref<Script> base;
	StringName instance_base;

	bool can_instantiate() const override { return false; }
	ScriptInstance *instance_create(Object *) override { return nullptr; }
	Ref<Script> get_base_script() const override { return base; }
	ScriptLanguage *get_language() const override { return nullptr; }
	StringName get_instance_base_type() const override { return instance_base; }
};

// Registers Object, RefCounted, Resource, Node, Node2D and Texture (each once per program).
inline void register_class_stand_ins() {
	static bool registered = false;
	if (registered) {
		return;
	}
	registered = true;
	free_class_db_at_exit();
	if (!ClassDB::class_exists("Object")) {
		ClassDB::register_class<Object>();
	}
	if (!ClassDB::class_exists("RefCounted")) {
		ClassDB::register_class<RefCounted>();
	}
	if (!ClassDB::class_exists("Resource")) {
		ClassDB::register_class<Resource>();
	}
	ClassDB::register_class<Node>();
	ClassDB::register_class<Node2D>();
	ClassDB::register_class<Texture>();
}

inline Ref<ScriptStandIn> make_script(const char *p_path, const StringName &p_instance_base, const Ref<Script> &p_base = Ref<Script>()) {
	Ref<ScriptStandIn> script;
	script.instantiate();
	if (p_path && *p_path) {
		script->set_path_cache(p_path);
	}
	script->instance_base = p_instance_base;
	script->base = p_base;
	return script;
}

} // namespace qzscript_test
