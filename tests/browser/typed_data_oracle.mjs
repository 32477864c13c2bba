// An independent EIP-712 encoder for the typed-data digest tests: ethers hashes each document of the
// JSON file given as the one argument (an array of eth_signTypedData_v4 documents) and prints the
// digests as a JSON array of "0x" texts, in order.
import { readFileSync } from "node:fs";
import { TypedDataEncoder } from "ethers";

const documents = JSON.parse(readFileSync(process.argv[2], "utf8"));
const digests = documents.map((document) => {
  const { EIP712Domain, ...types } = document.types;
  return TypedDataEncoder.hash(document.domain, types, document.message);
});
console.log(JSON.stringify(digests));
