// Fuzzes the RID owners with operation sequences read from bytes, on a small thread-safe owner
// (so the element limit is reached) and a plain one: every answer must match a model that knows
// which handles are reserved and which are initialised, and no misuse may crash or leak.
#include "core/templates/rid_owner.h"
#include "tests/fuzz/fuzz_support.h"

#include <map>
#include <vector>

namespace {

struct ModelOwner {
	std::map<uint64_t, uint32_t> initialised;
	std::map<uint64_t, bool> reserved;
	std::vector<RID> seen;
};

template <typename Owner>
void fuzz_owner_step(Owner &p_owner, ModelOwner &p_model, uint8_t p_op, uint8_t p_arg) {
	RID pick;
	if (!p_model.seen.empty()) {
		pick = p_model.seen[p_arg % p_model.seen.size()];
	}
	switch (p_op % 8) {
		case 0: {
			const RID rid = p_owner.make_rid(uint32_t(p_arg));
			if (rid.is_valid()) {
				p_model.initialised[rid.get_id()] = p_arg;
				p_model.seen.push_back(rid);
			}
		} break;
		case 1: {
			const RID rid = p_owner.allocate_rid();
			if (rid.is_valid()) {
				p_model.reserved[rid.get_id()] = true;
				p_model.seen.push_back(rid);
			}
		} break;
		case 2:
			p_owner.initialize_rid(pick, uint32_t(p_arg));
			if (p_model.reserved.erase(pick.get_id())) {
				p_model.initialised[pick.get_id()] = p_arg;
			}
			break;
		case 3:
			p_owner.free(pick);
			p_model.initialised.erase(pick.get_id());
			break;
		case 4: {
			const uint32_t *value = p_owner.get_or_null(pick);
			const auto it = p_model.initialised.find(pick.get_id());
			FUZZ_ASSERT((value != nullptr) == (it != p_model.initialised.end()));
			FUZZ_ASSERT(!value || *value == it->second);
		} break;
		case 5:
			FUZZ_ASSERT(p_owner.owns(pick) == (p_model.initialised.count(pick.get_id()) || p_model.reserved.count(pick.get_id())));
			break;
		case 6: {
			// A forged handle: another validator on a known index, or an index far away.
			const RID forged = RID::from_uint64((pick.get_id() ^ (uint64_t(p_arg) << 32)) + (p_arg & 1 ? 0 : uint64_t(p_arg) << 8));
			const bool known = p_model.initialised.count(forged.get_id()) || p_model.reserved.count(forged.get_id());
			FUZZ_ASSERT(p_owner.owns(forged) == known);
			if (!known) {
				FUZZ_ASSERT(p_owner.get_or_null(forged) == nullptr);
				p_owner.free(forged);
				p_owner.initialize_rid(forged, 1);
			}
		} break;
		case 7:
			FUZZ_ASSERT(p_owner.get_owned_list().size() == p_model.initialised.size() + p_model.reserved.size());
			break;
	}
	FUZZ_ASSERT(p_owner.get_rid_count() == p_model.initialised.size() + p_model.reserved.size());
}

// Frees everything the model knows, so that the owner's destructor has nothing to report.
template <typename Owner>
void fuzz_owner_release(Owner &p_owner, ModelOwner &p_model) {
	for (const auto &entry : p_model.reserved) {
		p_owner.initialize_rid(RID::from_uint64(entry.first));
		p_owner.free(RID::from_uint64(entry.first));
	}
	for (const auto &entry : p_model.initialised) {
		p_owner.free(RID::from_uint64(entry.first));
	}
	FUZZ_ASSERT(p_owner.get_rid_count() == 0);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	fuzz_setup_engine();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	RID_Owner<uint32_t, true> limited(16, 8); // Four per chunk, three chunks.
	RID_Owner<uint32_t> plain(16);
	ModelOwner limited_model;
	ModelOwner plain_model;
	for (size_t i = 0; i + 1 < size; i += 2) {
		if (data[i] & 0x80) {
			fuzz_owner_step(plain, plain_model, data[i], data[i + 1]);
		} else {
			fuzz_owner_step(limited, limited_model, data[i], data[i + 1]);
		}
	}
	fuzz_owner_release(limited, limited_model);
	fuzz_owner_release(plain, plain_model);
	return 0;
}
