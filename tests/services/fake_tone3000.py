#!/usr/bin/env python3
"""A stand-in for the TONE3000 service and the notices feed, for tests only.

Listens on 127.0.0.1 only, on free ports: two TLS ports ("tls", "tls2") and one plain http
port ("plain"); prints them as one JSON line on standard output. Commands arrive as JSON
lines on standard input, each answered by one JSON line:
  {"cmd": "route", "path": "/x", "answers": [...]}   answers for a path (query ignored),
                                                     used in order, the last one repeating
  {"cmd": "log"}                                     the requests seen so far
  {"cmd": "clear"}                                   forget routes and log
  {"cmd": "authorize", "extra": "&tone_id=1"}        extra query of the sign-in redirect
An answer: {"status": 200, "headers": {...}, "body": "text" | "json": value,
"bodyBytes": n (n bytes of "a"), "delayMs": before the answer, "dripMs": pause between
1 KiB pieces of the body, "cutAfterBytes": n (the connection closes after n bytes of the
body, which its Content-Length promised whole)}. "{tls}", "{tls2}" and "{plain}" in header values become ports.
Unknown paths answer 404. Exits when standard input closes or after --idle seconds
without a request or command.
"""
import argparse
import base64
import hashlib
import json
import socket
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

lock = threading.Lock()
routes = {}
served = {}
log = []
ports = {}
last_activity = [time.monotonic()]


def touch():
    with lock:
        last_activity[0] = time.monotonic()


def fill(text):
    for name, port in ports.items():
        text = text.replace("{" + name + "}", str(port))
    return text


# Sign-in: when no route is set for their paths, the authorization page sends the browser to
# its redirect_uri with a fresh code, the state and the extra query of the "authorize"
# command, and the token endpoint gives tokens only for a known code whose verifier matches
# the challenge (S256), redirect_uri and client_id. Called with the lock held.
authorizations = {}
authorize_extra = [""]


def sign_in_answer(method, target, body):
    path, _, query = target.partition("?")
    if path == "/api/v1/oauth/authorize" and method == "GET":
        q = {k: v[0] for k, v in urllib.parse.parse_qs(query).items()}
        code = "code-%d" % (len(authorizations) + 1)
        authorizations[code] = q
        location = (q.get("redirect_uri", "") + "/?code=" + code + "&state=" +
                    urllib.parse.quote(q.get("state", ""), safe="") + authorize_extra[0])
        return {"status": 302, "headers": {"Location": location}, "body": ""}
    if path == "/api/v1/oauth/token" and method == "POST":
        form = {k: v[0] for k, v in urllib.parse.parse_qs(body).items()}
        if form.get("grant_type") != "authorization_code":
            return None
        asked = authorizations.pop(form.get("code", ""), None)
        digest = hashlib.sha256(form.get("code_verifier", "").encode("ascii")).digest()
        challenge = base64.urlsafe_b64encode(digest).decode("ascii").rstrip("=")
        if (asked is None or asked.get("code_challenge_method") != "S256" or
                asked.get("code_challenge") != challenge or
                asked.get("redirect_uri") != form.get("redirect_uri") or
                asked.get("client_id") != form.get("client_id")):
            return {"status": 400, "json": {"error": "invalid_grant"}}
        return {"status": 200, "json": {"access_token": "access-" + form["code"],
                                        "refresh_token": "refresh-" + form["code"],
                                        "expires_in": 3600}}
    return None


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def handle_any(self):
        touch()
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        path = self.path.split("?", 1)[0]
        auth = self.headers.get("Authorization")
        entry = {
            "port": self.server.server_address[1],
            "method": self.command,
            "path": self.path,
            "body": body.decode("utf-8", "replace"),
            "bearer": auth[len("Bearer "):] if auth and auth.startswith("Bearer ") else None,
            "contentType": self.headers.get("Content-Type"),
            "userAgent": self.headers.get("User-Agent"),
        }
        with lock:
            log.append(entry)
            answers = routes.get(path)
            if answers:
                index = served.get(path, 0)
                served[path] = index + 1
                answer = answers[min(index, len(answers) - 1)]
            else:
                answer = sign_in_answer(self.command, self.path, entry["body"]) or {
                    "status": 404, "body": "not found"}
        if answer.get("delayMs"):
            time.sleep(answer["delayMs"] / 1000.0)
        if "json" in answer:
            payload = json.dumps(answer["json"]).encode("utf-8")
        elif "bodyBytes" in answer:
            payload = b"a" * int(answer["bodyBytes"])
        else:
            payload = answer.get("body", "").encode("utf-8")
        try:
            self.send_response(int(answer.get("status", 200)))
            for name, value in answer.get("headers", {}).items():
                self.send_header(name, fill(str(value)))
            self.send_header("Content-Length", str(len(payload)))
            self.send_header("Connection", "close")
            self.end_headers()
            drip = answer.get("dripMs")
            if "cutAfterBytes" in answer:
                self.wfile.write(payload[:int(answer["cutAfterBytes"])])
                self.wfile.flush()
            elif drip:
                for start in range(0, len(payload), 1024):
                    self.wfile.write(payload[start:start + 1024])
                    self.wfile.flush()
                    time.sleep(drip / 1000.0)
            else:
                self.wfile.write(payload)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
            pass
        self.close_connection = True

    do_GET = handle_any
    do_POST = handle_any
    do_PUT = handle_any
    do_DELETE = handle_any


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = False

    def __init__(self, context):
        super().__init__(("127.0.0.1", 0), Handler)
        self.context = context

    def get_request(self):
        conn, addr = super().get_request()
        if self.context is not None:
            conn.settimeout(10)
            try:
                conn = self.context.wrap_socket(conn, server_side=True)
            except (ssl.SSLError, OSError):
                conn.close()
                raise
        return conn, addr

    def handle_error(self, request, client_address):
        pass


def serve(server):
    server.serve_forever(poll_interval=0.1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--idle", type=float, default=120.0)
    args = parser.parse_args()

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    servers = {"tls": Server(context), "tls2": Server(context), "plain": Server(None)}
    for name, server in servers.items():
        ports[name] = server.server_address[1]
        threading.Thread(target=serve, args=(server,), daemon=True).start()
    print(json.dumps(ports), flush=True)

    def watch_idle():
        while True:
            time.sleep(0.5)
            with lock:
                idle = time.monotonic() - last_activity[0]
            if idle > args.idle:
                sys.stderr.write("fake_tone3000: idle, exiting\n")
                import os
                os._exit(0)

    threading.Thread(target=watch_idle, daemon=True).start()

    for line in sys.stdin:
        touch()
        line = line.strip()
        if not line:
            continue
        command = json.loads(line)
        reply = {"ok": True}
        with lock:
            if command["cmd"] == "route":
                routes[command["path"]] = command["answers"]
                served.pop(command["path"], None)
            elif command["cmd"] == "authorize":
                authorize_extra[0] = command.get("extra", "")
            elif command["cmd"] == "log":
                reply = {"ok": True, "log": list(log)}
            elif command["cmd"] == "clear":
                routes.clear()
                served.clear()
                log.clear()
        print(json.dumps(reply), flush=True)
    for server in servers.values():
        server.server_close()


if __name__ == "__main__":
    main()
