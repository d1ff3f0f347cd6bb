// Fuzzes input routing through viewports: the bytes are read as a program that pushes input events
// (every kind, any position, devices including the engine's own -2) into the root window, through
// its display-server input path, or into a sub-viewport, while the nodes that receive them mark
// them handled, remove themselves or their viewport from the tree, free other nodes, free or queue
// the deletion of the sub-viewport that routes the event, and turn input off and on. Routing must never crash, and at the end every
// object made by the run must be gone.
#include "core/input/input_event.h"
#include "core/object/message_queue.h"
#include "core/os/thread_safe_for_nodes.h"
#include "scene/main/scene_tree.h"
#include "scene/main/window.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	fuzz_setup_engine();
	set_thread_safe_for_nodes(true);
	Node::node_hrcr_count.store(1);
	return 0;
}

namespace {

struct FuzzInputProgram {
	const uint8_t *data;
	size_t size;
	size_t at = 0;
	bool done() const { return at >= size; }
	uint8_t next() { return at < size ? data[at++] : 0; }
};

// A node that reacts to every stage it is reached in with one action chosen by the program.
class FuzzInputProbe : public Node {
	ZCLASS(FuzzInputProbe, Node);

public:
	uint8_t action = 0;
	ObjectID victim;
	int reached = 0;

	void act() {
		reached++;
		Viewport *viewport = get_viewport();
		switch (action % 8) {
			case 0:
				break;
			case 1:
				viewport->set_input_as_handled();
				break;
			case 2:
				if (get_parent()) {
					get_parent()->remove_child(this);
				}
				break;
			case 3:
				if (viewport->get_parent()) {
					viewport->get_parent()->remove_child(viewport);
				}
				break;
			case 4:
				viewport->set_disable_input(!viewport->is_input_disabled());
				break;
			case 5:
				if (Node *other = ObjectDB::get_instance<Node>(victim); other && other != this && !other->is_ancestor_of(this) &&
						!Object::down_cast<Window>(other)) {
					memdelete(other);
				}
				break;
			case 6:
				if (Object::down_cast<SubViewport>(viewport)) {
					viewport->queue_free();
				}
				break;
			default:
				// Frees the viewport that routes the event, and this node with it: nothing of this
				// node is touched afterwards.
				if (Object::down_cast<SubViewport>(viewport)) {
					memdelete(viewport);
				}
				break;
		}
	}
	void on_input(const Ref<InputEvent> &) override { act(); }
	void on_shortcut_input(const Ref<InputEvent> &) override { act(); }
	void on_unhandled_input(const Ref<InputEvent> &) override { act(); }
	void on_unhandled_key_input(const Ref<InputEvent> &) override { act(); }
};

Ref<InputEvent> fuzz_make_event(FuzzInputProgram &p_program) {
	static const int devices[] = { Viewport::DEVICE_ID_ENGINE, -1, 0, 1, 16, 32 };
	const uint8_t kind = p_program.next();
	const Vector2 position(float(int8_t(p_program.next())) * 4.0f, float(int8_t(p_program.next())) * 4.0f);
	const bool pressed = kind & 0x80;
	Ref<InputEvent> event;
	switch (kind % 7) {
		case 0: {
			Ref<InputEventKey> key;
			key.instantiate();
			key->set_pressed(pressed);
			key->set_keycode(Key(p_program.next()));
			event = key;
		} break;
		case 1: {
			Ref<InputEventMouseButton> button;
			button.instantiate();
			button->set_button_index(MouseButton(p_program.next() % 10));
			button->set_pressed(pressed);
			button->set_position(position);
			event = button;
		} break;
		case 2: {
			Ref<InputEventMouseMotion> motion;
			motion.instantiate();
			motion->set_position(position);
			motion->set_relative(position);
			event = motion;
		} break;
		case 3: {
			Ref<InputEventJoypadButton> joy;
			joy.instantiate();
			joy->set_button_index(JoyButton(p_program.next() % 20));
			joy->set_pressed(pressed);
			event = joy;
		} break;
		case 4: {
			Ref<InputEventScreenTouch> touch;
			touch.instantiate();
			touch->set_index(p_program.next() % 4);
			touch->set_position(position);
			touch->set_pressed(pressed);
			event = touch;
		} break;
		case 5: {
			Ref<InputEventScreenDrag> drag;
			drag.instantiate();
			drag->set_position(position);
			event = drag;
		} break;
		default: {
			Ref<InputEventShortcut> shortcut;
			shortcut.instantiate();
			event = shortcut;
		} break;
	}
	event->set_device(devices[p_program.next() % 6]);
	return event;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	const uint32_t start_objects = ObjectDB::get_object_count();
	MessageQueue *queue = new MessageQueue(1);
	SceneTree *tree = memnew(SceneTree);
	tree->set_single_threaded_scene(true);
	tree->initialize();
	Window *root = tree->get_root();

	std::vector<ObjectID> pool;
	ObjectID sub_id;
	FuzzInputProgram program{ data, size };
	auto sub = [&]() { return ObjectDB::get_instance<SubViewport>(sub_id); };

	int operations = 0;
	while (!program.done() && operations++ < 256) {
		const uint8_t op = program.next() % 12;
		const uint8_t value = program.next();
		switch (op) {
			case 0:
				root->push_input(fuzz_make_event(program), value & 1);
				break;
			case 1:
				root->_window_input(fuzz_make_event(program));
				break;
			case 2:
				if (SubViewport *vp = sub(); vp && vp->is_inside_tree()) {
					vp->push_input(fuzz_make_event(program), value & 1);
				}
				break;
			case 3:
				if (SubViewport *vp = sub(); vp && vp->is_inside_tree()) {
					vp->push_unhandled_input(fuzz_make_event(program), true);
				} else {
					root->push_unhandled_input(fuzz_make_event(program), true);
				}
				break;
			case 4: {
				FuzzInputProbe *probe = memnew(FuzzInputProbe);
				probe->action = program.next();
				if (!pool.empty()) {
					probe->victim = pool[program.next() % pool.size()];
				}
				SubViewport *vp = sub();
				Node *parent = (value & 1) && vp ? static_cast<Node *>(vp) : static_cast<Node *>(root);
				parent->add_child(probe);
				probe->set_process_input(value & 2);
				probe->set_process_shortcut_input(value & 4);
				probe->set_process_unhandled_input(value & 8);
				probe->set_process_unhandled_key_input(value & 16);
				pool.push_back(probe->get_instance_id());
			} break;
			case 5:
				if (!sub()) {
					SubViewport *vp = memnew(SubViewport);
					sub_id = vp->get_instance_id();
					pool.push_back(sub_id);
				}
				if (SubViewport *vp = sub(); vp && !vp->get_parent()) {
					root->add_child(vp);
				}
				break;
			case 6:
				if (SubViewport *vp = sub()) {
					vp->set_handle_input_locally(value & 1);
					vp->set_disable_input(value & 2);
				}
				root->set_disable_input(value & 4);
				break;
			case 7:
				queue->flush();
				break;
			case 8:
				root->set_physics_object_picking(value & 1);
				break;
			case 9:
				root->set_global_canvas_transform(Transform2D(0, Size2(float(value % 5), float((value >> 3) % 5)), 0, Vector2(value, 0)));
				break;
			case 10:
				root->_handle_window_event(value % 12);
				break;
			default:
				if (!pool.empty()) {
					Node *node = ObjectDB::get_instance<Node>(pool[value % pool.size()]);
					if (node && !node->get_parent() && !Object::down_cast<Window>(node)) {
						root->add_child(node);
					}
				}
				break;
		}
		FUZZ_ASSERT(root->is_inside_tree());
		FUZZ_ASSERT(root->get_window_id() == 0);
	}

	queue->flush();
	tree->finalize();
	memdelete(tree);
	// Nodes left outside the tree are the caller's to free: the roots of detached subtrees.
	for (const ObjectID &id : pool) {
		Node *node = ObjectDB::get_instance<Node>(id);
		if (node && !node->get_parent()) {
			memdelete(node);
		}
	}
	queue->flush();
	delete queue;
	FUZZ_ASSERT(ObjectDB::get_object_count() == start_objects);
	return 0;
}
