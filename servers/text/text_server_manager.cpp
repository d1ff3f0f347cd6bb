// TextServerManager: registration, lookup and removal of text servers and the choice of the
// primary one; additions and removals are announced by signals.
#include "servers/text/text_server_manager.h"

#include "core/object/class_db.h"
#include "core/os/main_loop.h"
#include "core/os/os.h"
#include "core/string/print_string.h"
#include "core/variant/dictionary.h"
#include "servers/text/text_server.h"

// Keeps an ordered list of references to text servers and, apart from it, a reference to the
// primary one. Servers enter through add_interface and leave through remove_interface, each
// emitting a signal with the server's name, while set_primary_interface swaps the active reference
// and notifies the main loop. The primary is not looked up in the list, so the two are tied by one
// rule: the current primary can't be removed until another one, or null, has been set. Indexes are
// list positions, so a removal shifts the later ones down.
TextServerManager *TextServerManager::singleton = nullptr;

namespace {

// Works without an OS object too: the null test comes first and logging is then off.
bool verbose_output() {
	OS *os = OS::get_singleton();
	return os && os->is_stdout_verbose();
}

// Built on the first call and reused afterwards. The text has to match the signal name registered
// in _bind_methods.
const StringName &interface_added_name() {
	static const StringName name("interface_added");
	return name;
}

const StringName &interface_removed_name() {
	static const StringName name("interface_removed");
	return name;
}

} // namespace

TextServerManager::TextServerManager() {
	// A second manager (made by a script) leaves the singleton to the one start-up made.
	if (!singleton) {
		singleton = this;
	}
}

TextServerManager::~TextServerManager() {
	// Only the manager's own references are dropped; a server that is still referenced elsewhere
	// outlives it.
	primary_interface.unref();
	while (!interfaces.is_empty()) {
		interfaces.remove_at(0);
	}
	// Only the manager that is the singleton clears it: freeing another leaves it in place.
	if (singleton == this) {
		singleton = nullptr;
	}
}

void TextServerManager::_bind_methods() {
	ClassDB::bind_method("add_interface", &TextServerManager::add_interface);
	ClassDB::bind_method("get_interface_count", &TextServerManager::get_interface_count);
	ClassDB::bind_method("remove_interface", &TextServerManager::remove_interface);
	ClassDB::bind_method("get_interface", &TextServerManager::get_interface);
	ClassDB::bind_method("get_interfaces", &TextServerManager::get_interfaces);
	ClassDB::bind_method("find_interface", &TextServerManager::find_interface);
	ClassDB::bind_method("set_primary_interface", &TextServerManager::set_primary_interface);
	ClassDB::bind_method("get_primary_interface", &TextServerManager::get_primary_interface);

	const StringName cls = get_class_static();
	ClassDB::add_signal(cls, MethodInfo("interface_added", PropertyInfo(Variant::STRING_NAME, "interface_name")));
	ClassDB::add_signal(cls, MethodInfo("interface_removed", PropertyInfo(Variant::STRING_NAME, "interface_name")));
}

void TextServerManager::add_interface(const Ref<TextServer> &p_interface) {
	CHECK_FAIL(p_interface.is_null());
	// Duplicates are found by object, not by name: two servers with equal names are both accepted,
	// and find_interface then returns the earlier one.
	for (const Ref<TextServer> &existing : interfaces) {
		if (existing == p_interface) {
			ERROR_MSG("TextServer: Interface was already added.");
			return;
		}
	}
	interfaces.push_back(p_interface);
	if (verbose_output()) {
		print_line("TextServer: Added interface \"" + p_interface->get_name() + "\"");
	}
	// Sent after the push, so a handler already finds the server in the list.
	emit_signal(interface_added_name(), p_interface->get_name());
}

int TextServerManager::get_interface_count() const {
	return interfaces.size();
}

void TextServerManager::remove_interface(const Ref<TextServer> &p_interface) {
	CHECK_FAIL(p_interface.is_null());
	// Tested before the search, so a primary that was never registered gets this message and not
	// "Interface not found."
	CHECK_FAIL_MSG(p_interface == primary_interface, "TextServer: Can't remove primary interface.");
	int idx = -1;
	for (int i = 0; i < interfaces.size(); i++) {
		if (interfaces[i] == p_interface) {
			idx = i;
			break;
		}
	}
	CHECK_FAIL_MSG(idx == -1, "Interface not found.");
	if (verbose_output()) {
		print_line("TextServer: Removed interface \"" + p_interface->get_name() + "\"");
	}
	// Sent before the removal, so a handler still sees the server in the list and in the count.
	emit_signal(interface_removed_name(), p_interface->get_name());
	interfaces.remove_at(idx);
}

Ref<TextServer> TextServerManager::get_interface(int p_index) const {
	CHECK_INDEX_V(p_index, interfaces.size(), nullptr);
	return interfaces[p_index];
}

TypedArray<Dictionary> TextServerManager::get_interfaces() const {
	TypedArray<Dictionary> result;
	for (int i = 0; i < interfaces.size(); i++) {
		Dictionary entry;
		// The id is the index get_interface takes; it holds until the removal of an earlier
		// server.
		entry["id"] = i;
		entry["name"] = interfaces[i]->get_name();
		result.push_back(entry);
	}
	return result;
}

Ref<TextServer> TextServerManager::find_interface(const String &p_name) const {
	int idx = -1;
	for (int i = 0; i < interfaces.size(); i++) {
		if (interfaces[i]->get_name() == p_name) {
			idx = i;
			break;
		}
	}
	CHECK_FAIL_V_MSG(idx == -1, nullptr, "Interface not found.");
	return interfaces[idx];
}

void TextServerManager::set_primary_interface(const Ref<TextServer> &p_primary_interface) {
	if (p_primary_interface.is_null()) {
		if (verbose_output()) {
			print_line("TextServer: Clearing primary interface");
		}
		// Clearing returns here, so the main loop gets no notification for it.
		primary_interface.unref();
		return;
	}
	primary_interface = p_primary_interface;
	if (verbose_output()) {
		print_line("TextServer: Primary interface set to: \"" + primary_interface->get_name() + "\".");
	}
	// The reference is already swapped, so code reacting to the notification reads the new server.
	// Without an OS or a main loop the change takes effect silently.
	OS *os = OS::get_singleton();
	if (os && os->get_main_loop()) {
		os->get_main_loop()->notification(MainLoop::NOTIFICATION_TEXT_SERVER_CHANGED);
	}
}

Ref<TextServer> TextServerManager::get_primary_interface() const {
	return primary_interface;
}

void TextServerManager::cleanup_interfaces() {
	// The list is left as it is: servers stay registered after their cleanup.
	for (const Ref<TextServer> &server : interfaces) {
		server->cleanup();
	}
}
