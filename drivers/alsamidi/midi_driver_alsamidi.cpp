// ALSA raw MIDI input: enumeration of the cards' raw MIDI input devices, the reader thread that
// polls them, and the byte-stream parser that turns their bytes into short messages.

#include "drivers/alsamidi/midi_driver_alsamidi.h"

#include "core/string/ustring.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <cstdio>

bool MIDIDriverALSAMidi::InputParser::parse_byte(uint8_t p_byte, uint8_t &r_status, uint8_t r_data[2]) {
	if (p_byte >= 0xF8) {
		// Real-time messages may appear anywhere, even inside another message, and change nothing.
		r_status = p_byte;
		r_data[0] = 0;
		r_data[1] = 0;
		return true;
	}
	if (p_byte == 0xF0) {
		// System exclusive: skipped up to its end mark or the next status byte.
		in_system_exclusive = true;
		status = 0;
		return false;
	}
	if (p_byte == 0xF7) {
		in_system_exclusive = false;
		status = 0;
		return false;
	}
	if (p_byte >= 0x80) {
		in_system_exclusive = false;
		status = p_byte;
		received = 0;
		data[0] = 0;
		data[1] = 0;
		expected = Parser::expected_data(p_byte >= 0xF0 ? int(p_byte) : int(p_byte >> 4));
		if (expected > 0) {
			return false;
		}
		// A message without data (tune request) is complete with its status byte.
		r_status = p_byte;
		r_data[0] = 0;
		r_data[1] = 0;
		status = 0;
		return true;
	}
	// A data byte.
	if (in_system_exclusive || status == 0) {
		return false; // Part of a skipped block, or no status to belong to.
	}
	data[received++] = p_byte;
	if (received < expected) {
		return false;
	}
	r_status = status;
	r_data[0] = data[0];
	r_data[1] = data[1];
	received = 0;
	data[0] = 0;
	data[1] = 0;
	if (status >= 0xF0) {
		// System common messages do not set a running status.
		status = 0;
	}
	return true;
}

void MIDIDriverALSAMidi::deliver_bytes(int32_t p_device_index, InputParser &p_parser, const uint8_t *p_bytes, size_t p_count) {
	for (size_t i = 0; i < p_count; i++) {
		uint8_t status = 0;
		uint8_t data[2] = {};
		if (p_parser.parse_byte(p_bytes[i], status, data)) {
			send_event(p_device_index, status, data, 2);
		}
	}
}

void MIDIDriverALSAMidi::reader_loop(void *p_self) {
	MIDIDriverALSAMidi *self = static_cast<MIDIDriverALSAMidi *>(p_self);
	Thread::set_name("MIDI input");
	LocalVector<pollfd> descriptors;
	LocalVector<uint32_t> owner; // The input each descriptor belongs to.
	for (uint32_t i = 0; i < self->inputs.size(); i++) {
		const int count = snd_rawmidi_poll_descriptors_count(self->inputs[i].handle);
		if (count <= 0) {
			continue;
		}
		const uint32_t first = descriptors.size();
		descriptors.resize(first + uint32_t(count));
		const int filled = snd_rawmidi_poll_descriptors(self->inputs[i].handle, &descriptors[first], unsigned(count));
		descriptors.resize(first + uint32_t(filled > 0 ? filled : 0));
		for (int k = 0; k < filled; k++) {
			owner.push_back(i);
		}
	}
	uint8_t buffer[256];
	while (!self->exit_reader.load(std::memory_order_acquire)) {
		// A short timeout bounds how long close() waits for this thread.
		const int ready = poll(descriptors.ptr(), descriptors.size(), 50);
		if (ready <= 0) {
			continue;
		}
		for (uint32_t d = 0; d < descriptors.size(); d++) {
			if (!descriptors[d].revents) {
				continue;
			}
			Input &input = self->inputs[owner[d]];
			bool gone = (descriptors[d].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
			while (!gone) {
				const ssize_t got = snd_rawmidi_read(input.handle, buffer, sizeof(buffer));
				if (got == -EAGAIN || got == 0) {
					break; // Drained.
				}
				if (got < 0) {
					gone = true;
					break;
				}
				deliver_bytes(int32_t(owner[d]), input.parser, buffer, size_t(got));
			}
			if (gone) {
				// The device went away (unplugged): stop polling it rather than spin on its error.
				// It stays listed until close(), so the indices of the others do not move.
				descriptors[d].fd = -1;
			}
		}
	}
}

void MIDIDriverALSAMidi::start_reader() {
	if (inputs.is_empty() || reader.is_started()) {
		return;
	}
	exit_reader.store(false, std::memory_order_release);
	reader.start(reader_loop, this);
}

void MIDIDriverALSAMidi::stop_reader() {
	if (!reader.is_started()) {
		return;
	}
	exit_reader.store(true, std::memory_order_release);
	reader.wait_to_finish();
}

Error MIDIDriverALSAMidi::open() {
	stop_reader();
	snd_rawmidi_info_t *info = nullptr;
	if (snd_rawmidi_info_malloc(&info) < 0) {
		return OK;
	}
	int card = -1;
	while (snd_card_next(&card) == 0 && card >= 0) {
		char control_name[32];
		snprintf(control_name, sizeof(control_name), "hw:%d", card);
		snd_ctl_t *control = nullptr;
		if (snd_ctl_open(&control, control_name, 0) < 0) {
			continue;
		}
		int device = -1;
		while (snd_ctl_rawmidi_next_device(control, &device) == 0 && device >= 0) {
			snd_rawmidi_info_set_device(info, unsigned(device));
			snd_rawmidi_info_set_stream(info, SND_RAWMIDI_STREAM_INPUT);
			snd_rawmidi_info_set_subdevice(info, 0);
			if (snd_ctl_rawmidi_info(control, info) < 0) {
				continue; // An output-only device.
			}
			const unsigned subdevices = snd_rawmidi_info_get_subdevices_count(info);
			for (unsigned sub = 0; sub < subdevices; sub++) {
				snd_rawmidi_info_set_subdevice(info, sub);
				if (snd_ctl_rawmidi_info(control, info) < 0) {
					continue;
				}
				const char *sub_name = snd_rawmidi_info_get_subdevice_name(info);
				const String name = String::parse_utf8(subdevices > 1 && sub_name && sub_name[0] ? sub_name : snd_rawmidi_info_get_name(info));
				char device_name[64];
				snprintf(device_name, sizeof(device_name), "hw:%d,%d,%u", card, device, sub);
				Input input;
				const int err = snd_rawmidi_open(&input.handle, nullptr, device_name, SND_RAWMIDI_NONBLOCK);
				if (err < 0) {
					ERROR_MSG(String("snd_rawmidi_open error: ") + String::parse_utf8(snd_strerror(err)));
					ERROR_MSG("Can't open MIDI device \"" + name + "\", is it being used by another application?");
					continue;
				}
				inputs.push_back(input);
				connected_input_names.push_back(name);
			}
		}
		snd_ctl_close(control);
	}
	snd_rawmidi_info_free(info);
	start_reader();
	return OK;
}

void MIDIDriverALSAMidi::close() {
	stop_reader();
	for (Input &input : inputs) {
		snd_rawmidi_close(input.handle);
	}
	inputs.clear();
	connected_input_names.clear();
}

MIDIDriverALSAMidi::~MIDIDriverALSAMidi() {
	close();
}
