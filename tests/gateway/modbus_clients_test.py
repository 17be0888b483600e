"""brix-gateway end to end with Modbus clients nobody here wrote (mbpoll, pymodbus), attached to
a served virtual controller that brix sim serve runs: inputs set on the controller reach the
reads, writes of owned outputs reach the modules, other writes are refused and change nothing,
and hostile clients do not stop service to a good one.

Run: modbus_clients_test.py BRIX BRIX_GATEWAY
"""
import json
import resource
import os
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from pymodbus.client import ModbusTcpClient

BRIX = GATEWAY = None
PATIENCE_S = 10
NAME = f"gw{os.getpid()}"

# The configuration of the built-in virtual controller, polled faster, on any free port, with
# few places and little patience for requests (but for idle clients: the tests' own client waits
# while others run, slowly under a sanitizer).
with open(os.path.join(os.path.dirname(__file__), "../../tools/gateway/virtual-controller.toml")) \
        as virtual:
    CONFIG = virtual.read().replace("poll_interval_ms = 100", "poll_interval_ms = 20").replace(
        "port = 1502",
        "port = 0\nmax_clients = 8\nrequest_timeout_ms = 500\nidle_timeout_s = 3600")

BACKPLANE = 1
COM8 = 108


def eventually(probe, expected):
    """Polls probe() until it returns expected or the patience ends; returns the last value."""
    until = time.monotonic() + PATIENCE_S
    while True:
        value = probe()
        if value == expected or time.monotonic() > until:
            return value
        time.sleep(0.05)


class Rig:
    """A served virtual controller and a gateway attached to it, each in its own process."""

    def __init__(self, config_text=CONFIG):
        self.work = tempfile.TemporaryDirectory()
        serving = dict(os.environ, XDG_RUNTIME_DIR=self.work.name)
        self.env = dict(serving, BRIX_SIM_ATTACH=NAME)
        self.server = subprocess.Popen([BRIX, "sim", "serve", "--name", NAME], env=serving,
                                       stdout=subprocess.PIPE, text=True)
        self.await_line(self.server, f"serving {NAME}")
        config = os.path.join(self.work.name, "gateway.toml")
        with open(config, "w") as file:
            file.write(config_text)
        self.gateway, self.port = self.start_gateway(config)

    def start_gateway(self, config, preexec_fn=None, env=None):
        """Starts a gateway attached to the rig (env added to its environment); returns its
        process and its Modbus port."""
        gateway = subprocess.Popen([GATEWAY, "--config", config], env=dict(self.env, **(env or {})),
                                   stdout=subprocess.PIPE, text=True, preexec_fn=preexec_fn)
        line = self.await_line(gateway, "brix-gateway: Modbus TCP on 127.0.0.1 port ")
        self.await_line(gateway, "brix-gateway: serving")
        return gateway, int(line.split()[-1])

    @staticmethod
    def await_line(process, start):
        for line in process.stdout:
            if line.startswith(start):
                return line.strip()
        raise RuntimeError(f"the process ended before it printed '{start}'")

    def brix(self, *args):
        done = subprocess.run([BRIX, "--json", *args], env=self.env, capture_output=True,
                              text=True, check=True)
        return json.loads(done.stdout) if done.stdout.strip() else None

    def stop(self):
        """Ends both; returns the gateway's exit status."""
        status = end(self.gateway)
        end(self.server)
        self.work.cleanup()
        return status


def end(process):
    """Ends a process with SIGTERM, or SIGKILL when it does not end within the patience."""
    process.terminate()
    try:
        process.wait(timeout=PATIENCE_S)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
    process.stdout.close()
    return process.returncode


def mbpoll(port, unit, *args, write=()):
    """mbpoll once against the gateway (writing the values in write); returns its exit status
    and output."""
    done = subprocess.run(["mbpoll", "-m", "tcp", "-p", str(port), "-a", str(unit), "-1",
                           "-o", "2", *args, "127.0.0.1", *write], capture_output=True, text=True)
    return done.returncode, done.stdout + done.stderr


def mbpoll_values(port, unit, *args):
    status, output = mbpoll(port, unit, *args)
    if status != 0:
        return output
    return [float(line.split()[-1]) for line in output.splitlines() if line.startswith("[")]


def exception_of(reply):
    """The exception code of a pymodbus reply, or None for a success."""
    return reply.exception_code if reply.isError() else None


def float_words(value):
    return list(struct.unpack(">HH", struct.pack(">f", value)))


def frame(unit, pdu, transaction=1, protocol=0, length=None):
    length = len(pdu) + 1 if length is None else length
    return struct.pack(">HHHB", transaction, protocol, length, unit) + pdu


def exchange(port, data):
    """Sends raw bytes; returns the reply, or None when the gateway closed the connection."""
    with socket.create_connection(("127.0.0.1", port), timeout=PATIENCE_S) as sock:
        sock.sendall(data)
        reply = sock.recv(300)
        return reply if reply else None


def closed_by_peer(sock):
    """Reads what is left until the peer closes (True) or the patience ends (False)."""
    sock.setblocking(True)
    sock.settimeout(PATIENCE_S)
    try:
        while sock.recv(1 << 16):
            pass
    except ConnectionResetError:
        pass
    except socket.timeout:
        return False
    return True


def flood(sock, request):
    """Sends requests until the socket takes no more; True once the peer has reset it."""
    try:
        while True:
            sock.send(request * 16)
    except BlockingIOError:
        return False
    except (ConnectionResetError, BrokenPipeError):
        return True


class GatewayCase(unittest.TestCase):
    """One gateway for the class's tests, started from config() and reached by one client."""

    @classmethod
    def config(cls):
        return CONFIG

    @classmethod
    def setUpClass(cls):
        cls.rig = Rig(cls.config())
        cls.client = ModbusTcpClient("127.0.0.1", port=cls.rig.port, timeout=PATIENCE_S)
        cls.client.connect()

    @classmethod
    def tearDownClass(cls):
        cls.client.close()
        # SIGTERM ends the gateway cleanly (and a sanitizer's findings make the status other).
        if cls.rig.stop() != 0:
            raise AssertionError("the gateway did not end with status 0 on SIGTERM")


class GatewayModbus(GatewayCase):

    def test_inputs_set_on_the_controller_reach_the_reads(self):
        self.rig.brix("sim", "set", "di", "0", "0xA5")
        self.assertEqual(
            eventually(lambda: mbpoll_values(self.rig.port, BACKPLANE, "-t", "1", "-r", "1",
                                             "-c", "8"), [1, 0, 1, 0, 0, 1, 0, 1]),
            [1, 0, 1, 0, 0, 1, 0, 1])
        for unit in (0, 255):  # "the device itself" of Modbus TCP: the backplane
            reply = self.client.read_discrete_inputs(0, 8, slave=unit)
            self.assertEqual(reply.bits[:8], [True, False, True, False, False, True, False, True])
        self.rig.brix("sim", "set", "di", "3", "0x8001")  # an SX module: slot 3, block 300
        bits = lambda: self.client.read_discrete_inputs(300, 16, slave=BACKPLANE).bits[:16]
        self.assertEqual(eventually(bits, [1] + [0] * 14 + [1]), [1] + [0] * 14 + [1])
        self.rig.brix("sim", "set", "ai", "4098", "1", "2.5", "--port", "COM8")
        # Remote module 2's floats start at 232; channel 1 is 234..235, high word first.
        reading = lambda: struct.unpack(">f", struct.pack(
            ">HH", *self.client.read_input_registers(234, 2, slave=COM8).registers))[0]
        self.assertEqual(eventually(reading, 2.5), 2.5)
        self.assertEqual(
            eventually(lambda: mbpoll_values(self.rig.port, COM8, "-t", "3:float", "-B",
                                             "-r", "235", "-c", "1"), [2.5]), [2.5])
        counts = self.client.read_input_registers(400, 4, slave=COM8).registers
        self.assertEqual([counts[0] << 16 | counts[1], counts[2] << 16 | counts[3]],
                         [1000, 0xABCD])

    def test_writes_to_owned_outputs_reach_the_modules(self):
        # A parallel-bus latch the gateway owns, written by mbpoll (coil 401 is slot 4's do/0).
        status, output = mbpoll(self.rig.port, BACKPLANE, "-t", "0", "-r", "401", write=["1"])
        self.assertEqual(status, 0, output)
        self.assertEqual(self.rig.brix("sim", "get", "do", "4")["outputs"], 1)
        # A remote module's output, and an analog output as a float pair.
        self.assertFalse(self.client.write_coil(101, True, slave=COM8).isError())
        outputs = lambda: self.rig.brix("sim", "get", "do", "4097", "--port", "COM8")["outputs"]
        self.assertEqual(outputs() & 0x2, 0x2)
        words = struct.unpack(">HH", struct.pack(">f", 3.25))
        self.assertFalse(self.client.write_registers(302, list(words), slave=COM8).isError())
        module = self.rig.brix("sim", "get", "module", "4099", "--port", "COM8")
        self.assertEqual(module["analog"][1], 3.25)
        # The read-back of the module, not the written words, answers the next read.
        back = lambda: self.client.read_holding_registers(302, 2, slave=COM8).registers
        self.assertEqual(eventually(back, list(words)), list(words))

    def test_a_read_right_after_an_acknowledged_write_shows_it(self):
        for i in list(range(1, 12)) + [0]:
            bits = [bool((i >> b) & 1) for b in range(8)]
            self.assertFalse(self.client.write_coils(400, bits, slave=BACKPLANE).isError())
            self.assertEqual(self.client.read_coils(400, 8, slave=BACKPLANE).bits[:8], bits)
            self.assertEqual(self.rig.brix("sim", "get", "do", "4")["outputs"], i)
            self.assertFalse(self.client.write_coil(100, bool(i & 1), slave=COM8).isError())
            self.assertEqual(self.client.read_coils(100, 1, slave=COM8).bits[0], bool(i & 1))
            words = float_words(0.5 + i)
            self.assertFalse(self.client.write_registers(300, words, slave=COM8).isError())
            self.assertEqual(self.client.read_holding_registers(300, 2, slave=COM8).registers,
                             words)

    def test_a_latch_written_by_several_coils_changes_in_one_step(self):
        writer = ModbusTcpClient("127.0.0.1", port=self.rig.port, timeout=PATIENCE_S)
        done = threading.Event()

        def toggle():
            on = False
            while not done.is_set():
                on = not on
                writer.write_coils(400, [on] * 8, slave=BACKPLANE)
            writer.write_coils(400, [False] * 8, slave=BACKPLANE)

        toggling = threading.Thread(target=toggle)
        toggling.start()
        try:
            seen = {self.rig.brix("sim", "get", "do", "4")["outputs"] for _ in range(60)}
        finally:
            done.set()
            toggling.join()
            writer.close()
        self.assertLessEqual(seen, {0x00, 0xFF})

    def test_an_owned_latch_is_left_alone_at_start_and_known_again_after_a_restart(self):
        self.assertFalse(self.client.write_coils(400, [0, 1, 0, 1, 1, 0, 1, 0],
                                                 slave=BACKPLANE).isError())
        config = os.path.join(self.rig.work.name, "latch.toml")
        with open(config, "w") as file:
            # The backplane only: the rig's gateway holds the serial lines.
            file.write('owned = ["slot4/do/*"]\n[modbus]\nport = 0\n')
        runtime = tempfile.TemporaryDirectory()
        latch = lambda client: client.read_coils(400, 8, slave=BACKPLANE)
        try:
            for kept in (None, [True, True, False, False] * 2, [False, True] * 4):
                other, port = self.rig.start_gateway(config, env={"RUNTIME_DIRECTORY":
                                                                  runtime.name})
                client = ModbusTcpClient("127.0.0.1", port=port, timeout=PATIENCE_S)
                try:
                    with self.subTest(kept=kept):
                        if kept is None:  # unknown: the gateway has never written it
                            self.assertEqual(exception_of(latch(client)), 0x0B)
                            self.assertEqual(self.rig.brix("sim", "get", "do", "4")["outputs"],
                                             0x5A)
                        else:  # what it wrote before the restart, and nothing written at start
                            self.assertEqual(latch(client).bits[:8], kept)
                            self.assertEqual(self.rig.brix("sim", "get", "do", "4")["outputs"],
                                             sum(bit << i for i, bit in enumerate(kept)))
                        bits = [True, True, False, False] * 2 if kept is None else [False, True] * 4
                        self.assertFalse(client.write_coils(400, bits, slave=BACKPLANE).isError())
                        self.assertEqual(latch(client).bits[:8], bits)
                finally:
                    client.close()
                    self.assertEqual(end(other), 0)
            mode = os.stat(os.path.join(runtime.name, "latches")).st_mode
            self.assertEqual(mode & 0o077, 0)
        finally:
            runtime.cleanup()
        # Back to what the rig's gateway holds as the latch.
        self.assertFalse(self.client.write_coils(400, [0] * 8, slave=BACKPLANE).isError())

    def test_writes_to_points_not_owned_are_refused_and_never_applied(self):
        before = self.rig.brix("sim", "get", "do", "4097", "--port", "COM8")["outputs"]
        reply = self.client.write_coil(105, True, slave=COM8)  # com8/remote1/do/5: not owned
        self.assertTrue(reply.isError())
        self.assertEqual(reply.exception_code, 2)
        status, output = mbpoll(self.rig.port, BACKPLANE, "-t", "0", "-r", "1", write=["1"])  # slot0/do/0
        self.assertNotEqual(status, 0)
        self.assertIn("Illegal data address", output)
        for refused in (self.client.write_coils(100, [True, True, True], slave=COM8),
                        self.client.write_registers(0, [1, 2], slave=BACKPLANE)):
            self.assertEqual(refused.exception_code, 2)
        time.sleep(0.2)  # a poll or two: nothing may show up late either
        self.assertEqual(self.rig.brix("sim", "get", "do", "4097", "--port", "COM8")["outputs"],
                         before)
        self.assertEqual(self.rig.brix("sim", "get", "do", "0")["outputs"], 0)
        # A parallel-bus latch the gateway does not own cannot be read back: no such address.
        self.assertEqual(self.client.read_coils(0, 1, slave=BACKPLANE).exception_code, 2)

    def test_malformed_requests_get_the_exception_the_rules_give_or_a_close(self):
        cases = [
            ("unknown function", frame(BACKPLANE, b"\x2b\x0e\x01\x00"), 0x01),
            ("unit without a bus", frame(7, b"\x01\x00\x00\x00\x01"), 0x0A),
            ("count beyond the limit", frame(COM8, b"\x04\x00\x00\x00\x7e"), 0x03),
            ("count zero", frame(BACKPLANE, b"\x02\x00\x00\x00\x00"), 0x03),
            ("addresses beyond the map", frame(BACKPLANE, b"\x02\x00\x00\x00\x09"), 0x02),
            ("addresses beyond 65535", frame(COM8, b"\x04\xff\xff\x00\x02"), 0x02),
            ("PDU too short", frame(BACKPLANE, b"\x02\x00\x00"), 0x03),
            ("PDU too long", frame(BACKPLANE, b"\x02\x00\x00\x00\x01\x00"), 0x03),
            ("byte count that disagrees", frame(COM8, b"\x10\x01\x2e\x00\x02\x03\x00\x00\x00\x00"),
             0x03),
            ("half a float", frame(COM8, b"\x06\x01\x2e\x00\x00"), 0x02),
            ("not a number", frame(COM8, b"\x10\x01\x2e\x00\x02\x04\x7f\xc0\x00\x00"), 0x03),
            ("a value the module refuses", frame(COM8, b"\x10\x01\x2e\x00\x02\x04"
                                                        + struct.pack(">f", 1e20)), 0x03),
            ("coil value other than on or off", frame(COM8, b"\x05\x00\x64\x12\x34"), 0x03),
            ("protocol other than Modbus", frame(BACKPLANE, b"\x01\x00\x00\x00\x01", protocol=1),
             None),
            ("length below a function code", frame(BACKPLANE, b"", length=1), None),
            ("length beyond the longest PDU", frame(BACKPLANE, b"\x01" * 254), None),
        ]
        for name, data, expected in cases:
            with self.subTest(name):
                reply = exchange(self.rig.port, data)
                if expected is None:
                    self.assertIsNone(reply)
                else:
                    self.assertIsNotNone(reply)
                    self.assertEqual(reply[7] & 0x80, 0x80, reply.hex())
                    self.assertEqual(reply[8], expected, reply.hex())

    def test_a_silent_module_is_reported_not_guessed(self):
        self.rig.brix("sim", "set", "fault", "4097", "silence", "--port", "COM8")
        try:
            self.assertEqual(exception_of(self.client.write_coil(100, True, slave=COM8)), 0x0B)
        finally:
            self.rig.brix("sim", "set", "fault", "4097", "none", "--port", "COM8")
        self.rig.brix("sim", "set", "fault", "4100", "silence", "--port", "COM8")
        try:
            code = lambda: self.client.read_input_registers(400, 2, slave=COM8).exception_code \
                if self.client.read_input_registers(400, 2, slave=COM8).isError() else None
            self.assertEqual(eventually(code, 0x0B), 0x0B)
        finally:
            self.rig.brix("sim", "set", "fault", "4100", "none", "--port", "COM8")
        ok = lambda: self.client.read_input_registers(400, 2, slave=COM8).isError()
        self.assertEqual(eventually(ok, False), False)

    def test_hostile_clients_do_not_stop_service_to_a_good_one(self):
        good = lambda: self.client.read_input_registers(400, 2, slave=COM8).registers
        self.assertEqual(good(), [0, 1000])
        # A client that stops mid-frame: closed when its request runs out of time.
        request = frame(COM8, b"\x04\x00\x00\x00\x7d")
        stalled = socket.create_connection(("127.0.0.1", self.rig.port))
        stalled.sendall(request[:5])
        # A client that floods requests and never reads the replies: dropped, not waited for.
        flooder = socket.socket()
        flooder.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        flooder.connect(("127.0.0.1", self.rig.port))
        flooder.setblocking(False)
        self.assertTrue(eventually(lambda: flood(flooder, request), True))
        self.assertEqual(good(), [0, 1000])
        self.assertTrue(closed_by_peer(stalled))
        # Ten thousand connections that never send a byte, at most 200 open at a time.
        idle = []
        for _ in range(10000):
            try:
                idle.append(socket.create_connection(("127.0.0.1", self.rig.port), timeout=1))
            except OSError:
                pass
            if len(idle) >= 200:
                idle.pop(0).close()
        self.assertEqual(good(), [0, 1000])
        # A newcomer while every place is taken by connections that never sent a request.
        newcomer = ModbusTcpClient("127.0.0.1", port=self.rig.port, timeout=PATIENCE_S)
        self.assertEqual(newcomer.read_input_registers(400, 2, slave=COM8).registers, [0, 1000])
        newcomer.close()
        for sock in idle + [flooder, stalled]:
            sock.close()
        self.assertIsNone(self.rig.gateway.poll())
        self.assertEqual(good(), [0, 1000])

    def test_a_gateway_out_of_descriptors_neither_spins_nor_stops(self):
        config = os.path.join(self.rig.work.name, "few-descriptors.toml")
        with open(config, "w") as file:
            # The backplane only: the rig's gateway holds the serial lines.
            file.write("[modbus]\nport = 0\nmax_clients = 100\n")
        limit = lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (40, 40))
        gateway, port = self.rig.start_gateway(config, preexec_fn=limit)
        try:
            crowd = [socket.create_connection(("127.0.0.1", port)) for _ in range(100)]
            before = cpu_seconds(gateway.pid)
            time.sleep(2)
            # Spinning on a listener it cannot accept from would burn the whole two seconds.
            self.assertLess(cpu_seconds(gateway.pid) - before, 0.5)
            for sock in crowd:
                sock.close()
            client = ModbusTcpClient("127.0.0.1", port=port, timeout=PATIENCE_S)
            read = lambda: client.read_discrete_inputs(0, 8, slave=BACKPLANE).isError()
            self.assertEqual(eventually(read, False), False)
            client.close()
        finally:
            end(gateway)


class GatewayWithModulesThatFallShort(GatewayCase):
    """Modules configured with more channels than they have, and a time-out long enough that a
    module read channel by channel into silence would hold its line for many seconds."""

    @classmethod
    def config(cls):
        config = CONFIG.replace("kind = \"analog_input\"\ninputs = 8\n\n[[lines.modules]]",
                                "kind = \"analog_input\"\ninputs = 16\n\n[[lines.modules]]")
        config = config.replace("kind = \"counter\"\ninputs = 4", "kind = \"counter\"\ninputs = 8")
        return "receive_timeout_ms = 1000\n" + config

    def test_analog_inputs_the_module_lacks_have_no_value(self):
        # Remote module 2 has 8 inputs (floats at 232..247); channels 8..15 are not there.
        read = lambda at, count: exception_of(self.client.read_input_registers(at, count,
                                                                                slave=COM8))
        self.assertEqual(eventually(lambda: read(232, 16), None), None)
        for at, count in ((248, 2), (262, 2), (232, 32)):
            with self.subTest(at=at):
                self.assertEqual(read(at, count), 0x0B)

    def test_a_silent_module_does_not_hold_up_writes_to_the_others(self):
        self.rig.brix("sim", "set", "fault", "4100", "silence", "--port", "COM8")
        try:
            slowest = 0
            for i in range(10):
                started = time.monotonic()
                self.assertFalse(self.client.write_coil(100, bool(i & 1), slave=COM8).isError())
                slowest = max(slowest, time.monotonic() - started)
            # Reading 8 silent channels one after another takes 8 s; one time-out 1 s.
            self.assertLess(slowest, 4)
        finally:
            self.rig.brix("sim", "set", "fault", "4100", "none", "--port", "COM8")


def cpu_seconds(pid):
    """User and system time the process has used so far."""
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def gateway_map(config_text, *args):
    """brix-gateway map over config_text on the process's own virtual controller."""
    with tempfile.NamedTemporaryFile("w", suffix=".toml") as config:
        config.write(config_text)
        config.flush()
        env = {k: v for k, v in os.environ.items() if not k.startswith("BRIX_")}
        return subprocess.run([GATEWAY, "map", "--config", config.name, *args], env=env,
                              capture_output=True, text=True), config.name


class GatewayConfiguration(unittest.TestCase):
    def test_a_configuration_that_cannot_be_used_is_refused_naming_file_line_and_key(self):
        module = '[[lines]]\ncom = 8\n[[lines.modules]]\naddress = 1\n'
        cases = [
            ("pol_interval_ms = 50", ":1: unknown key pol_interval_ms"),
            ("\n[modbus]\nport = 70000", ":3: modbus.port must be 0..65535"),
            ('owned = "slot4/do/*"', ":1: owned must be an array of strings"),
            ("poll_interval_ms = ", ":1: "),
            (module + 'kind = "digtal"', ":5: lines[0].modules[0].kind must be one of"),
            (module + 'kind = "digital"\ninputs = 33', ":6: lines[0].modules[0].inputs must be"),
            (module + 'kind = "digital"\ninputs = 8\nraw = true',
             "lines[0].modules[0].raw applies to analog_input modules only"),
            (module + 'kind = "counter"\ninputs = 2\n[[lines.modules]]\naddress = 1\n'
             'kind = "counter"\ninputs = 2', "lines[0].modules[1].address names a module"),
            ("[[lines]]\ncom = 155", ":2: lines[0].com must be 1..154"),
            ('owned = ["slot0/di/0"]', 'owned entry "slot0/di/0" names an input'),
            ('owned = ["slot4/do/0"]', "a parallel-bus module's outputs are one latch"),
        ]
        for text, expected in cases:
            with self.subTest(text):
                done, name = gateway_map(text)
                self.assertEqual(done.returncode, 2, done.stdout)
                self.assertIn(name, done.stderr)
                self.assertIn(expected, done.stderr)

    def test_the_map_names_every_point_and_addresses_stay_when_a_module_is_added(self):
        done, _ = gateway_map(CONFIG, "--json")
        self.assertEqual(done.returncode, 0, done.stderr)
        points = {p["id"]: p for m in json.loads(done.stdout)["modules"] for p in m["points"]}
        self.assertEqual(points["com8/remote2/ai/1"]["modbus"],
                         {"unit": COM8, "table": "input_register", "address": 234,
                          "registers": 2, "encoding": "float32, high word first"})
        self.assertFalse(points["slot0/do/3"]["readable"])  # a latch nobody here owns
        self.assertTrue(points["slot4/do/3"]["owned"] and points["slot4/do/3"]["readable"])
        self.assertEqual(points["slot3/di/15"]["modbus"]["address"], 315)
        grown, _ = gateway_map(CONFIG.replace("[[lines.modules]]", '[[lines.modules]]\n'
                                              'address = 0\nkind = "counter"\ninputs = 8\n'
                                              '[[lines.modules]]', 1), "--json")
        after = {p["id"]: p for m in json.loads(grown.stdout)["modules"] for p in m["points"]}
        self.assertIn("com8/remote0/cnt/7", after)
        self.assertEqual({i: after[i]["modbus"] for i in points},
                         {i: p["modbus"] for i, p in points.items()})


if __name__ == "__main__":
    BRIX, GATEWAY = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1] + sys.argv[3:])
