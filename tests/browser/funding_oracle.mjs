// An independent encoder for the funding intents' tests: ethers hashes the user-signed venue actions
// (the spot/perpetual transfer, the withdrawal and the two sends) from type lists written here, hashes
// the typed-data documents the C++ intents hand to wallets, signs the digests with a test key, writes
// EIP-55 addresses and encodes the bridge's ERC-20 transfer and the Transfer event topic. The test hands
// it a JSON file of cases (its one argument) and compares the JSON it prints.
import { readFileSync } from "node:fs";
import { Interface, SigningKey, TypedDataEncoder, getAddress, id } from "ethers";

const input = JSON.parse(readFileSync(process.argv[2], "utf8"));

const types = {
  "VeltraneTransaction:UsdClassTransfer": [
    { name: "veltraneChain", type: "string" },
    { name: "amount", type: "string" },
    { name: "toPerp", type: "bool" },
    { name: "nonce", type: "uint64" },
  ],
  "VeltraneTransaction:Withdraw": [
    { name: "veltraneChain", type: "string" },
    { name: "destination", type: "string" },
    { name: "amount", type: "string" },
    { name: "time", type: "uint64" },
  ],
  "VeltraneTransaction:UsdSend": [
    { name: "veltraneChain", type: "string" },
    { name: "destination", type: "string" },
    { name: "amount", type: "string" },
    { name: "time", type: "uint64" },
  ],
  "VeltraneTransaction:SpotSend": [
    { name: "veltraneChain", type: "string" },
    { name: "destination", type: "string" },
    { name: "token", type: "string" },
    { name: "amount", type: "string" },
    { name: "time", type: "uint64" },
  ],
};

const key = new SigningKey(input.key);
const domainOf = (chainId) => ({
  name: "VeltraneSignTransaction",
  version: "1",
  chainId: BigInt(chainId),
  verifyingContract: "0x0000000000000000000000000000000000000000",
});

const actions = input.actions.map((action) => {
  const primaryType = action.primaryType;
  const message = { ...action.message };
  for (const name of ["nonce", "time"]) if (name in message) message[name] = BigInt(message[name]);
  const digest = TypedDataEncoder.hash(domainOf(action.chainId), { [primaryType]: types[primaryType] }, message);
  // The document arrives as the JSON text the C++ side wrote; integers beyond 2^53 are read as text so
  // that no digit is lost to JavaScript numbers.
  const document = JSON.parse(action.typedData.replace(/:(\s*)(\d{16,})/g, ':$1"$2"'));
  const documentTypes = { ...document.types };
  delete documentTypes.EIP712Domain;
  const documentDigest = TypedDataEncoder.hash(document.domain, documentTypes, document.message);
  const signature = key.sign(digest);
  return { digest, documentDigest, r: signature.r, s: signature.s, v: signature.v };
});

const checksums = input.addresses.map((address) => getAddress(address));

const erc20 = new Interface(["function transfer(address,uint256)"]);
const transfers = input.transfers.map((transfer) => erc20.encodeFunctionData("transfer", [transfer.to, BigInt(transfer.units)]));

console.log(JSON.stringify({ actions, checksums, transfers, transferTopic: id("Transfer(address,address,uint256)") }));
