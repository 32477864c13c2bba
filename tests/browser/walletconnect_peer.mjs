// A wallet for the WalletConnect tests: the sign-client package run as a black box under the
// loopback guard (node --import ./loopback_guard.mjs walletconnect_peer.mjs). Commands arrive as JSON
// lines on standard input (keys and pairing URIs only there, never in arguments); what happens is
// written as JSON lines on standard output. Telemetry is off and everything is kept in memory,
// the SDK's own log too, which the "log" command writes out (for a failing test's message).
import readline from 'node:readline';

import pino from 'pino';
import { SignClient } from '@walletconnect/sign-client';
import { Wallet, keccak256 } from 'ethers';

const out = (value) => process.stdout.write(JSON.stringify(value) + '\n');

// The SDK's log lines (both the sign client's and its core's), the latest kept. They are written out
// only on request and then only in the fields below, as the full lines carry keys and pairing URIs.
const logLimit = 4000;
const logLines = [];
const logSink = {
  write(line) {
    logLines.push(line);
    if (logLines.length > logLimit) logLines.splice(0, logLines.length - logLimit);
  },
};
const levelNames = { 10: 'trace', 20: 'debug', 30: 'info', 40: 'warn', 50: 'error', 60: 'fatal' };
const shortTopic = (topic) => (typeof topic === 'string' ? topic.slice(0, 6) : undefined);

function logEntry(line) {
  let entry;
  try {
    entry = JSON.parse(line);
  } catch {
    return null;
  }
  const request = entry.request ?? entry.params?.request ?? entry.payload ?? entry.params;
  const fields = {
    type: entry.type,
    method: typeof entry.method === 'string' ? entry.method : undefined,
    direction: entry.direction,
    id: request?.id ?? entry.id ?? entry.params?.id,
    rpc: typeof request?.method === 'string' ? request.method : undefined,
    tag: request?.params?.tag ?? entry.params?.opts?.tag ?? entry.opts?.tag,
    topic: shortTopic(request?.params?.topic ?? request?.params?.data?.topic ?? entry.topic ?? entry.params?.topic),
    result: request && 'result' in request ? JSON.stringify(request.result).slice(0, 40) : undefined,
  };
  const parts = [new Date(entry.time).toISOString().slice(11, 23), levelNames[entry.level] ?? entry.level,
    entry.context ?? ''];
  for (const [name, value] of Object.entries(fields)) {
    if (value !== undefined && value !== null) parts.push(`${name}=${String(value)}`);
  }
  const message = entry.msg ?? entry.err?.message;
  if (typeof message === 'string') parts.push(JSON.stringify(message.slice(0, 200)));
  return parts.join(' ');
}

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

// The SDK's record of the answer to the next request of `method` it sends on `topic`. Its update()
// hands back `acknowledged` only once the relay has acknowledged the publish, and the promise behind it
// forgets an acknowledgement that comes before anyone waits on it: when the client's answer overtakes
// the relay's ack (nothing in the relay protocol orders the two), acknowledged() never settles. The
// answer's record, made as the answer is read, is what really signals.
function answerRecorded(topic, method) {
  const { history } = client.core;
  return new Promise((resolve) => {
    let id;
    const created = (record) => {
      if (id === undefined && record.topic === topic && record.request.method === method) id = record.id;
    };
    const updated = (record) => {
      if (id === undefined || record.id !== id) return;
      history.off('history_created', created);
      history.off('history_updated', updated);
      resolve(record);
    };
    history.on('history_created', created);
    history.on('history_updated', updated);
  });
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
        logger: pino({ level: 'trace' }, logSink),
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
      const answered = answerRecorded(command.topic, 'wc_sessionUpdate');
      await client.update({ topic: command.topic, namespaces: namespaces(command) });
      const { response } = await answered;
      if (response.error) throw new Error(`update refused: ${String(response.error.message).slice(0, 200)}`);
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
    case 'log':
      for (const line of logLines) {
        const entry = logEntry(line);
        if (entry) process.stderr.write(`peer log: ${entry}\n`);
      }
      out({ event: 'logged' });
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
