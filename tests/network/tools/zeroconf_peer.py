#!/usr/bin/python3
"""A peer on python3-zeroconf for the interoperability test: registers one instance,
browses the same type, resolves what it finds and prints one line per event.
"quit" or the end of standard input unregisters (with goodbyes) and exits.

  zeroconf_peer.py --address IPV4 --label L --port P --host H [--txt key=value]...
                   [--host-ttl SECONDS]

--host-ttl sets the lifetime of the SRV and address records (python-zeroconf's own default
otherwise), for tests that let them expire in the other side's cache.
"""
import argparse
import socket
import sys
import threading

from zeroconf import IPVersion, ServiceBrowser, ServiceInfo, ServiceStateChange, Zeroconf

SERVICE_TYPE = "_quillbay-clip._tcp.local."
print_lock = threading.Lock()


def say(line):
    with print_lock:
        print(line, flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--address", required=True)
    parser.add_argument("--label", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--host", required=True)
    parser.add_argument("--txt", action="append", default=[])
    parser.add_argument("--host-ttl", type=int)
    args = parser.parse_args()

    properties = {}
    for item in args.txt:
        key, _, value = item.partition("=")
        properties[key] = value
    zc = Zeroconf(interfaces=[args.address], ip_version=IPVersion.V4Only)
    lifetimes = {} if args.host_ttl is None else {"host_ttl": args.host_ttl}
    info = ServiceInfo(SERVICE_TYPE, f"{args.label}.{SERVICE_TYPE}",
                       addresses=[socket.inet_aton(args.address)], port=args.port,
                       properties=properties, server=f"{args.host}.local.", **lifetimes)
    zc.register_service(info)
    say(f"registered {info.name}")

    def on_change(zeroconf, service_type, name, state_change):
        if state_change is ServiceStateChange.Removed:
            say(f"lost {name}")
            return
        if state_change is not ServiceStateChange.Added:
            return
        found = zeroconf.get_service_info(service_type, name, timeout=3000)
        if found is None:
            say(f"resolve-failed {name}")
            return
        txt = []
        raw = found.text or b""
        i = 0
        while i < len(raw):  # The TXT strings in wire order, as the record carries them.
            length = raw[i]
            txt.append(raw[i + 1:i + 1 + length].decode("utf-8", "replace"))
            i += 1 + length
        addresses = ",".join(found.parsed_addresses())
        say(f"resolved {name} host={found.server} port={found.port} addresses={addresses} "
            f"txt={';'.join(txt)}")

    browser = ServiceBrowser(zc, SERVICE_TYPE, handlers=[on_change])
    for line in sys.stdin:
        if line.strip() == "quit":
            break
    browser.cancel()
    zc.unregister_service(info)
    zc.close()
    say("stopped")


if __name__ == "__main__":
    main()
