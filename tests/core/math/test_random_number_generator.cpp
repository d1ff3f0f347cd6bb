// RandomNumberGenerator through the class database, as scripts use it: draws follow the PCG32
// generator it owns, seed and state reproduce sequences, and the Part's edge cases hold.
#include "core/math/random_number_generator.h"

#include "core/object/class_db.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

namespace {

class RandomNumberGeneratorTest : public ObjectLeakCheckTest {
protected:
	Ref<RandomNumberGenerator> rng;

	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		RandomNumberGenerator::initialize_class();
		rng.instantiate();
	}
	void TearDown() override {
		rng.unref();
		ObjectLeakCheckTest::TearDown();
	}

	Variant call(const char *p_method, std::initializer_list<Variant> p_args = {}) {
		const Variant *args[4] = {};
		int count = 0;
		for (const Variant &arg : p_args) {
			args[count++] = &arg;
		}
		Callable::CallError error;
		const Variant ret = rng->callp(StringName(p_method), args, count, error);
		EXPECT_EQ(error.error, Callable::CallError::CALL_OK) << p_method;
		return ret;
	}
};

} // namespace

TEST_F(RandomNumberGeneratorTest, SeededDrawsFollowTheGenerator) {
	for (uint64_t seed : { uint64_t(0), uint64_t(1), uint64_t(42), uint64_t(0xFFFFFFFFFFFFFFFFull) }) {
		call("set_seed", { int64_t(seed) });
		EXPECT_EQ(uint64_t(int64_t(call("get_seed"))), seed);
		// A new generator starts from the clock but keeps the default stream, so seeding gives the
		// same numbers as a plain generator with that seed.
		RandomPCG reference(seed);
		for (int i = 0; i < 8; i++) {
			EXPECT_EQ(int64_t(call("randi")), int64_t(reference.rand())) << seed;
		}
		EXPECT_EQ(float(double(call("randf"))), reference.randf());
		EXPECT_EQ(int64_t(call("randi_range", { 1, 10 })), int64_t(reference.random(int32_t(1), int32_t(10))));
		EXPECT_EQ(float(double(call("randf_range", { 2.0, 3.0 }))), reference.random(2.0f, 3.0f));
		EXPECT_EQ(float(double(call("randfn"))), reference.randfn(0.0f, 1.0f));
	}
}

TEST_F(RandomNumberGeneratorTest, StateWrittenBackRepeatsTheDraws) {
	rng->set("seed", 7);
	const Variant state = rng->get("state");
	const int64_t first = call("randi");
	const int64_t second = call("randi");
	rng->set("state", state);
	EXPECT_EQ(int64_t(call("randi")), first);
	EXPECT_EQ(int64_t(call("randi")), second);
}

TEST_F(RandomNumberGeneratorTest, EqualRangeEndsDrawNothing) {
	call("set_seed", { 3 });
	const int64_t before = call("get_state");
	EXPECT_EQ(int64_t(call("randi_range", { 5, 5 })), 5);
	EXPECT_EQ(int64_t(call("get_state")), before);
	// The order of the ends does not matter.
	const int64_t forward = call("randi_range", { 1, 10 });
	call("set_state", { before });
	EXPECT_EQ(int64_t(call("randi_range", { 10, 1 })), forward);
}

TEST_F(RandomNumberGeneratorTest, WeightedChoice) {
	PackedFloat32Array only_last;
	only_last.push_back(0);
	only_last.push_back(0);
	only_last.push_back(3);
	for (int i = 0; i < 20; i++) {
		EXPECT_EQ(int64_t(call("rand_weighted", { only_last })), 2);
	}
	PackedFloat32Array zeros;
	zeros.push_back(0);
	zeros.push_back(0);
	EXPECT_EQ(int64_t(call("rand_weighted", { zeros })), -1);

	PackedFloat32Array negative;
	negative.push_back(1);
	negative.push_back(-1);
	ErrorCapture capture;
	EXPECT_EQ(int64_t(call("rand_weighted", { negative })), -1);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_NE(capture.errors[0].message.find("index 1"), std::string::npos) << capture.errors[0].message;
}

TEST_F(RandomNumberGeneratorTest, NormalDrawWithoutDeviationIsTheMean) {
	call("set_seed", { 11 });
	const int64_t before = call("get_state");
	EXPECT_EQ(double(call("randfn", { 0.0, 0.0 })), 0.0);
	EXPECT_NE(int64_t(call("get_state")), before);
	EXPECT_EQ(double(call("randfn", { 4.5, 0.0 })), 4.5);
}

TEST_F(RandomNumberGeneratorTest, RandomizeMovesAwayFromTheSeededSequence) {
	call("set_seed", { 5 });
	const int64_t seeded_first = RandomPCG(5).rand();
	call("randomize");
	EXPECT_NE(int64_t(call("get_seed")), 5);
	// Drawn from a clock-derived seed: a match with the seeded first value would be a 1 in 2^32 chance.
	EXPECT_NE(int64_t(call("randi")), seeded_first);
}
