// Stand-in WASAPI endpoints: plain C++ objects behind the COM interfaces the driver calls. A render
// client consumes what it was given in real time at the rate it was opened with, so the driver's
// thread sees a device buffer that drains as a real one does.

#include "tests/drivers/windows/wine/wasapi_fake_endpoints.h"

#include <atomic>
#include <cstring>

namespace {

// Models a machine's audio endpoints in memory and answers WASAPI calls from that model. An
// enumerator hands out device objects, Activate on one makes an audio client, and after Initialize
// its GetService yields a render or capture client that holds a reference on it. Released render
// buffers are appended to the device's record and captured packets come off its queue, while
// WasapiFakeSystem lets a check change the devices and read the record. The COM objects keep plain
// pointers into the one system object, whose recursive mutex guards the state shared between
// threads.
constexpr HRESULT FAKE_NOT_FOUND = HRESULT(0x80070490); // HRESULT_FROM_WIN32(ERROR_NOT_FOUND)
constexpr HRESULT FAKE_DEVICE_INVALIDATED = HRESULT(0x88890004);
// At 48000 Hz, 480 frames last 10 ms, the same as the latency and default period the audio client
// reports.
constexpr UINT32 FAKE_RENDER_BUFFER_FRAMES = 480;
constexpr UINT32 FAKE_CAPTURE_BUFFER_FRAMES = 4800;

// The sub-format GUIDs of the extensible wave format: the plain tag in the first field.
GUID fake_subformat(WORD p_tag) {
	return GUID{ p_tag, 0x0000, 0x0010, { 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 } };
}

// Reference counting and QueryInterface for an object of one interface I (and IUnknown).
template <typename I>
class FakeCom : public I {
	// The count starts at 1, and that reference belongs to whoever made the object. This is why
	// the factories below store a new object in the out parameter without calling AddRef.
	std::atomic<ULONG> references{ 1 };

public:
	HRESULT STDMETHODCALLTYPE QueryInterface(REFIID p_iid, void **r_object) override {
		if (p_iid == __uuidof(IUnknown) || p_iid == __uuidof(I)) {
			AddRef();
			*r_object = static_cast<I *>(this);
			return S_OK;
		}
		*r_object = nullptr;
		return E_NOINTERFACE;
	}
	ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
	ULONG STDMETHODCALLTYPE Release() override {
		// The result of the atomic decrement is kept in a local, because the object may be gone by
		// the time the value is returned.
		const ULONG left = --references;
		if (left == 0) {
			delete this;
		}
		return left;
	}
	// Must be virtual: Release deletes through FakeCom, and the render and capture clients drop
	// their reference on the audio client in their own destructors.
	virtual ~FakeCom() {}
};

// The mutex is recursive so that a thread already holding it can enter again, for example when a
// notification callback sent by make_default calls back into the enumerator.
std::recursive_mutex &fake_mutex() {
	return WasapiFakeSystem::get().mutex;
}

class FakeAudioClient : public FakeCom<IAudioClient> {
public:
	WasapiFakeDevice *device;
	// Copied from the device at creation and never updated. Once the device has vanished the two
	// numbers differ for good, so this client stays invalid even after the device returns.
	const int generation;
	bool initialized = false;
	bool started = false;
	DWORD rate = 0;
	uint64_t submitted = 0; // frames handed over since Initialize
	// Frames played up to the last Stop; the clock started by Start adds to this.
	uint64_t consumed_before_start = 0;
	LARGE_INTEGER start_time = {};

	explicit FakeAudioClient(WasapiFakeDevice *p_device) :
			device(p_device), generation(p_device->generation) {}

	// Under the system mutex.
	bool valid() const { return device->present && device->generation == generation; }
	// Derives the play position from the clock, with no thread moving it. The result is capped at
	// what was submitted, so padding cannot go below zero when the driver falls behind. With 480
	// frames submitted at 48000 Hz, 2.5 ms after the first Start gives 120.
	uint64_t consumed() const {
		if (!started) {
			return consumed_before_start;
		}
		LARGE_INTEGER now, frequency;
		QueryPerformanceCounter(&now);
		QueryPerformanceFrequency(&frequency);
		const uint64_t played = consumed_before_start + uint64_t(double(now.QuadPart - start_time.QuadPart) / double(frequency.QuadPart) * rate);
		return played < submitted ? played : submitted;
	}
	// Frames still waiting to be played. 480 submitted and 120 consumed leave 360, so GetBuffer
	// would then grant at most 120 more.
	UINT32 padding() const { return UINT32(submitted - consumed()); }

	// Share mode, durations and session are ignored. Of the format only the sample rate is kept,
	// and it sets how fast the buffer drains; byte sizes come from the device's own channels and
	// bits. The counters a check reads change only on success, so a refused call does not count as
	// an open.
	HRESULT STDMETHODCALLTYPE Initialize(AUDCLNT_SHAREMODE, DWORD p_flags, REFERENCE_TIME, REFERENCE_TIME, const WAVEFORMATEX *p_format, LPCGUID) override {
		std::lock_guard<std::recursive_mutex> lock(fake_mutex());
		if (!valid()) {
			return FAKE_DEVICE_INVALIDATED;
		}
		if (initialized) {
			return AUDCLNT_E_ALREADY_INITIALIZED;
		}
		initialized = true;
		rate = p_format->nSamplesPerSec;
		device->opens++;
		device->last_stream_flags = p_flags;
		device->last_open_rate = rate;
		return S_OK;
	}
	HRESULT STDMETHODCALLTYPE GetBufferSize(UINT32 *r_frames) override {
		*r_frames = device->flow == eRender ? FAKE_RENDER_BUFFER_FRAMES : FAKE_CAPTURE_BUFFER_FRAMES;
		return initialized ? S_OK : AUDCLNT_E_NOT_INITIALIZED;
	}
	HRESULT STDMETHODCALLTYPE GetStreamLatency(REFERENCE_TIME *r_latency) override {
		*r_latency = 100000; // 10 ms
		return S_OK;
	}
	HRESULT STDMETHODCALLTYPE GetCurrentPadding(UINT32 *r_frames) override {
		std::lock_guard<std::recursive_mutex> lock(fake_mutex());
		if (!valid()) {
			return FAKE_DEVICE_INVALIDATED;
		}
		// The injected failure is looked at after validity, so a vanished device reports
		// invalidation even while a failure is set.
		if (device->padding_failure != S_OK) {
			return device->padding_failure;
		}
		*r_frames = padding();
		return S_OK;
	}
	// Accepts whatever format is asked for; the null closest match goes with S_OK, which means an
	// exact match.
	HRESULT STDMETHODCALLTYPE IsFormatSupported(AUDCLNT_SHAREMODE, const WAVEFORMATEX *, WAVEFORMATEX **r_closest) override {
		if (r_closest) {
			*r_closest = nullptr;
		}
		return S_OK;
	}
	// The structure comes from CoTaskMemAlloc and the caller frees it with CoTaskMemFree. The
	// extensible size is allocated in both cases, and the returned pointer is to its first member,
	// so it has the address of the allocation.
	HRESULT STDMETHODCALLTYPE GetMixFormat(WAVEFORMATEX **r_format) override {
		WAVEFORMATEXTENSIBLE *format = static_cast<WAVEFORMATEXTENSIBLE *>(CoTaskMemAlloc(sizeof(WAVEFORMATEXTENSIBLE)));
		memset(format, 0, sizeof(*format));
		WAVEFORMATEX &plain = format->Format;
		plain.wFormatTag = device->extensible ? WAVE_FORMAT_EXTENSIBLE : device->format_tag;
		plain.nChannels = device->channels;
		plain.nSamplesPerSec = device->rate;
		plain.wBitsPerSample = device->bits;
		// For 2 channels of 16 bits this is 4 bytes, which at 48000 Hz makes 192000 bytes per
		// second.
		plain.nBlockAlign = WORD(device->block_align());
		plain.nAvgBytesPerSec = device->rate * plain.nBlockAlign;
		if (device->extensible) {
			// cbSize counts only the bytes after the plain header: 40 - 18 = 22.
			plain.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
			format->Samples.wValidBitsPerSample = device->bits;
			// 3 is front left plus front right; other channel counts leave the speaker positions
			// unspecified.
			format->dwChannelMask = device->channels == 2 ? 3 : 0;
			format->SubFormat = fake_subformat(device->format_tag);
		}
		*r_format = &plain;
		return S_OK;
	}
	// Times are in units of 100 ns: 10 ms by default and 3 ms at least. Either pointer may be
	// null.
	HRESULT STDMETHODCALLTYPE GetDevicePeriod(REFERENCE_TIME *r_default, REFERENCE_TIME *r_minimum) override {
		if (r_default) {
			*r_default = 100000;
		}
		if (r_minimum) {
			*r_minimum = 30000;
		}
		return S_OK;
	}
	HRESULT STDMETHODCALLTYPE Start() override {
		std::lock_guard<std::recursive_mutex> lock(fake_mutex());
		if (!valid()) {
			return FAKE_DEVICE_INVALIDATED;
		}
		// A second Start must not move start_time, or the play position would jump back.
		if (!started) {
			QueryPerformanceCounter(&start_time);
			started = true;
		}
		return S_OK;
	}
	HRESULT STDMETHODCALLTYPE Stop() override {
		std::lock_guard<std::recursive_mutex> lock(fake_mutex());
		// Has to come before started is cleared, since consumed() reads the clock only while
		// started. Calling Stop again leaves the position as it is.
		consumed_before_start = consumed();
		started = false;
		return S_OK;
	}
	HRESULT STDMETHODCALLTYPE Reset() override { return S_OK; }
	HRESULT STDMETHODCALLTYPE SetEventHandle(HANDLE) override { return S_OK; }
	HRESULT STDMETHODCALLTYPE GetService(REFIID p_iid, void **r_service) override;
};

// Lends out its own buffer between GetBuffer and ReleaseBuffer, and copies it to the device's
// record on release. The reference on the audio client keeps submitted and the clock alive as long
// as this object.
class FakeRenderClient : public FakeCom<IAudioRenderClient> {
	FakeAudioClient *client;
	std::vector<uint8_t> buffer;

public:
	explicit FakeRenderClient(FakeAudioClient *p_client) :
			client(p_client) { client->AddRef(); }
	~FakeRenderClient() override { client->Release(); }

	HRESULT STDMETHODCALLTYPE GetBuffer(UINT32 p_frames, BYTE **r_data) override {
		std::lock_guard<std::recursive_mutex> lock(fake_mutex());
		if (!client->valid()) {
			return FAKE_DEVICE_INVALIDATED;
		}
		if (client->device->buffer_failure != S_OK) {
			return client->device->buffer_failure;
		}
		// Room is the buffer size less the padding. Accepting no more than that keeps the padding
		// within the buffer, so the subtraction does not wrap.
		if (p_frames > FAKE_RENDER_BUFFER_FRAMES - client->padding()) {
			return AUDCLNT_E_BUFFER_TOO_LARGE;
		}
		// Filled with a pattern, so that a frame the driver leaves unwritten shows.
		buffer.assign(size_t(p_frames) * client->device->block_align(), 0xA5);
		*r_data = buffer.data();
		return S_OK;
	}
	HRESULT STDMETHODCALLTYPE ReleaseBuffer(UINT32 p_frames, DWORD) override {
		std::lock_guard<std::recursive_mutex> lock(fake_mutex());
		const size_t bytes = size_t(p_frames) * client->device->block_align();
		// The buffer is emptied on release, so releasing frames without a new GetBuffer is
		// refused. Releasing fewer frames than were obtained records just those.
		if (bytes > buffer.size()) {
			return AUDCLNT_E_INVALID_SIZE;
		}
		client->device->rendered.insert(client->device->rendered.end(), buffer.begin(), buffer.begin() + bytes);
		client->submitted += p_frames;
		buffer.clear();
		return S_OK;
	}
};

class FakeCaptureClient : public FakeCom<IAudioCaptureClient> {
	FakeAudioClient *client;
	// Owns the bytes handed out by GetBuffer; they stay valid until the next successful GetBuffer
	// or the end of this object.
	WasapiFakeDevice::Packet current;

public:
	explicit FakeCaptureClient(FakeAudioClient *p_client) :
			client(p_client) { client->AddRef(); }
	~FakeCaptureClient() override { client->Release(); }

	HRESULT STDMETHODCALLTYPE GetBuffer(BYTE **r_data, UINT32 *r_frames, DWORD *r_flags, UINT64 *, UINT64 *) override {
		std::lock_guard<std::recursive_mutex> lock(fake_mutex());
		WasapiFakeDevice *device = client->device;
		if (!client->valid()) {
			return FAKE_DEVICE_INVALIDATED;
		}
		if (device->packets.empty()) {
			*r_frames = 0;
			return AUDCLNT_S_BUFFER_EMPTY;
		}
		current = device->packets.front();
		// The packet leaves the queue here and not in ReleaseBuffer, which therefore has nothing
		// to do. GetNextPacketSize already describes the following packet after this.
		device->packets.pop_front();
		*r_data = current.bytes.data();
		*r_frames = UINT32(current.bytes.size() / device->block_align());
		*r_flags = current.flags;
		return S_OK;
	}
	HRESULT STDMETHODCALLTYPE ReleaseBuffer(UINT32) override { return S_OK; }
	// Looks at the front packet without taking it; 0 frames means the queue is empty. A packet of
	// 1920 bytes at 4 bytes per frame reports 480.
	HRESULT STDMETHODCALLTYPE GetNextPacketSize(UINT32 *r_frames) override {
		std::lock_guard<std::recursive_mutex> lock(fake_mutex());
		WasapiFakeDevice *device = client->device;
		if (!client->valid()) {
			return FAKE_DEVICE_INVALIDATED;
		}
		*r_frames = device->packets.empty() ? 0 : UINT32(device->packets.front().bytes.size() / device->block_align());
		return S_OK;
	}
};

// Defined down here because it creates the render and capture clients, whose classes must be
// complete. The service must match the device's flow, so asking a capture device for a render
// client gives E_NOINTERFACE. Each call makes a new object.
HRESULT STDMETHODCALLTYPE FakeAudioClient::GetService(REFIID p_iid, void **r_service) {
	*r_service = nullptr;
	if (!initialized) {
		return AUDCLNT_E_NOT_INITIALIZED;
	}
	if (p_iid == __uuidof(IAudioRenderClient) && device->flow == eRender) {
		*r_service = static_cast<IAudioRenderClient *>(new FakeRenderClient(this));
		return S_OK;
	}
	if (p_iid == __uuidof(IAudioCaptureClient) && device->flow == eCapture) {
		*r_service = static_cast<IAudioCaptureClient *>(new FakeCaptureClient(this));
		return S_OK;
	}
	return E_NOINTERFACE;
}

// Holds a copy of the device name and answers for that single property.
class FakePropertyStore : public FakeCom<IPropertyStore> {
	std::wstring name;

public:
	explicit FakePropertyStore(const std::wstring &p_name) :
			name(p_name) {}
	HRESULT STDMETHODCALLTYPE GetCount(DWORD *r_count) override {
		*r_count = 1;
		return S_OK;
	}
	HRESULT STDMETHODCALLTYPE GetAt(DWORD, PROPERTYKEY *) override { return E_NOTIMPL; }
	HRESULT STDMETHODCALLTYPE GetValue(REFPROPERTYKEY p_key, PROPVARIANT *r_value) override {
		PropVariantInit(r_value);
		// The friendly name, {a45c254e-df1c-4efd-8020-67d146a850e0} 14.
		const GUID friendly_name = { 0xa45c254e, 0xdf1c, 0x4efd, { 0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0 } };
		if (p_key.fmtid != friendly_name || p_key.pid != 14) {
			return S_OK; // VT_EMPTY, as for a property the store does not hold
		}
		const size_t bytes = (name.size() + 1) * sizeof(wchar_t);
		r_value->vt = VT_LPWSTR;
		// Allocated with CoTaskMemAlloc because PropVariantClear frees a VT_LPWSTR that way. The
		// extra character in the size is the terminator.
		r_value->pwszVal = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
		memcpy(r_value->pwszVal, name.c_str(), bytes);
		return S_OK;
	}
	HRESULT STDMETHODCALLTYPE SetValue(REFPROPERTYKEY, REFPROPVARIANT) override { return STG_E_ACCESSDENIED; }
	HRESULT STDMETHODCALLTYPE Commit() override { return S_OK; }
};

class FakeDevice : public FakeCom<IMMDevice> {
	WasapiFakeDevice *device;

public:
	explicit FakeDevice(WasapiFakeDevice *p_device) :
			device(p_device) {}
	// A device that came back can be activated again: the new client takes the current generation,
	// while older ones stay invalid.
	HRESULT STDMETHODCALLTYPE Activate(REFIID p_iid, DWORD, PROPVARIANT *, void **r_interface) override {
		std::lock_guard<std::recursive_mutex> lock(fake_mutex());
		*r_interface = nullptr;
		if (!device->present) {
			return FAKE_DEVICE_INVALIDATED;
		}
		// Only the ordinary client: the driver's fall-back from the low-latency one is taken.
		if (p_iid != __uuidof(IAudioClient)) {
			return E_NOINTERFACE;
		}
		*r_interface = static_cast<IAudioClient *>(new FakeAudioClient(device));
		return S_OK;
	}
	HRESULT STDMETHODCALLTYPE OpenPropertyStore(DWORD, IPropertyStore **r_store) override {
		*r_store = new FakePropertyStore(device->name);
		return S_OK;
	}
	HRESULT STDMETHODCALLTYPE GetId(LPWSTR *r_id) override {
		const size_t bytes = (device->id.size() + 1) * sizeof(wchar_t);
		*r_id = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
		memcpy(*r_id, device->id.c_str(), bytes);
		return S_OK;
	}
	HRESULT STDMETHODCALLTYPE GetState(DWORD *r_state) override {
		std::lock_guard<std::recursive_mutex> lock(fake_mutex());
		*r_state = device->present ? DEVICE_STATE_ACTIVE : DEVICE_STATE_NOTPRESENT;
		return S_OK;
	}
};

// A snapshot of the devices found by the enumeration. Later changes of presence do not alter its
// count or indices, and they show through each device's GetState.
class FakeCollection : public FakeCom<IMMDeviceCollection> {
	std::vector<WasapiFakeDevice *> devices;

public:
	explicit FakeCollection(std::vector<WasapiFakeDevice *> p_devices) :
			devices(std::move(p_devices)) {}
	HRESULT STDMETHODCALLTYPE GetCount(UINT *r_count) override {
		*r_count = UINT(devices.size());
		return S_OK;
	}
	HRESULT STDMETHODCALLTYPE Item(UINT p_index, IMMDevice **r_device) override {
		if (p_index >= devices.size()) {
			*r_device = nullptr;
			return E_INVALIDARG;
		}
		*r_device = new FakeDevice(devices[p_index]);
		return S_OK;
	}
};

class FakeEnumerator : public FakeCom<IMMDeviceEnumerator> {
public:
	HRESULT STDMETHODCALLTYPE EnumAudioEndpoints(EDataFlow p_flow, DWORD p_states, IMMDeviceCollection **r_devices) override {
		WasapiFakeSystem &system = WasapiFakeSystem::get();
		std::lock_guard<std::recursive_mutex> lock(system.mutex);
		std::vector<WasapiFakeDevice *> found;
		for (const std::unique_ptr<WasapiFakeDevice> &device : system.devices) {
			// Only present devices are listed, and they count as active, so a state mask without
			// DEVICE_STATE_ACTIVE gives an empty collection.
			if (device->flow == p_flow && device->present && (p_states & DEVICE_STATE_ACTIVE)) {
				found.push_back(device.get());
			}
		}
		*r_devices = new FakeCollection(std::move(found));
		return S_OK;
	}
	HRESULT STDMETHODCALLTYPE GetDefaultAudioEndpoint(EDataFlow p_flow, ERole, IMMDevice **r_device) override {
		WasapiFakeSystem &system = WasapiFakeSystem::get();
		std::lock_guard<std::recursive_mutex> lock(system.mutex);
		WasapiFakeDevice *device = p_flow == eRender ? system.default_render : system.default_capture;
		// A default device that has vanished is still remembered but reported as not found, until
		// it returns or another is made default.
		if (!device || !device->present) {
			*r_device = nullptr;
			return FAKE_NOT_FOUND;
		}
		*r_device = new FakeDevice(device);
		return S_OK;
	}
	HRESULT STDMETHODCALLTYPE GetDevice(LPCWSTR p_id, IMMDevice **r_device) override {
		WasapiFakeSystem &system = WasapiFakeSystem::get();
		std::lock_guard<std::recursive_mutex> lock(system.mutex);
		for (const std::unique_ptr<WasapiFakeDevice> &device : system.devices) {
			if (device->id == p_id && device->present) {
				*r_device = new FakeDevice(device.get());
				return S_OK;
			}
		}
		*r_device = nullptr;
		return FAKE_NOT_FOUND;
	}
	// There is one slot, which owns a reference to its client; a new registration takes the place
	// of the former one. The registrations counter only goes up.
	HRESULT STDMETHODCALLTYPE RegisterEndpointNotificationCallback(IMMNotificationClient *p_client) override {
		WasapiFakeSystem &system = WasapiFakeSystem::get();
		std::lock_guard<std::recursive_mutex> lock(system.mutex);
		if (system.notification_client) {
			system.notification_client->Release();
		}
		p_client->AddRef();
		system.notification_client = p_client;
		system.registrations++;
		return S_OK;
	}
	HRESULT STDMETHODCALLTYPE UnregisterEndpointNotificationCallback(IMMNotificationClient *p_client) override {
		WasapiFakeSystem &system = WasapiFakeSystem::get();
		std::lock_guard<std::recursive_mutex> lock(system.mutex);
		// Only the registered client can be removed; another pointer, or a second removal, is
		// refused and leaves the slot alone.
		if (system.notification_client != p_client) {
			return E_INVALIDARG;
		}
		system.notification_client->Release();
		system.notification_client = nullptr;
		return S_OK;
	}
};

} // namespace

WasapiFakeSystem &WasapiFakeSystem::get() {
	// Lives until the program ends: the driver's notifier may hold a fake enumerator that long.
	static WasapiFakeSystem *system = new WasapiFakeSystem;
	return *system;
}

long WasapiFakeSystem::create_enumerator(IMMDeviceEnumerator **r_enumerator) {
	*r_enumerator = new FakeEnumerator;
	return S_OK;
}

// The returned pointer stays good while the list grows, because the list owns each device through
// its own unique_ptr. The device starts present but does not become the default; that takes
// make_default.
WasapiFakeDevice *WasapiFakeSystem::add(const wchar_t *p_id, const wchar_t *p_name, EDataFlow p_flow, WORD p_tag, bool p_extensible, WORD p_channels, WORD p_bits, DWORD p_rate) {
	std::lock_guard<std::recursive_mutex> lock(mutex);
	std::unique_ptr<WasapiFakeDevice> device = std::make_unique<WasapiFakeDevice>();
	device->id = p_id;
	device->name = p_name;
	device->flow = p_flow;
	device->format_tag = p_tag;
	device->extensible = p_extensible;
	device->channels = p_channels;
	device->bits = p_bits;
	device->rate = p_rate;
	devices.push_back(std::move(device));
	return devices.back().get();
}

// Searches by display name, not by id, and also finds devices that are not present. The first
// added wins among equal names, and null means there is none.
WasapiFakeDevice *WasapiFakeSystem::find(const std::wstring &p_name) {
	std::lock_guard<std::recursive_mutex> lock(mutex);
	for (const std::unique_ptr<WasapiFakeDevice> &device : devices) {
		if (device->name == p_name) {
			return device.get();
		}
	}
	return nullptr;
}

void WasapiFakeSystem::set_present(WasapiFakeDevice *p_device, bool p_present) {
	std::lock_guard<std::recursive_mutex> lock(mutex);
	// Only the change from present to absent raises the generation. A client made at generation 0
	// fails once it becomes 1 and still fails after the device returns; hiding an absent device
	// again changes nothing. The notification client is not told.
	if (p_device->present && !p_present) {
		p_device->generation++;
	}
	p_device->present = p_present;
}

// The default is changed before the callbacks run, so a client that asks for the default from
// inside one gets the new device. They run with the mutex held, on the calling thread.
void WasapiFakeSystem::make_default(WasapiFakeDevice *p_device) {
	std::lock_guard<std::recursive_mutex> lock(mutex);
	(p_device->flow == eRender ? default_render : default_capture) = p_device;
	if (notification_client) {
		notification_client->OnDefaultDeviceChanged(p_device->flow, eConsole, p_device->id.c_str());
		// Windows tells every role; only the console one is followed.
		notification_client->OnDefaultDeviceChanged(p_device->flow, eMultimedia, p_device->id.c_str());
	}
}

// Both values stay in force until the next call; S_OK clears them. The first is answered by
// GetCurrentPadding, the second by the render client's GetBuffer.
void WasapiFakeSystem::set_failures(WasapiFakeDevice *p_device, HRESULT p_padding, HRESULT p_buffer) {
	std::lock_guard<std::recursive_mutex> lock(mutex);
	p_device->padding_failure = p_padding;
	p_device->buffer_failure = p_buffer;
}

void WasapiFakeSystem::queue_packet(WasapiFakeDevice *p_device, std::vector<uint8_t> p_bytes, DWORD p_flags) {
	std::lock_guard<std::recursive_mutex> lock(mutex);
	p_device->packets.push_back({ std::move(p_bytes), p_flags });
}

size_t WasapiFakeSystem::rendered_frames(WasapiFakeDevice *p_device) {
	std::lock_guard<std::recursive_mutex> lock(mutex);
	return p_device->rendered_frames();
}

std::vector<uint8_t> WasapiFakeSystem::frame_from_end(WasapiFakeDevice *p_device, size_t p_frame) {
	std::lock_guard<std::recursive_mutex> lock(mutex);
	const size_t align = p_device->block_align();
	const size_t frames = p_device->rendered_frames();
	// Also keeps the subtraction below from wrapping when nothing has been rendered.
	if (p_frame >= frames) {
		return {};
	}
	// With 10 frames of 4 bytes, frame 0 from the end starts at byte 36 and frame 9 at byte 0.
	const size_t at = (frames - 1 - p_frame) * align;
	return std::vector<uint8_t>(p_device->rendered.begin() + at, p_device->rendered.begin() + at + align);
}

int WasapiFakeSystem::opens(WasapiFakeDevice *p_device) {
	std::lock_guard<std::recursive_mutex> lock(mutex);
	return p_device->opens;
}
