#!/usr/bin/env python3
"""The Windows build as a user meets it: gloamwick.exe under Wine, driven from Linux over loopback.

    blackbox.py <folder with gloamwick.exe, static/ and app/>   [--installed]

The program folder is copied to a fresh temporary folder (unless --installed: then it is used in
place, as the installer laid it out) and started with --no-browser --port 0; the port is read
from data/instance.json. Covered: start and readiness, state and settings, a night and an object
detail, a frame upload and the library, an export and an import round trip, and shutdown with the
instance file removed. Exits non-zero with a message on the first failure.
"""
import io
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request
import uuid
import zipfile

WINE = os.environ.get("GW_WINE", "/usr/lib/wine/wine64")
QUERY = "date=2024-01-15&tz_offset_min=60"


def fail(message):
    print("FAIL:", message, file=sys.stderr)
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)


class Client:
    def __init__(self, port):
        self.base = f"http://127.0.0.1:{port}"

    def call(self, method, path, body=None, content_type=None, timeout=60):
        req = urllib.request.Request(self.base + path, data=body, method=method)
        if content_type:
            req.add_header("Content-Type", content_type)
        try:
            with urllib.request.urlopen(req, timeout=timeout) as res:
                return res.status, res.read(), dict(res.headers)
        except urllib.error.HTTPError as e:
            return e.code, e.read(), dict(e.headers)

    def json(self, method, path, payload=None, expect=200):
        body = None if payload is None else json.dumps(payload).encode()
        status, data, _ = self.call(method, path, body, "application/json" if body else None)
        check(status == expect, f"{method} {path}: {status} {data[:300]!r}")
        return json.loads(data) if data else None

    def multipart(self, path, field, name, content, extra=None):
        boundary = uuid.uuid4().hex
        out = io.BytesIO()
        for key, value in (extra or {}).items():
            out.write(f'--{boundary}\r\nContent-Disposition: form-data; name="{key}"\r\n\r\n'
                      f"{value}\r\n".encode())
        out.write(f'--{boundary}\r\nContent-Disposition: form-data; name="{field}"; '
                  f'filename="{name}"\r\nContent-Type: application/octet-stream\r\n\r\n'.encode())
        out.write(content)
        out.write(f"\r\n--{boundary}--\r\n".encode())
        return self.call("POST", path, out.getvalue(), f"multipart/form-data; boundary={boundary}")


def fits_frame():
    """A 16-bit 8 x 6 light frame of M 42 with a date, as capture programs write them."""
    cards = [("SIMPLE", "T"), ("BITPIX", "16"), ("NAXIS", "2"), ("NAXIS1", "8"), ("NAXIS2", "6"),
             ("IMAGETYP", "'Light Frame'"), ("OBJECT", "'M 42'"), ("EXPOSURE", "120.0"),
             ("DATE-OBS", "'2024-01-15T21:30:00'"), ("FILTER", "'Ha'")]
    header = "".join(f"{k:<8}= {v:>20}".ljust(80) for k, v in cards) + "END".ljust(80)
    header = header.ljust((len(header) + 2879) // 2880 * 2880)
    data = b"".join(struct.pack(">h", (i * 37) % 900) for i in range(8 * 6))
    data = data.ljust(2880, b"\0")
    return header.encode("ascii") + data


def wait_for_port(folder, proc, seconds=60):
    instance = os.path.join(folder, "data", "instance.json")
    deadline = time.time() + seconds
    while time.time() < deadline:
        check(proc.poll() is None, f"the program exited early with {proc.returncode}")
        try:
            with open(instance) as f:
                port = json.load(f)["port"]
            status, _, _ = Client(port).call("GET", "/api/state", timeout=5)
            if status == 200:
                return port
        except (OSError, ValueError, KeyError):
            pass
        time.sleep(0.25)
    fail(f"not ready within {seconds} s")


def windows_path(path):
    """A Linux path as the Windows program sees it through Wine's Z: drive."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def exercise(cli, work):
    state = cli.json("GET", "/api/state")
    check(isinstance(state, dict), "state is not an object")

    archive = os.path.join(work, "archive ünïcode")
    cli.json("POST", "/api/settings", {"image_dir": windows_path(archive)})
    site = cli.json("POST", "/api/sites", {"name": "Garden", "lat": 50.1, "lon": 8.6, "elev": 120})
    check("id" in site, f"no site id in {site}")

    night = cli.json("GET", "/api/night?" + QUERY)
    check(isinstance(night, dict) and night, "empty night")
    detail = cli.json("GET", "/api/object/m42?" + QUERY + "&minalt=20")
    check(isinstance(detail, dict) and detail, "empty object detail")

    frame_name = "M42 Licht ü Ω_001.fits"
    status, body, _ = cli.multipart("/api/images/ingest", "files", frame_name, fits_frame())
    check(status == 200, f"ingest: {status} {body[:300]!r}")
    result = json.loads(body)["results"][0]
    check(result.get("stored"), f"frame not filed: {result}")
    stored = os.path.join(archive, *result["stored"].split("/"))
    check(os.path.isfile(stored), f"no file at {stored}")
    with open(stored, "rb") as f:
        check(f.read() == fits_frame(), "the filed frame differs from the upload")
    status, body, _ = cli.call("GET", "/api/library")
    check(status == 200 and frame_name.encode() in body, f"library: {status} {body[:300]!r}")

    status, bundle, _ = cli.call("GET", "/api/export", timeout=120)
    check(status == 200, f"export: {status}")
    with zipfile.ZipFile(io.BytesIO(bundle)) as z:
        check("setup.json" in z.namelist(), f"no setup.json in {z.namelist()[:10]}")
    cli.json("DELETE", f"/api/sites/{site['id']}")
    status, body, _ = cli.multipart("/api/import", "file", "backup.zip", bundle)
    check(status == 200, f"import: {status} {body[:300]!r}")
    sites = cli.json("GET", "/api/sites")
    check(any(s.get("name") == "Garden" for s in sites), f"site not restored: {sites}")


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    installed = "--installed" in sys.argv
    check(len(args) == 1, "usage: blackbox.py <program folder> [--installed]")
    work = tempfile.mkdtemp(prefix="gw-wine-")
    # A non-ASCII folder, as under a user named "Jürgen".
    folder = args[0] if installed else os.path.join(work, "Jürgen", "Gloamwick")
    if not installed:
        shutil.copytree(args[0], folder)
    env = dict(os.environ, WINEDEBUG="-all")
    proc = subprocess.Popen([WINE, os.path.join(folder, "gloamwick.exe"), "--no-browser",
                             "--port", "0"], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        started = time.time()
        port = wait_for_port(folder, proc)
        print(f"ready on port {port} after {time.time() - started:.1f} s")
        cli = Client(port)
        exercise(cli, work)
        cli.json("POST", "/api/shutdown")
        try:
            proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            fail("still running 30 s after shutdown")
        check(proc.returncode == 0, f"exit code {proc.returncode}")
        check(not os.path.exists(os.path.join(folder, "data", "instance.json")),
              "instance.json left behind")
        print("ok: start, state, settings, night, object, upload, library, export, import, shutdown")
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        if os.environ.get("GW_KEEP") is None:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
