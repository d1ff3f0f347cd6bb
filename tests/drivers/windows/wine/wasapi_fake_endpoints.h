// Stand-in audio endpoints for the WASAPI driver's checks under wine: COM objects implementing the
// device enumerator, devices, property stores and the render and capture clients over a small
// model of a machine's audio devices, which a check makes vanish, come back or become the default.
// Render devices record every byte handed to them; capture devices hand out queued packets.
#pragma once

#include "platform/windows/win32_headers.h"

#include <audioclient.h>
#include <mmdeviceapi.h>
#include <mmreg.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct WasapiFakeDevice {
	std::wstring id;
	std::wstring name;
	EDataFlow flow = eRender;
	WORD format_tag = WAVE_FORMAT_PCM; // 1 or 3; written in the extensible form when extensible
	bool extensible = false;
	WORD channels = 2;
	WORD bits = 16;
	DWORD rate = 48000;

	// Guarded by WasapiFakeSystem::mutex from here on.
	bool present = true;
	// Bumped when the device vanishes: clients made before it stay invalid, as on Windows.
	int generation = 0;
	int opens = 0; // successful Initialize calls
	// Failures the render client answers with while set (S_OK: none).
	HRESULT padding_failure = S_OK;
	HRESULT buffer_failure = S_OK;
	DWORD last_stream_flags = 0;
	DWORD last_open_rate = 0;
	std::vector<uint8_t> rendered;
	struct Packet {
		std::vector<uint8_t> bytes;
		DWORD flags = 0;
	};
	std::deque<Packet> packets;

	uint32_t block_align() const { return uint32_t(channels) * bits / 8; }
	size_t rendered_frames() const { return rendered.size() / block_align(); }
};

// The model the fake enumerator answers from. The driver reaches it from its own thread, the
// checks from the main thread: every field below and the devices' mutable parts take `mutex`.
class WasapiFakeSystem {
public:
	std::recursive_mutex mutex;
	std::vector<std::unique_ptr<WasapiFakeDevice>> devices;
	WasapiFakeDevice *default_render = nullptr;
	WasapiFakeDevice *default_capture = nullptr;
	IMMNotificationClient *notification_client = nullptr;
	int registrations = 0;

	static WasapiFakeSystem &get();
	// The factory the driver calls instead of creating the system's enumerator.
	static long create_enumerator(IMMDeviceEnumerator **r_enumerator);

	WasapiFakeDevice *add(const wchar_t *p_id, const wchar_t *p_name, EDataFlow p_flow, WORD p_tag, bool p_extensible, WORD p_channels, WORD p_bits, DWORD p_rate);
	WasapiFakeDevice *find(const std::wstring &p_name);
	void set_present(WasapiFakeDevice *p_device, bool p_present);
	// Makes p_device the default console device of its flow and tells the registered client.
	void make_default(WasapiFakeDevice *p_device);
	void set_failures(WasapiFakeDevice *p_device, HRESULT p_padding, HRESULT p_buffer);
	void queue_packet(WasapiFakeDevice *p_device, std::vector<uint8_t> p_bytes, DWORD p_flags = 0);
	size_t rendered_frames(WasapiFakeDevice *p_device);
	// A copy of frame p_frame counted from the end of what the device received (0 is the last).
	std::vector<uint8_t> frame_from_end(WasapiFakeDevice *p_device, size_t p_frame);
	int opens(WasapiFakeDevice *p_device);
};
