// RemoteDebuggerPeer and its TCP transport: connecting with retries, and the I/O thread that
// writes queued messages as frames and reads incoming frames into the received queue.

#include "core/debugger/remote_debugger_peer.h"

#include "core/config/project_settings.h"
#include "core/io/ip.h"
#include "core/io/stream_peer_tcp.h"
#include "core/os/os.h"
#include "core/string/print_string.h"

// Moves debugger messages between two in-memory queues and a TCP socket, with the socket work done
// on a dedicated thread. create_tcp parses the address, starts the connection, lets _try_connect
// wait for it and builds the peer, whose constructor starts the thread. An outgoing Array goes
// from put_message through out_queue to _write_out; an incoming one goes from _read_in through
// in_queue to get_message. Callers and the thread share the queues under the mutex, while the
// frame buffer and reader belong to the thread until it is joined.
RemoteDebuggerPeer::RemoteDebuggerPeer() {
	max_queued_messages = 4096;
	// Start-up defines the setting (default 2048); without a settings store that default stands.
	const ProjectSettings *settings = ProjectSettings::get_singleton();
	if (settings && settings->has_setting("network/limits/debugger/max_queued_messages")) {
		max_queued_messages = int(settings->get_setting_with_override("network/limits/debugger/max_queued_messages"));
	} else {
		max_queued_messages = 2048;
	}
}

bool RemoteDebuggerPeerTCP::is_peer_connected() {
	return connected;
}

int RemoteDebuggerPeerTCP::get_max_message_size() const {
	// The constructor gives out_buf this same size, and an encoded frame has to fit in it.
	return RemoteDebuggerFrame::OUT_BUFFER_SIZE;
}

bool RemoteDebuggerPeerTCP::has_message() {
	MutexLock lock(mutex);
	return !in_queue.is_empty();
}

Error RemoteDebuggerPeerTCP::put_message(const Array &p_arr) {
	MutexLock lock(mutex);
	// With a limit of 2048, the call that finds 2048 messages waiting is refused; the messages
	// already queued stay.
	if (out_queue.size() >= max_queued_messages) {
		return ERR_OUT_OF_MEMORY;
	}
	out_queue.push_back(p_arr);
	return OK;
}

Array RemoteDebuggerPeerTCP::get_message() {
	MutexLock lock(mutex);
	List<Array>::Element *E = in_queue.front();
	CHECK_NULL_V_MSG(E, Array(), "No remote debugger messages in queue.");
	// Copied before pop_front, which destroys the list element that E points to.
	Array out = E->get();
	in_queue.pop_front();
	return out;
}

// The thread must be joined before the stream, buffer and reader are touched, because it uses them
// without a lock. Calling this from the I/O thread would make it wait for itself.
void RemoteDebuggerPeerTCP::close() {
	running = false;
	if (thread.is_started()) {
		thread.wait_to_finish();
	}
	tcp_client->disconnect_from_host();
	out_buf.clear();
	reader = RemoteDebuggerFrameReader(0);
}

RemoteDebuggerPeerTCP::RemoteDebuggerPeerTCP(Ref<StreamPeerTCP> p_stream) :
		tcp_client(p_stream) {
	// The buffer and both flags are set before the thread starts: _thread_loop returns at once if
	// it finds either flag false.
	out_buf.resize(RemoteDebuggerFrame::OUT_BUFFER_SIZE);
	connected = true;
	running = true;
	thread.start(_thread_func, this);
}

RemoteDebuggerPeerTCP::~RemoteDebuggerPeerTCP() {
	// The thread works through a raw pointer to this object, so it has to finish before the
	// members go away.
	running = false;
	if (thread.is_started()) {
		thread.wait_to_finish();
	}
	tcp_client->disconnect_from_host();
}

void RemoteDebuggerPeerTCP::_disconnect_with_error(const String &p_text) {
	ERROR_MSG(p_text);
	tcp_client->disconnect_from_host();
}

// Sends until the queue is empty or the socket takes no more. out_left and out_pos outlive the
// call, so a partly sent frame resumes next cycle: after 60 of 100 bytes, they are 40 and 60.
void RemoteDebuggerPeerTCP::_write_out() {
	while (tcp_client->get_status() == StreamPeerTCP::STATUS_CONNECTED && tcp_client->wait(NetSocket::POLL_TYPE_OUT, 0) == OK) {
		if (out_left <= 0) {
			Array message;
			{
				// Locked only while taking the message, so put_message never waits for encoding or
				// the socket.
				MutexLock lock(mutex);
				if (out_queue.is_empty()) {
					return;
				}
				message = out_queue.front()->get();
				out_queue.pop_front();
			}
			int frame_size = 0;
			const Error err = RemoteDebuggerFrame::encode(message, out_buf.ptrw(), out_buf.size(), frame_size);
			if (err != OK) {
				err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Condition \"err != OK || size > out_buf.size() - 4\" is true. Continuing.");
				// The message has already left the queue, so one that cannot be encoded is dropped
				// and the next is tried.
				continue;
			}
			out_left = frame_size;
			out_pos = 0;
		}
		int sent = 0;
		tcp_client->put_partial_data(out_buf.ptr() + out_pos, out_left, sent);
		out_left -= sent;
		out_pos += sent;
		if (sent == 0) {
			return; // the socket took nothing: try again next cycle
		}
	}
}

void RemoteDebuggerPeerTCP::_read_in() {
	while (tcp_client->get_status() == StreamPeerTCP::STATUS_CONNECTED && tcp_client->wait(NetSocket::POLL_TYPE_IN, 0) == OK) {
		if (!reader.is_in_payload()) {
			{
				MutexLock lock(mutex);
				if (in_queue.size() > max_queued_messages) {
					return; // reading pauses; the bytes wait in the socket
				}
			}
			// The prefix is read whole or left alone: with 3 bytes available they stay in the
			// socket, and no partial prefix has to be remembered.
			if (tcp_client->get_available_bytes() < 4) {
				return;
			}
			uint8_t prefix[4];
			int read = 0;
			const Error err = tcp_client->get_partial_data(prefix, 4, read);
			if (err != OK || read != 4) {
				_disconnect_with_error("Remote debugger: Connection lost while reading packet size.");
				return;
			}
			if (reader.begin_payload(RemoteDebuggerFrame::decode_length(prefix)) != RemoteDebuggerFrameReader::READ_MORE) {
				tcp_client->disconnect_from_host(); // the reader reported why
				return;
			}
		}
		int read = 0;
		const Error err = tcp_client->get_partial_data(reader.payload_ptr(), reader.payload_left(), read);
		if (err != OK || read == 0) {
			_disconnect_with_error("Remote debugger: Connection lost while reading packet payload.");
			return;
		}
		Array message;
		// A payload may arrive over several reads; it is queued only once the reader reports a
		// whole message.
		if (reader.payload_received(read, message) == RemoteDebuggerFrameReader::READ_MESSAGE) {
			MutexLock lock(mutex);
			in_queue.push_back(message);
		}
	}
}

void RemoteDebuggerPeerTCP::_poll() {
	tcp_client->poll();
	if (connected) {
		_write_out();
		_read_in();
		// After construction this is the only place that changes connected, and a false value ends
		// the thread loop.
		connected = tcp_client->get_status() == StreamPeerTCP::STATUS_CONNECTED;
	}
}

void RemoteDebuggerPeerTCP::_thread_loop() {
	while (running) {
		if (!is_peer_connected()) {
			return;
		}
		const uint64_t t0 = OS::get_singleton() ? OS::get_singleton()->get_ticks_usec() : 0;
		_poll();
		if (!is_peer_connected()) {
			return;
		}
		if (OS::get_singleton()) {
			const uint64_t elapsed = OS::get_singleton()->get_ticks_usec() - t0;
			// Paces the loop: a poll of 2000 usec is followed by a 4900 usec sleep, one of 8000 by
			// none. The test also keeps the unsigned subtraction from wrapping.
			if (elapsed < 6900) {
				OS::get_singleton()->delay_usec(uint32_t(6900 - elapsed));
			}
		}
	}
}

void RemoteDebuggerPeerTCP::_thread_func(void *p_ud) {
	static_cast<RemoteDebuggerPeerTCP *>(p_ud)->_thread_loop();
}

Error RemoteDebuggerPeerTCP::_try_connect(Ref<StreamPeerTCP> p_tcp) {
	// The waits start short so that a quickly accepted connection is noticed within milliseconds.
	static const int waits[] = { 1, 10, 100, 1000, 1000, 1000 };
	const bool verbose = OS::get_singleton() && OS::get_singleton()->is_stdout_verbose();
	for (int wait_ms : waits) {
		p_tcp->poll();
		if (p_tcp->get_status() == StreamPeerTCP::STATUS_CONNECTED) {
			if (verbose) {
				print_line("Remote Debugger: Connected!");
			}
			break;
		}
		if (OS::get_singleton()) {
			OS::get_singleton()->delay_usec(uint32_t(wait_ms * 1000));
		}
		if (verbose) {
			print_line("Remote Debugger: Connection failed with status: '" + itos(p_tcp->get_status()) + "', retrying in " + itos(wait_ms) + " msec.");
		}
	}
	if (p_tcp->get_status() != StreamPeerTCP::STATUS_CONNECTED) {
		ERROR_MSG(vformat("Remote Debugger: Unable to connect. Status: %s.", String::num_int64(p_tcp->get_status())));
		return FAILED;
	}
	return OK;
}

Ref<RemoteDebuggerPeer> RemoteDebuggerPeerTCP::create_tcp(const String &p_uri) {
	if (!p_uri.begins_with("tcp://")) {
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Condition \"!p_uri.begins_with(\"tcp://\")\" is true. Returning: nullptr");
		return Ref<RemoteDebuggerPeer>();
	}

	String debug_host = p_uri.replace("tcp://", "");
	uint16_t debug_port = 6007;
	if (debug_host.contains(":")) {
		// The last colon separates the port: "host:7000" gives host "host" and port 7000.
		const int sep_pos = debug_host.rfind(":");
		debug_port = uint16_t(debug_host.substr(sep_pos + 1).to_int() & 0xFFFF);
		debug_host = debug_host.substr(0, sep_pos);
	}

	IPAddress ip;
	if (debug_host.is_valid_ip_address()) {
		ip = IPAddress(debug_host);
	} else if (IP::get_singleton()) {
		ip = IP::get_singleton()->resolve_hostname(debug_host);
	}

	Ref<StreamPeerTCP> stream;
	stream.instantiate();
	if (stream->connect_to_host(ip, debug_port) != OK) {
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Condition \"stream->connect_to_host(ip, debug_port) != OK\" is true. Returning: nullptr",
				vformat("Remote Debugger: Unable to connect to host '%s:%d'.", debug_host, debug_port));
		return Ref<RemoteDebuggerPeer>();
	}
	// The constructor marks the peer connected straight away, so the connection has to be complete
	// first.
	if (_try_connect(stream) != OK) {
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Condition \"_try_connect(stream)\" is true. Returning: nullptr");
		return Ref<RemoteDebuggerPeer>();
	}
	return Ref<RemoteDebuggerPeer>(memnew(RemoteDebuggerPeerTCP(stream)));
}
