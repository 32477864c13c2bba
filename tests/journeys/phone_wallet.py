"""Journey 5: a phone wallet over WalletConnect. The trader's configuration names a WalletConnect project
and the public relay; the trader presses "Connect Wallet" and then "WalletConnect", and the pairing code
shows on screen. The phone wallet (WalletConnect's own wallet SDK with an ethers key, run by node:
tests/wallet-sdk/phone_wallet.mjs) reads the code off the screen, as a phone's camera does, and approves;
the window says "CONNECTED". Enabling trading is approved by the wallet's eth_signTypedData_v4 signature,
and a limit order reaches the venue signed by the session's agent. The wallet's routine announcement of
its account leaves the connection as it is. The program quits and starts again: the saved WalletConnect
session comes back without a new pairing. Then the wallet ends the session and the window says so (the
ticket in the wallet's words). A new session connects and trading comes back; the phone then shows another
account, which ends the connection, and after a third start the old account is not connected again: the
wallet sheet says why.

Everything travels through the journey's own WalletConnect relay (tests/journeys/relay/), on TLS under
the public relay's real name inside the journey's private network; it records what each publish asked
for, and the proposal and the signature request must have asked to be pushed to the phone
(prompt: true). The code is read from a picture of the virtual display with Debian's zbarimg, never
from the program's memory.

The journey prints the two times a trader waits: from the press of "WalletConnect" to a readable code
on screen, and from the wallet's approval to "CONNECTED".
"""

import ctypes
import json
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import rig  # noqa: E402
import trading  # noqa: E402

RELAY_HOST = "relay.walletconnect.org"
# The venue holds 127.0.0.1:443; the relay takes another loopback address of the private network.
RELAY_ADDRESS = "127.0.0.2"
PROJECT_ID = "8e2b0c6f4d1a4f3e9b7c5a2d1e0f9a8b"
ARBITRUM = "eip155:42161"
WALLET_SDK = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "wallet-sdk")


# MARK: the screen, as a camera sees it


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


def screenshot(desktop, path):
    """A picture of the whole virtual display, as a binary PPM file (the display's 24-bit colours)."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XGetImage.restype = ctypes.POINTER(XImage)
    x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                              ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x11.XFree.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(desktop.display.encode())
    if not display:
        rig.fail(f"the journey could not open the virtual display {desktop.display} to photograph it")
    try:
        root = x11.XDefaultRootWindow(display)
        all_planes = 0xFFFFFFFF
        z_pixmap = 2
        image = x11.XGetImage(display, root, 0, 0, 1600, 1000, all_planes, z_pixmap)
        if not image:
            rig.fail("the virtual display gave no picture")
        picture = image.contents
        if picture.bits_per_pixel != 32:
            rig.fail(f"the virtual display has {picture.bits_per_pixel} bits per pixel, not 32")
        raw = ctypes.string_at(picture.data, picture.bytes_per_line * picture.height)
        rows = bytearray()
        for y in range(picture.height):
            line = raw[y * picture.bytes_per_line:y * picture.bytes_per_line + picture.width * 4]
            # Little-endian ZPixmap: blue, green, red, unused.
            pixels = bytearray(picture.width * 3)
            pixels[0::3] = line[2::4]
            pixels[1::3] = line[1::4]
            pixels[2::3] = line[0::4]
            rows += pixels
        with open(path, "wb") as out:
            out.write(b"P6\n%d %d\n255\n" % (picture.width, picture.height))
            out.write(bytes(rows))
        x11.XFree(picture.data)
        x11.XFree(image)
    finally:
        x11.XCloseDisplay(display)


def code_on_screen(desktop):
    """The text of the QR code the display shows, read by zbarimg from a picture of it; None while no
    code reads."""
    zbarimg = rig.require_program("zbarimg")
    path = os.path.join(desktop.root, "screen.ppm")
    screenshot(desktop, path)
    result = subprocess.run([zbarimg, "--raw", "-q", "-Sdisable", "-Sqrcode.enable", path], capture_output=True)
    text = result.stdout.decode(errors="replace").rstrip("\n") if result.returncode == 0 else ""
    if not text.startswith("wc:"):
        os.unlink(path)
        return None
    # The picture the code was read from stays with the journey's logs, for review.
    shutil.move(path, os.path.join(desktop.logs, "pairing-code-screen.ppm"))
    return text


# MARK: the relay and the phone wallet


def start_relay(desktop):
    program = os.environ.get("VT_JOURNEY_RELAY")
    if not program or not os.access(program, os.X_OK):
        rig.fail("VT_JOURNEY_RELAY names no executable journey-relay")
    folder = desktop.folder("relay")
    environment = desktop.base_environment()
    environment["ASAN_OPTIONS"] = "detect_leaks=0"
    process = desktop.start("relay", [program, folder, RELAY_HOST, RELAY_ADDRESS, "443"], environment)

    def ready():
        if not process.running():
            rig.fail(f"the journey's relay ended (status {process.status()}): {process.tail()}")
        return "ready" in process.output().split()

    rig.wait_until(ready, rig.STEP_PATIENCE, lambda: f"the journey's relay did not start listening: {process.tail()}",
                   rig.log_wakes)
    return folder


def relay_publishes(folder):
    try:
        with open(os.path.join(folder, "published.jsonl")) as log:
            return [json.loads(line) for line in log if line.endswith("\n")]
    except OSError:
        return []


class PhoneWallet:
    """The SDK wallet under node: commands to its standard input, its reports read from its log."""

    def __init__(self, desktop, relay_folder):
        node = rig.require_program("node")
        script = os.path.join(WALLET_SDK, "phone_wallet.mjs")
        if not os.path.isdir(os.path.join(WALLET_SDK, "node_modules", "@walletconnect", "sign-client")):
            rig.fail("the phone wallet needs tests/wallet-sdk/node_modules (scripts/install-deps runs npm ci there)")
        environment = desktop.base_environment()
        environment["NODE_EXTRA_CA_CERTS"] = os.path.join(relay_folder, "authority.pem")
        read, self.input = os.pipe()
        self.process = desktop.start("phone-wallet", [node, script], environment, stdin=read)
        os.close(read)
        self.seen = 0

    def send(self, command):
        os.write(self.input, (json.dumps(command) + "\n").encode())

    def reports(self):
        reports = []
        for line in self.process.output().splitlines():
            if line.startswith("{"):
                try:
                    reports.append(json.loads(line))
                except ValueError:
                    pass
        return reports

    def expect(self, event, patience=rig.STEP_PATIENCE, **fields):
        """The first report of that event (with those fields) after the ones already expected."""
        def found():
            for index, report in enumerate(self.reports()):
                if index < self.seen:
                    continue
                if report.get("event") == "error":
                    rig.fail(f"the phone wallet failed: {report}")
                if report.get("event") == event and all(report.get(k) == v for k, v in fields.items()):
                    self.seen = index + 1
                    return report
            if not self.process.running():
                rig.fail(f"the phone wallet ended: {self.process.tail()}")
            return None

        return rig.timed(f"wallet {event}", rig.wait_until, found, patience,
                         lambda: f"the phone wallet did not report \"{event}\" {fields or ''}; it said:\n"
                                 f"{self.process.tail(20)}", rig.log_wakes)

    def close(self):
        os.close(self.input)


# MARK: the journey


def configure(desktop):
    folder = os.path.join(desktop.config, "VeltraneX")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "configuration.json"), "w") as out:
        json.dump({"VTWalletConnectProjectID": PROJECT_ID, "VTWalletConnectRelayURL": "wss://" + RELAY_HOST}, out)


def trust(desktop, relay_folder):
    """One trust file for the program: the venue's authority and the relay's."""
    path = os.path.join(desktop.root, "authorities.pem")
    with open(path, "w") as out:
        for folder in (desktop.venue, relay_folder):
            with open(os.path.join(folder, "authority.pem")) as authority:
                out.write(authority.read())
    return path


def close_wallet_panels(window):
    window.close_wallet_sheet()


# MARK: how a session ends, and what the window says of it

# What the ticket said of every ended trading session before it named the real reason.
ACCOUNT_OR_NETWORK = ("Trading ended because the wallet changed its account or network. "
                      "Enable trading to sign orders again.")
ACCOUNT_CHANGED = "Wallet account or chain changed. Reconnect to continue."
# An account the phone's trader switches to, which the session never approved.
OTHER_ACCOUNT = "0x00000000000000000000000000000000000000c3"


def ticket_names_the_reason(window, reason):
    """The ticket says why trading ended, in the wallet's words, and not that the account or network
    changed. Called while the wallet sheet is closed: the ticket is the only one to say it."""
    window.wait("label", reason)
    if ACCOUNT_OR_NETWORK in window.labels():
        rig.fail(f"the ticket says the wallet changed its account or network where it ended with \"{reason}\"")


def connect_new_session(desktop, window, wallet):
    """From the open wallet sheet, a new WalletConnect session of the same phone: trading comes back by
    itself (its authorization is saved) and nothing on screen names an account or network change."""
    window.press("push button", "WalletConnect")
    link = rig.wait_until(lambda: code_on_screen(desktop), rig.STEP_PATIENCE,
                          lambda: "no readable pairing code showed on screen for the new session")
    wallet.send({"cmd": "pair", "uri": link})
    wallet.expect("proposal")
    wallet.send({"cmd": "approve", "chains": [ARBITRUM]})
    wallet.expect("approved")
    window.wait("label", "CONNECTED")
    close_wallet_panels(window)
    window.wait("push button", "Place Order", enabled=True)
    if ACCOUNT_OR_NETWORK in window.labels():
        rig.fail("after a new session connected the ticket says the wallet changed its account or network")


def another_account_is_not_restored(desktop, screen, executable, environment, window, wallet):
    """The phone switches to an account the session never approved: the connection ends and the ticket
    says why; the program quits and starts again, and the old account does not come back connected,
    the wallet sheet saying why. Returns the window of the new start."""
    wallet.send({"cmd": "accountsChanged", "chainId": ARBITRUM, "accounts": [OTHER_ACCOUNT]})
    wallet.expect("done", cmd="accountsChanged")
    window.wait("label", "WATCH ONLY")
    ticket_names_the_reason(window, ACCOUNT_CHANGED)
    window.quit("the program after the wallet showed another account")
    window = trading.Window(desktop, screen,
                            rig.Program(desktop, "veltranex-third", executable, extra_environment=environment))
    window.wait("label", "WATCH ONLY", patience=rig.START_PATIENCE)
    window.press("push button", "Connect Wallet")
    window.wait("label", ACCOUNT_CHANGED)
    if "CONNECTED" in window.labels():
        rig.fail("the third start brought the session back connected as an account the wallet no longer shows")
    return window


def journey(desktop, screen, executable):
    desktop.start_venue(trading.SCENARIO)
    desktop.start_polkit(os.environ.get("VT_JOURNEY_POLKIT_ACTION", ""), trading.POLKIT_ACTION)
    relay = start_relay(desktop)
    configure(desktop)
    authorities = trust(desktop, relay)
    wallet = PhoneWallet(desktop, relay)
    wallet.send({"cmd": "init", "privateKey": trading.WALLET_KEY, "projectId": PROJECT_ID,
                 "relayUrl": "wss://" + RELAY_HOST})
    if wallet.expect("ready")["address"] != trading.OWNER:
        rig.fail("the phone wallet does not hold the trader's key")
    environment = {"SSL_CERT_FILE": authorities}
    window = trading.Window(desktop, screen, rig.Program(desktop, "veltranex", executable, extra_environment=environment))
    rig.step("the window")

    # The pairing code on screen, read as a phone's camera reads it.
    entry = window.press_for("push button", "Connect Wallet", "push button", "WalletConnect")
    pressed = time.monotonic()
    window.screen.press(entry)
    link = rig.wait_until(lambda: code_on_screen(desktop), rig.STEP_PATIENCE,
                          lambda: "no readable pairing code showed on screen after \"WalletConnect\"; "
                                  f"{screen.outline(window.application, 300)}")
    code_time = time.monotonic() - pressed
    rig.step("the pairing code")
    wallet.send({"cmd": "pair", "uri": link})
    proposal = wallet.expect("proposal")
    if ARBITRUM not in proposal["chains"]:
        rig.fail(f"the proposal does not offer Arbitrum: {proposal}")
    wallet.send({"cmd": "approve", "chains": [ARBITRUM]})
    wallet.expect("approved")
    approved = time.monotonic()
    window.wait("label", "CONNECTED")
    connected_time = time.monotonic() - approved
    rig.step("connected")
    close_wallet_panels(window)

    # Trading, approved on the phone.
    window.press("push button", "Enable trading")
    window.wait("label", "Enable trading")
    window.press("push button", "Enable trading", last=True)
    signature = wallet.expect("answered", method="eth_signTypedData_v4")
    if not signature["signed"]:
        rig.fail(f"the phone wallet refused the approval: {signature['error']}")
    approval = trading.wait_for_record(desktop, "approveAgent", 1)
    window.press("push button", "Done")
    window.wait("push button", "Place Order", enabled=True)
    agent = approval["agent"]
    rig.step("trading enabled")
    trading.place_limit_order(window, desktop, agent)
    rig.step("limit order")

    # What the program published asked for pushes where the trader acts on the phone.
    publishes = relay_publishes(relay)
    proposals = [p for p in publishes if p["tag"] == 1100]
    requests = [p for p in publishes if p["tag"] == 1108]
    if not proposals or not all(p["prompt"] is True for p in proposals):
        rig.fail(f"the session proposal was not published with prompt: true: {proposals}")
    if not requests or not all(p["prompt"] is True for p in requests):
        rig.fail(f"the signature request was not published with prompt: true: {requests}")

    # The wallet's routine announcement of its own account changes nothing. The program's answer to
    # the announcement (tag 1111) is published once it has handled it.
    program = proposals[0]["issuer"]
    answers = len([p for p in publishes if p["tag"] == 1111 and p["issuer"] == program])
    wallet.send({"cmd": "accountsChanged", "chainId": ARBITRUM})
    wallet.expect("done", cmd="accountsChanged")
    rig.wait_until(lambda: len([p for p in relay_publishes(relay) if p["tag"] == 1111 and p["issuer"] == program])
                   > answers, rig.STEP_PATIENCE, "the program did not answer the wallet's accountsChanged")
    # A few round trips to the window's thread, which the failure would have reached before them.
    for _ in range(3):
        window.wait("push button", "Place Order", enabled=True)
        if "Wallet account or chain changed. Reconnect to continue." in window.labels():
            rig.fail("the wallet's routine accountsChanged ended the connection")
    rig.step("routine announcement")
    window.quit("the program after Ctrl+Q")

    # The second start: the WalletConnect session comes back from the saved records, no new pairing.
    pairings = len([p for p in relay_publishes(relay) if p["tag"] == 1100])
    window = trading.Window(desktop, screen,
                            rig.Program(desktop, "veltranex-again", executable, extra_environment=environment))
    window.wait("label", "CONNECTED", patience=rig.START_PATIENCE)
    window.wait_for_restored_session()
    if len([p for p in relay_publishes(relay) if p["tag"] == 1100]) != pairings:
        rig.fail("the second start proposed a new pairing: the saved session was not restored")
    rig.step("restarted and restored")

    # The wallet ends the session: the window says so.
    wallet.send({"cmd": "disconnect"})
    wallet.expect("done", cmd="disconnect")
    # The account is watched again, the ticket asks for a wallet, and the wallet panel says why.
    window.wait("label", "WATCH ONLY")
    ticket_names_the_reason(window, "Wallet disconnected this session")
    window.press("push button", "Connect Wallet")
    window.wait("label", "Wallet disconnected this session")
    rig.step("the wallet ended the session")

    # A new session of the phone, then the phone shows another account, and the program starts again.
    connect_new_session(desktop, window, wallet)
    rig.step("a new session connected")
    window = another_account_is_not_restored(desktop, screen, executable, environment, window, wallet)
    rig.step("another account: not restored")
    window.quit("the third start after Ctrl+Q")
    wallet.send({"cmd": "quit"})
    wallet.close()
    print(f"figure: from the press of \"WalletConnect\" to a readable code on screen: {code_time:.2f} s", flush=True)
    print(f"figure: from the wallet's approval to \"CONNECTED\": {connected_time:.2f} s", flush=True)


if __name__ == "__main__":
    rig.run_journey("PhoneWallet", journey, {trading.API_HOST: "127.0.0.1", trading.UI_HOST: "127.0.0.1",
                                             RELAY_HOST: RELAY_ADDRESS})
