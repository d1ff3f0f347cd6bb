// WASAPI output and capture: opening endpoints (the low-latency client first, the ordinary one as
// the fall-back), the default-device notifier, and the audio thread. The stream information, the
// period choice and the sample conversions are the plain code shared with other hosts.
#include "drivers/wasapi/audio_driver_wasapi.h"

#include "core/config/engine.h"
#include "core/errors/error_macros.h"
#include "core/os/os.h"
#include "core/string/print_string.h"
#include "drivers/wasapi/wasapi_stream_info.h"
#include "servers/audio/audio_sample_conversion.h"

#include <windows.h>

#include <audioclient.h>
#include <mmdeviceapi.h>
#include <propidl.h>

namespace {

// The device's friendly name, {a45c254e-df1c-4efd-8020-67d146a850e0} 14.
const PROPERTYKEY DEVICE_FRIENDLY_NAME_KEY = { { 0xa45c254e, 0xdf1c, 0x4efd, { 0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0 } }, 14 };
const CLSID ENUMERATOR_CLSID = __uuidof(MMDeviceEnumerator);
const IID ENUMERATOR_IID = __uuidof(IMMDeviceEnumerator);
const IID AUDIO_CLIENT_IID = __uuidof(IAudioClient);
const IID AUDIO_CLIENT_3_IID = __uuidof(IAudioClient3);
const IID RENDER_CLIENT_IID = __uuidof(IAudioRenderClient);
const IID CAPTURE_CLIENT_IID = __uuidof(IAudioCaptureClient);

constexpr HRESULT DEVICE_INVALIDATED = HRESULT(0x88890004);
constexpr int REOPEN_PASSES = 1000;

// Atomic because EndpointNotifier sets them from its callbacks without taking the driver's lock,
// while follow_endpoint reads and clears them on the audio thread.
std::atomic<bool> default_output_changed{ false };
std::atomic<bool> default_input_changed{ false };
// Passes of the audio loop left before a closed endpoint is tried again; follow_endpoint alone
// changes them. Being file-level, they are shared by the whole process, like the flags above.
int output_reinit_countdown = 0;
int input_reinit_countdown = 0;

// A Windows result as the driver's messages print it: the code widened with its sign to 64 bits.
String result_text(HRESULT p_result) {
	// Going through int64_t first keeps the sign: a failure code such as 0x80004005 is negative as
	// an HRESULT, so it prints as sixteen digits with eight leading f's.
	return String::num_uint64(uint64_t(int64_t(p_result)), 16);
}

// Takes the pointer by reference and clears it, so a second call on the same pointer does nothing
// and a null check afterwards tells whether the interface is still held.
template <typename T>
void release(T *&r_interface) {
	if (r_interface) {
		r_interface->Release();
		r_interface = nullptr;
	}
}

// A plain literal, so call sites can join further text to it at compile time. It tests nothing
// itself, and the wording stays the same where the failed result has no variable called hr.
#define WASAPI_RESULT_FAILED "Condition \"hr != ((HRESULT)0L)\" is true."
// Reports and nothing more; the caller still has to free what it holds and return ERR_CANT_OPEN
// itself.
#define WASAPI_REPORT(m_message) err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, WASAPI_RESULT_FAILED " Returning: ERR_CANT_OPEN", m_message)

// Follows Windows' default console devices; the audio thread reads and clears the flags.
class EndpointNotifier : public IMMNotificationClient {
	// Starts at 1 for the static pointer in endpoint_notifier(). Nothing gives that reference
	// back, so Windows dropping its own references cannot bring the count to zero.
	std::atomic<LONG> references{ 1 };

public:
	// The enumerator the callback is registered with, held by a reference of its own:
	// unregistering has to go through the same object.
	IMMDeviceEnumerator *enumerator = nullptr;

	HRESULT STDMETHODCALLTYPE QueryInterface(REFIID p_iid, void **r_object) override {
		if (p_iid == __uuidof(IUnknown) || p_iid == __uuidof(IMMNotificationClient)) {
			AddRef();
			*r_object = static_cast<IMMNotificationClient *>(this);
			return S_OK;
		}
		*r_object = nullptr;
		return E_NOINTERFACE;
	}
	ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++references); }
	ULONG STDMETHODCALLTYPE Release() override {
		// The new count is kept in a local because the member no longer exists after "delete
		// this".
		const LONG left = --references;
		if (left == 0) {
			delete this;
		}
		return ULONG(left);
	}
	HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR, DWORD) override { return S_OK; }
	HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR) override { return S_OK; }
	HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR) override { return S_OK; }
	HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow p_flow, ERole p_role, LPCWSTR) override {
		// Windows reports a change once per role. The console role is the one audio_device_init
		// asks for, so changes of the other roles must not cause a reopening.
		if (p_role == eConsole) {
			if (p_flow == eRender) {
				default_output_changed = true;
			} else if (p_flow == eCapture) {
				default_input_changed = true;
			}
		}
		return S_OK;
	}
	HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override { return S_OK; }
	virtual ~EndpointNotifier() { release(enumerator); }
};

// The one notifier of the process; it lives until the program ends.
EndpointNotifier &endpoint_notifier() {
	// Allocated once and not deleted, so a callback arriving while the program shuts down still
	// finds a live object.
	static EndpointNotifier *notifier = new EndpointNotifier;
	return *notifier;
}

// The friendly name of a device; false when it cannot be read.
bool read_friendly_name(IMMDevice *p_device, String &r_name) {
	IPropertyStore *props = nullptr;
	if (p_device->OpenPropertyStore(STGM_READ, &props) != S_OK) {
		return false;
	}
	PROPVARIANT value;
	// Initialised up front so that PropVariantClear below is valid even when GetValue fails.
	PropVariantInit(&value);
	// The type is tested before pwszVal is looked at, because the value is a union and the pointer
	// means something only for VT_LPWSTR.
	const bool ok = props->GetValue(DEVICE_FRIENDLY_NAME_KEY, &value) == S_OK && value.vt == VT_LPWSTR && value.pwszVal;
	if (ok) {
		r_name = String::parse_utf16(reinterpret_cast<const char16_t *>(value.pwszVal));
	}
	PropVariantClear(&value);
	props->Release();
	return ok;
}

void print_format_verbose(const char *p_prefix, const WAVEFORMATEX *p_format) {
	print_verbose(vformat("WASAPI: %swFormatTag = %d", p_prefix, p_format->wFormatTag));
	print_verbose(vformat("WASAPI: %snChannels = %d", p_prefix, p_format->nChannels));
	print_verbose(vformat("WASAPI: %snSamplesPerSec = %d", p_prefix, int64_t(p_format->nSamplesPerSec)));
	print_verbose(vformat("WASAPI: %snAvgBytesPerSec = %d", p_prefix, int64_t(p_format->nAvgBytesPerSec)));
	print_verbose(vformat("WASAPI: %snBlockAlign = %d", p_prefix, p_format->nBlockAlign));
	print_verbose(vformat("WASAPI: %swBitsPerSample = %d", p_prefix, p_format->wBitsPerSample));
	print_verbose(vformat("WASAPI: %scbSize = %d", p_prefix, p_format->cbSize));
}

} // namespace

// When set, create_enumerator calls this instead of COM. It must hand over a reference the caller
// may release, just as CoCreateInstance does.
AudioDriverWASAPI::EnumeratorFactory AudioDriverWASAPI::enumerator_factory = nullptr;

namespace {

HRESULT create_enumerator(IMMDeviceEnumerator **r_enumerator) {
	*r_enumerator = nullptr;
	if (AudioDriverWASAPI::enumerator_factory) {
		return AudioDriverWASAPI::enumerator_factory(r_enumerator);
	}
	return CoCreateInstance(ENUMERATOR_CLSID, nullptr, CLSCTX_ALL, ENUMERATOR_IID, reinterpret_cast<void **>(r_enumerator));
}

} // namespace

// Closes an endpoint and leaves its device names alone, so it can be opened again from them.
// Afterwards audio_client is null, which is how follow_endpoint recognises a closed endpoint.
// Calling it on an endpoint that is already closed does nothing. Once the audio thread runs, the
// driver's lock must be held, since that thread uses these pointers.
void AudioDriverWASAPI::release_endpoint(AudioEndpointWASAPI &r_endpoint) {
	if (r_endpoint.active) {
		if (r_endpoint.audio_client) {
			r_endpoint.audio_client->Stop();
		}
		r_endpoint.active = false;
	}
	release(r_endpoint.audio_client);
	release(r_endpoint.render_client);
	release(r_endpoint.capture_client);
}

Error AudioDriverWASAPI::finish_output_device() {
	release_endpoint(audio_output);
	return OK;
}

Error AudioDriverWASAPI::finish_input_device() {
	release_endpoint(audio_input);
	return OK;
}

// Lists "Default" followed by the friendly names of the active devices. A failure before the names
// are read gives an empty list; a device that cannot be read ends the loop, and the names
// collected so far are returned.
PackedStringArray AudioDriverWASAPI::audio_device_get_list(bool p_input) {
	PackedStringArray list;
	IMMDeviceEnumerator *enumerator = nullptr;
	HRESULT hr = create_enumerator(&enumerator);
	CHECK_FAIL_V_AS(hr != S_OK, "hr != ((HRESULT)0L)", PackedStringArray());
	IMMDeviceCollection *devices = nullptr;
	hr = enumerator->EnumAudioEndpoints(p_input ? eCapture : eRender, DEVICE_STATE_ACTIVE, &devices);
	if (hr != S_OK) {
		// Released before the check, because the macro leaves the function.
		enumerator->Release();
		CHECK_FAIL_V_AS(true, "hr != ((HRESULT)0L)", PackedStringArray());
	}
	UINT count = 0;
	hr = devices->GetCount(&count);
	if (hr != S_OK) {
		devices->Release();
		enumerator->Release();
		CHECK_FAIL_V_AS(true, "hr != ((HRESULT)0L)", PackedStringArray());
	}
	list.push_back("Default");
	for (UINT i = 0; i < count; i++) {
		IMMDevice *device = nullptr;
		String name;
		// The && keeps read_friendly_name from being called with a null device, and release()
		// accepts the null pointer that a failed Item leaves.
		const bool ok = devices->Item(i, &device) == S_OK && read_friendly_name(device, name);
		release(device);
		if (!ok) {
			err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Condition \"hr != ((HRESULT)0L)\" is true. Breaking.");
			break;
		}
		list.push_back(name);
	}
	devices->Release();
	enumerator->Release();
	return list;
}

// Opens the endpoint named by device_name: finds the device, moves the default-device notifier to
// the new enumerator, activates a client, settles the format, initialises the stream and fetches
// the render or capture service. The stream is not started here. p_reinit quiets failures that are
// expected while the audio thread keeps retrying; p_no_client3 is set by the function's own second
// attempt. A failure can leave a client in r_endpoint, so callers close the endpoint on error.
Error AudioDriverWASAPI::audio_device_init(AudioEndpointWASAPI &r_endpoint, bool p_input, bool p_reinit, bool p_no_client3) {
	release_endpoint(r_endpoint);

	IMMDeviceEnumerator *enumerator = nullptr;
	HRESULT hr = create_enumerator(&enumerator);
	if (hr != S_OK) {
		WASAPI_REPORT("");
		return ERR_CANT_OPEN;
	}
	const EDataFlow flow = p_input ? eCapture : eRender;

	IMMDevice *device = nullptr;
	if (r_endpoint.device_name != "Default") {
		IMMDeviceCollection *devices = nullptr;
		UINT count = 0;
		if (enumerator->EnumAudioEndpoints(flow, DEVICE_STATE_ACTIVE, &devices) != S_OK || devices->GetCount(&count) != S_OK) {
			// release() copes with both failures: devices is null when the enumeration failed and
			// set when just the count did.
			release(devices);
			enumerator->Release();
			WASAPI_REPORT("");
			return ERR_CANT_OPEN;
		}
		// Stays null unless a device matches. With several devices of the same name the first one
		// listed wins, as the loop stops there.
		LPWSTR id = nullptr;
		for (UINT i = 0; i < count; i++) {
			IMMDevice *candidate = nullptr;
			if (devices->Item(i, &candidate) != S_OK) {
				err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, WASAPI_RESULT_FAILED " Breaking.", "Cannot get devices item.");
				break;
			}
			String name;
			IPropertyStore *props = nullptr;
			// Opened so that this failure gets a message of its own; read_friendly_name opens the
			// store again for the actual reading.
			if (candidate->OpenPropertyStore(STGM_READ, &props) != S_OK) {
				candidate->Release();
				err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, WASAPI_RESULT_FAILED " Breaking.", "Cannot open property store.");
				break;
			}
			props->Release();
			if (!read_friendly_name(candidate, name)) {
				candidate->Release();
				err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, WASAPI_RESULT_FAILED " Breaking.", "Cannot get value.");
				break;
			}
			if (name == r_endpoint.device_name) {
				if (candidate->GetId(&id) != S_OK) {
					id = nullptr;
					err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, WASAPI_RESULT_FAILED " Breaking.", "Cannot get device ID string.");
				}
				candidate->Release();
				break;
			}
			candidate->Release();
		}
		devices->Release();
		if (id) {
			if (enumerator->GetDevice(id, &device) != S_OK) {
				device = nullptr;
			}
			// GetId allocates the string with the COM allocator, so it is freed here whether or
			// not GetDevice succeeded.
			CoTaskMemFree(id);
		}
	}
	if (!device) {
		// "Default", a name no active device has, or one that went away: the default endpoint.
		if (enumerator->GetDefaultAudioEndpoint(flow, eConsole, &device) != S_OK) {
			device = nullptr;
		}
	}
	if (!device) {
		enumerator->Release();
		if (!p_reinit) {
			WASAPI_REPORT("");
		}
		return ERR_CANT_OPEN;
	}

	// Output and input share the one notifier, so each opening moves its registration to the
	// newest enumerator. The old registration must be removed before the reference to its
	// enumerator is dropped.
	EndpointNotifier &notifier = endpoint_notifier();
	if (notifier.enumerator) {
		notifier.enumerator->UnregisterEndpointNotificationCallback(&notifier);
		release(notifier.enumerator);
	}
	if (enumerator->RegisterEndpointNotificationCallback(&notifier) == S_OK) {
		// This reference keeps the enumerator alive for the notifier after the function's own
		// reference is released below. If registering fails the device is still opened.
		enumerator->AddRef();
		notifier.enumerator = enumerator;
	} else {
		ERROR_MSG("WASAPI: RegisterEndpointNotificationCallback error");
	}
	enumerator->Release();

	// The low-latency client is tried for output, and not on the second attempt after its set-up
	// failed.
	use_audio_client_3 = !p_input && !p_no_client3;
	if (use_audio_client_3) {
		hr = device->Activate(AUDIO_CLIENT_3_IID, CLSCTX_ALL, nullptr, reinterpret_cast<void **>(&r_endpoint.audio_client));
		if (hr != S_OK) {
			r_endpoint.audio_client = nullptr;
			use_audio_client_3 = false;
			print_verbose("WASAPI: Couldn't activate output_device with IAudioClient3 interface, falling back to IAudioClient interface");
		} else {
			print_verbose("WASAPI: Activated output_device using IAudioClient3 interface");
		}
	}
	// Not an else: this also runs when the IAudioClient3 activation above has just failed, and hr
	// then carries the result of this second attempt.
	if (!use_audio_client_3) {
		hr = device->Activate(AUDIO_CLIENT_IID, CLSCTX_ALL, nullptr, reinterpret_cast<void **>(&r_endpoint.audio_client));
	}
	device->Release();
	if (hr != S_OK) {
		r_endpoint.audio_client = nullptr;
		if (!p_reinit) {
			WASAPI_REPORT("");
		}
		return ERR_CANT_OPEN;
	}

	// The downcast holds because the pointer was requested with the IAudioClient3 id whenever
	// use_audio_client_3 is still true.
	IAudioClient3 *client3 = use_audio_client_3 ? static_cast<IAudioClient3 *>(r_endpoint.audio_client) : nullptr;
	if (client3) {
		AudioClientProperties properties = {};
		properties.cbSize = 16;
		properties.bIsOffload = FALSE;
		properties.eCategory = AudioCategory_GameEffects;
		hr = client3->SetClientProperties(&properties);
		if (hr != S_OK) {
			WASAPI_REPORT("WASAPI: SetClientProperties failed with error 0x" + result_text(hr) + ".");
			return ERR_CANT_OPEN;
		}
	}

	WAVEFORMATEX *format = nullptr;
	// The format is allocated by COM and owned here from now on; the paths below free it before
	// they leave.
	hr = r_endpoint.audio_client->GetMixFormat(&format);
	if (hr != S_OK) {
		WASAPI_REPORT("");
		return ERR_CANT_OPEN;
	}
	print_format_verbose("", format);

	WAVEFORMATEX *closest = nullptr;
	hr = r_endpoint.audio_client->IsFormatSupported(AUDCLNT_SHAREMODE_SHARED, format, &closest);
	// S_FALSE means the format was refused but a near one is offered. That one takes the place of
	// format, so the later CoTaskMemFree(format) covers either case.
	if (hr == S_FALSE) {
		WARN_MSG("WASAPI: Mix format is not supported by the output_device");
		if (closest) {
			print_format_verbose("closest->", closest);
			WARN_MSG("WASAPI: Using closest match instead");
			CoTaskMemFree(format);
			format = closest;
		}
	} else if (closest) {
		CoTaskMemFree(closest);
	}

	// The format block is read within its own declared size.
	WASAPIStreamInfo info;
	const bool read = wasapi_read_stream_info(reinterpret_cast<const uint8_t *>(format), sizeof(WAVEFORMATEX) + format->cbSize, info);
	r_endpoint.channels = info.channels;
	r_endpoint.format_tag = info.sample_tag;
	r_endpoint.bits_per_sample = info.bits_per_sample;
	// A sample tag of 0 counts as unsupported even when the block itself could be read.
	if (!read || info.sample_tag == 0) {
		ERROR_MSG("WASAPI: Format not supported");
		CoTaskMemFree(format);
		FAIL_V(ERR_CANT_OPEN);
	}

	if (client3) {
		// Here the mixer takes over the device's rate, whereas the ordinary client below makes the
		// stream follow the mixer. It stays changed if a later step fails, so the fall-back then
		// starts from the device's rate too.
		mix_rate = int(format->nSamplesPerSec);
		print_verbose("WASAPI: mix_rate = " + itos(mix_rate));
		UINT32 default_period = 0, fundamental = 0, min_period = 0, max_period = 0, period = 0;
		// Doubles as the state of the sequence: once it holds the start of a message, the
		// remaining steps are skipped and the fall-back below runs.
		const char *failed = nullptr;
		hr = client3->GetSharedModeEnginePeriod(format, &default_period, &fundamental, &min_period, &max_period);
		if (hr != S_OK) {
			failed = "WASAPI: GetSharedModeEnginePeriod failed with error 0x";
		} else if (!wasapi_choose_period(target_latency_ms, mix_rate, fundamental, min_period, max_period, period)) {
			// A device that reports no fundamental period has no period to choose from.
			failed = "WASAPI: GetSharedModeEnginePeriod failed with error 0x";
			// Windows reported success in this case, so a code is supplied for the message.
			hr = E_FAIL;
		}
		if (!failed) {
			print_verbose("WASAPI: fundamental_period_frames = " + itos(fundamental));
			print_verbose("WASAPI: min_period_frames = " + itos(min_period));
			print_verbose("WASAPI: max_period_frames = " + itos(max_period));
			print_verbose("WASAPI: selected a period frame size of " + itos(period));
			// One engine period is one block of the audio thread, so the chosen period also
			// decides the size of mix_buffer.
			buffer_frames = int(period);
			hr = client3->InitializeSharedAudioStream(0, period, format, nullptr);
			if (hr != S_OK) {
				failed = "WASAPI: InitializeSharedAudioStream failed with error 0x";
			}
		}
		if (!failed) {
			WAVEFORMATEX *current_format = nullptr;
			UINT32 current_period = 0;
			hr = client3->GetCurrentSharedModeEnginePeriod(&current_format, &current_period);
			if (hr != S_OK) {
				failed = "WASAPI: GetCurrentSharedModeEnginePeriod failed with error 0x";
			} else {
				// In seconds: a period of 480 frames at 48000 Hz gives 0.01.
				output_latency = float(current_period) / float(current_format->nSamplesPerSec);
				CoTaskMemFree(current_format);
			}
		}
		if (failed) {
			print_verbose(String(failed) + result_text(hr) + ", falling back to IAudioClient.");
			CoTaskMemFree(format);
			// The second attempt begins by releasing the IAudioClient3 held now. With p_no_client3
			// true it cannot reach this branch, so the recursion goes one level deep.
			return audio_device_init(r_endpoint, p_input, p_reinit, true);
		}
	} else {
		DWORD flags = 0;
		// The stream is opened at the mixer's rate and Windows converts. With mix_rate 44100 and a
		// 48000 Hz stereo 32-bit format, the byte rate becomes 4 * 2 * 44100 = 352800; it must
		// agree with the new sample rate or the format contradicts itself.
		if (mix_rate != int(format->nSamplesPerSec)) {
			format->nSamplesPerSec = DWORD(mix_rate);
			format->nAvgBytesPerSec = (format->wBitsPerSample / 8) * format->nChannels * format->nSamplesPerSec;
			flags = AUDCLNT_STREAMFLAGS_RATEADJUST;
		}
		// The duration is in units of 100 ns, so capture asks for a buffer of one second; 0 leaves
		// the size of the output buffer to Windows.
		hr = r_endpoint.audio_client->Initialize(AUDCLNT_SHAREMODE_SHARED, flags, p_input ? 10000000 : 0, 0, format, nullptr);
		if (hr != S_OK) {
			CoTaskMemFree(format);
			const String message = "WASAPI: Initialize failed with error 0x" + result_text(hr) + ".";
			if (p_reinit) {
				print_verbose(message);
				return ERR_CANT_OPEN;
			}
			FAIL_V_MSG(ERR_CANT_OPEN, message);
		}
		UINT32 frames = 0;
		hr = r_endpoint.audio_client->GetBufferSize(&frames);
		if (hr != S_OK) {
			CoTaskMemFree(format);
			WASAPI_REPORT("");
			return ERR_CANT_OPEN;
		}
		// Capture must leave buffer_frames and output_latency alone: they describe the output, and
		// the audio thread mixes by them.
		if (!p_input) {
			buffer_frames = int(frames);
			REFERENCE_TIME latency = 0;
			if (r_endpoint.audio_client->GetStreamLatency(&latency) != S_OK) {
				latency = 0;
			}
			output_latency = float(double(latency) / 10000000.0);
		}
	}

	// The service can be fetched only from an initialised client, so this follows both branches
	// above.
	if (p_input) {
		hr = r_endpoint.audio_client->GetService(CAPTURE_CLIENT_IID, reinterpret_cast<void **>(&r_endpoint.capture_client));
	} else {
		hr = r_endpoint.audio_client->GetService(RENDER_CLIENT_IID, reinterpret_cast<void **>(&r_endpoint.render_client));
	}
	CoTaskMemFree(format);
	if (hr != S_OK) {
		WASAPI_REPORT("");
		return ERR_CANT_OPEN;
	}
	return OK;
}

// Opens the output and sizes the mixing block for it. While the audio thread runs this needs the
// driver's lock, because mix_buffer may move; the thread then has to drop its old block, which it
// does when follow_endpoint returns true.
Error AudioDriverWASAPI::init_output_device(bool p_reinit) {
	const Error err = audio_device_init(audio_output, false, p_reinit);
	if (err != OK) {
		finish_output_device();
		return err;
	}
	bool supported = true;
	// An unsupported channel count gives a warning and the opening goes on with the count returned
	// here. mix_channels may differ from the device's channels; audio_write_frames is given both.
	mix_channels = wasapi_mix_channels(audio_output.channels, supported);
	if (!supported) {
		WARN_MSG("WASAPI: Unsupported number of channels: " + itos(audio_output.channels));
	}
	// Counted in samples, not frames: 480 frames of 2 channels need 960.
	mix_buffer.resize(uint32_t(buffer_frames) * mix_channels);
	init_input_buffer(0);
	print_verbose("WASAPI: detected " + itos(audio_output.channels) + " channels");
	print_verbose("WASAPI: audio buffer frames: " + itos(buffer_frames) + " calculated latency: " + itos(mix_rate > 0 ? int64_t(buffer_frames) * 1000 / mix_rate : 0) + "ms");
	return OK;
}

Error AudioDriverWASAPI::init_input_device(bool p_reinit) {
	// A running capture is refused rather than reopened, as audio_device_init would close it
	// first.
	if (audio_input.active) {
		return ERR_ALREADY_IN_USE;
	}
	const Error err = audio_device_init(audio_input, true, p_reinit);
	if (err != OK) {
		finish_input_device();
		return err;
	}
	UINT32 frames = 0;
	const HRESULT hr = audio_input.audio_client->GetBufferSize(&frames);
	if (hr != S_OK) {
		WASAPI_REPORT("");
		return ERR_CANT_OPEN;
	}
	init_input_buffer(int(frames));
	return OK;
}

// Reads the settings, opens the output and starts the audio thread, in that order: opening uses
// mix_rate and target_latency_ms and may replace the rate. The output is not playing yet; until
// start() is called the thread feeds it silence.
Error AudioDriverWASAPI::init() {
	mix_rate = _get_configured_mix_rate();
	target_latency_ms = Engine::get_singleton() ? MAX(1, int(Engine::get_singleton()->get_audio_output_latency())) : 15;
	// Cleared before the thread starts, or its loop would end at once.
	exit_requested = false;
	const Error err = init_output_device();
	CHECK_FAIL_V_MSG(err != OK, err, "WASAPI: init_output_device error.");
	Thread::Settings settings;
	settings.priority = Thread::PRIORITY_NORMAL;
	thread.start(thread_func, this, settings);
	return OK;
}

void AudioDriverWASAPI::start() {
	if (!audio_output.audio_client) {
		return;
	}
	const HRESULT hr = audio_output.audio_client->Start();
	if (hr != S_OK) {
		ERROR_MSG("WASAPI: Start failed");
	} else {
		// Set after a successful Start alone; it switches the audio thread from silence to real
		// mixing and tells release_endpoint to stop the client.
		audio_output.active = true;
	}
}

AudioServer::SpeakerMode AudioDriverWASAPI::get_speaker_mode() const {
	return speaker_mode_for_channel_count(int(mix_channels));
}

// Called by the audio thread with the lock held. Closes the endpoint if the default device or the
// requested name has changed, then tries to open a closed one. The result is true whenever the
// endpoint was found closed, even on a pass that just counts down or fails to open, so the caller
// knows its block is stale.
bool AudioDriverWASAPI::follow_endpoint(bool p_input) {
	AudioEndpointWASAPI &endpoint = p_input ? audio_input : audio_output;
	std::atomic<bool> &default_changed = p_input ? default_input_changed : default_output_changed;
	int &countdown = p_input ? input_reinit_countdown : output_reinit_countdown;
	if (endpoint.device_name == "Default" && default_changed) {
		release_endpoint(endpoint);
		default_changed = false;
	}
	if (endpoint.device_name != endpoint.requested_device) {
		// Adopted before the reopening below, since audio_device_init searches by device_name.
		endpoint.device_name = endpoint.requested_device;
		release_endpoint(endpoint);
	}
	if (endpoint.audio_client) {
		return false;
	}
	// Spaces out the attempts: after a failed opening of the output the counter is 1000, the next
	// 1000 passes bring it to 0, and the one after that tries again. With the 1 ms sleep of an
	// idle pass that is a second or more.
	if (countdown >= 1) {
		countdown--;
	} else if ((p_input ? init_input_device(true) : init_output_device(true)) != OK) {
		countdown = REOPEN_PASSES;
	} else if (p_input) {
		input_start();
	} else {
		start();
	}
	return true;
}

// Loops until finish() or a fatal buffer error: mixes a block when the last one is used up, writes
// as much as the device has room for, follows device changes, and drains captured packets. The
// lock is given up between mixing and writing and again before sleeping, so other threads can
// change the requested device.
void AudioDriverWASAPI::thread_func(void *p_userdata) {
	AudioDriverWASAPI *ad = static_cast<AudioDriverWASAPI *>(p_userdata);
	CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
	// Frames of the current block not yet handed to the device, and the sample offset in
	// mix_buffer where they begin. The two must be reset together when the block is replaced.
	uint32_t avail_frames = 0;
	uint32_t write_pos = 0;

	while (!ad->exit_requested) {
		uint32_t written = 0;
		uint32_t read = 0;

		// A block can take several passes to deliver: with 480 frames mixed and room for 200, this
		// pass leaves 280 and the next one continues from write_pos without mixing anew.
		if (avail_frames == 0) {
			ad->lock();
			if (ad->audio_output.active) {
				ad->server_process(ad->buffer_frames, ad->mix_buffer.ptr());
			} else {
				// Silence keeps the device supplied while the output is open but not started.
				for (uint32_t i = 0; i < ad->mix_buffer.size(); i++) {
					ad->mix_buffer[i] = 0;
				}
			}
			avail_frames = uint32_t(ad->buffer_frames);
			write_pos = 0;
			ad->unlock();
		}

		ad->lock();
		AudioEndpointWASAPI &out = ad->audio_output;
		if (avail_frames > 0 && out.audio_client) {
			// Stays 0 if the query fails, which makes space 0 below, so nothing is written on this
			// pass.
			UINT32 buffer_size = 0;
			if (out.audio_client->GetBufferSize(&buffer_size) != S_OK) {
				ERROR_MSG("WASAPI: GetBufferSize error");
			}
			UINT32 queued = 0;
			const HRESULT padding = out.audio_client->GetCurrentPadding(&queued);
			if (padding != S_OK) {
				if (padding == DEVICE_INVALIDATED) {
					WARN_MSG("WASAPI: Current output_device invalidated, closing output_device");
					// Closing it is enough here; follow_endpoint further down sees the missing
					// client and starts reopening.
					ad->finish_output_device();
				} else {
					ERROR_MSG("WASAPI: GetCurrentPadding error");
				}
			} else {
				// Both counts are unsigned, so the comparison prevents a wrap to a huge value. A
				// buffer of 1056 frames with 576 queued has room for 480.
				const uint32_t space = buffer_size > queued ? buffer_size - queued : 0;
				const uint32_t frames = MIN(space, avail_frames);
				if (frames > 0) {
					BYTE *buffer = nullptr;
					const HRESULT got = out.render_client->GetBuffer(frames, &buffer);
					if (got == S_OK) {
						// Never past the block: the mix holds avail_frames frames from write_pos.
						write_pos += audio_write_frames(out.format_tag, out.bits_per_sample, out.channels, ad->mix_channels, ad->mix_buffer.ptr() + write_pos, buffer, frames);
						// Must be given the frame count obtained from GetBuffer, and must come
						// before the next GetBuffer.
						if (out.render_client->ReleaseBuffer(frames, 0) != S_OK) {
							ERROR_MSG("WASAPI: Release buffer error");
						}
						avail_frames -= frames;
						written = frames;
					} else if (got == DEVICE_INVALIDATED) {
						ad->finish_output_device();
						avail_frames = 0;
					} else {
						ERROR_MSG("WASAPI: Get buffer error");
						// An unknown error here ends the audio thread, not just this pass.
						ad->exit_requested = true;
					}
				}
			}
		}

		if (ad->follow_endpoint(false)) {
			// A reopened output starts with a fresh block.
			avail_frames = 0;
			write_pos = 0;
		}

		AudioEndpointWASAPI &in = ad->audio_input;
		if (in.active) {
			UINT32 packet = 0;
			HRESULT hr = in.capture_client->GetNextPacketSize(&packet);
			if (hr == S_OK) {
				// Takes every waiting packet in one pass; each must be released before the size of
				// the next is asked for.
				while (packet != 0) {
					BYTE *data = nullptr;
					UINT32 frames = 0;
					DWORD flags = 0;
					hr = in.capture_client->GetBuffer(&data, &frames, &flags, nullptr, nullptr);
					if (hr != S_OK) {
						err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, WASAPI_RESULT_FAILED " Breaking.");
						break;
					}
					for (UINT32 j = 0; j < frames; j++) {
						int32_t left = 0, right = 0;
						// For a packet marked silent the && skips the read, so data is not touched
						// and zeros are stored.
						if (!(flags & AUDCLNT_BUFFERFLAGS_SILENT) && !audio_read_stereo_frame(in.format_tag, in.bits_per_sample, in.channels, data, j, left, right)) {
							ERROR_MSG("WASAPI: unsupported channel count in microphone!");
						}
						// Two samples go in per frame whatever the device's channel count, so the
						// input buffer is always stereo.
						ad->input_buffer_write(left);
						ad->input_buffer_write(right);
					}
					read += frames;
					hr = in.capture_client->ReleaseBuffer(frames);
					if (hr != S_OK) {
						err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, WASAPI_RESULT_FAILED " Breaking.");
						break;
					}
					hr = in.capture_client->GetNextPacketSize(&packet);
					if (hr != S_OK) {
						err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, WASAPI_RESULT_FAILED " Breaking.");
						break;
					}
				}
			}
			// Comes after the draining because it may release the capture client used above.
			ad->follow_endpoint(true);
		}
		ad->unlock();

		// The devices are polled, not waited for. Sleeping 1 ms when nothing moved keeps the loop
		// from spinning, and it happens outside the lock.
		if (written == 0 && read == 0) {
			OS::get_singleton()->delay_usec(1000);
		}
	}
	CoUninitialize();
}

// The thread must have ended before the endpoints are released, since it uses their clients. The
// is_started() check allows this call after an init() that failed before starting the thread.
void AudioDriverWASAPI::finish() {
	exit_requested = true;
	if (thread.is_started()) {
		thread.wait_to_finish();
	}
	finish_input_device();
	finish_output_device();
}

PackedStringArray AudioDriverWASAPI::get_output_device_list() {
	return audio_device_get_list(false);
}

String AudioDriverWASAPI::get_output_device() {
	MutexLock lock(mutex);
	// The name last adopted by the audio thread, so a name just set may not show yet. It also
	// stays the same when the default endpoint was opened because no active device had that name.
	return audio_output.device_name;
}

void AudioDriverWASAPI::set_output_device(const String &p_name) {
	MutexLock lock(mutex);
	// Records the wish and nothing more; follow_endpoint compares it with device_name on the audio
	// thread and does the switching there.
	audio_output.requested_device = p_name;
}

// Opens the capture device on the calling thread. Setting active last is what lets the audio
// thread begin to read from it; a second call while capture runs fails with ERR_ALREADY_IN_USE.
Error AudioDriverWASAPI::input_start() {
	MutexLock lock(mutex);
	const Error err = init_input_device();
	CHECK_FAIL_V_MSG(err != OK, err, "WASAPI: init_input_device error");
	audio_input.audio_client->Start();
	audio_input.active = true;
	return OK;
}

// Pauses without closing: the client stays held, and the next input_start() releases it and opens
// a new one. With active false the audio thread leaves the input alone.
Error AudioDriverWASAPI::input_stop() {
	MutexLock lock(mutex);
	if (audio_input.active) {
		audio_input.audio_client->Stop();
		audio_input.active = false;
	}
	return OK;
}

PackedStringArray AudioDriverWASAPI::get_input_device_list() {
	return audio_device_get_list(true);
}

String AudioDriverWASAPI::get_input_device() {
	MutexLock lock(mutex);
	return audio_input.device_name;
}

void AudioDriverWASAPI::set_input_device(const String &p_name) {
	MutexLock lock(mutex);
	// Takes effect while capture is active. Otherwise it waits: input_start() opens the old
	// device_name, and the audio thread changes over on a following pass.
	audio_input.requested_device = p_name;
}

// Does not stop the audio thread, so finish() must have run first; the endpoints are then already
// closed and these calls change nothing.
AudioDriverWASAPI::~AudioDriverWASAPI() {
	finish_input_device();
	finish_output_device();
}
