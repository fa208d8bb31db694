#!/usr/bin/env python3
"""The game's online board against the real board server, end to end on loopback: the game
plays a level headless with --board, its run is queued, sent and accepted after replay; with
Redis stopped (503) and with the server down the run waits in the game's queue file and is
sent once the board answers again, each run once.

usage: client_test.py BUILD_DIR
"""
import json
import os
import re
import stat
import subprocess
import sys
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import board_test as bt  # noqa: E402  (its Redis and Server helpers, on the same BUILD_DIR)

GAME = os.path.join(bt.BUILD, "ringdrop")
DATA = os.path.join(bt.WORK, "player")
sent = []  # every "run … sent" line the game logged, over all its starts
logs = []


def game(url, *flags):
    out = subprocess.run([GAME, "--headless", "--board", url, "--data-dir", DATA] + list(flags),
                         capture_output=True, text=True, timeout=180)
    text = out.stdout + out.stderr
    logs.append(text)
    sent.extend(re.findall(r"board: run ([0-9a-f]{32}) sent", text))
    assert out.returncode == 0, text
    return text


def play_level(url):
    """Plays the next level; returns its score."""
    text = game(url, "--autoplay", "--levels", "1")
    return int(re.search(r"passed 1 of 1 levels, score (\d+)", text).group(1))


def queued():
    with open(os.path.join(DATA, "board-queue.json")) as f:
        return [r["run_id"] for r in json.load(f)["runs"]]


def identity():
    with open(os.path.join(DATA, "board-player.json")) as f:
        return list(json.load(f)["servers"].values())[0]


def best(srv, pid):
    status, j, _ = srv.call("GET", "/v1/boards/%s/players/%s/best" % (bt.BOARD, pid))
    return j["score"] if status == 200 else None


def flush(url):
    """A short start of the game: whatever waits in the queue is tried once."""
    game(url, "--frames", "240")


def flush_until_sent(url, tries=30):
    """Short starts until the queue is empty. A start lasts a fraction of a second headless
    and gives up a send still under way when it ends (the run stays queued for the next
    one): on a loaded machine the board's replay can outlast a start."""
    for _ in range(tries):
        flush(url)
        if queued() == []:
            return


def main():
    failures = 0
    try:
        redis = bt.Redis("client")
        srv = bt.Server(redis.port)
        url = "http://127.0.0.1:%d" % srv.port
        steps = []

        def step(name):
            def wrap(fn):
                steps.append((name, fn))
                return fn
            return wrap

        @step("a played level's run is sent, replayed and counted")
        def _():
            score = play_level(url)
            flush_until_sent(url)
            assert queued() == [], queued()
            pid = identity()["id"]
            bt.wait_until(lambda: best(srv, pid) == score, 30, "the level's score on the board")
            mode = stat.S_IMODE(os.stat(os.path.join(DATA, "board-player.json")).st_mode)
            assert mode == 0o600, oct(mode)
            token = identity()["token"]
            assert not any(token in log for log in logs), "the token is in the game's log"

        @step("Redis stopped: 503, the run waits in the queue and goes once Redis is back")
        def _():
            pid = identity()["id"]
            before = best(srv, pid)
            redis.stop()
            score = play_level(url)
            flush(url)
            assert len(queued()) == 1, queued()
            assert "HTTP 503" in logs[-1] or "HTTP 503" in logs[-2], logs[-1]
            redis.start()
            flush_until_sent(url)
            assert queued() == [], queued()
            bt.wait_until(lambda: best(srv, pid) == max(score, before), 30, "the score after Redis came back")

        @step("server down: the run waits and goes when it is up again")
        def _():
            pid = identity()["id"]
            before = best(srv, pid)
            srv.stop()
            score = play_level(url)
            flush(url)
            waiting = queued()
            assert len(waiting) == 1, waiting
            srv.start()
            flush_until_sent(url)
            assert queued() == [], queued()
            status, j, _ = srv.call("GET", "/v1/runs/" + waiting[0])
            assert status == 200, (status, j)
            bt.wait_until(lambda: srv.call("GET", "/v1/runs/" + waiting[0])[1]["status"] == "accepted", 30,
                          "the verdict")
            assert best(srv, pid) == max(score, before)

        @step("each run was sent once, and every one was accepted")
        def _():
            assert len(sent) == len(set(sent)) == 3, sent
            for run_id in sent:
                status, j, _ = srv.call("GET", "/v1/runs/" + run_id)
                assert status == 200 and j["status"] == "accepted", (run_id, j)

        for name, fn in steps:
            try:
                fn()
                print("ok    client: " + name)
            except Exception:
                failures += 1
                print("FAIL  client: " + name)
                traceback.print_exc()
                print("\n".join(logs[-3:]))
            sys.stdout.flush()
    finally:
        for p in bt.procs:
            if p.poll() is None:
                p.kill()
                p.wait()
        if not failures:
            bt.shutil.rmtree(bt.WORK, ignore_errors=True)
        else:
            print("client test files kept in " + bt.WORK)
    print("board client tests: %d failed" % failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
