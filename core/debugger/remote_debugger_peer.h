// RemoteDebuggerPeer: the transport between the remote debugger and its client, carrying whole
// messages (one Array each) both ways through queues. RemoteDebuggerPeerTCP is the "tcp://"
// transport: it connects at creation and moves framed bytes on an I/O thread of its own.
#pragma once

#include "core/debugger/remote_debugger_frame.h"
#include "core/object/ref_counted.h"
#include "core/os/mutex.h"
#include "core/os/thread.h"
#include "core/templates/list.h"

#include <atomic>

class StreamPeerTCP;

class RemoteDebuggerPeer : public RefCounted {
	ZCLASS(RemoteDebuggerPeer, RefCounted);

protected:
	// The most messages one queue may hold ("network/limits/debugger/max_queued_messages").
	int max_queued_messages = 4096;

public:
	virtual bool is_peer_connected() = 0;
	virtual int get_max_message_size() const = 0;
	virtual bool has_message() = 0;
	// Queues a message for sending; ERR_OUT_OF_MEMORY when the queue is full.
	virtual Error put_message(const Array &p_arr) = 0;
	// Takes the oldest received message; an empty Array (reported) when there is none.
	virtual Array get_message() = 0;
	virtual void close() = 0;
	virtual void poll() = 0;
	// Whether the break loop may hold a thread while it waits for messages.
	virtual bool can_block() const { return true; }

	RemoteDebuggerPeer();
};

class RemoteDebuggerPeerTCP : public RemoteDebuggerPeer {
	ZCLASS(RemoteDebuggerPeerTCP, RemoteDebuggerPeer);

	Ref<StreamPeerTCP> tcp_client;
	Mutex mutex; // guards the two queues only; never held during socket work or reports
	Thread thread;
	List<Array> in_queue;
	List<Array> out_queue;
	int out_left = 0;
	int out_pos = 0;
	Vector<uint8_t> out_buf;
	RemoteDebuggerFrameReader reader;
	std::atomic<bool> connected{ false };
	std::atomic<bool> running{ false };

	static void _thread_func(void *p_ud);
	void _thread_loop();
	void _poll();
	void _write_out();
	void _read_in();
	void _disconnect_with_error(const String &p_text);

public:
	// The peer-creation function of "tcp://": "tcp://host[:port]", port 6007 by default.
	static Ref<RemoteDebuggerPeer> create_tcp(const String &p_uri);
	// Waits for the connection to complete: six tries over at most 3111 ms.
	static Error _try_connect(Ref<StreamPeerTCP> p_tcp);

	bool is_peer_connected() override;
	int get_max_message_size() const override;
	bool has_message() override;
	Error put_message(const Array &p_arr) override;
	Array get_message() override;
	void close() override;
	void poll() override {} // all socket work happens on the I/O thread

	// Takes a connected stream and starts the I/O thread.
	explicit RemoteDebuggerPeerTCP(Ref<StreamPeerTCP> p_stream);
	~RemoteDebuggerPeerTCP() override;
};
