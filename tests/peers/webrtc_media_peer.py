#!/usr/bin/env python3
"""The projector's side of a WebRTC media stream: answers an offer with its
own webrtcbin, on one loopback address only, and decodes what arrives.

Frames are decoded as a standard VP8 receiver does: the decoder's own I420
output, turned into RGB here with the BT.601 studio-range matrix that VP8
implies (GStreamer would pick a matrix from the frame size instead).

Usage: webrtc_media_peer.py --address A [--max-seconds N]
Prints "READY address=A" once GStreamer is up.

Commands on standard input, one per line:
  OFFER <hex of the offer SDP>   answer it; prints "ANSWER <hex>" (or "ERROR <text>")
  STATS                          prints "STATS frames=<n> width=<w> height=<h>
                                 r=<mean> g=<mean> b=<mean> opus=<packets>
                                 ice=<state> audio_after_video_ms=<d or none>"
                                 (d: first Opus packet's arrival after the
                                 first VP8 packet's, -1 until both came)
  COLOUR <x> <y>                 prints "COLOUR r=<r> g=<g> b=<b>": the last
                                 frame's colour around pixel x, y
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
gi.require_version("GstVideo", "1.0")
gi.require_version("GstWebRTC", "1.0")
from gi.repository import GLib, Gst, GstSdp, GstVideo, GstWebRTC  # noqa: E402


def report(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def bt601_studio_to_rgb(y, u, v):
    """RGB 0-255 of a Y'CbCr value in studio range (Y 16-235, C 16-240)."""
    luma = 255.0 / 219.0 * (y - 16)
    cb = 255.0 / 224.0 * (u - 128)
    cr = 255.0 / 224.0 * (v - 128)
    r = luma + 1.402 * cr
    g = luma - 0.344136 * cb - 0.714136 * cr
    b = luma + 1.772 * cb
    return [max(0, min(255, int(round(c)))) for c in (r, g, b)]


class I420Frame:
    """One decoded frame: its three planes as the decoder laid them out."""

    def __init__(self, info, data):
        self.width = info.width
        self.height = info.height
        self.data = data
        self.stride = [info.stride[i] for i in range(3)]
        self.offset = [info.offset[i] for i in range(3)]

    def plane_mean(self, plane, x0, y0, x1, y1):
        """Mean of plane samples in columns x0..x1-1 of rows y0..y1-1."""
        total = 0
        for row in range(y0, y1):
            start = self.offset[plane] + row * self.stride[plane]
            total += sum(self.data[start + x0: start + x1])
        return total / max(1, (x1 - x0) * (y1 - y0))

    def colour(self, x0, y0, x1, y1):
        """RGB of the mean Y'CbCr over the luma rectangle x0..x1, y0..y1."""
        y = self.plane_mean(0, x0, y0, x1, y1)
        u = self.plane_mean(1, x0 // 2, y0 // 2, max(x0 // 2 + 1, x1 // 2), max(y0 // 2 + 1, y1 // 2))
        v = self.plane_mean(2, x0 // 2, y0 // 2, max(x0 // 2 + 1, x1 // 2), max(y0 // 2 + 1, y1 // 2))
        return bt601_studio_to_rgb(y, u, v)

    def colour_around(self, x, y, half=4):
        x0, y0 = max(0, x - half), max(0, y - half)
        return self.colour(x0, y0, min(self.width, max(x0 + 1, x + half)), min(self.height, max(y0 + 1, y + half)))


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
            self.first_video = None
            self.first_opus = None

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
            chain = ["rtpvp8depay", "vp8dec", "capsfilter", "appsink"]
        elif media == "audio":
            chain = ["rtpopusdepay", "opusdec", "fakesink"]
        else:
            return
        elements = [Gst.ElementFactory.make(name) for name in chain]
        for element in elements:
            self.pipeline.add(element)
        if media == "video":
            # The decoder's own output, nothing converted by GStreamer.
            elements[2].set_property("caps", Gst.Caps.from_string("video/x-raw,format=I420"))
            elements[0].get_static_pad("sink").add_probe(Gst.PadProbeType.BUFFER, self.on_vp8)
            sink = elements[3]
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
        now = time.monotonic()
        with self.lock:
            self.opus += 1
            if self.first_opus is None:
                self.first_opus = now
        return Gst.PadProbeReturn.OK

    def on_vp8(self, _pad, _info):
        now = time.monotonic()
        with self.lock:
            if self.first_video is None:
                self.first_video = now
        return Gst.PadProbeReturn.OK

    def on_sample(self, sink):
        sample = sink.emit("pull-sample")
        if sample is None:
            return Gst.FlowReturn.OK
        info = GstVideo.VideoInfo.new_from_caps(sample.get_caps())
        ok, mapped = sample.get_buffer().map(Gst.MapFlags.READ)
        if ok:
            frame = I420Frame(info, bytes(mapped.data))
            sample.get_buffer().unmap(mapped)
            with self.lock:
                self.frames += 1
                self.width = frame.width
                self.height = frame.height
                self.last = frame
        return Gst.FlowReturn.OK

    def colour(self, x, y):
        with self.lock:
            last = self.last
        if last is None:
            raise RuntimeError("no frame yet")
        return "COLOUR r=%d g=%d b=%d" % tuple(last.colour_around(x, y))

    def stats(self):
        with self.lock:
            frames, width, height, last, opus = self.frames, self.width, self.height, self.last, self.opus
            first_video, first_opus = self.first_video, self.first_opus
        # The conversion is affine: the mean colour is that of the mean
        # Y'CbCr, up to clamping.
        means = last.colour(0, 0, width, height) if last and width and height else [0, 0, 0]
        ice = self.webrtc.get_property("ice-connection-state").value_nick if self.webrtc else "none"
        # Signed: sound may come a moment before the first picture packet.
        after = "none"
        if first_video is not None and first_opus is not None:
            after = "%d" % int(round((first_opus - first_video) * 1000))
        return "STATS frames=%d width=%d height=%d r=%d g=%d b=%d opus=%d ice=%s audio_after_video_ms=%s" % (
            frames, width, height, means[0], means[1], means[2], opus, ice, after)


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
            elif words[0] == "COLOUR" and len(words) == 3:
                report(answerer.colour(int(words[1]), int(words[2])))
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
