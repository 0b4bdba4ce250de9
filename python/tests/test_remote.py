"""orvalis.remote.Client against a stand-in control port on the loopback: a plain UDP socket
that checks the bytes the client sends and answers with parameter records."""

import socket

import pytest

import orvalis

remote = pytest.importorskip("orvalis.remote", reason="built without the remote control")


@pytest.fixture
def port_socket():
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", 0))
    sock.settimeout(5.0)
    yield sock
    sock.close()


@pytest.fixture
def client(port_socket):
    return remote.Client("127.0.0.1:%d" % port_socket.getsockname()[1])


@pytest.mark.parametrize(
    "send, expected",
    [
        (lambda c: c.command(orvalis.Command.CAPTURE, 320, 240, wait=0),
         orvalis.encode_command(orvalis.Command.CAPTURE, 320.0, 240.0, -1.0)),
        (lambda c: c.command("capture", 10, 20, 3, wait=0), orvalis.encode_command(orvalis.Command.CAPTURE, 10.0, 20.0, 3.0)),
        (lambda c: c.command("reset", wait=0), orvalis.encode_command(orvalis.Command.RESET)),
        (lambda c: c.command("set-lost-mode", wait=0), orvalis.encode_command(orvalis.Command.SET_LOST_MODE)),
        (lambda c: c.command(99, wait=0), orvalis.encode_command(99)),
        (lambda c: c.set_param("RECT_WIDTH", 64, wait=0), orvalis.encode_set_param(orvalis.Param.RECT_WIDTH, 64.0)),
        (lambda c: c.set_param(orvalis.Param.NUM_CHANNELS, 1, wait=0), orvalis.encode_set_param(orvalis.Param.NUM_CHANNELS, 1.0)),
        (lambda c: c.send(b"\x01\x02\x03"), b"\x01\x02\x03"),
        (lambda c: c.subscribe(), b"\x10\x01\x00\x00\x00\x00\x00\x00"),
        # mode is field 1 (0x80 of byte 3), velX field 23 (0x02 of byte 5).
        (lambda c: c.subscribe(["mode", "velX"]), b"\x10\x01\x00\x80\x00\x02\x00\x00"),
        (lambda c: c.subscribe(orvalis.ParamsMask(False, custom3=True)), b"\x10\x01\x00\x00\x00\x00\x00\x40"),
        (lambda c: c.unsubscribe(), b"\x11\x01\x00\x00\x00\x00\x00\x00"),
    ],
)
def test_client_sends_the_tracker_messages_and_the_subscription_datagram(client, port_socket, send, expected):
    send(client)
    data, _ = port_socket.recvfrom(256)
    assert data == expected


def test_records_come_back_with_the_fields_they_carry(client, port_socket):
    client.subscribe(["mode", "rectX", "velX"])
    _, sender = port_socket.recvfrom(64)
    record = orvalis.Params(mode=1, rectX=123, velX=1.5, rectWidth=40)
    mask = orvalis.ParamsMask(False, mode=True, rectX=True, velX=True)
    # Something that is not a record first: the client skips it.
    port_socket.sendto(orvalis.encode_command(orvalis.Command.RESET), sender)
    port_socket.sendto(record.encode(mask), sender)
    got = client.receive(timeout=5.0)
    assert got is not None
    assert (got.mode, got.rectX, got.velX, got.rectWidth) == (1, 123, 1.5, 0)
    assert client.last_fields == ["mode", "rectX", "velX"]

    port_socket.sendto(record.encode(), sender)
    got = client.receive(timeout=5.0)
    assert got == record
    assert client.last_fields == list(remote.FIELDS)


def test_receive_returns_none_when_nothing_comes(client):
    assert client.receive(timeout=0.05) is None


def test_a_port_nobody_serves_is_reported():
    # A loopback address of its own: no service of a test running beside this one (all on
    # 127.0.0.1) can take the port once it is free.
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.3", 0))
    port = sock.getsockname()[1]
    sock.close()
    c = remote.Client("127.0.0.3:%d" % port)
    c.command("reset", wait=0)
    with pytest.raises(RuntimeError, match="connection refused"):
        c.receive(timeout=2.0)


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda: remote.Client("localhost:0"), ValueError, "1 to 65535"),
        (lambda: remote.Client("::1:5700"), ValueError, "brackets"),
        (lambda: remote.Client("no-such-host.invalid:5700"), ValueError, "cannot resolve"),
    ],
)
def test_bad_addresses_are_refused(call, error, message):
    with pytest.raises(error, match=message):
        call()


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda c: c.command("captur"), ValueError, "unknown command 'captur'.*CAPTURE"),
        (lambda c: c.set_param("RECT_WIDE", 1), ValueError, "unknown parameter 'RECT_WIDE'.*RECT_WIDTH"),
        (lambda c: c.subscribe(["mode", "speed"]), ValueError, "'speed' is not a field"),
        (lambda c: c.subscribe("mode"), TypeError, "not one string"),
        (lambda c: c.receive(timeout=-1), ValueError, "timeout"),
    ],
)
def test_bad_arguments_say_what_is_allowed(client, call, error, message):
    with pytest.raises(error, match=message):
        call(client)


def test_import_by_dotted_name():
    import orvalis.remote as by_name

    assert by_name is orvalis.remote
    assert by_name.DEFAULT_PORT == 5700
    assert len(by_name.FIELDS) == 34 and by_name.FIELDS[0] == "mode"


def test_watch_renews_its_subscription_and_yields_records(client, port_socket):
    import threading

    subscriptions = []

    def serve():
        # Answers every subscription with two records.
        try:
            while len(subscriptions) < 2:
                data, sender = port_socket.recvfrom(64)
                subscriptions.append(data)
                for x in (10, 11):
                    port_socket.sendto(orvalis.Params(mode=1, rectX=x).encode(), sender)
        except OSError:
            pass

    server = threading.Thread(target=serve)
    server.start()
    records = list(client.watch(["mode", "rectX"], count=3))
    server.join(timeout=5.0)
    assert [r.rectX for r in records][:2] == [10, 11]
    assert len(records) == 3
    # The third record came after the renewal a second later.
    assert subscriptions == [b"\x10\x01\x00\xc0\x00\x00\x00\x00"] * 2


def test_watch_ends_after_its_timeout_and_checks_its_arguments(client):
    assert list(client.watch(timeout=0.3)) == []
    with pytest.raises(ValueError, match="count"):
        client.watch(count=-1)
    with pytest.raises(ValueError, match="'speed' is not a field"):
        client.watch(["speed"])


def answer_with(port_socket, record, count=1, records=1):
    """Answers each of the next `count` datagrams with `records` copies of `record`, from a
    thread; returns the thread and the datagrams it read."""
    import threading

    read = []

    def serve():
        try:
            for _ in range(count):
                data, sender = port_socket.recvfrom(256)
                read.append(data)
                for _ in range(records):
                    port_socket.sendto(record.encode(), sender)
        except OSError:
            pass

    server = threading.Thread(target=serve)
    server.start()
    return server, read


# What the control port's records show: a 320 x 240 frame, a 32 x 32 rectangle, a ring of 128.
SHOWN = dict(mode=1, frameWidth=320, frameHeight=240, rectWidth=32, rectHeight=32, frameBufferSize=128,
             searchWindowWidth=128, searchWindowHeight=128, maxFramesInLostMode=128, numChannels=1)


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda c: c.set_param("RECT_WIDTH", 500), r"RECT_WIDTH 500 is not allowed: 16 to 128 \(the record still shows rectWidth = 32\)"),
        (lambda c: c.set_param("FRAME_BUFFER_SIZE", 64), "when its host program allows them"),
        (lambda c: c.set_param("SEARCH_WINDOW_WIDTH", 200), "SEARCH_WINDOW_WIDTH 200 is not allowed: 128 or 256"),
        (lambda c: c.set_param("RECT_HEIGHT", 48), "did not take RECT_HEIGHT 48: the record still shows rectHeight = 32"),
        (lambda c: c.command("capture", 5000, 5000), r"lies .* its centre may lie at x 18 to 301 and y 18 to 221"),
        (lambda c: c.command("capture", 100, 100, 500), "frame slot 500 is not in the ring of 128 frames"),
    ],
)
def test_what_the_tracker_did_not_take_raises_value_error_with_the_reason(client, port_socket, call, message):
    # A change is judged by three records: by the third it has surely met a frame.
    server, _ = answer_with(port_socket, orvalis.Params(**SHOWN), records=3)
    with pytest.raises(ValueError, match=message):
        call(client)
    server.join(timeout=5.0)


def test_what_the_tracker_took_returns_the_record_that_shows_it(client, port_socket):
    server, read = answer_with(port_socket, orvalis.Params(**dict(SHOWN, rectWidth=64)))
    record = client.set_param("RECT_WIDTH", 64)
    server.join(timeout=5.0)
    assert read == [orvalis.encode_set_param(orvalis.Param.RECT_WIDTH, 64.0)]
    assert record.rectWidth == 64
    server, _ = answer_with(port_socket, orvalis.Params(**SHOWN))
    assert client.command("capture", 160, 120).mode == orvalis.Mode.TRACKING
    server.join(timeout=5.0)


def test_no_record_after_a_change_raises_timeout_error(client):
    with pytest.raises(TimeoutError, match="no parameter record"):
        client.set_param("RECT_WIDTH", 64, wait=0.1)


def test_mode_comes_as_a_mode(client, port_socket):
    client.subscribe()
    _, sender = port_socket.recvfrom(64)
    for mode in (orvalis.Mode.LOST, 7):
        port_socket.sendto(orvalis.Params(mode=int(mode)).encode(), sender)
        got = client.receive(timeout=5.0)
        assert got.mode == mode
        assert type(got.mode) is (int if mode == 7 else orvalis.Mode)


def test_threads_sharing_a_client_take_turns(client, port_socket):
    import threading

    stop = threading.Event()

    def serve():
        # Every datagram gets a record back.
        port_socket.settimeout(0.05)
        while not stop.is_set():
            try:
                _, sender = port_socket.recvfrom(256)
            except OSError:
                continue
            port_socket.sendto(orvalis.Params(**dict(SHOWN, rectWidth=40)).encode(), sender)

    server = threading.Thread(target=serve)
    server.start()
    failures = []

    def use(kind):
        try:
            for _ in range(150):
                if kind == 0:
                    client.set_param("RECT_WIDTH", 40, wait=2.0)
                elif kind == 1:
                    client.command("reset", wait=2.0)
                else:
                    client.subscribe(["mode", "rectWidth"])
                    client.receive(timeout=0.01)
        except Exception as e:  # noqa: BLE001 -- any failure is one
            failures.append(repr(e))

    users = [threading.Thread(target=use, args=(k % 3,)) for k in range(6)]
    for u in users:
        u.start()
    for u in users:
        u.join()
    stop.set()
    server.join()
    assert failures == []


def test_a_key_file_signs_every_datagram(port_socket, tmp_path):
    import os

    path = tmp_path / "control.key"
    path.write_text("command " + "ab" * 32 + "\n")
    os.chmod(path, 0o600)
    c = remote.Client("127.0.0.1:%d" % port_socket.getsockname()[1], key_file=str(path))
    c.command("reset", wait=0)
    data, _ = port_socket.recvfrom(256)
    plain = orvalis.encode_command(orvalis.Command.RESET)
    assert (len(data), data[:4], data[14:14 + len(plain)]) == (len(plain) + 30, b"\x20\x01\x00\x01", plain)
    # An unsigned record does not reach a keyed client.
    port_socket.sendto(orvalis.Params().encode(), _)
    assert c.receive(timeout=0.2) is None

    os.chmod(path, 0o644)
    with pytest.raises(ValueError, match="chmod 600"):
        remote.Client("127.0.0.1:5700", key_file=str(path))
    path.write_text("command 1234\n")
    os.chmod(path, 0o600)
    with pytest.raises(ValueError, match="64 hex digits"):
        remote.Client("127.0.0.1:5700", key_file=str(path))


def object_frame(object_id, datagram):
    return b"\x30\x01\x00" + object_id.to_bytes(4, "big") + datagram


def refusal(object_id, reason):
    return b"\x31\x01\x00" + object_id.to_bytes(4, "big") + bytes([reason])


@pytest.fixture
def object_client(port_socket):
    return remote.Client("127.0.0.1:%d" % port_socket.getsockname()[1], object=2)


@pytest.mark.parametrize(
    "send, inner",
    [
        (lambda c: c.command("capture", 10, 20, wait=0), orvalis.encode_command(orvalis.Command.CAPTURE, 10.0, 20.0, -1.0)),
        (lambda c: c.set_param("RECT_WIDTH", 64, wait=0), orvalis.encode_set_param(orvalis.Param.RECT_WIDTH, 64.0)),
        (lambda c: c.subscribe(["mode"]), b"\x10\x01\x00\x80\x00\x00\x00\x00"),
        (lambda c: c.unsubscribe(), b"\x11\x01\x00\x00\x00\x00\x00\x00"),
        (lambda c: c.send(b"\x01\x02"), b"\x01\x02"),
    ],
)
def test_an_object_client_frames_every_datagram_for_its_object(object_client, port_socket, send, inner):
    send(object_client)
    data, _ = port_socket.recvfrom(256)
    assert data == object_frame(2, inner)


def test_an_object_client_reads_only_its_objects_records(object_client, port_socket):
    assert object_client.object == 2
    assert repr(object_client).endswith(", object=2)")
    object_client.subscribe()
    _, sender = port_socket.recvfrom(64)
    mine = orvalis.Params(mode=1, rectX=222)
    # Another object's record, and an unframed one, are not this client's.
    port_socket.sendto(object_frame(1, orvalis.Params(rectX=111).encode()), sender)
    port_socket.sendto(orvalis.Params(rectX=333).encode(), sender)
    port_socket.sendto(object_frame(2, mine.encode()), sender)
    assert object_client.receive(timeout=5.0) == mine


@pytest.mark.parametrize(
    "object_id, sent, message",
    [
        (2, refusal(2, 1), "serves no object 2"),
        (None, refusal(0, 2), "serves several objects: name one"),
        (2, refusal(2, 3), "serves a single tracker"),
    ],
)
def test_a_refused_object_raises_value_error_with_the_reason(port_socket, object_id, sent, message):
    c = remote.Client("127.0.0.1:%d" % port_socket.getsockname()[1], object=object_id)
    c.command("reset", wait=0)
    _, sender = port_socket.recvfrom(64)
    port_socket.sendto(sent, sender)
    with pytest.raises(ValueError, match=message):
        c.receive(timeout=5.0)
    port_socket.sendto(sent, sender)
    with pytest.raises(ValueError, match=message):
        c.set_param("RECT_WIDTH", 64, wait=5.0)


def test_a_refusal_of_another_object_is_not_this_clients(object_client, port_socket):
    object_client.subscribe()
    _, sender = port_socket.recvfrom(64)
    port_socket.sendto(refusal(5, 1), sender)
    assert object_client.receive(timeout=0.2) is None


@pytest.mark.parametrize(
    "value, error, message",
    [
        (0, ValueError, "from 1 to 4294967295, not 0"),
        (2**32, ValueError, "from 1 to 4294967295"),
        ("2", TypeError, "an object id"),
        (True, TypeError, "an object id"),
    ],
)
def test_a_bad_object_id_says_what_is_allowed(value, error, message):
    with pytest.raises(error, match=message):
        remote.Client("127.0.0.1:5700", object=value)
