// OptimizedTranslation: a compiled, read-only catalogue. Source texts are kept only as 32-bit
// hashes in a two-level hash table; translated texts are UTF-8 bytes, stored as they are or
// compressed with a fixed codebook of frequent short English fragments.
#pragma once

#include "core/string/translation.h"
#include "core/templates/vector.h"

class OptimizedTranslation : public Translation {
	ZCLASS(OptimizedTranslation, Translation);

	Vector<int32_t> hash_table;
	Vector<int32_t> bucket_table;
	Vector<uint8_t> strings;

	// The decoded text of one bucket element, or false when the element points outside the tables.
	bool _decode_element(uint32_t p_word, String &r_text) const;

protected:
	bool _set(const StringName &p_name, const Variant &p_value);
	bool _get(const StringName &p_name, Variant &r_ret) const;
	void _get_property_list(List<PropertyInfo> *p_list) const;
	static void _bind_methods();
	static void _bind_compatibility_methods();

public:
	// The catalogue hash of a byte string under a seed (0 stands for the FNV prime).
	static uint32_t hash(uint32_t p_seed, const char *p_bytes);
	// Decodes p_size compressed bytes into p_out (room for p_capacity bytes); returns the number of
	// bytes written, or p_capacity + 1 when the next piece would not fit.
	static int smaz_decompress(const uint8_t *p_in, int p_size, char *p_out, int p_capacity);

	Vector<String> _get_message_list() const override;
	StringName get_message(const StringName &p_source, const StringName &p_context = StringName()) const override;
	StringName get_plural_message(const StringName &p_source, const StringName &p_plural, int p_n, const StringName &p_context = StringName()) const override;
	void get_message_list(List<StringName> *r_messages) const override;
	int get_message_count() const override;
	Vector<String> get_translated_message_list() const override;

	// Compiling tables from a catalogue is not supported: the tables stay as they are.
	bool generate(const Ref<Translation> &p_from);
	void _generate_compat(const Ref<Translation> &) {}

	OptimizedTranslation() {}
};
