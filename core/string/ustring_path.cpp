// Path and URL operations on `String`: taking a path apart, joining, normalising, classifying,
// relative paths and splitting a URL. Paths are plain text: "res://", "user://" and other
// "scheme://" roots, drive prefixes, network shares and relative paths all pass through here.
#include "core/string/ustring.h"

#include "core/string/char_utils.h"
#include "core/templates/vector.h"

#include <climits>

namespace {

// Position of the later of the last '/' and the last '\', or -1.
int last_separator(const String &p_path) {
	return MAX(p_path.rfind_char('/'), p_path.rfind_char('\\'));
}

// The end of the share root of "//server/share/..." (or with backslashes): just after the
// separator that ends the share name; -1 when the path is not of that form.
int network_share_root_end(const String &p_path) {
	if (!p_path.is_network_share_path()) {
		return -1;
	}
	int server_end = p_path.find_char('/', 2);
	if (server_end == -1) {
		server_end = p_path.find_char('\\', 2);
	}
	if (server_end == -1) {
		return -1;
	}
	int share_end = p_path.find_char('/', server_end + 1);
	if (share_end == -1) {
		share_end = p_path.find_char('\\', server_end + 1);
	}
	return share_end == -1 ? -1 : share_end + 1;
}

// Every character before p_end is in the scheme set: ASCII letters and digits, and with
// p_url_punctuation also '+', '-' and '.'.
bool is_scheme_prefix(const String &p_text, int p_end, bool p_url_punctuation) {
	const char32_t *src = p_text.get_data();
	for (int i = 0; i < p_end; i++) {
		const char32_t c = src[i];
		if (!is_ascii_alphanumeric_char(c) && !(p_url_punctuation && (c == '+' || c == '-' || c == '.'))) {
			return false;
		}
	}
	return true;
}

// The directory pieces of a path that begins and ends with '/': the text between those two split
// at '/', empty pieces kept. The root alone ("/") has none: an empty piece there would count as a
// directory to climb out of ("res://" to "res://a" would give "../a/").
Vector<String> directory_pieces(const String &p_dir) {
	const int len = p_dir.length();
	if (len <= 2) {
		return Vector<String>();
	}
	return p_dir.substr(1, len - 2).split("/", true);
}

} // namespace

String String::get_base_dir() const {
	int root_end = 0;
	const int scheme = find("://");
	if (scheme != -1) {
		root_end = scheme + 3;
	} else {
		int drive = find(":/");
		if (drive == -1) {
			drive = find(":\\");
		}
		if (drive != -1) {
			root_end = drive + 2;
		} else {
			root_end = network_share_root_end(*this);
			if (root_end == -1) {
				root_end = begins_with("/") ? 1 : 0;
			}
		}
	}

	const String root = left(root_end);
	const String rest = substr(root_end);
	const int cut = last_separator(rest);
	if (cut == -1) {
		return root;
	}
	return root + rest.left(cut);
}

String String::get_file() const {
	const int sep = last_separator(*this);
	if (sep == -1) {
		return *this;
	}
	return substr(sep + 1);
}

String String::get_basename() const {
	const int dot = rfind_char('.');
	if (dot == -1 || dot < last_separator(*this)) {
		return *this;
	}
	return left(dot);
}

String String::get_extension() const {
	const int dot = rfind_char('.');
	if (dot == -1 || dot < last_separator(*this)) {
		return String();
	}
	return substr(dot + 1);
}

String String::path_join(const String &p_file) const {
	if (is_empty()) {
		return p_file;
	}
	if (ends_with("/") || p_file.begins_with("/")) {
		return *this + p_file;
	}
	return *this + "/" + p_file;
}

String String::simplify_path() const {
	// The root is set aside unchanged; only the rest is rewritten.
	String root;
	int root_length = 0;
	const int scheme = find("://");
	if (scheme > 0 && is_scheme_prefix(*this, scheme, false)) {
		root_length = scheme + 3;
	} else if (is_network_share_path()) {
		root_length = 2;
	} else if (begins_with("/") || begins_with("\\")) {
		root_length = 1;
	} else {
		int drive = find(":/");
		if (drive == -1) {
			drive = find(":\\");
		}
		const int first_slash = find_char('/');
		if (drive != -1 && drive < first_slash) {
			root_length = drive + 2;
		} else if (drive != -1 && first_slash == -1 && left(drive).find_char('\\') == -1) {
			// "C:\a\..\b": a drive written with backslashes only. It is a root too (written "C:/",
			// as the rest is), so that ".." cannot climb over the drive and make the path relative.
			root = left(drive) + ":/";
			root_length = drive + 2;
		}
	}
	if (root.is_empty()) {
		root = left(root_length);
	}
	String rest = substr(root_length);

	rest = rest.replace_char('\\', '/');
	while (true) {
		const String compressed = rest.replace("//", "/");
		if (compressed.length() == rest.length()) {
			break;
		}
		rest = compressed;
	}

	Vector<String> pieces = rest.split("/", false);
	// Absolute paths cannot climb above their root; "res://" paths and relative ones keep a
	// leading "..".
	const bool drop_leading_parent = is_absolute_path() && !begins_with("res://");
	for (int i = 0; i < pieces.size(); i++) {
		const String &piece = pieces[i];
		if (piece == ".") {
			pieces.remove_at(i);
			i--;
		} else if (piece == "..") {
			if (i == 0) {
				if (drop_leading_parent) {
					pieces.remove_at(i);
					i--;
				}
			} else if (pieces[i - 1] != "..") {
				pieces.remove_at(i);
				pieces.remove_at(i - 1);
				i -= 2;
			}
		}
	}
	return root + String("/").join(pieces);
}

bool String::is_absolute_path() const {
	const int len = length();
	if (len >= 2) {
		return operator[](0) == '/' || operator[](0) == '\\' || find(":/") != -1 || find(":\\") != -1;
	}
	if (len == 1) {
		return operator[](0) == '/' || operator[](0) == '\\';
	}
	return false;
}

bool String::is_network_share_path() const {
	return begins_with("//") || begins_with("\\\\");
}

bool String::is_resource_file() const {
	return begins_with("res://") && find("::") == -1;
}

String String::relative_path_to(const String &p_path) const {
	String source = replace_char('\\', '/');
	String target = p_path.replace_char('\\', '/');
	if (!source.ends_with("/")) {
		source += "/";
	}
	if (!target.ends_with("/")) {
		target += "/";
	}

	if (source.begins_with("res://") && target.begins_with("res://")) {
		source = source.replace("res://", "/");
		target = target.replace("res://", "/");
	} else if (source.begins_with("user://") && target.begins_with("user://")) {
		source = source.replace("user://", "/");
		target = target.replace("user://", "/");
	} else if (!(source.begins_with("/") && target.begins_with("/"))) {
		// Different drives (or schemes) have no relative path between them.
		const String source_first = source.get_slicec('/', 0);
		const String target_first = target.get_slicec('/', 0);
		if (source_first != target_first) {
			return p_path;
		}
		source = source.substr(source_first.length());
		target = target.substr(target_first.length());
	}

	const Vector<String> source_pieces = directory_pieces(source);
	const Vector<String> target_pieces = directory_pieces(target);
	int common = 0;
	while (common < source_pieces.size() && common < target_pieces.size() && source_pieces[common] == target_pieces[common]) {
		common++;
	}

	String result = String("../").repeat(int(source_pieces.size()) - common);
	for (int i = common; i < target_pieces.size(); i++) {
		result += target_pieces[i] + "/";
	}
	return result.is_empty() ? String("./") : result;
}

String String::relative_path_to_file(const String &p_file) const {
	const String target_dir = p_file.replace_char('\\', '/').get_base_dir();
	const String relative = replace_char('\\', '/').relative_path_to(target_dir);
	if (relative == target_dir) {
		return p_file;
	}
	return relative + p_file.get_file();
}

Error String::parse_url(String &r_scheme, String &r_host, int &r_port, String &r_path, String &r_fragment) const {
	r_scheme = String();
	r_host = String();
	r_port = 0;
	r_path = String();
	r_fragment = String();

	String rest = *this;

	const int scheme_end = rest.find("://");
	if (scheme_end != -1 && is_scheme_prefix(rest, scheme_end, true)) {
		r_scheme = rest.left(scheme_end + 3).to_lower();
		rest = rest.substr(scheme_end + 3);
	}

	const int hash = rest.find_char('#');
	if (hash != -1) {
		r_fragment = rest.substr(hash + 1);
		rest = rest.left(hash);
	}

	const int slash = rest.find_char('/');
	if (slash != -1) {
		r_path = rest.substr(slash);
		rest = rest.left(slash);
	}

	const int at = rest.find_char('@');
	if (at != -1) {
		rest = rest.substr(at + 1);
	}

	if (rest.begins_with("[")) {
		const int close = rest.rfind_char(']');
		if (close == -1) {
			return ERR_INVALID_PARAMETER;
		}
		r_host = rest.substr(1, close - 1);
		rest = rest.substr(close + 1);
	} else {
		const int colon = rest.find_char(':');
		if (colon != -1 && rest.find_char(':', colon + 1) != -1) {
			return ERR_INVALID_PARAMETER;
		}
		if (colon != -1) {
			r_host = rest.left(colon);
			rest = rest.substr(colon);
		} else {
			r_host = rest;
			rest = String();
		}
	}

	if (r_host.is_empty()) {
		return ERR_INVALID_PARAMETER;
	}
	r_host = r_host.to_lower();

	if (rest.begins_with(":")) {
		const String port_text = rest.substr(1);
		if (!port_text.is_valid_int()) {
			return ERR_INVALID_PARAMETER;
		}
		// Clamped quietly: a number beyond 64 bits is just another port out of range.
		const int64_t port = String::to_int(port_text.get_data(), port_text.length(), true);
		r_port = int(CLAMP<int64_t>(port, INT_MIN, INT_MAX));
		if (port < 1 || port > 65535) {
			return ERR_INVALID_PARAMETER;
		}
	}
	return OK;
}

bool String::is_relative_path() const {
	return !is_absolute_path();
}
