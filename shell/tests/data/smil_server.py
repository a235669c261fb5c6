# Serves a folder's files by extension for the SMIL page tests, appending
# each request's path to a log when one is given ("-" for none); a sheet
# comes a second late, after the images. The images the presentations show
# are made at start, written with zlib alone: solid 240 x 160 PNGs, a
# 60 x 60 purple one and a 100 x 70 pattern, and a GIF animation of two
# solid frames played once.
# Arguments: folder, log, port.
import http.server, os, sys, struct, time, zlib

folder, log_path, port = sys.argv[1], sys.argv[2], int(sys.argv[3])


def png(w, h, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def solid(rgb, w=240, h=160):
    return png(w, h, (b"\x00" + bytes(rgb) * w) * h)


def pattern(w=100, h=70):
    return png(w, h, b"".join(b"\x00" + b"".join(bytes((40 + 2 * x, 40 + 3 * y, 40 + (x * y) % 200))
                                                 for x in range(w)) for y in range(h)))


def animated_gif(colours, delay_cs=50, w=240, h=160):
    # One solid frame per colour, each shown `delay_cs` hundredths of a
    # second, played once. The LZW stream starts afresh every two pixels, so
    # its codes stay 3 bits wide.
    head = b"GIF89a" + struct.pack("<HHBBB", w, h, 0x80 | (len(colours) > 2 and 1 or 0), 0, 0)
    size = 4 if len(colours) > 2 else 2
    palette = b"".join(bytes(c) for c in colours) + b"\x00\x00\x00" * (size - len(colours))
    frames = b""
    for index in range(len(colours)):
        codes = []
        for _ in range(w * h // 2):
            codes += [4, index, index]
        codes.append(5)
        bits = acc = 0
        data = bytearray()
        for code in codes:
            acc |= code << bits
            bits += 3
            while bits >= 8:
                data.append(acc & 0xFF)
                acc >>= 8
                bits -= 8
        if bits:
            data.append(acc & 0xFF)
        blocks = b"".join(bytes([len(data[i:i + 255])]) + bytes(data[i:i + 255])
                          for i in range(0, len(data), 255))
        frames += (b"\x21\xf9\x04\x04" + struct.pack("<H", delay_cs) + b"\x00\x00" +
                   b"\x2c" + struct.pack("<HHHHB", 0, 0, w, h, 0) + b"\x02" + blocks + b"\x00")
    return head + palette + frames + b"\x3b"


IMAGES = {"red": solid((255, 0, 0)), "green": solid((0, 255, 0)), "blue": solid((0, 0, 255)),
          "yellow": solid((255, 255, 0)), "purple": solid((128, 0, 128), 60, 60),
          "pattern": pattern()}
for name, data in IMAGES.items():
    with open(os.path.join(folder, name + ".png"), "wb") as f:
        f.write(data)
# Red for half a second, then green for half a second, once.
with open(os.path.join(folder, "redgreen.gif"), "wb") as f:
    f.write(animated_gif([(255, 0, 0), (0, 255, 0)]))

TYPES = {".smil": "application/smil", ".png": "image/png", ".gif": "image/gif", ".txt": "text/plain", ".css": "text/css",
         ".lkv": "video/x-larkspan-media", ".lka": "audio/x-larkspan-media"}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        if log_path != "-":
            with open(log_path, "a") as log:
                log.write(self.path + "\n")
        name = os.path.basename(self.path.split("?")[0])
        if name.endswith(".css"):
            time.sleep(1)
        try:
            with open(os.path.join(folder, name), "rb") as f:
                body = f.read()
            self.send_response(200)
        except OSError:
            body = b"gone"
            self.send_response(404)
        self.send_header("Content-Type", TYPES.get(os.path.splitext(name)[1], "text/html"))
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler).serve_forever()
