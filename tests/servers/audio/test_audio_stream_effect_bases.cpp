// The stream, playback and effect bases (script answers, missing overrides reported once, the
// base answers), the bus layout resource's keys, and the server's script interface.

#include "tests/servers/audio/audio_test_support.h"

#include "core/object/method_bind.h"

#include "tests/error_capture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// A script instance that answers the listed methods.
class AudioAnsweringScript : public InertScriptInstance {
public:
	// Filled in by the test. It receives the method name, the arguments, their count and a slot
	// for the result, and returns true if it handled the call. Left empty, the script answers
	// nothing.
	std::function<bool(const StringName &, const Variant **, int, Variant &)> answer;
	// Tests the function object before calling it, since calling an empty std::function throws.
	// Whatever it does not handle is reported as an invalid method, which tells the caller that
	// the script has no such override and lets the base fall back.
	Variant callp(const StringName &p_method, const Variant **p_args, int p_count, Callable::CallError &r_error) override {
		Variant result;
		if (answer && answer(p_method, p_args, p_count, result)) {
			r_error.error = Callable::CallError::CALL_OK;
			return result;
		}
		r_error.error = Callable::CallError::CALL_ERROR_INVALID_METHOD;
		return Variant();
	}
	Ref<Script> get_script() const override { return Ref<Script>(); }
	ScriptLanguage *get_language() override { return nullptr; }
};

// Calls a method by name through its ClassDB binding, the way a script does, so argument
// conversion and the registered name are tested along with the method. The lookup starts from the
// object's own class. An unknown name fails the test and returns a nil Variant instead of
// following a null binding.
Variant audio_bound_call(Object *p_object, const char *p_method, std::initializer_list<Variant> p_args = {}) {
	MethodBind *bind = ClassDB::get_method(StringName(p_object->get_class()), p_method);
	EXPECT_NE(bind, nullptr) << p_method;
	if (!bind) {
		return Variant();
	}
	std::vector<const Variant *> pointers;
	// Iterates by reference because the addresses are kept: a copy made in the loop would be gone
	// before the call. The list itself lives until the caller's full expression ends.
	for (const Variant &v : p_args) {
		pointers.push_back(&v);
	}
	Callable::CallError error;
	const Variant result = bind->call(p_object, pointers.data(), int(pointers.size()), error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK) << p_method;
	return result;
}

class AudioBases : public AudioServerTest {};

// Five operations are required and report a missing override: start, stop, is_playing, the
// position and mix. Loop count, parameter and is_sample have plain defaults and add no error. The
// second round repeats the same calls and must be silent, as each missing override is reported
// once.
TEST_F(AudioBases, APlaybackWithoutOverridesReportsEachRequiredOperationOnce) {
	Ref<AudioStreamPlayback> playback;
	playback.instantiate();
	AudioFrame frames[4];
	for (int round = 0; round < 2; round++) {
		ErrorCapture capture;
		playback->start(0.0);
		playback->stop();
		EXPECT_FALSE(playback->is_playing());
		EXPECT_EQ(playback->get_playback_position(), 0.0);
		EXPECT_EQ(playback->mix(frames, 1.0f, 4), 0);
		EXPECT_EQ(playback->get_loop_count(), 0);
		EXPECT_EQ(playback->get_parameter("anything").get_type(), Variant::NIL);
		EXPECT_FALSE(playback->get_is_sample());
		if (round == 0) {
			ASSERT_EQ(capture.errors.size(), 5u);
			// Errors are stored in call order, so start is entry 0 and mix, the fifth required
			// operation, is entry 4.
			EXPECT_EQ(capture.errors[0].error, "Required virtual method AudioStreamPlayback::_start must be overridden before calling.");
			EXPECT_EQ(capture.errors[4].error, "Required virtual method AudioStreamPlayback::_mix must be overridden before calling.");
		} else {
			EXPECT_TRUE(capture.errors.empty());
		}
	}
	Ref<AudioSamplePlayback> sample;
	sample.instantiate();
	// The base playback does not keep the sample it is given, so reading it back gives null.
	playback->set_sample_playback(sample);
	EXPECT_TRUE(playback->get_sample_playback().is_null());
}

TEST_F(AudioBases, AStreamAsksItsScriptThenFallsBack) {
	Ref<AudioStream> stream;
	stream.instantiate();
	{
		ErrorCapture capture;
		EXPECT_TRUE(stream->instantiate_playback().is_null());
		// Still null the second time, but without a second report.
		EXPECT_TRUE(stream->instantiate_playback().is_null());
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Required virtual method AudioStream::_instantiate_playback must be overridden before calling.");
	}
	EXPECT_EQ(stream->get_length(), 0.0);
	EXPECT_EQ(stream->get_bpm(), 0.0);
	EXPECT_EQ(stream->get_stream_name(), String());
	EXPECT_TRUE(stream->get_tags().is_empty());
	EXPECT_FALSE(stream->has_loop());
	EXPECT_FALSE(stream->can_be_sampled());
	EXPECT_FALSE(stream->is_meta_stream());
	{
		ErrorCapture capture;
		// Refused before any sample is made, because the unscripted stream has just answered that
		// it cannot be sampled.
		EXPECT_TRUE(stream->generate_sample().is_null());
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Condition \"!can_be_sampled()\" is true. Returning: nullptr");
		EXPECT_EQ(capture.errors[0].message, "Cannot generate a sample for a stream that cannot be sampled.");
	}

	// The stream takes ownership once this is set as its script instance, so the test must not
	// delete it.
	AudioAnsweringScript *script = memnew(AudioAnsweringScript);
	Ref<AudioTestPlayback> made;
	made.instantiate();
	// A valid object of the wrong class, used to see what happens when a script returns something
	// other than a playback.
	Ref<AudioEffect> not_a_playback;
	not_a_playback.instantiate();
	bool answer_with_playback = true;
	// Captures by reference, so changing the flag later changes the answer without a new script.
	script->answer = [&](const StringName &p_method, const Variant **, int, Variant &r_result) {
		if (p_method == StringName("_instantiate_playback")) {
			r_result = answer_with_playback ? Variant(made) : Variant(not_a_playback);
			return true;
		}
		if (p_method == StringName("_get_parameter_list")) {
			Array list;
			Dictionary first;
			first["name"] = "volume";
			first["type"] = int64_t(Variant::FLOAT);
			first["default_value"] = 1.0;
			Dictionary second;
			// Has a name but no default value, so this entry is skipped with one report while the
			// entries before and after it are kept. Three dictionaries therefore give two
			// parameters.
			second["name"] = "broken";
			Dictionary third;
			third["name"] = "label";
			third["type"] = int64_t(Variant::STRING);
			third["default_value"] = "x";
			list.push_back(first);
			list.push_back(second);
			list.push_back(third);
			r_result = list;
			return true;
		}
		return false;
	};
	stream->set_script_instance(script);
	EXPECT_EQ(stream->instantiate_playback(), made);
	answer_with_playback = false;
	{
		// The script did answer, so this is not a missing override: the wrong class simply becomes
		// null, with no report.
		ErrorCapture capture;
		EXPECT_TRUE(stream->instantiate_playback().is_null());
		EXPECT_TRUE(capture.errors.empty());
	}
	List<AudioStream::Parameter> parameters;
	ErrorCapture capture;
	stream->get_parameter_list(&parameters);
	ASSERT_EQ(parameters.size(), 2);
	EXPECT_EQ(parameters.front()->get().property.name, "volume");
	EXPECT_EQ(parameters.back()->get().default_value, Variant("x"));
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"!d.has(\"default_value\")\" is true. Continuing.");
	// Deletes the script instance while the locals its function refers to still exist. The stream
	// was declared before them and would otherwise outlive them, script included.
	stream->set_script_instance(nullptr);
}

TEST_F(AudioBases, MixAudioAndTagging) {
	Ref<AudioTestPlayback> playback;
	playback.instantiate();
	playback->length = 300;
	playback->start(0.0);
	// Asks for 512 frames from a stream that has 300. The returned array is cut to the number
	// actually mixed, not padded with silence.
	const PackedVector2Array frames = audio_bound_call(playback.ptr(), "mix_audio", { 1.0, 512 });
	ASSERT_EQ(frames.size(), 300);
	EXPECT_EQ(frames[7], Vector2(audio_test_signal(7).left, audio_test_signal(7).right));
	EXPECT_EQ(PackedVector2Array(audio_bound_call(playback.ptr(), "mix_audio", { 1.0, 0 })).size(), 0);

	Ref<AudioStream> stream;
	stream.instantiate();
	// Nine marks within the same mixed frame, but only eight are kept. Slot 7 holds 7.0, the
	// eighth mark, and not the 8.0 of the ninth.
	for (int i = 0; i < 9; i++) {
		stream->mark_used(float(i));
	}
	EXPECT_EQ(stream->get_tagged_count(), 8u);
	EXPECT_EQ(stream->get_tagged_position(7), 7.0f);
	// Moves the server's frame counter from 0 to 512. The next mark belongs to a new frame, so the
	// earlier eight are discarded and the count starts again at 1.
	mix(512);
	stream->mark_used(42.0f);
	EXPECT_EQ(stream->get_tagged_count(), 1u);
	EXPECT_EQ(stream->get_tagged_frame(), 512u);
}

TEST_F(AudioBases, EffectsInstantiateThroughTheirScript) {
	Ref<AudioEffect> effect;
	effect.instantiate();
	{
		ErrorCapture capture;
		EXPECT_TRUE(effect->instantiate().is_null());
		// A second object shows that the once-only report is shared by the effects and not kept
		// for each of them.
		Ref<AudioEffect> other;
		other.instantiate();
		EXPECT_TRUE(other->instantiate().is_null());
		ASSERT_EQ(capture.errors.size(), 1u) << "one report for all effects";
		EXPECT_EQ(capture.errors[0].error, "Required virtual method AudioEffect::_instantiate must be overridden before calling.");
		EXPECT_EQ(capture.errors[0].function, "AudioEffect::_qzvirtual__instantiate_call");
	}
	AudioAnsweringScript *script = memnew(AudioAnsweringScript);
	script->answer = [&](const StringName &p_method, const Variant **, int, Variant &r_result) {
		if (p_method == StringName("_instantiate")) {
			r_result = effect; // Not an instance.
			return true;
		}
		return false;
	};
	effect->set_script_instance(script);
	ErrorCapture capture;
	// The script handled the call, so the effect it returned is turned into a null instance
	// without a missing override report.
	EXPECT_TRUE(effect->instantiate().is_null());
	EXPECT_TRUE(capture.errors.empty());
	effect->set_script_instance(nullptr);

	Ref<AudioEffectInstance> instance;
	instance.instantiate();
	// Without a script, an instance does not ask to be run on silence.
	EXPECT_FALSE(instance->process_silence());
}

TEST_F(AudioBases, BusLayoutKeys) {
	Ref<AudioBusLayout> layout;
	layout.instantiate();
	List<PropertyInfo> list;
	layout->get_property_list(&list);
	std::vector<std::string> keys;
	for (const PropertyInfo &info : list) {
		// The list also contains properties that do not belong to the buses, so only keys with
		// this prefix are compared.
		if (String(info.name).begins_with("bus/")) {
			keys.push_back(std::string(String(info.name).utf8().get_data()));
			EXPECT_EQ(info.usage, uint32_t(PROPERTY_USAGE_STORAGE | PROPERTY_USAGE_INTERNAL));
		}
	}
	// A new layout has one bus and no effects, so no effect keys appear. The comparison also fixes
	// the order of the keys.
	EXPECT_EQ(keys, (std::vector<std::string>{ "bus/0/name", "bus/0/solo", "bus/0/mute", "bus/0/bypass_fx", "bus/0/volume_db", "bus/0/send" }));
	EXPECT_EQ(layout->get("bus/0/name"), Variant(StringName("Master")));

	bool valid = false;
	// Writing to a bus that does not exist yet grows the list up to its index: bus 3 makes four
	// buses. Those in between get default values, which is why bus 1 has an empty name.
	layout->set("bus/3/mute", true, &valid);
	EXPECT_TRUE(valid);
	ASSERT_EQ(layout->buses.size(), 4);
	EXPECT_EQ(layout->buses[1].name, StringName());
	EXPECT_TRUE(layout->buses[3].mute);

	// Effects grow in the same way: index 2 makes three entries, and only the one addressed is
	// enabled.
	layout->set("bus/1/effect/2/enabled", true);
	ASSERT_EQ(layout->buses[1].effects.size(), 3);
	EXPECT_FALSE(layout->buses[1].effects[0].enabled);
	EXPECT_TRUE(layout->buses[1].effects[2].enabled);

	Ref<AudioSample> not_an_effect;
	not_an_effect.instantiate();
	// The slot is created although the object is not an effect, but its reference stays null.
	layout->set("bus/0/effect/0/effect", not_an_effect);
	ASSERT_EQ(layout->buses[0].effects.size(), 1);
	EXPECT_TRUE(layout->buses[0].effects[0].effect.is_null());

	// Reading never grows anything: bus 5 is past the four that exist, and bus 2 has no effects.
	layout->get("bus/5/name", &valid);
	EXPECT_FALSE(valid);
	layout->get("bus/2/effect/0/effect", &valid);
	EXPECT_FALSE(valid);
	layout->set("bus/-1/name", "x", &valid);
	EXPECT_FALSE(valid);
	// Beyond the limits of a layout: not handled, nothing grown.
	layout->set("bus/4096/name", "far", &valid);
	EXPECT_FALSE(valid);
	// The sizes checked below are those from before the refused writes: four buses, and one effect
	// on bus 0.
	layout->set("bus/0/effect/256/enabled", true, &valid);
	EXPECT_FALSE(valid);
	EXPECT_EQ(layout->buses.size(), 4);
	EXPECT_EQ(layout->buses[0].effects.size(), 1);
}

TEST_F(AudioBases, TheScriptInterface) {
	// Scripts call these by name, so a renamed or dropped binding breaks them even when the C++
	// code still builds.
	const char *methods[] = { "set_bus_count", "get_bus_count", "remove_bus", "add_bus", "move_bus", "set_bus_name", "get_bus_name", "get_bus_index", "get_bus_channels", "set_bus_volume_db", "get_bus_volume_db", "set_bus_volume_linear", "get_bus_volume_linear", "set_bus_send", "get_bus_send", "set_bus_solo", "is_bus_solo", "set_bus_mute", "is_bus_mute", "set_bus_bypass_effects", "is_bus_bypassing_effects", "add_bus_effect", "remove_bus_effect", "get_bus_effect_count", "get_bus_effect", "get_bus_effect_instance", "swap_bus_effects", "set_bus_effect_enabled", "is_bus_effect_enabled", "get_bus_peak_volume_left_db", "get_bus_peak_volume_right_db", "set_playback_speed_scale", "get_playback_speed_scale", "lock", "unlock", "get_speaker_mode", "get_mix_rate", "get_input_mix_rate", "get_driver_name", "get_output_device_list", "get_output_device", "set_output_device", "get_time_to_next_mix", "get_time_since_last_mix", "get_output_latency", "get_input_device_list", "get_input_device", "set_input_device", "set_input_device_active", "get_input_frames_available", "get_input_buffer_length_frames", "get_input_frames", "set_bus_layout", "generate_bus_layout", "set_enable_tagging_used_audio_streams", "is_stream_registered_as_sample", "register_stream_as_sample" };
	for (const char *method : methods) {
		EXPECT_TRUE(ClassDB::has_method("AudioServer", method)) << method;
	}
	EXPECT_EQ(String(audio_bound_call(server, "get_driver_name")), "Dummy");
	audio_bound_call(server, "add_bus");
	EXPECT_EQ(server->get_bus_count(), 2);
	Ref<AudioTestGainEffect> effect;
	effect.instantiate();
	audio_bound_call(server, "add_bus_effect", { 1, effect });
	// The same effect may sit on a bus twice, and each addition makes its own entry.
	audio_bound_call(server, "add_bus_effect", { 1, effect });
	EXPECT_EQ(server->get_bus_effect_count(1), 2);
	// The bound call passes bus and effect only, while the C++ call also names channel 0. Both
	// must reach the same instance.
	EXPECT_EQ(Ref<AudioEffectInstance>(audio_bound_call(server, "get_bus_effect_instance", { 1, 0 })), server->get_bus_effect_instance(1, 0, 0));
	{
		ErrorCapture capture;
		Ref<AudioSample> wrong;
		wrong.instantiate();
		// An object of the wrong class arrives as a null reference, so it is the null check that
		// refuses it.
		audio_bound_call(server, "add_bus_effect", { 1, wrong });
		EXPECT_EQ(capture.last_error(), "Condition \"p_effect.is_null()\" is true.");
	}

	EXPECT_EQ(server->get("input_device"), Variant("Default"));
	// Assigning the property has to go through the setter, so the server really ends up with four
	// buses.
	server->set("bus_count", 4);
	EXPECT_EQ(server->get_bus_count(), 4);
	bool valid = false;
	EXPECT_EQ(ClassDB::get_property_default_value("AudioServer", "input_device", &valid), Variant("Default"));
	EXPECT_TRUE(valid);
	EXPECT_TRUE(ClassDB::has_signal("AudioServer", "bus_layout_changed"));
	EXPECT_TRUE(ClassDB::has_signal("AudioServer", "bus_renamed"));
	// Scripts may hold these constants as bare numbers, so the values must stay fixed along with
	// the names.
	EXPECT_EQ(ClassDB::get_integer_constant("AudioServer", "SPEAKER_SURROUND_71"), 3);
	EXPECT_EQ(ClassDB::get_integer_constant("AudioServer", "PLAYBACK_TYPE_MAX"), 3);
	MethodInfo info;
	ASSERT_TRUE(ClassDB::get_method_info("AudioServer", "get_speaker_mode", &info));
	// The return type must be registered as the named enum and not as a plain integer.
	EXPECT_EQ(info.return_val.class_name, StringName("AudioServer.SpeakerMode"));
}

} // namespace
