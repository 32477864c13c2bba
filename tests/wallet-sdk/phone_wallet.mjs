// The journeys' phone wallet: WalletConnect's own wallet SDK (@walletconnect/sign-client) holding an
// ethers key, run by node inside the journey's private network, where the public relay's name leads
// to the journey's loopback relay. Commands arrive as JSON lines on standard input (the key and the
// pairing link only there, never in arguments); what happens is written as JSON lines on standard
// output. Telemetry is off and everything is kept in memory.
//
// Like a wallet that compares accounts exactly, it refuses a signature whose account is not written
// as its own address is (checksum case); otherwise it signs what it is asked at once, as a trader
// who approves on the phone.
import readline from 'node:readline';

import { SignClient } from '@walletconnect/sign-client';
import { Wallet } from 'ethers';

const out = (value) => process.stdout.write(JSON.stringify(value) + '\n');

class MemoryStorage {
  constructor() { this.items = new Map(); }
  async getKeys() { return [...this.items.keys()]; }
  async getEntries() { return [...this.items.entries()]; }
  async getItem(key) { return this.items.get(key); }
  async setItem(key, value) { this.items.set(key, value); }
  async removeItem(key) { this.items.delete(key); }
}

let client;
let wallet;
const proposals = new Map();

async function answer(request) {
  const { method, params } = request.params.request;
  if (method !== 'eth_signTypedData_v4') throw new Error(`unsupported method ${method}`);
  if (params[0] !== wallet.address) throw new Error(`account ${params[0]} is not this wallet's ${wallet.address}`);
  const document = typeof params[1] === 'string' ? JSON.parse(params[1]) : params[1];
  const types = { ...document.types };
  delete types.EIP712Domain;
  return wallet.signTypedData(document.domain, types, document.message);
}

async function handle(command) {
  switch (command.cmd) {
    case 'init': {
      wallet = new Wallet(command.privateKey);
      client = await SignClient.init({
        projectId: command.projectId,
        relayUrl: command.relayUrl,
        metadata: { name: 'Journey Phone Wallet', description: 'A phone wallet', url: 'https://wallet.journey', icons: [] },
        storage: new MemoryStorage(),
        telemetryEnabled: false,
        logger: process.env.VT_WALLET_LOG ?? 'silent',
      });
      client.on('session_proposal', ({ id, params }) => {
        proposals.set(id, params);
        out({ event: 'proposal', id, proposer: params.proposer.metadata.name,
              chains: [...(params.requiredNamespaces?.eip155?.chains ?? []), ...(params.optionalNamespaces?.eip155?.chains ?? [])] });
      });
      client.on('session_request', async (request) => {
        const { id, topic } = request;
        const { method } = request.params.request;
        out({ event: 'request', id, method, account: request.params.request.params?.[0] ?? null });
        let response;
        try {
          response = { id, jsonrpc: '2.0', result: await answer(request) };
        } catch (error) {
          response = { id, jsonrpc: '2.0', error: { code: 4100, message: String(error.message) } };
        }
        await client.respond({ topic, response });
        out({ event: 'answered', id, method, signed: response.result !== undefined, error: response.error?.message ?? null });
      });
      client.on('session_delete', ({ topic }) => out({ event: 'deleted', topic }));
      out({ event: 'ready', address: wallet.address });
      break;
    }
    case 'pair':
      await client.core.pairing.pair({ uri: command.uri });
      out({ event: 'paired' });
      break;
    case 'approve': {
      const id = [...proposals.keys()].pop();
      const accounts = command.chains.map((chain) => `${chain}:${wallet.address}`);
      const namespaces = {
        eip155: {
          chains: command.chains,
          accounts,
          methods: ['eth_signTypedData_v4', 'eth_sendTransaction', 'wallet_switchEthereumChain'],
          events: ['accountsChanged', 'chainChanged'],
        },
      };
      const { topic, acknowledged } = await client.approve({ id, namespaces });
      out({ event: 'approved', topic });
      await acknowledged();
      out({ event: 'acknowledged', topic });
      break;
    }
    case 'accountsChanged': {
      // The wallet's own account, or the accounts the trader switched to on the phone.
      const [topic] = client.session.keys;
      const data = command.accounts ?? [wallet.address];
      await client.emit({ topic, event: { name: 'accountsChanged', data }, chainId: command.chainId });
      out({ event: 'done', cmd: command.cmd });
      break;
    }
    case 'disconnect': {
      const [topic] = client.session.keys;
      await client.disconnect({ topic, reason: { code: 6000, message: 'User disconnected.' } });
      out({ event: 'done', cmd: command.cmd });
      break;
    }
    case 'quit':
      process.exit(0);
      break;
    default:
      out({ event: 'error', cmd: command.cmd, message: 'unknown command' });
  }
}

const lines = readline.createInterface({ input: process.stdin });
lines.on('line', (line) => {
  let command;
  try {
    command = JSON.parse(line);
  } catch {
    out({ event: 'error', message: 'not a command' });
    return;
  }
  handle(command).catch((error) => out({ event: 'error', cmd: command.cmd, message: String(error?.message ?? error) }));
});
lines.on('close', () => process.exit(0));
