#!/usr/bin/env python3
"""The CLAP module as the surge-synthesizer project's clap-info sees it: a loader and inspector not
built on our declarations. Usage: clap-info-check.py CLAP_INFO MODULE; exits 77 (skipped) when the
tool is absent."""
import json
import os
import subprocess
import sys

tool, module = sys.argv[1], sys.argv[2]
tool = os.environ.get("ORVALLINE_CLAP_INFO", tool)
if not os.access(tool, os.X_OK):
    print(f"skipped: clap-info not found at {tool}")
    sys.exit(77)

run = subprocess.run([tool, module], capture_output=True, text=True, timeout=60)
failures = []


def expect(condition, what):
    if not condition:
        failures.append(what)


expect(run.returncode == 0, f"clap-info exit status {run.returncode}")
expect(run.stderr == "", f"clap-info wrote errors: {run.stderr!r}")
info = json.loads(run.stdout)
expect(info["plugin_count"] == 1, "one plug-in")
plugin = info["plugins"][0]
descriptor = plugin["descriptor"]
expect(descriptor["id"] == "com.moorbeckle.orvalline", f"id {descriptor['id']}")
expect(descriptor["name"] == "Orvalline", "name")
expect(descriptor["vendor"] == "Moorbeckle", "vendor")
expect(descriptor["version"] == "0.12.4", "version")
expect(descriptor["features"] == ["audio-effect", "compressor", "stereo", "mono"], f"features {descriptor['features']}")

extensions = plugin["extensions"]
implemented = sorted(name for name, value in extensions.items() if value.get("implemented"))
expect(implemented == ["clap.audio-ports", "clap.audio-ports-config", "clap.gui", "clap.latency", "clap.params",
                       "clap.posix-fd-support", "clap.render", "clap.state", "clap.tail", "clap.timer-support"],
       f"extensions {implemented}")
ports = extensions["clap.audio-ports"]
expect([(p["name"], p["channel-count"], p["port-type"], "CLAP_AUDIO_PORT_IS_MAIN" in p["flags"]["fields"])
        for p in ports["input-ports"]] == [("Input", 2, "stereo", True), ("Sidechain", 2, "stereo", False)],
       f"input-ports {ports['input-ports']}")
expect(len(ports["output-ports"]) == 1 and ports["output-ports"][0]["channel-count"] == 2 and
       ports["output-ports"][0]["port-type"] == "stereo", f"output-ports {ports['output-ports']}")
configs = extensions["clap.audio-ports-config"]["configs"]
expect([c["main-input-channel-count"] for c in configs] == [2, 1], "stereo and mono configurations")
params = extensions["clap.params"]
expect(params["param-count"] == 24 and len(params["param-info"]) == 24, "24 parameters")
expect(params["param-info"][22]["name"] == "Key", "the key switch")
expect(params["param-info"][23]["name"] == "Host Bypass" and "bypass" in params["param-info"][23]["flags"], "host bypass")
expect(sum("mod" in p["flags"] for p in params["param-info"]) == 10, "ten modulatable parameters")
expect(extensions["clap.latency"]["latency"] == 0, "no latency")

for failure in failures:
    print("FAILED:", failure)
print(f"clap-info: {len(failures)} failure(s), {len(implemented)} extensions, {params['param-count']} parameters")
sys.exit(1 if failures else 0)
