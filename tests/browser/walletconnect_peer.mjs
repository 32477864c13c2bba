// A wallet for the WalletConnect tests: the sign-client package run as a black box under the
// loopback guard (node --import ./loopback_guard.mjs walletconnect_peer.mjs). Commands arrive as JSON
// lines on standard input (keys and pairing URIs only there, never in arguments); what happens is
// written as JSON lines on standard output. Telemetry is off and everything is kept in memory.
import readline from 'node:readline';

import { SignClient } from '@walletconnect/sign-client';
import { Wallet, keccak256 } from 'ethers';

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
let rejectRequests = false;
let rejectionMessage = 'User rejected the request.';
const proposals = new Map();

function namespaces(command) {
  const chains = [...new Set(command.accounts.map((account) => account.split(':').slice(0, 2).join(':')))];
  return {
    eip155: {
      chains,
      accounts: command.accounts,
      methods: command.methods ?? ['eth_signTypedData_v4', 'eth_sendTransaction', 'wallet_switchEthereumChain'],
      events: command.events ?? ['accountsChanged', 'chainChanged'],
    },
  };
}

async function answer(request) {
  const { method, params } = request.params.request;
  if (method === 'eth_signTypedData_v4') {
    const document = typeof params[1] === 'string' ? JSON.parse(params[1]) : params[1];
    const types = { ...document.types };
    delete types.EIP712Domain;
    return wallet.signTypedData(document.domain, types, document.message);
  }
  if (method === 'eth_sendTransaction') {
    const transaction = params[0];
    const signed = await wallet.signTransaction({
      to: transaction.to,
      data: transaction.data ?? '0x',
      value: transaction.value ?? 0,
      chainId: Number(request.params.chainId.split(':')[1]),
      nonce: 0,
      gasLimit: transaction.gas ?? 100000,
      gasPrice: 1,
    });
    return keccak256(signed);
  }
  throw new Error('unsupported method');
}

async function handle(command) {
  switch (command.cmd) {
    case 'init': {
      wallet = new Wallet(command.privateKey);
      client = await SignClient.init({
        projectId: command.projectId,
        relayUrl: command.relayUrl,
        metadata: { name: 'Loopback Wallet', description: 'Test wallet', url: 'https://127.0.0.1', icons: [] },
        storage: new MemoryStorage(),
        telemetryEnabled: false,
        logger: process.env.VT_PEER_LOG ?? 'silent',
      });
      client.on('session_proposal', ({ id, params }) => {
        proposals.set(id, params);
        out({
          event: 'proposal', id, pairingTopic: params.pairingTopic,
          proposer: params.proposer.metadata.name,
          requiredNamespaces: params.requiredNamespaces, optionalNamespaces: params.optionalNamespaces,
        });
      });
      client.on('session_request', async (request) => {
        const { id, topic } = request;
        const { method } = request.params.request;
        out({ event: 'request', id, topic, method, chainId: request.params.chainId });
        let response;
        if (rejectRequests) {
          response = { id, jsonrpc: '2.0', error: { code: 4001, message: rejectionMessage } };
        } else {
          try {
            response = { id, jsonrpc: '2.0', result: await answer(request) };
          } catch (error) {
            response = { id, jsonrpc: '2.0', error: { code: 4200, message: String(error.message) } };
          }
        }
        await client.respond({ topic, response });
        out({ event: 'answered', id, result: response.result ?? null });
      });
      client.on('session_delete', ({ topic }) => out({ event: 'deleted', topic }));
      client.core.relayer.on('relayer_connect', () => out({ event: 'relay', connected: true }));
      client.core.relayer.on('relayer_disconnect', () => out({ event: 'relay', connected: false }));
      out({ event: 'ready', address: wallet.address });
      break;
    }
    case 'pair':
      await client.core.pairing.pair({ uri: command.uri });
      out({ event: 'paired' });
      break;
    case 'approve': {
      const id = command.id ?? [...proposals.keys()].pop();
      const { topic, acknowledged } = await client.approve({ id, namespaces: namespaces(command) });
      out({ event: 'approved', topic });
      await acknowledged();
      out({ event: 'acknowledged', topic });
      break;
    }
    case 'reject': {
      const id = command.id ?? [...proposals.keys()].pop();
      await client.reject({ id, reason: { code: 5000, message: command.message } });
      out({ event: 'rejected' });
      break;
    }
    case 'rejectRequests':
      rejectRequests = Boolean(command.value);
      if (typeof command.message === 'string') rejectionMessage = command.message;
      out({ event: 'done', cmd: command.cmd });
      break;
    case 'update': {
      const { acknowledged } = await client.update({ topic: command.topic, namespaces: namespaces(command) });
      await acknowledged();
      out({ event: 'done', cmd: command.cmd });
      break;
    }
    case 'emit':
      await client.emit({ topic: command.topic, event: { name: command.name, data: command.data }, chainId: command.chainId });
      out({ event: 'done', cmd: command.cmd });
      break;
    case 'extend': {
      const { acknowledged } = await client.extend({ topic: command.topic });
      await acknowledged();
      out({ event: 'done', cmd: command.cmd, expiry: client.session.get(command.topic).expiry });
      break;
    }
    case 'disconnect':
      await client.disconnect({ topic: command.topic, reason: { code: 6000, message: 'User disconnected.' } });
      out({ event: 'done', cmd: command.cmd });
      break;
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
