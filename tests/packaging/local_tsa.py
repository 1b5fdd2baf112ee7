#!/usr/bin/env python3
"""A time-stamp server for the signing test alone: RFC 3161 over HTTP on 127.0.0.1, answered
by `openssl ts -reply` with the test's own time-stamp certificate. It writes its port to
PORT_FILE, answers at most MAX_REQUESTS requests and ends by itself after SECONDS.

  local_tsa.py OPENSSL_TS_CONFIG PORT_FILE MAX_REQUESTS SECONDS
"""
import http.server
import os
import subprocess
import sys
import tempfile
import time


def main(config, port_file, max_requests, seconds):
    answered = [0]

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_POST(self):  # noqa: N802 (the name http.server calls)
            answered[0] += 1
            query = self.rfile.read(int(self.headers.get("Content-Length", "0")))
            with tempfile.TemporaryDirectory() as folder:
                query_file = os.path.join(folder, "query.tsq")
                reply_file = os.path.join(folder, "reply.tsr")
                with open(query_file, "wb") as f:
                    f.write(query)
                result = subprocess.run(["openssl", "ts", "-reply", "-config", config,
                                         "-queryfile", query_file, "-out", reply_file],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                        check=False)
                if result.returncode != 0:
                    self.send_error(500, result.stderr.decode(errors="replace")[:200])
                    return
                with open(reply_file, "rb") as f:
                    reply = f.read()
            self.send_response(200)
            self.send_header("Content-Type", "application/timestamp-reply")
            self.send_header("Content-Length", str(len(reply)))
            self.end_headers()
            self.wfile.write(reply)

        def log_message(self, *_):
            pass

    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    with open(port_file + ".new", "w", encoding="ascii") as f:
        f.write(str(server.server_address[1]))
    os.replace(port_file + ".new", port_file)
    deadline = time.monotonic() + seconds
    while answered[0] < max_requests and time.monotonic() < deadline:
        server.timeout = max(0.1, deadline - time.monotonic())
        server.handle_request()
    server.server_close()


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4]))
