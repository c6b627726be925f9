#!/usr/bin/env python3
"""Ending the engine while it is connected and sending pictures and sound
(an application that quits without disconnecting first): Engine_Destroy
returns, no engine thread outlives it and the process ends normally.
Started by e2e_harness.py inside the PC namespace:

  e2e_harness.py -- python3 engine_destroy_connected.py <path of KDL_ZEVI>
"""
import sys

import e2e_common as e2e
import engine_road
from e2e_common import check, say


def body(library):
    engine = engine_road.Engine(library)
    settings = e2e.DIR + "/settings"
    import os
    os.makedirs(settings, exist_ok=True)
    check(engine.initialize(settings) == 0, "Engine_Initialize returns 0")
    check(engine.lib.Engine_SetTRVNetworkEnv(engine.engine, engine_road.NETWORK_ENV_INIT, -1) == 0,
          "Engine_SetTRVNetworkEnv(INIT, -1) returns 0")
    check(engine.start_search(engine.engine, False, 0, engine.search_callback, None) == 0,
          "Engine_StartSearchProjector returns 0")
    e2e.wait_until(lambda: engine.events.snapshot("search_end"), e2e.LONG, "the search end event")
    found = [pid for pid, name, _ in engine.events.snapshot("found") if name == e2e.PEER_NAME]
    check(found, "the search found the peer")
    check(engine.connect(found[0], "E2E User") == 0, "Engine_ConnectProjectorEx returns 0")
    e2e.wait_until(lambda: [e for e in engine.events.snapshot("status") if e[0] == 1], e2e.LONG,
                   "the connect-success event (1)")

    # Both sending threads at work: pictures and sound reach the projector.
    projector = e2e.Projector()
    e2e.wait_until(lambda: projector.refresh().pictures.pictures > 0 and projector.audio.messages > 0, e2e.LONG,
                   "pictures and audio messages at the projector")
    check(True, "pictures and sound flow")

    destroyed = e2e.run_in_thread_with_limit(lambda: engine.lib.Engine_Destroy(engine.engine), e2e.LONG,
                                             "Engine_Destroy while connected")
    check(destroyed == 0, "Engine_Destroy while connected returns 0")
    engine.lib.Engine_DeleteIEngineInst(engine.engine)
    engine.engine = None
    say("status events:", engine.events.snapshot("status"))
    # Closed by the PC (CLOSED), or by the projector after answering the
    # disconnect request (CLOSE).
    projector.peer.log.wait("CLOSE", e2e.LONG, "the session connection closed")
    check(True, "the projector saw the session end")


def main():
    if len(sys.argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    return e2e.run_main(lambda: body(sys.argv[1]))


if __name__ == "__main__":
    sys.exit(main())
