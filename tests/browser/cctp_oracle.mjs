// An independent encoder for the CCTP deposit tests: ethers encodes, from the contracts' ABI texts, the
// calls, typed-data separators and digests that the C++ intent builds, and signs with a test key. The
// test hands it a JSON file of cases (its one argument) and compares the JSON it prints byte for byte.
import { readFileSync } from "node:fs";
import { Interface, SigningKey, TypedDataEncoder, zeroPadValue } from "ethers";

const input = JSON.parse(readFileSync(process.argv[2], "utf8"));

const abi = new Interface([
  "function approve(address,uint256)",
  "function depositForBurnWithHook(uint256,uint32,bytes32,address,bytes32,uint256,uint32,bytes)",
  "function batchDepositForBurnWithAuth((uint256,uint256,uint256,bytes32,uint8,bytes32,bytes32),(uint256,uint32,bytes32,bytes32,uint256,uint32,bytes))",
]);

const receiveTypes = {
  ReceiveWithAuthorization: [
    { name: "from", type: "address" },
    { name: "to", type: "address" },
    { name: "value", type: "uint256" },
    { name: "validAfter", type: "uint256" },
    { name: "validBefore", type: "uint256" },
    { name: "nonce", type: "bytes32" },
  ],
};

const domainOf = (route) => ({ name: route.name, version: "2", chainId: route.chainId, verifyingContract: route.token });

const separators = input.routes.map((route) => TypedDataEncoder.hashDomain(domainOf(route)));

const key = new SigningKey(input.key);
const intents = input.intents.map((intent) => {
  const word = (address) => zeroPadValue(address, 32);
  const units = BigInt(intent.units);
  const fee = BigInt(intent.feeUnits);
  const message = {
    from: intent.owner,
    to: intent.depositContract,
    value: units,
    validAfter: 0n,
    validBefore: BigInt(intent.validBefore),
    nonce: intent.nonce,
  };
  const digest = TypedDataEncoder.hash(domainOf(intent.route), receiveTypes, message);
  const signature = key.sign(digest);
  return {
    approval: abi.encodeFunctionData("approve", [intent.tokenMessenger, units]),
    burn: abi.encodeFunctionData("depositForBurnWithHook", [
      units, 19, word(intent.forwarder), intent.route.token, word(intent.forwarder), fee, intent.finality, intent.hook,
    ]),
    digest,
    r: signature.r,
    s: signature.s,
    v: signature.v,
    batch: abi.encodeFunctionData("batchDepositForBurnWithAuth", [
      [units, 0n, BigInt(intent.validBefore), intent.nonce, signature.v, signature.r, signature.s],
      [units, 19, word(intent.forwarder), word(intent.forwarder), fee, intent.finality, intent.hook],
    ]),
  };
});

process.stdout.write(JSON.stringify({ separators, intents }));
