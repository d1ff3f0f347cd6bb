// TLSOptions factories and bindings. The factories write the fields right after construction;
// nothing changes them later.
#include "core/crypto/tls_options.h"

#include "core/object/class_db.h"

// Builds the option objects that describe one TLS endpoint, and exposes them to scripts. Each
// factory sets the mode and just the fields that role uses, leaving the others at their defaults.
// Readers should therefore look at the mode first, then at the getters that belong to it.
Ref<TLSOptions> TLSOptions::client(Ref<X509Certificate> p_trusted_chain, const String &p_common_name_override) {
	Ref<TLSOptions> opts;
	opts.instantiate();
	opts->mode = MODE_CLIENT;
	opts->trusted_ca_chain = p_trusted_chain;
	opts->common_name = p_common_name_override;
	return opts;
}

// Takes no name override, so common_name stays empty in this mode.
Ref<TLSOptions> TLSOptions::client_unsafe(Ref<X509Certificate> p_trusted_chain) {
	Ref<TLSOptions> opts;
	opts.instantiate();
	opts->mode = MODE_CLIENT_UNSAFE;
	opts->trusted_ca_chain = p_trusted_chain;
	return opts;
}

Ref<TLSOptions> TLSOptions::server(Ref<CryptoKey> p_own_key, Ref<X509Certificate> p_own_certificate) {
	Ref<TLSOptions> opts;
	opts.instantiate();
	opts->mode = MODE_SERVER;
	opts->own_certificate = p_own_certificate;
	opts->private_key = p_own_key;
	return opts;
}

void TLSOptions::_bind_methods() {
	const StringName cls = get_class_static();
	// The trailing values are the defaults for script callers and mirror those in the header;
	// change both together. server has none, so both its arguments are required.
	ClassDB::bind_static_method(cls, "client", &TLSOptions::client, Variant(), String());
	ClassDB::bind_static_method(cls, "client_unsafe", &TLSOptions::client_unsafe, Variant());
	ClassDB::bind_static_method(cls, "server", &TLSOptions::server);
	ClassDB::bind_method("is_server", &TLSOptions::is_server);
	ClassDB::bind_method("is_unsafe_client", &TLSOptions::is_unsafe_client);
	ClassDB::bind_method("get_common_name_override", &TLSOptions::get_common_name_override);
	ClassDB::bind_method("get_trusted_ca_chain", &TLSOptions::get_trusted_ca_chain);
	ClassDB::bind_method("get_private_key", &TLSOptions::get_private_key);
	ClassDB::bind_method("get_own_certificate", &TLSOptions::get_own_certificate);
}
