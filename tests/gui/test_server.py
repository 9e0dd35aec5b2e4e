#!/usr/bin/env python3
"""A local web server for the browser tests and the screenshot tool.

Serves a fixed set of pages on 127.0.0.1 and counts every request, so a
test can see that each load fetched the page and all its parts again.
Prints the port it listens on as the first line of its output.

  GET /__count?path=/plain   number of requests for that path (query ignored)
  GET /__reset               forget all counts
"""

import collections
import http.server
import socketserver
import sys
import threading
import time
import urllib.parse

counts = collections.Counter()
lock = threading.Lock()

PIXEL_PNG = bytes.fromhex(
    "89504e470d0a1a0a0000000d4948445200000001000000010806000000"
    "1f15c4890000000d49444154789c63f8cfc0f01f0005000201a5f5d1b8"
    "0000000049454e44ae426082")


def page(title, body, head=""):
    t = f"<title>{title}</title>" if title is not None else ""
    return f"<!DOCTYPE html><html><head><meta charset='utf-8'>{t}{head}</head><body>{body}</body></html>"


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Without it, delayed acknowledgements stall keep-alive responses by ~40 ms.
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    def send(self, status, body, content_type="text/html; charset=utf-8", headers=()):
        data = body.encode("utf-8") if isinstance(body, str) else body
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Cache-Control", "max-age=3600")
        for k, v in headers:
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        path = url.path
        if path == "/__count":
            with lock:
                n = counts[query.get("path", [""])[0]]
            return self.send(200, str(n), "text/plain")
        if path == "/__reset":
            with lock:
                counts.clear()
            return self.send(200, "ok", "text/plain")
        with lock:
            counts[path] += 1

        if path == "/plain":
            return self.send(200, page("Einfache Seite \u00e4\u00f6\u00fc",
                                       "<p>Hallo</p><img src='/pixel.png'>",
                                       "<link rel='stylesheet' href='/style.css'>"))
        if path == "/untitled":
            return self.send(200, page(None, "<p>ohne Titel</p>"))
        if path == "/style.css":
            return self.send(200, "body { color: #224; }", "text/css")
        if path == "/pixel.png":
            return self.send(200, PIXEL_PNG, "image/png")
        if path == "/frames":
            return self.send(200, page("Rahmen", "<iframe src='/frame/a'></iframe><iframe src='/frame/b'></iframe>"))
        if path.startswith("/frame/"):
            if path == "/frame/b":
                time.sleep(0.3)
            return self.send(200, page("Rahmen " + path[-1], "<p>frame</p>"))
        if path.startswith("/redirect/"):
            n = int(path.rsplit("/", 1)[1])
            target = f"/redirect/{n - 1}" if n > 1 else "/plain"
            return self.send(302, "", headers=[("Location", target)])
        if path == "/slow":
            time.sleep(float(query.get("s", ["2"])[0]))
            return self.send(200, page("Langsam", "<p>spät</p>"))
        if path == "/never":
            # Accepts the request and never answers.
            time.sleep(3600)
            return None
        if path == "/dialogs":
            script = ("alert('a'); confirm('b'); prompt('c'); window.open('/plain');"
                      "window.onbeforeunload = function () { return 'bleib'; };")
            return self.send(200, page("Dialoge", f"<script>{script}</script>"))
        if path == "/download":
            return self.send(200, b"\0" * 4096, "application/octet-stream",
                             [("Content-Disposition", "attachment; filename=x.bin")])
        if path == "/auth":
            return self.send(401, page("Anmeldung", "nein"), headers=[("WWW-Authenticate", 'Basic realm="x"')])
        return self.send(404, page("Nicht gefunden", "404"))


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        # The browser drops connections it no longer needs (Stop, a new
        # view); that is no error of the page.
        pass


def main():
    server = Server(("127.0.0.1", int(sys.argv[1]) if len(sys.argv) > 1 else 0), Handler)
    print(server.server_address[1], flush=True)
    # End with the parent: when stdin closes, the test that started us is gone.
    threading.Thread(target=lambda: (sys.stdin.read(), server.shutdown()), daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
