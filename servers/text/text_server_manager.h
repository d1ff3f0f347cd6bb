// TextServerManager: the registry of text servers and holder of the primary one, through which the
// whole system shapes, measures and draws text. Changed only on the main thread; takes no lock.
#pragma once

#include "core/object/object.h"
#include "core/object/ref_counted.h"
#include "core/variant/typed_array.h"

class TextServer;

class TextServerManager : public Object {
	ZCLASS(TextServerManager, Object);

	static TextServerManager *singleton;

	Ref<TextServer> primary_interface;
	Vector<Ref<TextServer>> interfaces;

protected:
	static void _bind_methods();

public:
	// The manager start-up made, or null before it and after it was deleted.
	static TextServerManager *get_singleton() { return singleton; }

	void add_interface(const Ref<TextServer> &p_interface);
	int get_interface_count() const;
	void remove_interface(const Ref<TextServer> &p_interface);
	Ref<TextServer> get_interface(int p_index) const;
	Ref<TextServer> find_interface(const String &p_name) const;
	TypedArray<Dictionary> get_interfaces() const;

	void set_primary_interface(const Ref<TextServer> &p_primary_interface);
	Ref<TextServer> get_primary_interface() const;

	// Calls cleanup on every registered server, as shutdown does before deleting the manager.
	void cleanup_interfaces();

	TextServerManager();
	~TextServerManager() override;
};
