#!/usr/bin/env python3
"""The projector's side of a WebRTC media stream: answers an offer with its
own webrtcbin, on one loopback address only, and decodes what arrives.

Usage: webrtc_media_peer.py --address A [--max-seconds N]
Prints "READY address=A" once GStreamer is up.

Commands on standard input, one per line:
  OFFER <hex of the offer SDP>   answer it; prints "ANSWER <hex>" (or "ERROR <text>")
  STATS                          prints "STATS frames=<n> width=<w> height=<h>
                                 r=<mean> g=<mean> b=<mean> opus=<packets>
                                 ice=<state>"
  RESET                          drops the connection (ready for a new offer)
  QUIT
ICE gathers on A only (host candidates, UDP); no STUN or TURN server.
"""
import argparse
import sys
import threading
import time

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstSdp", "1.0")
gi.require_version("GstWebRTC", "1.0")
from gi.repository import GLib, Gst, GstSdp, GstWebRTC  # noqa: E402


def report(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


class Answerer:
    def __init__(self, address):
        self.address = address
        self.lock = threading.Lock()
        self.pipeline = None
        self.webrtc = None
        self.reset_counts()

    def reset_counts(self):
        with self.lock:
            self.frames = 0
            self.width = 0
            self.height = 0
            self.last = None
            self.opus = 0

    def drop(self):
        if self.pipeline is not None:
            self.pipeline.set_state(Gst.State.NULL)
        self.pipeline = None
        self.webrtc = None
        self.reset_counts()

    def answer(self, offer_text, timeout=10.0):
        self.drop()
        self.pipeline = Gst.Pipeline.new("answerer")
        webrtc = Gst.ElementFactory.make("webrtcbin", "answerer")
        webrtc.set_property("bundle-policy", GstWebRTC.WebRTCBundlePolicy.MAX_BUNDLE)
        ice = webrtc.get_property("ice-agent")
        ice.set_property("ice-tcp", False)
        if not ice.emit("add-local-ip-address", self.address):
            raise RuntimeError("address not taken")
        self.pipeline.add(webrtc)
        self.webrtc = webrtc
        webrtc.connect("pad-added", self.on_pad)
        gathered = threading.Event()

        def on_gathering(element, _spec):
            if element.get_property("ice-gathering-state") == GstWebRTC.WebRTCICEGatheringState.COMPLETE:
                gathered.set()

        webrtc.connect("notify::ice-gathering-state", on_gathering)
        self.pipeline.set_state(Gst.State.PLAYING)

        result, sdp = GstSdp.SDPMessage.new_from_text(offer_text)
        if result != GstSdp.SDPResult.OK:
            raise RuntimeError("offer does not parse")
        offer = GstWebRTC.WebRTCSessionDescription.new(GstWebRTC.WebRTCSDPType.OFFER, sdp)
        promise = Gst.Promise.new()
        webrtc.emit("set-remote-description", offer, promise)
        promise.wait()
        promise = Gst.Promise.new()
        webrtc.emit("create-answer", None, promise)
        promise.wait()
        reply = promise.get_reply()
        answer = reply.get_value("answer") if reply is not None and reply.has_field("answer") else None
        if answer is None:
            raise RuntimeError("no answer")
        promise = Gst.Promise.new()
        webrtc.emit("set-local-description", answer, promise)
        promise.wait()
        if not gathered.wait(timeout):
            raise RuntimeError("gathering did not complete")
        return webrtc.get_property("local-description").sdp.as_text()

    def on_pad(self, _element, pad):
        if pad.direction != Gst.PadDirection.SRC:
            return
        caps = pad.get_current_caps() or pad.query_caps(None)
        media = caps.get_structure(0).get_string("media") if caps.get_size() else None
        if media == "video":
            chain = ["rtpvp8depay", "vp8dec", "videoconvert", "capsfilter", "appsink"]
        elif media == "audio":
            chain = ["rtpopusdepay", "opusdec", "fakesink"]
        else:
            return
        elements = [Gst.ElementFactory.make(name) for name in chain]
        for element in elements:
            self.pipeline.add(element)
        if media == "video":
            elements[3].set_property("caps", Gst.Caps.from_string("video/x-raw,format=RGB"))
            sink = elements[4]
            sink.set_property("emit-signals", True)
            sink.set_property("sync", False)
            sink.set_property("max-buffers", 2)
            sink.set_property("drop", True)
            sink.connect("new-sample", self.on_sample)
        else:
            elements[0].get_static_pad("sink").add_probe(Gst.PadProbeType.BUFFER, self.on_opus)
            elements[2].set_property("sync", False)
        for a, b in zip(elements, elements[1:]):
            a.link(b)
        for element in elements:
            element.sync_state_with_parent()
        pad.link(elements[0].get_static_pad("sink"))

    def on_opus(self, _pad, _info):
        with self.lock:
            self.opus += 1
        return Gst.PadProbeReturn.OK

    def on_sample(self, sink):
        sample = sink.emit("pull-sample")
        if sample is None:
            return Gst.FlowReturn.OK
        structure = sample.get_caps().get_structure(0)
        ok, mapped = sample.get_buffer().map(Gst.MapFlags.READ)
        if ok:
            data = bytes(mapped.data)
            sample.get_buffer().unmap(mapped)
            with self.lock:
                self.frames += 1
                self.width = structure.get_value("width")
                self.height = structure.get_value("height")
                self.last = data
        return Gst.FlowReturn.OK

    def stats(self):
        with self.lock:
            frames, width, height, last, opus = self.frames, self.width, self.height, self.last, self.opus
        means = [0, 0, 0]
        if last and width and height:
            stride = (width * 3 + 3) // 4 * 4
            total = [0, 0, 0]
            for row in range(height):
                line = last[row * stride: row * stride + width * 3]
                for channel in range(3):
                    total[channel] += sum(line[channel::3])
            means = [t // (width * height) for t in total]
        ice = self.webrtc.get_property("ice-connection-state").value_nick if self.webrtc else "none"
        return "STATS frames=%d width=%d height=%d r=%d g=%d b=%d opus=%d ice=%s" % (
            frames, width, height, means[0], means[1], means[2], opus, ice)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--address", required=True)
    parser.add_argument("--max-seconds", type=float, default=120.0)
    args = parser.parse_args()
    Gst.init(None)
    loop = GLib.MainLoop()
    threading.Thread(target=loop.run, daemon=True).start()
    answerer = Answerer(args.address)
    deadline = time.monotonic() + args.max_seconds
    report("READY address=%s" % args.address)
    for _ in range(10000):
        if time.monotonic() > deadline:
            break
        line = sys.stdin.readline()
        if not line:
            break
        words = line.split()
        if not words:
            continue
        try:
            if words[0] == "OFFER" and len(words) == 2:
                text = bytes.fromhex(words[1]).decode()
                report("ANSWER " + answerer.answer(text).encode().hex())
            elif words[0] == "STATS":
                report(answerer.stats())
            elif words[0] == "RESET":
                answerer.drop()
                report("RESET")
            elif words[0] == "QUIT":
                break
            else:
                report("ERROR unknown command")
        except Exception as error:  # reported to the test, which fails on it
            report("ERROR %s" % str(error).replace("\n", " "))
    answerer.drop()
    loop.quit()


if __name__ == "__main__":
    main()
