// The biquad filter against a reference table (tools/gen_audio_biquad_table.py): coefficients from
// the filter formulas and outputs of scipy.signal.lfilter with them (within the rounding of the
// 32-bit history); the glide of the coefficients
// across a block and the processor's history rules.

#include "servers/audio/audio_biquad_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Checks the filter's coefficient formulas and the processor's sample loop, first against a table
// of precomputed cases and then by rules on single filters. Each table line becomes a case, the
// case becomes a configured filter, and a processor runs the test signal through it. A processor
// refers to its filter by pointer, so the filter must outlive it, and changed settings take effect
// at the next update_coefficients. The usual order is set_filter, update_coefficients, then the
// samples.
struct BiquadReferenceCase {
	std::string name;
	int mode = 0;
	double cutoff = 0, resonance = 0, gain = 0, rate = 0;
	int stages = 1;
	double coefficients[5] = {}; // b0 b1 b2 a1 a2
	std::vector<double> output;
};

// A file that cannot be opened gives an empty list and no error here; the caller's check of the
// case count catches it.
std::vector<BiquadReferenceCase> biquad_reference_cases() {
	std::vector<BiquadReferenceCase> cases;
	std::ifstream file(std::string(ZUNAR_TEST_DATA_DIR) + "/servers/audio/biquad_table.txt");
	std::string line;
	while (std::getline(file, line)) {
		if (line.empty() || line[0] == '#') {
			continue;
		}
		std::istringstream in(line);
		BiquadReferenceCase c;
		in >> c.name >> c.mode >> c.cutoff >> c.resonance >> c.gain >> c.rate >> c.stages;
		for (double &k : c.coefficients) {
			in >> k;
		}
		double y;
		// The outputs fill the rest of the line, so reading goes on until the stream fails. Text
		// that is not a number ends it as well, which the caller notices by the number of outputs.
		while (in >> y) {
			c.output.push_back(y);
		}
		cases.push_back(c);
	}
	return cases;
}

float biquad_test_input(int p_n) {
	// The remainder runs from 0 to 100, so values stay between -0.5 and about 0.49; n = 3 gives
	// 111 % 101 = 10 and thus about -0.401. The outputs in the table belong to this signal, so the
	// formula cannot change alone.
	return float((p_n * 37) % 101) / 101.0f - 0.5f;
}

AudioBiquadFilter biquad_filter_of(const BiquadReferenceCase &p_case) {
	AudioBiquadFilter filter;
	// The table stores the mode as a number, so reordering the enum would silently select other
	// filters.
	filter.set_mode(AudioBiquadFilter::Mode(p_case.mode));
	filter.set_cutoff(float(p_case.cutoff));
	filter.set_resonance(float(p_case.resonance));
	filter.set_gain(float(p_case.gain));
	filter.set_sampling_rate(float(p_case.rate));
	filter.set_stages(p_case.stages);
	return filter;
}

TEST(AudioBiquadFilterReference, CoefficientsAndOutputsMatchTheReference) {
	const std::vector<BiquadReferenceCase> cases = biquad_reference_cases();
	ASSERT_EQ(cases.size(), 14u);
	for (const BiquadReferenceCase &c : cases) {
		SCOPED_TRACE(c.name);
		const AudioBiquadFilter filter = biquad_filter_of(c);
		AudioBiquadFilter::Coefficients k;
		filter.compute_coefficients(k);
		const double ours[5] = { k.b0, k.b1, k.b2, k.a1, k.a2 };
		for (int i = 0; i < 5; i++) {
			// The tolerance is absolute up to a magnitude of 1 and relative above it: a
			// coefficient of 4 may be off by 4e-6.
			EXPECT_NEAR(ours[i], c.coefficients[i], 1e-6 * std::max(1.0, std::fabs(c.coefficients[i]))) << "coefficient " << i;
		}
		AudioBiquadProcessor processor;
		processor.set_filter(&filter, true);
		processor.update_coefficients(0);
		ASSERT_EQ(c.output.size(), 96u);
		for (size_t n = 0; n < c.output.size(); n++) {
			// Fatal because the filter feeds its output back: after one wrong sample the following
			// ones would mostly repeat the same failure.
			ASSERT_NEAR(processor.process_sample(biquad_test_input(int(n))), c.output[n], 2e-4 * std::max(1.0, std::fabs(c.output[n]))) << "sample " << n;
		}
	}
}

TEST(AudioBiquadFilterReference, TheDefaultsGiveTheDocumentedLowPass) {
	AudioBiquadFilter filter;
	EXPECT_EQ(filter.get_mode(), AudioBiquadFilter::MODE_LOWPASS);
	EXPECT_EQ(filter.get_cutoff(), 5000.0f);
	EXPECT_EQ(filter.get_resonance(), 0.5f);
	EXPECT_EQ(filter.get_gain(), 1.0f);
	EXPECT_EQ(filter.get_sampling_rate(), 44100.0f);
	EXPECT_EQ(filter.get_stages(), 1);
	AudioBiquadFilter::Coefficients k;
	filter.compute_coefficients(k);
	EXPECT_NEAR(k.b0, 0.073532, 1e-6);
	EXPECT_NEAR(k.b1, 0.147064, 1e-6);
	EXPECT_NEAR(k.b2, 0.073532, 1e-6);
	// With a1 and a2 added in the feedback, the gain at zero frequency is (b0 + b1 + b2) / (1 - a1
	// - a2) = 0.294128 / 0.294129, about 1, as a low-pass needs. With the opposite signs these
	// numbers would not fit.
	EXPECT_NEAR(k.a1, 0.915327, 1e-6);
	EXPECT_NEAR(k.a2, -0.209456, 1e-6);
}

TEST(AudioBiquadFilterReference, ABandWithoutFiniteWidthPassesTheSignal) {
	AudioBiquadFilter filter;
	filter.set_mode(AudioBiquadFilter::MODE_BANDLIMIT);
	filter.set_resonance(0.0f);
	AudioBiquadFilter::Coefficients k;
	filter.compute_coefficients(k);
	for (double v : { k.b0, k.b1, k.b2, k.a1, k.a2 }) {
		// Only b0 is compared with 1 below, so this loop is what notices a NaN or an infinity in
		// the other four.
		EXPECT_TRUE(std::isfinite(v));
	}
	EXPECT_EQ(k.b0, 1.0);
}

TEST(AudioBiquadFilterReference, InterpolatedCoefficientsArriveAfterTheFrameCount) {
	AudioBiquadFilter filter;
	filter.set_mode(AudioBiquadFilter::MODE_HIGHSHELF);
	filter.set_gain(0.3f);
	AudioBiquadProcessor processor;
	processor.set_filter(&filter, true);
	processor.update_coefficients(0);
	// A copy, since the processor's own set moves during the glide.
	const AudioBiquadFilter::Coefficients before = processor.get_coefficients();

	// The filter is changed without another set_filter; the processor picks the new cutoff up
	// through its pointer.
	filter.set_cutoff(9000.0f);
	AudioBiquadFilter::Coefficients target;
	filter.compute_coefficients(target);
	processor.update_coefficients(128);
	EXPECT_EQ(processor.get_coefficients().b0, before.b0) << "the current set stays until samples are processed";
	for (int i = 0; i < 128; i++) {
		processor.process_sample_interpolated(biquad_test_input(i));
	}
	// Compared with a tolerance because 128 rounded additions need not land exactly on the target.
	EXPECT_NEAR(processor.get_coefficients().b0, target.b0, 1e-9);
	EXPECT_NEAR(processor.get_coefficients().b1, target.b1, 1e-9);
	EXPECT_NEAR(processor.get_coefficients().b2, target.b2, 1e-9);
	EXPECT_NEAR(processor.get_coefficients().a1, target.a1, 1e-9);
	EXPECT_NEAR(processor.get_coefficients().a2, target.a2, 1e-9);

	// An immediate update keeps the old increments, which only the interpolating step applies.
	const double increment = processor.get_increments().b0;
	// After this, samples must go through process_sample: the interpolating step would add the
	// leftover increments and move away from the target.
	processor.update_coefficients(0);
	EXPECT_EQ(processor.get_increments().b0, increment);
	const double b0 = processor.get_coefficients().b0;
	processor.process_sample(0.5f);
	EXPECT_EQ(processor.get_coefficients().b0, b0);
}

TEST(AudioBiquadFilterReference, HistoryIsKeptUnlessCleared) {
	AudioBiquadFilter filter;
	AudioBiquadProcessor kept;
	AudioBiquadProcessor cleared;
	for (AudioBiquadProcessor *p : { &kept, &cleared }) {
		p->set_filter(&filter, true);
		p->update_coefficients(0);
		for (int i = 0; i < 10; i++) {
			p->process_sample(biquad_test_input(i));
		}
	}
	kept.set_filter(&filter, false);
	// No coefficient update follows, so the equality below also requires set_filter to clear only
	// the history and leave the coefficients in place.
	cleared.set_filter(&filter, true);
	AudioBiquadProcessor fresh;
	fresh.set_filter(&filter, true);
	fresh.update_coefficients(0);
	const float from_fresh = fresh.process_sample(0.25f);
	// Exact equality is fair here, because both processors do the same arithmetic from the same
	// state.
	EXPECT_EQ(cleared.process_sample(0.25f), from_fresh);
	EXPECT_NE(kept.process_sample(0.25f), from_fresh);

	// Without a filter nothing is computed and the zero coefficients give silence.
	AudioBiquadProcessor empty;
	empty.update_coefficients(0);
	// Covers the gliding update too, as the call above takes only the immediate path.
	empty.update_coefficients(16);
	EXPECT_EQ(empty.process_sample(0.8f), 0.0f);
}

} // namespace
