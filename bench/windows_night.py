#!/usr/bin/env python3
"""GET /api/night from the Windows build under Wine against the Linux build, in one run.

    windows_night.py <Linux build folder, e.g. build> <dist/gloamwick-windows> [rounds]

Both programs are copied into fresh folders as packaged installs, given the same sites, and asked
for the same nights and object details: the replies must be equal (every differing value is
listed), and the time of each night request is measured on both, alternating, over `rounds`.
"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "windows"))
from blackbox import WINE, Client, wait_for_port  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
SITES = [("Frankfurt", 50.1, 8.6, 110), ("Cape Town", -33.9, 18.4, 20),
         ("Reykjavik", 64.1, -21.9, 30), ("Null Island", 0.0, 0.0, 0)]
DATES = [("2024-01-15", 60), ("2024-06-21", 0), ("2025-03-20", -300)]


def start(cmd, folder):
    proc = subprocess.Popen(cmd + ["--no-browser", "--port", "0"], env=dict(os.environ, WINEDEBUG="-all"),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return proc, Client(wait_for_port(folder, proc, 120))


def differences(a, b, path=""):
    if isinstance(a, dict) and isinstance(b, dict):
        for k in sorted(set(a) | set(b)):
            yield from differences(a.get(k), b.get(k), f"{path}.{k}")
    elif isinstance(a, list) and isinstance(b, list) and len(a) == len(b):
        for i, (x, y) in enumerate(zip(a, b)):
            yield from differences(x, y, f"{path}[{i}]")
    elif a != b:
        yield path, a, b


def main():
    linux_build, windows_dist = sys.argv[1], sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 20
    work = tempfile.mkdtemp(prefix="gw-night-")
    lin, win = os.path.join(work, "linux"), os.path.join(work, "windows")
    os.makedirs(os.path.join(lin, "app"))
    shutil.copy2(os.path.join(linux_build, "src", "gloamwick"), lin)
    shutil.copytree(os.path.join(ROOT, "static"), os.path.join(lin, "static"))
    shutil.copytree(os.path.join(ROOT, "app", "data"), os.path.join(lin, "app", "data"))
    shutil.copytree(windows_dist, win)
    procs = []
    try:
        p1, linux = start([os.path.join(lin, "gloamwick")], lin)
        procs.append(p1)
        p2, windows = start([WINE, os.path.join(win, "gloamwick.exe")], win)
        procs.append(p2)
        queries = []
        for name, lat, lon, elev in SITES:
            body = {"name": name, "lat": lat, "lon": lon, "elev": elev}
            sid = linux.json("POST", "/api/sites", body)["id"]
            wid = windows.json("POST", "/api/sites", body)["id"]
            for date, tz in DATES:
                q = f"date={date}&tz_offset_min={tz}"
                queries.append((f"{name} {date}", f"/api/night?{q}&site={sid}", f"/api/night?{q}&site={wid}"))
                queries.append((f"{name} {date} M31", f"/api/object/m31?{q}&site={sid}",
                                f"/api/object/m31?{q}&site={wid}"))
        differing = 0
        for label, lq, wq in queries:
            a, b = linux.json("GET", lq), windows.json("GET", wq)
            diffs = [d for d in differences(a, b) if not d[0].endswith(".id") and d[0] != ".site_id"]
            for path, x, y in diffs[:10]:
                print(f"  differs: {label} {path}: linux {json.dumps(x)[:80]} windows {json.dumps(y)[:80]}")
            differing += bool(diffs)
        print(f"replies compared: {len(queries)}, differing: {differing}")

        night = [(lq, wq) for label, lq, wq in queries if "/api/night" in lq]
        times = {"linux": [], "windows": []}
        for _ in range(rounds):
            for lq, wq in night:
                for key, cli, q in (("linux", linux, lq), ("windows", windows, wq)):
                    t0 = time.perf_counter()
                    cli.json("GET", q)
                    times[key].append((time.perf_counter() - t0) * 1000)
        for key, values in times.items():
            values.sort()
            print(f"{key}: {len(values)} nights, median {statistics.median(values):.1f} ms, "
                  f"p90 {values[int(len(values) * 0.9)]:.1f} ms, mean {statistics.mean(values):.1f} ms")
        ratio = statistics.median(times["windows"]) / statistics.median(times["linux"])
        print(f"windows/linux median ratio: {ratio:.2f} (target at most 1.5)")
    finally:
        for cli_proc in procs:
            cli_proc.kill()
            cli_proc.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
