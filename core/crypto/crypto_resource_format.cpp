// Loading and saving certificates and keys as resources. The loader writes its error out-value
// with the object's own load result (an unreadable file still gives the empty object, so callers
// that only look at the object keep working); the saver picks the public form for ".pub".
#include "core/crypto/crypto_resource_format.h"

#include "core/crypto/crypto.h"
#include "core/errors/error_macros.h"

// Maps file extensions to certificate and key objects, and back again when saving. On load, the
// lower-cased extension picks the class, a fresh object is created, and that object reads the path
// itself, so parsing stays out of the handlers. On save, the resource's type decides which object
// writes, and the extension only decides how much of a key is written. The extension lists and
// type queries must agree with the branches of load and save, so a new format has to be added to
// both sides.
Ref<Resource> ResourceFormatLoaderCrypto::load(const String &p_path, const String &, Error *r_error, bool, std::atomic<float> *, CacheMode) {
	const String ext = p_path.get_extension().to_lower();
	// Stays in place for an unknown extension, where the result is also a null resource.
	Error err = ERR_FILE_UNRECOGNIZED;
	Ref<Resource> res;
	if (ext == "crt") {
		Ref<X509Certificate> cert = Ref<X509Certificate>(X509Certificate::create(true));
		if (cert.is_valid()) {
			err = cert->load(p_path);
			res = cert;
		} else {
			err = ERR_UNAVAILABLE;
		}
	} else if (ext == "key" || ext == "pub") {
		Ref<CryptoKey> key = Ref<CryptoKey>(CryptoKey::create(true));
		if (key.is_valid()) {
			// The flag asks for a public-only key, so "a.pub" loads with true and "a.key" with
			// false.
			err = key->load(p_path, ext == "pub");
			res = key;
		} else {
			err = ERR_UNAVAILABLE;
		}
	}
	if (r_error) {
		*r_error = err;
	}
	return res;
}

void ResourceFormatLoaderCrypto::get_recognized_extensions(List<String> *p_extensions) const {
	p_extensions->push_back("crt");
	p_extensions->push_back("key");
	p_extensions->push_back("pub");
}

bool ResourceFormatLoaderCrypto::handles_type(const String &p_type) const {
	return p_type == "X509Certificate" || p_type == "CryptoKey";
}

// Judges by the extension alone, without opening the file.
String ResourceFormatLoaderCrypto::get_resource_type(const String &p_path) const {
	const String ext = p_path.get_extension().to_lower();
	if (ext == "crt") {
		return "X509Certificate";
	}
	if (ext == "key" || ext == "pub") {
		return "CryptoKey";
	}
	return String();
}

Error ResourceFormatSaverCrypto::save(const Ref<Resource> &p_resource, const String &p_path, uint32_t) {
	Error err;
	// At most one of these two references ends up valid, because the conversion yields null for a
	// resource of another class.
	Ref<X509Certificate> cert = p_resource;
	Ref<CryptoKey> key = p_resource;
	if (cert.is_valid()) {
		err = cert->save(p_path);
	} else if (key.is_valid()) {
		err = key->save(p_path, p_path.get_extension().to_lower() == "pub");
	} else {
		FAIL_V(ERR_INVALID_PARAMETER);
	}
	CHECK_FAIL_V_MSG(err != OK, err, vformat("Cannot save Crypto resource to file '%s'.", p_path));
	return OK;
}

void ResourceFormatSaverCrypto::get_recognized_extensions(const Ref<Resource> &p_resource, List<String> *p_extensions) const {
	const X509Certificate *cert = Object::down_cast<X509Certificate>(p_resource.ptr());
	const CryptoKey *key = Object::down_cast<CryptoKey>(p_resource.ptr());
	if (cert) {
		p_extensions->push_back("crt");
	}
	if (key) {
		// A key that holds only its public half cannot be offered as "key"; a full key can be
		// saved either way.
		if (!key->is_public_only()) {
			p_extensions->push_back("key");
		}
		p_extensions->push_back("pub");
	}
}

bool ResourceFormatSaverCrypto::recognize(const Ref<Resource> &p_resource) const {
	return Object::down_cast<X509Certificate>(p_resource.ptr()) || Object::down_cast<CryptoKey>(p_resource.ptr());
}
