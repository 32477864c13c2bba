"""Journey: a WalletConnect pairing code nobody scans in time. The trader presses "Connect Wallet" and then
"WalletConnect", and the code shows on screen; no wallet answers for two minutes, and the window says
"Wallet connection timed out. Create a new connection." The link still lives at the wallet's side for its
own five minutes: the phone wallet (WalletConnect's own wallet SDK, as in the PhoneWallet journey) scans
it afterwards and approves whatever it is shown. The program has ended the pairing by then, as closing the
sheet ends it: its relay log holds the program's pairing delete (tag 1000) on the pairing's topic and no
answer of the program to a settlement (tag 1103), and the program follows no topic of it. The window
shows no connection, and after a restart still none.

The journey waits the two minutes on the program's own clock (the time-out is measured on it) and prints
how long the time-out took to be shown.
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import phone_wallet  # noqa: E402
import rig  # noqa: E402
import trading  # noqa: E402

TIMED_OUT = "Wallet connection timed out. Create a new connection."
# The program's pairing time-out, and what a loaded machine may add before the window shows it.
PAIRING_TIMEOUT = 120
TIMEOUT_PATIENCE = PAIRING_TIMEOUT + rig.STEP_PATIENCE


def program_publishes(relay, program, tag, topic=None):
    return [p for p in phone_wallet.relay_publishes(relay)
            if p["issuer"] == program and p["tag"] == tag and (topic is None or p["topic"] == topic)]


def late_approval(wallet, link):
    """The phone scans the code after the time-out and approves the proposal if it still shows one. The
    SDK may have learned of the pairing's end first and refuse: either way it reports, and its refusal
    is no failure of the journey."""
    wallet.send({"cmd": "pair", "uri": link})
    outcome = rig.wait_until(lambda: next((r for r in wallet.reports()[wallet.seen:]
                                           if r.get("event") in ("proposal", "paired", "error")), None),
                             rig.STEP_PATIENCE, lambda: f"the phone wallet did not take the link: {wallet.process.tail(20)}")
    wallet.seen = len(wallet.reports())
    # A proposal may follow the pairing's own report.
    proposal = outcome if outcome.get("event") == "proposal" else None
    if proposal is None and outcome.get("event") == "paired":
        try:
            proposal = rig.wait_until(lambda: next((r for r in wallet.reports()[wallet.seen:]
                                                    if r.get("event") == "proposal"), None), 5, "no proposal")
        except rig.JourneyFailure:
            proposal = None
    if proposal is None:
        print("  the phone wallet shows no proposal for the ended pairing", flush=True)
        return False
    wallet.send({"cmd": "approve", "chains": [phone_wallet.ARBITRUM]})
    answered = rig.wait_until(lambda: next((r for r in wallet.reports()[wallet.seen:]
                                            if r.get("event") in ("approved", "error")), None),
                              rig.STEP_PATIENCE, lambda: f"the phone wallet did not approve: {wallet.process.tail(20)}")
    wallet.seen = len(wallet.reports())
    print(f"  the phone wallet's approval of the ended pairing: {answered}", flush=True)
    return answered.get("event") == "approved"


def journey(desktop, screen, executable):
    desktop.start_venue(trading.SCENARIO)
    relay = phone_wallet.start_relay(desktop)
    phone_wallet.configure(desktop)
    authorities = phone_wallet.trust(desktop, relay)
    wallet = phone_wallet.PhoneWallet(desktop, relay)
    wallet.send({"cmd": "init", "privateKey": trading.WALLET_KEY, "projectId": phone_wallet.PROJECT_ID,
                 "relayUrl": "wss://" + phone_wallet.RELAY_HOST})
    wallet.expect("ready")
    environment = {"SSL_CERT_FILE": authorities}
    window = trading.Window(desktop, screen, rig.Program(desktop, "veltranex", executable, extra_environment=environment))
    rig.step("the window")

    entry = window.press_for("push button", "Connect Wallet", "push button", "WalletConnect")
    window.screen.press(entry)
    link = rig.wait_until(lambda: phone_wallet.code_on_screen(desktop), rig.STEP_PATIENCE,
                          lambda: "no readable pairing code showed on screen after \"WalletConnect\"")
    shown = time.monotonic()
    pairing = link[3:67]
    rig.step("the pairing code")

    # Nobody scans it: after two minutes the sheet says so.
    window.wait("label", TIMED_OUT, patience=TIMEOUT_PATIENCE)
    timed_out = time.monotonic() - shown
    rig.step("timed out")

    # Ended at the relay as a cancelled pairing is: the wallet is told, and the program follows it no more.
    proposals = [p for p in phone_wallet.relay_publishes(relay) if p["tag"] == 1100]
    if not proposals:
        rig.fail("the relay recorded no proposal of the program")
    program = proposals[0]["issuer"]
    rig.wait_until(lambda: program_publishes(relay, program, 1000, pairing), rig.STEP_PATIENCE,
                   "the program published no pairing delete for the timed-out pairing")

    # The phone scans the code late and approves: no session comes of it.
    approved = late_approval(wallet, link)
    for _ in range(3):
        window.wait("label", TIMED_OUT)
        if "CONNECTED" in window.labels():
            rig.fail("the window shows a connection of the timed-out pairing")
    if program_publishes(relay, program, 1103):
        rig.fail("the program answered the settlement of a session of the timed-out pairing")
    rig.step("a late approval" if approved else "a late scan")
    window.quit("the program after the time-out")

    # The next start brings no connection back.
    window = trading.Window(desktop, screen, rig.Program(desktop, "veltranex-again", executable,
                                                         extra_environment=environment))
    window.press("push button", "Connect Wallet")
    window.wait("push button", "WalletConnect", enabled=True, patience=rig.START_PATIENCE)
    for _ in range(3):
        window.wait("push button", "WalletConnect", enabled=True)
        if "CONNECTED" in window.labels():
            rig.fail("the second start came up connected with the wallet of the timed-out pairing")
    if program_publishes(relay, program, 1103):
        rig.fail("the program answered a settlement of the timed-out pairing after its restart")
    rig.step("restarted: not connected")
    window.quit("the second start after Ctrl+Q")
    wallet.send({"cmd": "quit"})
    wallet.close()
    print(f"figure: from the code on screen to \"{TIMED_OUT}\": {timed_out:.1f} s", flush=True)


if __name__ == "__main__":
    rig.run_journey("PhoneWalletTimeout", journey, {trading.API_HOST: "127.0.0.1", trading.UI_HOST: "127.0.0.1",
                                                    phone_wallet.RELAY_HOST: phone_wallet.RELAY_ADDRESS})
