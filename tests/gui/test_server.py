#!/usr/bin/env python3
"""A local web server for the browser tests and the screenshot tool.

Serves a fixed set of pages on 127.0.0.1 and counts every request, so a
test can see that each load fetched the page and all its parts again.
Prints the port it listens on as the first line of its output.

  GET /__count?path=/plain   number of requests for that path (query ignored)
  GET /__reset               forget all counts
  GET /__last                CLOCK_MONOTONIC time in nanoseconds at which the
                             last byte of the latest page or part was sent
                             (0 after /__reset); a benchmark compares it with
                             its own clock, the same one on Linux
  GET /__connections         number of connections accepted so far
  GET /__paths               every path requested since /__reset, one line
                             each: the count, a blank, the path
  GET /fails/N/NAME          503 for the first N requests of that path, then
                             a page: an address that is down for a while

  test_server.py --tls CERT KEY   serves the same pages over HTTPS with that
                                  certificate and key (PEM files)
"""

import collections
import http.server
import select
import socket
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse

counts = collections.Counter()
connections = 0
last_byte_ns = 0
lock = threading.Lock()

PIXEL_PNG = bytes.fromhex(
    "89504e470d0a1a0a0000000d4948445200000001000000010806000000"
    "1f15c4890000000d49444154789c63f8cfc0f01f0005000201a5f5d1b8"
    "0000000049454e44ae426082")


def page(title, body, head=""):
    t = f"<title>{title}</title>" if title is not None else ""
    return f"<!DOCTYPE html><html><head><meta charset='utf-8'>{t}{head}</head><body>{body}</body></html>"


def big_page():
    # About 10 MB of text in plain paragraphs; made once, served many times.
    line = "<p>" + "Zeile mit etwas Text zum F\u00fcllen der Seite. " * 4 + "</p>\n"
    body = line * (10 * 1024 * 1024 // len(line.encode("utf-8")) + 1)
    return page("Gro\u00dfe Seite", body).encode("utf-8")


BIG_PAGE = big_page()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Without it, delayed acknowledgements stall keep-alive responses by ~40 ms.
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    def send(self, status, body, content_type="text/html; charset=utf-8", headers=(), page_part=True):
        global last_byte_ns
        data = body.encode("utf-8") if isinstance(body, str) else body
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Cache-Control", "max-age=3600")
        for k, v in headers:
            self.send_header(k, v)
        self.end_headers()
        if page_part:
            # Taken just before the body goes out in one write: taken after
            # it, the browser, woken by the data, often runs first.
            sent = time.monotonic_ns()
            with lock:
                last_byte_ns = max(last_byte_ns, sent)
        self.wfile.write(data)

    def wait_for_client_to_leave(self, limit_s=3600):
        # Never answers, but frees its thread as soon as the browser drops
        # the connection (Stop, a new view), so a long run does not pile up
        # sleeping threads and open sockets.
        end = time.monotonic() + limit_s
        while time.monotonic() < end:
            readable, _, _ = select.select([self.connection], [], [], 1.0)
            if readable:
                try:
                    if not self.connection.recv(1, socket.MSG_PEEK):
                        return
                except OSError:
                    return
                time.sleep(0.05)

    def do_GET(self):
        global last_byte_ns
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        path = url.path
        if path == "/__count":
            with lock:
                n = counts[query.get("path", [""])[0]]
            return self.send(200, str(n), "text/plain", page_part=False)
        if path == "/__reset":
            with lock:
                counts.clear()
                last_byte_ns = 0
            return self.send(200, "ok", "text/plain", page_part=False)
        if path == "/__last":
            with lock:
                t = last_byte_ns
            return self.send(200, str(t), "text/plain", page_part=False)
        if path == "/__connections":
            with lock:
                n = connections
            return self.send(200, str(n), "text/plain", page_part=False)
        if path == "/__paths":
            with lock:
                lines = "".join(f"{n} {p}\n" for p, n in sorted(counts.items()))
            return self.send(200, lines, "text/plain", page_part=False)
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
        if path == "/download-link":
            # A script clicks a link with the download attribute: the engine
            # turns that into a download of /download-link/file.
            name = "".join(c for c in query.get("name", ["datei.bin"])[0] if c.isalnum() or c in ".-")
            script = (f"var a = document.createElement('a'); a.download = '{name}';"
                      f"a.href = '/download-link/file?name={name}'; document.body.appendChild(a); a.click();")
            return self.send(200, page("Herunterladen", f"<p>lade</p><script>{script}</script>"))
        if path == "/download-link/file":
            name = "".join(c for c in query.get("name", ["datei.bin"])[0] if c.isalnum() or c in ".-")
            return self.send(200, b"\0" * 4096, "application/octet-stream",
                             [("Content-Disposition", f"attachment; filename={name}")])
        if path == "/download":
            return self.send(200, b"\0" * 4096, "application/octet-stream",
                             [("Content-Disposition", "attachment; filename=x.bin")])
        if path == "/error":
            return self.send(500, page("Serverfehler", "500"))
        if path.startswith("/fails/"):
            # /fails/N/NAME: "503 Service Unavailable" for its first N
            # requests, then a page; each NAME counts on its own.
            times = int(path.split("/")[2])
            with lock:
                n = counts[path]
            if n <= times:
                return self.send(503, page("Nicht verfügbar", "503"))
            return self.send(200, page("Wieder da", "<p>da</p>"))
        if path == "/auth":
            return self.send(401, page("Anmeldung", "nein"), headers=[("WWW-Authenticate", 'Basic realm="x"')])
        # Pages that act on their own after they are complete.
        if path.startswith("/n/"):
            return self.send(200, page("Seite " + path[3:], "<p>Ziel</p>"))
        if path == "/selfnav":
            script = ("window.addEventListener('load', function () {"
                      " setTimeout(function () { location.href = '/n/Ziel'; }, 1000); });")
            return self.send(200, page("Startseite", f"<script>{script}</script>"))
        if path == "/reloading":
            script = ("window.addEventListener('load', function () {"
                      " setTimeout(function () { location.reload(); }, 1500); });")
            return self.send(200, page("Neu geladen", f"<script>{script}</script>"))
        if path == "/metarefresh":
            return self.send(200, page("Weiterleitung", "<p>gleich</p>",
                                       "<meta http-equiv='refresh' content='1;url=/n/Meta'>"))
        if path == "/frametop":
            return self.send(200, page("Rahmen oben", "<iframe src='/frametop/inner'></iframe>"))
        if path == "/frametop/inner":
            script = "setTimeout(function () { top.location.href = '/n/Oben'; }, 1000);"
            return self.send(200, page("Innen", f"<script>{script}</script>"))
        if path == "/print":
            script = "window.addEventListener('load', function () { window.print(); });"
            return self.send(200, page("Drucken", f"<script>{script}</script>"))
        if path == "/fakeload":
            # Claims to be complete at once, while its image takes s seconds.
            s = query.get("s", ["2"])[0]
            script = ("window.dispatchEvent(new Event('load'));"
                      "setTimeout(function () { document.title = 'Vorgetäuscht'; }, 0);")
            return self.send(200, page("Echt", f"<img src='/slowpixel?s={s}'><script>{script}</script>"))
        if path == "/slowpixel":
            time.sleep(float(query.get("s", ["2"])[0]))
            return self.send(200, PIXEL_PNG, "image/png")
        if path == "/paint/late":
            # Draws its first text 500 ms after the navigation began; its
            # load event waits for an image that takes longer still.
            script = ("setTimeout(function () { var p = document.createElement('p'); p.textContent = 'Jetzt';"
                      " document.body.appendChild(p); }, Math.max(0, 500 - performance.now()));")
            return self.send(200, page("Spät gemalt", f"<img src='/slowpixel?s=1.5' alt=''><script>{script}</script>"))
        if path == "/login":
            # A hotel's login page that took over: the whole page in one
            # known colour (dodger blue, #1E90FF).
            return self.send(200, page("Anmeldung", "<p>Bitte anmelden</p>",
                                       "<style>html, body { background: #1e90ff; }</style>"))
        if path == "/paint/none":
            # Nothing to draw: no text, no image.
            return self.send(200, page("Leer", ""))
        if path == "/longtitle":
            return self.send(200, page("L" * 100000, "<p>lang</p>"))
        if path == "/separatortitle":
            script = "document.title = 'Erste\\u2029Zweite\\u0000Dritte\\ud800Vierte';"
            return self.send(200, page("x", f"<script>{script}</script>"))
        # Small pages of their own address each, with a stylesheet and an
        # image of their own: /small/7, /small/7.css, /small/7.png.
        if path.startswith("/small/"):
            name = path[len("/small/"):]
            if name.endswith(".css"):
                return self.send(200, "body { color: #224; margin: 4px; }", "text/css")
            if name.endswith(".png"):
                return self.send(200, PIXEL_PNG, "image/png")
            return self.send(200, page("Kleine Seite " + name, "<p>Hallo</p><img src='/small/" + name + ".png'>",
                                       "<link rel='stylesheet' href='/small/" + name + ".css'>"))
        if path == "/stall-after-headers":
            # The status line and headers of a page, then nothing more.
            self.send_response(int(query.get("status", ["200"])[0]))
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.flush()
            self.wait_for_client_to_leave()
            return None
        if path == "/hang":
            self.wait_for_client_to_leave()
            return None
        if path == "/popups":
            script = ("window.open('/plain'); window.open('/plain', 'x', 'width=200');"
                      "var a = document.createElement('a'); a.href = '/plain'; a.target = '_blank';"
                      "document.body.appendChild(a); a.click();"
                      "window.addEventListener('load', function () { window.open('/untitled'); });")
            return self.send(200, page("Fenster", f"<p>auf</p><script>{script}</script>"))
        if path == "/alerts":
            # A loop of dialogs before the page is complete, and one that
            # never stops after it.
            script = ("for (var i = 0; i < 200; i++) alert(i);"
                      "setInterval(function () { alert('wieder'); confirm('noch?'); }, 1);")
            return self.send(200, page("Meldungen", f"<script>{script}</script>"))
        if path == "/big":
            return self.send(200, BIG_PAGE)
        if path == "/away":
            # A redirect to wherever "to" says, another origin say.
            return self.send(302, "", headers=[("Location", query.get("to", ["/plain"])[0])])
        if path == "/loop":
            # Redirects to itself without end.
            return self.send(302, "", headers=[("Location", "/loop")])
        return self.send(404, page("Nicht gefunden", "404"))


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def get_request(self):
        # Counted so a test can tell a new connection from a reused one.
        global connections
        request = super().get_request()
        with lock:
            connections += 1
        return request

    def handle_error(self, request, client_address):
        # The browser drops connections it no longer needs (Stop, a new
        # view); that is no error of the page.
        pass


def main():
    args = sys.argv[1:]
    tls = None
    if args[:1] == ["--tls"]:
        tls, args = args[1:3], args[3:]
    server = Server(("127.0.0.1", int(args[0]) if args else 0), Handler)
    if tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(*tls)
        # A client that refuses the certificate ends the handshake inside
        # accept; the server counts that as a failed accept and goes on.
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    # End with the parent: when stdin closes, the test that started us is gone.
    threading.Thread(target=lambda: (sys.stdin.read(), server.shutdown()), daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
