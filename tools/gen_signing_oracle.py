#!/usr/bin/python3
"""Writes independent test vectors for the signing code into tests/fixtures/signing/.

The vectors come from other implementations than ours: pycryptodome (Keccak-256, AES-GCM), python-ecdsa
(secp256k1 with RFC 6979 deterministic nonces) and msgpack. Run it by hand after changing it; CI only
reads the files it wrote:

    apt-get install python3-pycryptodome python3-ecdsa python3-msgpack
    /usr/bin/python3 tools/gen_signing_oracle.py
"""
import hashlib
import json
import os
import random

import ecdsa
import msgpack
from Cryptodome.Cipher import AES
from Cryptodome.Hash import keccak
from ecdsa.rfc6979 import generate_k

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fixtures", "signing")
rng = random.Random(20240611)

CURVE = ecdsa.SECP256k1
N = CURVE.order
G = CURVE.generator


def keccak256(data: bytes) -> bytes:
    h = keccak.new(digest_bits=256)
    h.update(data)
    return h.digest()


def hx(data: bytes) -> str:
    return "0x" + data.hex()


def rand_bytes(n: int) -> bytes:
    return bytes(rng.getrandbits(8) for _ in range(n))


# ---------------------------------------------------------------------------------------------- Keccak
def write_keccak():
    lines = []
    for length in list(range(0, 301)) + [407, 408, 409, 1024, 4097]:
        data = rand_bytes(length)
        lines.append(f"{hx(data)} {hx(keccak256(data))}")
    with open(os.path.join(OUT, "keccak256.txt"), "w") as f:
        f.write("# input digest (Keccak-256 by pycryptodome)\n")
        f.write("\n".join(lines) + "\n")


# ------------------------------------------------------------------------------------------- MessagePack
# A tree is written in prefix notation, tokens separated by single spaces:
#   m<count> (key value)...   map; keys are s-tokens
#   a<count> value...         array
#   s<hex of UTF-8 bytes>     text ("s" alone is the empty text)
#   u<decimal>  i<decimal>    unsigned / signed 64-bit integer
#   t  f  n                   true, false, null
ALPHABET = ["a", "b", "z", "0", "9", " ", "/", "\"", "\\", "\n", "\t", "\x01", "\x1f", "\x7f", "é", "€", "😀", "ß", "中"]


def rand_text():
    r = rng.random()
    if r < 0.08:
        length = rng.choice([31, 32, 33, 255, 256, 257])
        return "".join(rng.choice("abcdefxyz/") for _ in range(length))
    length = rng.randint(0, 12)
    return "".join(rng.choice(ALPHABET) for _ in range(length))


INT_EDGES = [0, 1, 31, 32, 127, 128, 255, 256, 65535, 65536, 2**32 - 1, 2**32, 2**63 - 1, 2**64 - 1]
NEG_EDGES = [-1, -31, -32, -33, -127, -128, -129, -32767, -32768, -32769, -2**31, -2**31 - 1, -2**63]


def rand_uint():
    if rng.random() < 0.5:
        return rng.choice(INT_EDGES)
    return rng.getrandbits(rng.choice([7, 8, 16, 32, 64]))


def rand_int():
    r = rng.random()
    if r < 0.4:
        return rng.choice(NEG_EDGES + [e for e in INT_EDGES if e < 2**63])
    v = rng.getrandbits(rng.choice([5, 8, 16, 31, 63]))
    return -v if rng.random() < 0.6 else v


def rand_tree(depth):
    kinds = ["s", "u", "i", "t", "f", "n"]
    if depth < 4:
        kinds += ["m", "a", "m", "a"]
    kind = rng.choice(kinds)
    if kind in ("m", "a"):
        count = rng.choice([0, 1, 2, 3, 5, 15, 16, 17]) if rng.random() < 0.5 else rng.randint(0, 4)
        if depth >= 2:
            count = min(count, 3)
        if kind == "a":
            children = [rand_tree(depth + 1) for _ in range(count)]
            return ("a", children)
        pairs = []
        used = set()
        while len(pairs) < count:
            key = rand_text()
            if len(key) > 40 or key in used:
                continue
            used.add(key)
            pairs.append((key, rand_tree(depth + 1)))
        return ("m", pairs)
    if kind == "s":
        return ("s", rand_text())
    if kind == "u":
        return ("u", rand_uint())
    if kind == "i":
        return ("i", rand_int())
    return (kind, None)


def notation(tree):
    kind, payload = tree
    if kind == "m":
        parts = [f"m{len(payload)}"]
        for key, value in payload:
            parts.append("s" + key.encode().hex())
            parts.append(notation(value))
        return " ".join(parts)
    if kind == "a":
        return " ".join([f"a{len(payload)}"] + [notation(v) for v in payload])
    if kind == "s":
        return "s" + payload.encode().hex()
    if kind in ("u", "i"):
        return f"{kind}{payload}"
    return kind


def python_value(tree):
    kind, payload = tree
    if kind == "m":
        return {k: python_value(v) for k, v in payload}
    if kind == "a":
        return [python_value(v) for v in payload]
    if kind in ("s", "u", "i"):
        return payload
    return {"t": True, "f": False, "n": None}[kind]


def compact_json(value):
    # Compact JSON as the action writer emits it: no whitespace, non-ASCII as UTF-8, "/" escaped as "\/"
    # (a slash only ever occurs inside a string literal).
    return json.dumps(value, ensure_ascii=False, separators=(",", ":")).replace("/", "\\/")


def write_msgpack():
    lines = []
    for _ in range(300):
        tree = rand_tree(0)
        value = python_value(tree)
        packed = msgpack.packb(value, use_bin_type=True)
        lines.append(f"{notation(tree)}\t{packed.hex()}\t{compact_json(value).encode().hex()}")
    with open(os.path.join(OUT, "msgpack.txt"), "w") as f:
        f.write("# tree<TAB>MessagePack hex (msgpack)<TAB>compact JSON as hex of UTF-8 (json)\n")
        f.write("\n".join(lines) + "\n")


# --------------------------------------------------------------------------------------------- secp256k1
def address_of(secret: int) -> str:
    point = secret * G
    xy = point.x().to_bytes(32, "big") + point.y().to_bytes(32, "big")
    return hx(keccak256(xy)[12:])


def sign_recoverable(secret: int, digest: bytes):
    """RFC 6979 (HMAC-SHA-256) signature with low s and its recovery id, as Ethereum wallets give it."""
    key = ecdsa.SigningKey.from_secret_exponent(secret, curve=CURVE, hashfunc=hashlib.sha256)
    r, s = key.sign_digest_deterministic(digest, hashfunc=hashlib.sha256, sigencode=lambda r, s, order: (r, s))
    k = generate_k(N, secret, hashlib.sha256, digest)
    point = k * G
    assert point.x() % N == r
    recid = (point.y() & 1) | (2 if point.x() >= N else 0)
    if s > N // 2:
        s = N - s
        recid ^= 1
    return r, s, 27 + recid


def write_secp256k1():
    lines = []
    secrets = [1, 2, N - 1] + [int.from_bytes(rand_bytes(32), "big") % (N - 1) + 1 for _ in range(60)]
    for secret in secrets:
        digest = rand_bytes(32)
        r, s, v = sign_recoverable(secret, digest)
        lines.append(" ".join([hx(secret.to_bytes(32, "big")), hx(digest), hx(r.to_bytes(32, "big")),
                               hx(s.to_bytes(32, "big")), str(v), address_of(secret)]))
    with open(os.path.join(OUT, "secp256k1.txt"), "w") as f:
        f.write("# key digest r s v address (python-ecdsa, RFC 6979, low s)\n")
        f.write("\n".join(lines) + "\n")
    return secrets


# ------------------------------------------------------------------------------------------------ AES-GCM
def write_aesgcm():
    lines = []
    for i in range(24):
        key = rand_bytes(32)
        nonce = rand_bytes(12)
        aad = rand_bytes(rng.choice([0, 1, 16, 100, 240]))
        plaintext = rand_bytes(40 if i % 3 else rng.choice([0, 1, 16, 64]))
        cipher = AES.new(key, AES.MODE_GCM, nonce=nonce)
        cipher.update(aad)
        ciphertext, tag = cipher.encrypt_and_digest(plaintext)
        lines.append(" ".join(hx(x) for x in [key, nonce, aad, plaintext, nonce + ciphertext + tag]))
    with open(os.path.join(OUT, "aesgcm.txt"), "w") as f:
        f.write("# key nonce aad plaintext combined(nonce|ciphertext|tag) (pycryptodome)\n")
        f.write("\n".join(lines) + "\n")


# ----------------------------------------------------------------------------------------------- EIP-712
def word(value: int) -> bytes:
    return value.to_bytes(32, "big")


def address_word(address: str) -> bytes:
    return bytes(12) + bytes.fromhex(address[2:])


def domain(name: str, chain_id: int) -> bytes:
    t = keccak256(b"EIP712Domain(string name,string version,uint256 chainId,address verifyingContract)")
    return keccak256(t + keccak256(name.encode()) + keccak256(b"1") + word(chain_id) + bytes(32))


def agent_digest(action, nonce, mainnet, expires_after):
    data = msgpack.packb(action, use_bin_type=True) + nonce.to_bytes(8, "big") + b"\x00"
    if expires_after is not None:
        data += b"\x00" + expires_after.to_bytes(8, "big")
    h = keccak256(data)
    a = keccak256(b"Agent(string source,bytes32 connectionId)")
    m = keccak256(a + keccak256(b"a" if mainnet else b"b") + h)
    return h, keccak256(b"\x19\x01" + domain("Exchange", 1337) + m)


def approve_agent_digest(chain_name, agent, agent_name, nonce, chain_id):
    t = keccak256(b"VeltraneTransaction:ApproveAgent(string veltraneChain,address agentAddress,"
                  b"string agentName,uint64 nonce)")
    struct = keccak256(t + keccak256(chain_name.encode()) + address_word(agent) +
                       keccak256(agent_name.encode()) + word(nonce))
    return keccak256(b"\x19\x01" + domain("VeltraneSignTransaction", chain_id) + struct)


def ownership_digest(wallet, app_domain, network, connection_id, nonce, issued_at, expires_at, chain_id):
    t = keccak256(b"WalletOwnership(address wallet,string appDomain,string network,string connectionID,"
                  b"bytes32 nonce,uint64 issuedAt,uint64 expiresAt)")
    struct = keccak256(t + address_word(wallet) + keccak256(app_domain.encode()) + keccak256(network.encode()) +
                       keccak256(connection_id.encode()) + nonce + word(issued_at) + word(expires_at))
    return keccak256(b"\x19\x01" + domain("VeltraneX", chain_id) + struct)


def write_typed_data():
    lines = []
    key1_address = address_of(1)

    cancel = {"type": "cancel", "cancels": [{"a": 3, "o": 12345}]}
    order = {"type": "order",
             "orders": [{"a": 0, "b": True, "p": "50000", "s": "0.01", "r": False, "t": {"limit": {"tif": "Gtc"}}}],
             "grouping": "na"}
    for name, action, nonce, expires in [("cancel", cancel, 1700000000000, 1700000120000),
                                         ("cancelNoExpiry", cancel, 1700000000000, None),
                                         ("order", order, 1712345678901, 1712345798901)]:
        for mainnet in (True, False):
            h, digest = agent_digest(action, nonce, mainnet, expires)
            tag = f"agent.{name}.{'mainnet' if mainnet else 'testnet'}"
            lines.append(f"{tag}.actionHash {hx(h)}")
            lines.append(f"{tag}.digest {hx(digest)}")
            r, s, v = sign_recoverable(1, digest)
            lines.append(f"{tag}.signatureKey1 {hx(r.to_bytes(32, 'big') + s.to_bytes(32, 'big') + bytes([v]))}")

    for env, chain_name in (("mainnet", "Mainnet"), ("testnet", "Testnet")):
        agent_name = "VeltraneX valid_until 1700086400000"
        digest = approve_agent_digest(chain_name, key1_address, agent_name, 1700000000000, 42161)
        lines.append(f"approveAgent.{env}.digest {hx(digest)}")
        owner_secret = 2
        r, s, v = sign_recoverable(owner_secret, digest)
        lines.append(f"approveAgent.{env}.signatureKey2 {hx(r.to_bytes(32, 'big') + s.to_bytes(32, 'big') + bytes([v]))}")
    revoke = approve_agent_digest("Mainnet", "0x" + "00" * 20, "VeltraneX", 1700000000000, 1)
    lines.append(f"revokeAgent.mainnet.digest {hx(revoke)}")

    nonce = bytes(range(1, 33))
    digest = ownership_digest(key1_address, "veltranex.app", "mainnet", "6F9619FF-8B86-D011-B42D-00C04FC964FF",
                              nonce, 1700000000000, 1700000120000, 1)
    lines.append(f"walletOwnership.mainnet.digest {hx(digest)}")
    r, s, v = sign_recoverable(1, digest)
    lines.append(f"walletOwnership.mainnet.signatureKey1 {hx(r.to_bytes(32, 'big') + s.to_bytes(32, 'big') + bytes([v]))}")
    lines.append(f"key2.address {address_of(2)}")

    with open(os.path.join(OUT, "typed_data.txt"), "w") as f:
        f.write("# name value (EIP-712 digests computed with pycryptodome Keccak-256 and msgpack; "
                "signatures by python-ecdsa)\n")
        f.write("\n".join(lines) + "\n")


# ------------------------------------------------------------------------------------------- Builder fee
def eip712_hash(document) -> bytes:
    """The EIP-712 digest of a whole typed-data document, read generically from its own "types": the
    check that a hand-written struct hash signs what the wallet is shown."""
    types = document["types"]

    def dependencies(name, found):
        if name in found or name not in types:
            return found
        found.add(name)
        for field in types[name]:
            dependencies(field["type"].rstrip("[]"), found)
        return found

    def encode_type(name):
        others = sorted(dependencies(name, set()) - {name})
        return "".join(f"{t}(" + ",".join(f"{f['type']} {f['name']}" for f in types[t]) + ")" for t in [name] + others)

    def encode_value(kind, value):
        if kind in types:
            return hash_struct(kind, value)
        if kind.endswith("[]"):
            return keccak256(b"".join(encode_value(kind[:-2], v) for v in value))
        if kind == "string":
            return keccak256(value.encode())
        if kind == "bytes":
            return keccak256(bytes.fromhex(value[2:]))
        if kind == "address":
            return address_word(value)
        if kind == "bool":
            return word(1 if value else 0)
        if kind.startswith("uint"):
            return word(int(value))
        if kind.startswith("bytes"):
            return bytes.fromhex(value[2:]).ljust(32, b"\0")
        raise ValueError(kind)

    def hash_struct(name, data):
        encoded = keccak256(encode_type(name).encode())
        for field in types[name]:
            encoded += encode_value(field["type"], data[field["name"]])
        return keccak256(encoded)

    return keccak256(b"\x19\x01" + hash_struct("EIP712Domain", document["domain"]) +
                     hash_struct(document["primaryType"], document["message"]))


def approve_builder_fee_document(chain_name, max_fee_rate, builder, nonce, chain_id):
    field = lambda name, kind: {"name": name, "type": kind}
    return {
        "domain": {"name": "VeltraneSignTransaction", "version": "1", "chainId": chain_id,
                   "verifyingContract": "0x" + "00" * 20},
        "types": {
            "EIP712Domain": [field("name", "string"), field("version", "string"), field("chainId", "uint256"),
                             field("verifyingContract", "address")],
            "VeltraneTransaction:ApproveBuilderFee": [field("veltraneChain", "string"), field("maxFeeRate", "string"),
                                                      field("builder", "address"), field("nonce", "uint64")],
        },
        "primaryType": "VeltraneTransaction:ApproveBuilderFee",
        "message": {"veltraneChain": chain_name, "maxFeeRate": max_fee_rate, "builder": builder, "nonce": nonce},
    }


def write_builder_fee():
    lines = []
    builder = "0x00000000000000000000000000000000000000ab"
    for tag, chain_name, rate, nonce, chain_id in [("mainnet", "Mainnet", "0.01%", 1700000000000, 42161),
                                                   ("testnet", "Testnet", "0%", 1700000000001, 421614),
                                                   ("whole", "Mainnet", "1%", 7, 1)]:
        document = approve_builder_fee_document(chain_name, rate, builder, nonce, chain_id)
        digest = eip712_hash(document)
        lines.append(f"approveBuilderFee.{tag}.document {json.dumps(document, separators=(',', ':'), sort_keys=True)}")
        lines.append(f"approveBuilderFee.{tag}.digest {hx(digest)}")
        r, s, v = sign_recoverable(2, digest)
        lines.append(f"approveBuilderFee.{tag}.signatureKey2 {hx(r.to_bytes(32, 'big') + s.to_bytes(32, 'big') + bytes([v]))}")

    fee = {"b": builder, "f": 50}
    # The take-profit / stop-loss batches of write_protection_actions, with the fee as their last member.
    batches = protection_actions()
    bracket = dict(batches["bracket"][0], builder=fee)
    position = dict(batches["position"][0], builder=fee)
    spot_sell = {"type": "order",
                 "orders": [{"a": 10107, "b": False, "p": "1.25", "s": "40", "r": False, "t": {"limit": {"tif": "Ioc"}}}],
                 "grouping": "na", "builder": fee}
    for tag, action in [("bracket", bracket), ("position", position), ("spotSell", spot_sell)]:
        h, _ = agent_digest(action, 1712345678901, True, None)
        lines.append(f"builderAction.{tag}.json {compact_json(action)}")
        lines.append(f"builderAction.{tag}.actionHash {hx(h)}")

    with open(os.path.join(OUT, "builder_fee.txt"), "w") as f:
        f.write("# name value (EIP-712 digests of whole documents by a generic encoder and action hashes of order "
                "actions with a builder fee, with pycryptodome Keccak-256 and msgpack; signatures by python-ecdsa)\n")
        f.write("\n".join(lines) + "\n")


# ------------------------------------------------------------------------------------ Protection actions
# The three take-profit / stop-loss actions as the venue expects them, written from the action format
# with Python's insertion-ordered dicts (key order is signed). The C++ tests build the same batches
# from fixed legs and client order ids and compare every byte.
def cloid(n: int) -> str:
    return "0x0123456789abcdef0123456789abcd%02x" % n


def leg(buy, price, size, reduce_only, order_type, c):
    return {"a": 3, "b": buy, "p": price, "s": size, "r": reduce_only, "t": order_type, "c": c}


def trigger(is_market, px, tpsl):
    return {"trigger": {"isMarket": is_market, "triggerPx": px, "tpsl": tpsl}}


def protection_actions():
    bracket_legs = [leg(True, "64000", "0.015", False, {"limit": {"tif": "Gtc"}}, cloid(1)),
                    leg(False, "69900", "0.015", True, trigger(False, "70000", "tp"), cloid(2)),
                    leg(False, "54000", "0.015", True, trigger(True, "60000", "sl"), cloid(3))]
    position_legs = [leg(True, "63800", "0", True, trigger(True, "58000", "tp"), cloid(4)),
                     leg(True, "66100", "0", True, trigger(False, "66000", "sl"), cloid(5))]
    modify_legs = [leg(False, "63900", "0.2", True, trigger(True, "71000", "tp"), cloid(6)),
                   leg(False, "53100", "0.2", True, trigger(True, "59000", "sl"), cloid(7))]
    return {
        "bracket": ({"type": "order", "orders": bracket_legs, "grouping": "normalTpsl"}, bracket_legs),
        "position": ({"type": "order", "orders": position_legs, "grouping": "positionTpsl"}, position_legs),
        "modify": ({"type": "batchModify",
                    "modifies": [{"oid": 1234567890, "order": modify_legs[0]},
                                 {"oid": 1234567891, "order": modify_legs[1]}],
                    "a": True}, modify_legs),
    }


def write_protection_actions():
    lines = []
    for name, (action, legs) in protection_actions().items():
        lines.append(f"{name}.msgpack\t{msgpack.packb(action, use_bin_type=True).hex()}")
        lines.append(f"{name}.json\t{compact_json(action)}")
        for i, order in enumerate(legs):
            lines.append(f"{name}.leg{i}.msgpack\t{msgpack.packb(order, use_bin_type=True).hex()}")
            lines.append(f"{name}.leg{i}.json\t{compact_json(order)}")
    bracket = protection_actions()["bracket"][0]
    for tag, expires in (("withExpiry", 1712345798901), ("noExpiry", None)):
        for mainnet in (True, False):
            h, digest = agent_digest(bracket, 1712345678901, mainnet, expires)
            if mainnet:
                lines.append(f"bracket.{tag}.actionHash\t{hx(h)}")
            lines.append(f"bracket.{tag}.{'mainnet' if mainnet else 'testnet'}.digest\t{hx(digest)}")
    with open(os.path.join(OUT, "protection_actions.txt"), "w") as f:
        f.write("# name<TAB>value: MessagePack hex (msgpack), compact JSON (json), action hash and EIP-712 digest "
                "(pycryptodome Keccak-256) of the take-profit / stop-loss actions; nonce 1712345678901\n")
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    write_keccak()
    write_msgpack()
    write_secp256k1()
    write_aesgcm()
    write_typed_data()
    write_protection_actions()
    write_builder_fee()
