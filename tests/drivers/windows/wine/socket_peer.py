#!/usr/bin/env python3
"""Runs the Windows drivers' checks under wine with a socket peer on the Linux side.

Wine's sockets are the host's, so this peer listens on the loopback addresses: TCP on 127.0.0.1
and ::1 and UDP on ::1, each answering in capitals. Its ports and the host resolver's answers for
"localhost" go to the program in its environment; when the program announces its dual-stack
listener, the peer connects to it once over IPv4 and once over IPv6 and checks the echoes.
Every socket here has a time-out, so the run ends by itself.

    socket_peer.py <wine runner> <driver_checks.exe>
"""
import os
import socket
import subprocess
import sys
import threading

TIMEOUT = 10.0


def serve_tcp(listener):
    listener.settimeout(60)
    while True:
        try:
            conn, _ = listener.accept()
        except OSError:
            return
        with conn:
            conn.settimeout(TIMEOUT)
            try:
                data = conn.recv(256)
                conn.sendall(data.upper())
            except OSError:
                pass


def serve_udp(sock):
    sock.settimeout(60)
    while True:
        try:
            data, sender = sock.recvfrom(256)
        except OSError:
            return
        sock.sendto(data.upper(), sender)


def localhost(family, flags):
    seen = []
    try:
        infos = socket.getaddrinfo("localhost", None, family, 0, 0, flags)
    except socket.gaierror:
        return ""
    for info in infos:
        address = info[4][0]
        if address not in seen:
            seen.append(address)
    return ",".join(seen)


def talk_to_listener(port, results):
    for host, family, text in (("127.0.0.1", socket.AF_INET, b"from v4"), ("::1", socket.AF_INET6, b"from v6")):
        try:
            with socket.socket(family, socket.SOCK_STREAM) as conn:
                conn.settimeout(TIMEOUT)
                conn.connect((host, port))
                conn.sendall(text)
                answer = b""
                while len(answer) < 5 + len(text):
                    chunk = conn.recv(256)
                    if not chunk:
                        break
                    answer += chunk
            results.append((host, answer == b"echo " + text, answer))
        except OSError as error:
            results.append((host, False, repr(error)))


def main():
    runner, program = sys.argv[1], sys.argv[2]
    tcp4 = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    tcp4.bind(("127.0.0.1", 0))
    tcp4.listen(8)
    tcp6 = socket.socket(socket.AF_INET6, socket.SOCK_STREAM)
    tcp6.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
    tcp6.bind(("::1", 0))
    tcp6.listen(8)
    udp6 = socket.socket(socket.AF_INET6, socket.SOCK_DGRAM)
    udp6.bind(("::1", 0))
    for target, sock in ((serve_tcp, tcp4), (serve_tcp, tcp6), (serve_udp, udp6)):
        threading.Thread(target=target, args=(sock,), daemon=True).start()

    env = dict(os.environ)
    env["ZUNAR_PEER_TCP4"] = str(tcp4.getsockname()[1])
    env["ZUNAR_PEER_TCP6"] = str(tcp6.getsockname()[1])
    env["ZUNAR_PEER_UDP6"] = str(udp6.getsockname()[1])
    # The program's resolver asks getaddrinfo as these calls do (any family with AI_ADDRCONFIG).
    env["ZUNAR_LOCALHOST_ANY"] = localhost(socket.AF_UNSPEC, socket.AI_ADDRCONFIG)
    env["ZUNAR_LOCALHOST_IPV6"] = localhost(socket.AF_INET6, 0)

    child = subprocess.Popen([runner, program], stdout=subprocess.PIPE, text=True, env=env)
    results = []
    talker = None
    for line in child.stdout:
        sys.stdout.write(line)
        sys.stdout.flush()
        if line.startswith("peer: dual-stack listening on "):
            port = int(line.rsplit(" ", 1)[1])
            talker = threading.Thread(target=talk_to_listener, args=(port, results))
            talker.start()
    status = child.wait()
    if talker:
        talker.join()
    failed = 0
    if len(results) != 2:
        print("FAILED: the peer never reached the dual-stack listener")
        failed += 1
    for host, ok, detail in results:
        print(("ok" if ok else "FAILED") + f": the peer's echo over {host}: {detail!r}")
        failed += 0 if ok else 1
    print(f"peer: {failed} failed, program exit code {status}")
    return 1 if failed or status else 0


if __name__ == "__main__":
    sys.exit(main())
