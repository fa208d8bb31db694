#!/usr/bin/env python3
"""The board server end to end, on loopback: a Redis of its own, the server, the API,
every bad input, rate limits, replays refused and accepted, Redis stopped mid-test,
a restart, and a three-master Redis Cluster.

usage: board_test.py BUILD_DIR
"""
import base64
import http.client
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import traceback

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
SERVER = os.path.join(BUILD, "server", "ringdrop-board")
BOARD = "CgkI0rD8kq0WEAIQAQ"
SECRET = "test-secret-" + os.urandom(8).hex()
WORK = tempfile.mkdtemp(prefix="ringdrop-board-test-")
procs = []


def free_port(with_bus=False):
    """A free loopback port; a cluster node also needs its bus port, 10000 above."""
    if not with_bus:
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            return s.getsockname()[1]
    import random
    for _ in range(200):
        port = random.randrange(20000, 55535)
        try:
            with socket.socket() as a, socket.socket() as b:
                a.bind(("127.0.0.1", port))
                b.bind(("127.0.0.1", port + 10000))
            return port
        except OSError:
            continue
    raise AssertionError("no free port pair for a cluster node")


def wait_until(check, seconds, what):
    end = time.time() + seconds
    while time.time() < end:
        try:
            if check():
                return
        except Exception:
            pass
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


class Redis:
    def __init__(self, name, cluster=False):
        self.port = free_port(with_bus=cluster)
        self.dir = os.path.join(WORK, name)
        os.makedirs(self.dir, exist_ok=True)
        self.cluster = cluster
        self.proc = None
        self.start()

    def start(self):
        args = ["redis-server", "--port", str(self.port), "--bind", "127.0.0.1", "--dir", self.dir,
                "--appendonly", "yes", "--appendfsync", "always", "--save", "", "--logfile", "redis.log"]
        if self.cluster:
            args += ["--cluster-enabled", "yes", "--cluster-config-file", "nodes.conf"]
        self.proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        procs.append(self.proc)
        wait_until(lambda: self.cli("PING") == "PONG", 10, "redis on %d" % self.port)

    def cli(self, *args):
        out = subprocess.run(["redis-cli", "-p", str(self.port)] + [str(a) for a in args],
                             capture_output=True, timeout=10).stdout
        return out.decode("utf-8", "surrogateescape").strip()

    def stop(self):
        # NOSAVE: what survives is what the append-only file holds.
        self.cli("SHUTDOWN", "NOSAVE")
        self.proc.wait(timeout=10)


class Server:
    def __init__(self, redis_port, *flags, workers=2):
        self.port = free_port()
        self.redis_port = redis_port
        self.flags = list(flags)
        self.workers = workers
        self.start()

    def start(self):
        env = dict(os.environ, RINGDROP_BOARD_SECRET=SECRET)
        self.log = open(os.path.join(WORK, "server-%d.log" % self.port), "ab")
        self.proc = subprocess.Popen(
            [SERVER, "--listen", "127.0.0.1:%d" % self.port, "--redis", "127.0.0.1:%d" % self.redis_port,
             "--workers", str(self.workers), "--cors-origin", "http://game.example"] + self.flags,
            env=env, stdout=self.log, stderr=self.log)
        procs.append(self.proc)
        wait_until(lambda: self.call("GET", "/v1/health")[0] == 200, 10, "the server on %d" % self.port)

    def stop(self, sig=signal.SIGTERM):
        self.proc.send_signal(sig)
        self.proc.wait(timeout=10)

    def call(self, method, path, body=None, token=None, headers=None, raw=None):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=20)
        h = dict(headers or {})
        if token:
            h["Authorization"] = "Bearer " + token
        data = raw if raw is not None else (json.dumps(body).encode() if body is not None else None)
        conn.request(method, path, body=data, headers=h)
        r = conn.getresponse()
        text = r.read()
        conn.close()
        try:
            parsed = json.loads(text) if text else None
        except ValueError:
            parsed = text
        return r.status, parsed, dict(r.getheaders())


def record(name, *flags):
    path = os.path.join(WORK, name + ".run")
    out = subprocess.run([SERVER, "record-bot", "--out", path] + list(flags), capture_output=True, text=True,
                         timeout=120)
    assert out.returncode == 0, out.stderr
    run_id, score, size = out.stdout.split()
    return path, int(score)


def body_for(path, score, run_id=None):
    with open(path, "rb") as f:
        data = f.read()
    return {"run_id": run_id or os.urandom(16).hex(), "board": BOARD, "score": score,
            "run": base64.b64encode(data).decode()}


def register(srv, name="player"):
    status, j, _ = srv.call("POST", "/v1/players", {"name": name})
    assert status == 201, (status, j)
    return j["id"], j["token"]


def wait_verdict(srv, run_id):
    result = {}

    def done():
        status, j, _ = srv.call("GET", "/v1/runs/" + run_id)
        result["j"] = j
        return status == 200 and j["status"] != "pending"
    wait_until(done, 30, "the verdict on run " + run_id)
    return result["j"]


def state(redis):
    """Everything the store holds, to show a refused request changed nothing."""
    # A board's job stream is made by the replay workers whenever they first ask for work, which on a
    # busy machine can be after the snapshot; what it holds is its length.
    keys = sorted(k for k in redis.cli("--scan").split("\n") if k and not k.endswith(":jobs"))
    jobs = sorted(k for k in redis.cli("--scan", "--pattern", "*:jobs").split("\n") if k)
    return keys, [redis.cli("DUMP", k) for k in keys], [redis.cli("XLEN", k) for k in jobs if redis.cli("XLEN", k) != "0"]


def expect(status, j, want, says=None):
    assert status == want, "wanted %d, got %d: %s" % (want, status, j)
    if says:
        assert isinstance(j, dict) and says in j.get("error", ""), "error should say %r: %s" % (says, j)


def read_response(f):
    """One HTTP/1.1 answer from a socket's file: status, headers (lowercase names), body."""
    line = f.readline()
    assert line.startswith(b"HTTP/1.1 "), "not an HTTP answer: %r" % line
    status = int(line.split()[1])
    headers = {}
    for line in iter(f.readline, b"\r\n"):
        assert line, "the connection closed inside an answer's headers"
        k, _, v = line.decode().partition(":")
        headers[k.strip().lower()] = v.strip()
    return status, headers, f.read(int(headers.get("content-length", "0")))


def connect(srv):
    return socket.create_connection(("127.0.0.1", srv.port), timeout=20)


# --- the tests ------------------------------------------------------------------------------

def test_players_and_names(ctx):
    srv, redis = ctx["server"], ctx["redis"]
    pid, token = register(srv, "Zoë")
    assert len(pid) == 32 and token.startswith(pid + ".")
    cjk, _ = register(srv, "漢" * 16)
    status, j, _ = srv.call("PUT", "/v1/players/%s/name" % pid, {"name": "Zoë the 2nd"}, token=token)
    expect(status, j, 200)
    assert j == {"id": pid, "name": "Zoë the 2nd"}
    assert redis.cli("HGET", "{p}:names", pid) == "Zoë the 2nd"
    other, other_token = register(srv, "Other")
    before = state(redis)
    cases = [
        ("POST", "/v1/players", {"name": ""}, None, 400, "1 to 16"),
        ("POST", "/v1/players", {"name": "x" * 17}, None, 400, "1 to 16"),
        ("POST", "/v1/players", {"name": "bell\u0007"}, None, 400, "control character"),
        ("POST", "/v1/players", {"name": "nl\n"}, None, 400, "control character"),
        ("POST", "/v1/players", {"name": 5}, None, 400, "must be a string"),
        ("POST", "/v1/players", {}, None, 400, "must be a string"),
        ("POST", "/v1/players", [1, 2], None, 400, "JSON object"),
        ("PUT", "/v1/players/%s/name" % pid, {"name": "x"}, None, 401, "Bearer"),
        ("PUT", "/v1/players/%s/name" % pid, {"name": "x"}, token + "0", 401, "not valid"),
        ("PUT", "/v1/players/%s/name" % pid, {"name": "x"}, other_token, 403, "another player"),
        ("PUT", "/v1/players/%s/name" % pid, {"name": "\u0085"}, token, 400, "control character"),
        ("DELETE", "/v1/players", None, None, 405, "POST only"),
        ("GET", "/v1/nothing", None, None, 404, "no such route"),
    ]
    for method, path, body, tok, want, says in cases:
        status, j, _ = srv.call(method, path, body, token=tok)
        expect(status, j, want, says)
    raw_cases = [
        (b'{"name": "ab', 400, "not valid JSON"),
        (b'{"name": "\xff\xfe"}', 400, "JSON"),
        (b'{"name": "' + b"\xc3" + b'"}', 400, "JSON"),
    ]
    for raw, want, says in raw_cases:
        status, j, _ = srv.call("POST", "/v1/players", raw=raw)
        expect(status, j, want, says)
    # Valid JSON whose string is not valid UTF-8 once unescaped: a lone surrogate.
    status, j, _ = srv.call("POST", "/v1/players", raw=b'{"name": "\\ud800"}')
    assert status == 400, (status, j)
    status, j, _ = srv.call("POST", "/v1/players", raw=b"x" * (2 << 20))
    expect(status, j, 413, "at most")
    assert state(redis) == before, "a refused request changed the store"


def test_runs_accepted_refused_and_counted_once(ctx):
    srv, redis = ctx["server"], ctx["redis"]
    pid, token = register(srv, "Bot")
    run, score = ctx["bot_run"]
    b = body_for(run, score)
    status, j, _ = srv.call("POST", "/v1/runs", b, token=token)
    expect(status, j, 202)
    assert j == {"run_id": b["run_id"], "status": "pending"}
    verdict = wait_verdict(srv, b["run_id"])
    assert verdict["status"] == "accepted", verdict
    assert verdict["score"] == score
    for period in ("all", "week", "day"):
        status, j, _ = srv.call("GET", "/v1/boards/%s/top?period=%s&n=10" % (BOARD, period))
        expect(status, j, 200)
        assert j["board"] == BOARD and j["period"] == period
        assert {"rank": 1, "id": pid, "name": "Bot", "score": score} in j["entries"], j
        status, j, _ = srv.call("GET", "/v1/boards/%s/players/%s?period=%s&around=2" % (BOARD, pid, period))
        expect(status, j, 200)
        assert j["score"] == score and j["rank"] >= 1
    status, j, _ = srv.call("GET", "/v1/boards/%s/players/%s/best" % (BOARD, pid))
    expect(status, j, 200)
    assert j == {"score": score}
    # A new name shows on the board at once.
    expect(*srv.call("PUT", "/v1/players/%s/name" % pid, {"name": "Bot 2"}, token=token)[:2], 200)
    status, j, _ = srv.call("GET", "/v1/boards/%s/top?period=all" % BOARD)
    assert {"rank": 1, "id": pid, "name": "Bot 2", "score": score} in j["entries"], j
    assert int(redis.cli("TTL", "{b:%s}:d:%s" % (BOARD, time.strftime("%Y-%m-%d", time.gmtime())))) > 86400
    # The queue sends again after a lost answer: the same run counts once.
    status, j, _ = srv.call("POST", "/v1/runs", b, token=token)
    expect(status, j, 200)
    assert j["status"] == "accepted"
    other, other_token = register(srv, "Thief")
    status, j, _ = srv.call("POST", "/v1/runs", b, token=other_token)
    expect(status, j, 409, "another player")
    status, j, _ = srv.call("GET", "/v1/boards/%s/players/%s/best" % (BOARD, other))
    expect(status, j, 404, "no score")

    # Runs that parse but are not what they claim: refused by the replay, with the reason.
    refused = [
        (ctx["forged_run"], "tower of 1 rings at level 10"),
        (ctx["claim_run"], "the run claims"),
        (ctx["build_run"], "another build"),
    ]
    for (path, claimed), says in refused:
        rb = body_for(path, claimed)
        status, j, _ = srv.call("POST", "/v1/runs", rb, token=other_token)
        expect(status, j, 202)
        verdict = wait_verdict(srv, rb["run_id"])
        assert verdict["status"] == "refused" and says in verdict.get("reason", ""), verdict
    status, j, _ = srv.call("GET", "/v1/boards/%s/players/%s/best" % (BOARD, other))
    expect(status, j, 404)

    before = state(redis)
    good = body_for(run, score)
    with open(run, "rb") as f:
        data = bytearray(f.read())
    data[len(data) // 2] ^= 1
    tampered = dict(good, run=base64.b64encode(bytes(data)).decode())
    cases = [
        (None, good, 401, "Bearer"),
        ("nobody." + "0" * 64, good, 401, "not valid"),
        (token, dict(good, score="10"), 400, "integer"),
        (token, dict(good, score=10.5), 400, "integer"),
        (token, dict(good, score=-1), 400, "0 to 2147483647"),
        (token, dict(good, score=2 ** 31), 400, "0 to 2147483647"),
        (token, dict(good, score=2 ** 70), 400, "integer"),
        (token, dict(good, score=score + 1), 400, "not the run's score"),
        (token, dict(good, board="nope"), 404, "unknown board"),
        (token, dict(good, board=7), 400, "board"),
        (token, dict(good, run_id="ABC"), 400, "32 lowercase hex"),
        (token, dict(good, run_id=5), 400, "run_id"),
        (token, dict(good, run=5), 400, "base64"),
        (token, dict(good, run="!!!!"), 400, "not base64"),
        (token, dict(good, run=base64.b64encode(b"hello world!").decode()), 400, "not a run file"),
        (token, tampered, 400, "checksum"),
        (token, {k: v for k, v in good.items() if k != "run"}, 400, "run"),
    ]
    for tok, body, want, says in cases:
        status, j, _ = srv.call("POST", "/v1/runs", body, token=tok)
        expect(status, j, want, says)
    for path, want, says in [
        ("/v1/boards/nope/top", 404, "unknown board"),
        ("/v1/boards/%s/top?period=year" % BOARD, 400, "period"),
        ("/v1/boards/%s/top?n=0" % BOARD, 400, "n must be"),
        ("/v1/boards/%s/top?n=abc" % BOARD, 400, "n must be"),
        ("/v1/boards/%s/players/%s?around=11" % (BOARD, pid), 400, "around"),
        ("/v1/boards/%s/players/xyz" % BOARD, 400, "hex"),
        ("/v1/boards/%s/players/%s" % (BOARD, "0" * 32), 404, "no score"),
        ("/v1/runs/" + "0" * 32, 404, "no run"),
        ("/v1/runs/zz", 400, "hex"),
    ]:
        status, j, _ = srv.call("GET", path)
        expect(status, j, want, says)
    assert state(redis) == before, "a refused request changed the store"


def test_neighbours(ctx):
    srv, redis = ctx["server"], ctx["redis"]
    # Scores put in directly: the order and the neighbours are what is tested here.
    ids = []
    for i in range(7):
        pid, _ = register(srv, "n%d" % i)
        ids.append(pid)
        redis.cli("ZADD", "{b:%s}:all" % BOARD, 1000000 + i, pid)
    status, j, _ = srv.call("GET", "/v1/boards/%s/players/%s?period=all&around=2" % (BOARD, ids[3]))
    expect(status, j, 200)
    assert j["rank"] == 4 and j["score"] == 1000003, j
    assert [e["id"] for e in j["above"]] == [ids[5], ids[4]], j
    assert [e["id"] for e in j["below"]] == [ids[2], ids[1]], j
    assert [e["rank"] for e in j["above"] + j["below"]] == [2, 3, 5, 6]
    status, j, _ = srv.call("GET", "/v1/boards/%s/players/%s?around=2" % (BOARD, ids[6]))
    assert j["rank"] == 1 and j["above"] == [] and len(j["below"]) == 2, j
    status, j, _ = srv.call("GET", "/v1/boards/%s/top?n=3" % BOARD)
    assert [e["name"] for e in j["entries"]] == ["n6", "n5", "n4"], j


def test_neighbours_after_the_board_moved(ctx):
    # A server remembers where players stood (read when it starts, and at each read) and looks
    # there first; players moved by hand, past the server, must still be found where they are.
    srv, redis = ctx["server"], ctx["redis"]
    key = "{b:%s}:all" % BOARD
    ids = [os.urandom(16).hex() for _ in range(40)]  # players without names: ids and places are tested
    for i, pid in enumerate(ids):
        redis.cli("ZADD", key, 2000000 + 10 * i, pid)
    # This one starts with the board as it stands now; the first has seen it grow.
    other = Server(redis.port, "--address-limit", "0", workers=0)
    try:
        wait_until(lambda: b"ranks of" in open(other.log.name, "rb").read(), 10, "the ranks read at start")

        def check(pid, around, servers):
            truth = redis.cli("ZREVRANK", key, pid)
            for s in servers:
                status, j, _ = s.call("GET", "/v1/boards/%s/players/%s?around=%d" % (BOARD, pid, around))
                if truth == "":
                    expect(status, j, 404, "no score")
                    continue
                expect(status, j, 200)
                at = int(truth)
                lo = max(0, at - around)
                flat = redis.cli("ZREVRANGE", key, lo, at + around, "WITHSCORES").split("\n")
                want = [(lo + 1 + k // 2, flat[k], int(flat[k + 1])) for k in range(0, len(flat), 2)]
                got = [(e["rank"], e["id"], e["score"]) for e in j["above"]] + [(j["rank"], pid, j["score"])] + \
                      [(e["rank"], e["id"], e["score"]) for e in j["below"]]
                assert got == want, (got, want)
        p = ids[20]
        moves = [
            ("as it was", []),
            ("one more above it", [(2000205, "x1")]),
            ("three more above it", [(2000206, "x2"), (2000207, "x3"), (2000208, "x4")]),
            ("four fewer above it", [("del", "x2"), ("del", "x3"), ("del", "x4"), ("del", ids[39])]),
            ("many more above it", [(2000300 + k, "y%d" % k) for k in range(12)]),
            ("it at the top", [(9000000, p)]),
            ("it at the bottom", [(-1, p)]),
            ("it off the board", [("del", p)]),
            ("it back in the middle", [(2000201, p)]),
        ]
        for what, changes in moves:
            for score, member in changes:
                if score == "del":
                    redis.cli("ZREM", key, member)
                else:
                    redis.cli("ZADD", key, score, member)
            for around in (2, 0, 10):
                try:
                    # The first server's requests count against the address's limit the later tests need.
                    check(p, around, (other, srv) if around == 2 else (other,))
                    check(ids[19], around, (other,))
                except AssertionError as e:
                    raise AssertionError("%s, around %d: %s" % (what, around, e))
        redis.cli("ZREM", key, *(["y%d" % k for k in range(12)] + ids))
    finally:
        other.stop()


def test_changes_show_on_another_instance(ctx):
    # Boards read once are kept in memory; an accept or a rename made through another
    # instance has to reach this one's copy.
    srv, redis = ctx["server"], ctx["redis"]
    other = Server(redis.port, workers=0)
    try:
        path = "/v1/boards/%s/top?period=day&n=100" % BOARD
        pid, token = register(srv, "Elsewhere")

        def shown():
            status, j, _ = other.call("GET", path)
            expect(status, j, 200)
            return {e["id"]: (e["name"], e["score"]) for e in j["entries"]}
        assert pid not in shown()
        rank = "/v1/boards/%s/players/%s?period=day" % (BOARD, pid)
        run, score = ctx["bot_run"]
        b = body_for(run, score)
        expect(*srv.call("POST", "/v1/runs", b, token=token)[:2], 202)
        assert wait_verdict(srv, b["run_id"])["status"] == "accepted"
        wait_until(lambda: shown().get(pid) == ("Elsewhere", score), 10, "the accepted score on the other instance")
        assert other.call("GET", rank)[1]["name"] == "Elsewhere"  # names read once are kept too
        expect(*srv.call("PUT", "/v1/players/%s/name" % pid, {"name": "Elsewhere 2"}, token=token)[:2], 200)
        wait_until(lambda: shown().get(pid) == ("Elsewhere 2", score), 10, "the new name on the other instance")
        wait_until(lambda: other.call("GET", rank)[1]["name"] == "Elsewhere 2", 10, "the new name in a rank read")
    finally:
        other.stop()


def test_connections_idle_slow_and_cut_off(ctx):
    # Every connection shares a few event loops with the others: none of these may hold them up.
    srv = ctx["server"]
    get = "GET %s HTTP/1.1\r\nHost: board\r\n\r\n"
    # Keep-alive, and requests sent back to back before any answer: answered in order.
    with connect(srv) as s:
        s.sendall(b"".join((get % p).encode() for p in ("/v1/health", "/v1/nothing", "/v1/runs/zz")))
        f = s.makefile("rb")
        assert [read_response(f)[0] for _ in range(3)] == [200, 404, 400]
        s.sendall((get % "/v1/health").encode())
        assert read_response(f)[0] == 200
    # Many idle connections, some of them stopped halfway through a request's headers.
    idle = [connect(srv) for _ in range(300)]
    for s in idle[::2]:
        s.sendall(b"GET /v1/health HTTP/1.1\r\nHo")
    # A client that sends request after request and never reads an answer: its answers
    # (8 KB each, echoing the path) fill the socket, and the server's write to it waits.
    hog = connect(srv)
    hog.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    hog.settimeout(2)
    try:
        hog.sendall((get % ("/v1/" + "x" * 8000)).encode() * 2000)
    except socket.timeout:
        pass  # the server stopped reading it, as it should
    # Clients gone mid-request: in the headers, in the body, and while the answer is made.
    for raw in [b"GET /v1/boards/%s/top HTTP/1.1\r\nHo" % BOARD.encode(),
                b"POST /v1/players HTTP/1.1\r\nHost: board\r\nContent-Length: 1000\r\n\r\n{\"name\"",
                b"GET /v1/boards/%s/top?n=50 HTTP/1.1\r\nHost: board\r\n\r\n" % BOARD.encode()] * 20:
        with connect(srv) as s:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
            s.sendall(raw)
    for _ in range(3):
        expect(*srv.call("GET", "/v1/health")[:2], 200)
        expect(*srv.call("GET", "/v1/boards/%s/top" % BOARD)[:2], 200)
    pid, _ = register(srv, "Unhindered")
    assert srv.call("GET", "/v1/boards/%s/players/%s" % (BOARD, pid))[0] == 404
    hog.close()
    for s in idle:
        s.close()
    expect(*srv.call("GET", "/v1/health")[:2], 200)


def test_stop_answers_requests_under_way(ctx):
    srv = Server(ctx["redis"].port, workers=0)
    idle, busy = connect(srv), connect(srv)
    for s in (idle, busy):
        s.sendall(b"GET /v1/health HTTP/1.1\r\nHost: board\r\n\r\n")
        assert read_response(s.makefile("rb"))[0] == 200
    body = json.dumps({"name": "Late"}).encode()
    busy.sendall(b"POST /v1/players HTTP/1.1\r\nHost: board\r\nContent-Length: %d\r\n\r\n%s" %
                 (len(body), body[:4]))
    time.sleep(0.3)  # the server reads the headers: the request is under way
    srv.proc.send_signal(signal.SIGTERM)
    assert idle.recv(1) == b"", "an idle connection stays open after the stop"
    busy.sendall(body[4:])
    status, headers, answer = read_response(busy.makefile("rb"))
    assert status == 201 and json.loads(answer)["id"], (status, answer)
    assert headers.get("connection") == "close", headers
    assert srv.proc.wait(timeout=10) == 0
    try:
        connect(srv).close()
        raise AssertionError("the stopped server still takes connections")
    except ConnectionRefusedError:
        pass
    idle.close()
    busy.close()


def test_cors(ctx):
    srv = ctx["server"]
    status, _, h = srv.call("OPTIONS", "/v1/runs", headers={"Origin": "http://game.example",
                                                           "Access-Control-Request-Method": "POST"})
    assert status == 204 and h.get("Access-Control-Allow-Origin") == "http://game.example", (status, h)
    assert "Authorization" in h.get("Access-Control-Allow-Headers", "")
    status, _, h = srv.call("GET", "/v1/boards/%s/top" % BOARD, headers={"Origin": "http://game.example"})
    assert status == 200 and h.get("Access-Control-Allow-Origin") == "http://game.example"
    status, _, h = srv.call("GET", "/v1/boards/%s/top" % BOARD, headers={"Origin": "http://evil.example"})
    assert status == 200 and "Access-Control-Allow-Origin" not in h
    status, j, _ = srv.call("OPTIONS", "/v1/runs", headers={"Origin": "http://evil.example"})
    expect(status, j, 403, "not allowed")


def test_rate_limits(ctx):
    redis = ctx["redis"]
    srv = Server(redis.port, "--address-limit", "8", "--register-limit", "2", "--submit-limit", "1", workers=0)
    try:
        register(srv, "a")
        register(srv, "b")
        status, j, h = srv.call("POST", "/v1/players", {"name": "c"})
        expect(status, j, 429, "registrations")
        assert int(h["Retry-After"]) > 0
        srv2 = Server(redis.port, "--submit-limit", "1", workers=0)
        try:
            _, token = register(srv2, "sub")
            run, score = ctx["bot_run"]
            status, j, _ = srv2.call("POST", "/v1/runs", body_for(run, score), token=token)
            expect(status, j, 202)
            status, j, h = srv2.call("POST", "/v1/runs", body_for(run, score), token=token)
            expect(status, j, 429, "too many runs from player")
            assert int(h["Retry-After"]) > 0
        finally:
            srv2.stop()
        seen = [srv.call("GET", "/v1/boards/%s/top" % BOARD)[0] for _ in range(8)]
        assert seen[-1] == 429, seen
        status, j, h = srv.call("GET", "/v1/boards/%s/top" % BOARD)
        expect(status, j, 429, "too many requests")
        assert int(h["Retry-After"]) > 0
    finally:
        srv.stop()


def test_redis_down_then_back(ctx):
    srv, redis = ctx["server"], ctx["redis"]
    pid, token = register(srv, "Patient")
    run, score = ctx["bot_run"]
    b = body_for(run, score)
    redis.stop()
    for method, path, body, tok in [("POST", "/v1/runs", b, token), ("POST", "/v1/players", {"name": "x"}, None),
                                    ("GET", "/v1/boards/%s/top" % BOARD, None, None),
                                    ("GET", "/v1/runs/" + b["run_id"], None, None)]:
        status, j, h = srv.call(method, path, body, token=tok)
        expect(status, j, 503, "unreachable")
        assert int(h["Retry-After"]) > 0, h
    redis.start()
    # Nothing of the refused submission was kept; sent again, it goes through.
    status, j, _ = srv.call("GET", "/v1/runs/" + b["run_id"])
    expect(status, j, 404)
    status, j, _ = srv.call("POST", "/v1/runs", b, token=token)
    expect(status, j, 202)
    assert wait_verdict(srv, b["run_id"])["status"] == "accepted"


def test_restart_loses_nothing_acknowledged(ctx):
    srv, redis = ctx["server"], ctx["redis"]
    pid, token = register(srv, "Durable")
    run, score = ctx["bot_run"]
    b = body_for(run, score)
    expect(*srv.call("POST", "/v1/runs", b, token=token)[:2], 202)
    wait_verdict(srv, b["run_id"])
    pending = body_for(ctx["forged_run"][0], ctx["forged_run"][1])
    # Queued, then the server goes down hard before its workers can take it.
    srv.stop(signal.SIGKILL)
    time.sleep(2)  # its workers follow it within a blocking read
    quiet = Server(redis.port, workers=0)
    expect(*quiet.call("POST", "/v1/runs", pending, token=token)[:2], 202)
    quiet.stop(signal.SIGKILL)
    top = redis.cli("ZREVRANGE", "{b:%s}:all" % BOARD, 0, -1, "WITHSCORES")
    redis.stop()
    redis.start()
    srv.start()
    assert redis.cli("ZREVRANGE", "{b:%s}:all" % BOARD, 0, -1, "WITHSCORES") == top
    status, j, _ = srv.call("GET", "/v1/boards/%s/players/%s/best" % (BOARD, pid))
    expect(status, j, 200)
    assert j["score"] == score
    assert redis.cli("HGET", "{p}:names", pid) == "Durable"
    assert srv.call("GET", "/v1/runs/" + b["run_id"])[1]["status"] == "accepted"
    # The run queued before the crash is replayed after the restart.
    assert wait_verdict(srv, pending["run_id"])["status"] == "refused"


def test_three_master_cluster(ctx):
    nodes = [Redis("cluster-%d" % i, cluster=True) for i in range(3)]
    out = subprocess.run(["redis-cli", "--cluster", "create"] + ["127.0.0.1:%d" % n.port for n in nodes] +
                         ["--cluster-replicas", "0", "--cluster-yes"], capture_output=True, text=True, timeout=60)
    assert out.returncode == 0, out.stdout + out.stderr
    for n in nodes:
        wait_until(lambda n=n: "cluster_state:ok" in n.cli("CLUSTER", "INFO"), 30, "the cluster")
    # The server is given a node that may not hold the board's slot: it follows the map.
    srv = Server(nodes[0].port, workers=1)
    try:
        pid, token = register(srv, "Clustered")
        run, score = ctx["bot_run"]
        b = body_for(run, score)
        expect(*srv.call("POST", "/v1/runs", b, token=token)[:2], 202)
        assert wait_verdict(srv, b["run_id"])["status"] == "accepted"
        status, j, _ = srv.call("GET", "/v1/boards/%s/top?period=day" % BOARD)
        assert j["entries"][0] == {"rank": 1, "id": pid, "name": "Clustered", "score": score}, j
        status, j, _ = srv.call("GET", "/v1/boards/%s/players/%s?period=week" % (BOARD, pid))
        expect(status, j, 200)
        # Every key of the board sits on one node.
        owners = set()
        for n in nodes:
            keys = [k for k in n.cli("--scan").split("\n") if k.startswith("{b:")]
            if keys:
                owners.add(n.port)
        assert len(owners) == 1, owners
    finally:
        srv.stop()
        for n in nodes:
            n.stop()


def main():
    ctx = {}
    failures = 0
    try:
        ctx["bot_run"] = record("bot")
        ctx["forged_run"] = record("forged", "--level", "10", "--rings", "1")
        ctx["claim_run"] = record("claim", "--claim", "999")
        ctx["build_run"] = record("build", "--build", "ringdrop 0.0.1 run 1")
        ctx["redis"] = Redis("single")
        # Every test's requests come from one address: on a fast machine the whole run fits
        # in the per-address window. The limits have a test and servers of their own.
        ctx["server"] = Server(ctx["redis"].port, "--address-limit", "0")
        tests = [(k, v) for k, v in globals().items() if k.startswith("test_")]
        only = os.environ.get("BOARD_TEST_ONLY")
        for name, fn in tests:
            if only and only not in name:
                continue
            t0 = time.time()
            try:
                fn(ctx)
                print("ok    %s (%.1f s)" % (name, time.time() - t0))
            except Exception:
                failures += 1
                print("FAIL  %s" % name)
                traceback.print_exc()
            sys.stdout.flush()
    finally:
        for p in procs:
            if p.poll() is None:
                p.kill()
                p.wait()
        if failures:
            print("board test logs kept in " + WORK)
        else:
            shutil.rmtree(WORK, ignore_errors=True)
    print("board tests: %d failed" % failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
