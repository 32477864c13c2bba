// Loaded before anything else in the WalletConnect peer: every connection or name lookup for a host
// other than 127.0.0.1 is refused and logged on standard error, so the peer can reach nothing but
// the test's own loopback relay (no telemetry, verification or registry service).
import dns from 'node:dns';
import net from 'node:net';

const allowed = '127.0.0.1';

function refuse(host, via) {
  process.stderr.write(JSON.stringify({ guard: 'refused', via, host: String(host) }) + '\n');
  return new Error(`loopback guard: connection to ${host} refused`);
}

function hostOf(args) {
  let first = args[0];
  if (Array.isArray(first)) first = first[0];
  if (first && typeof first === 'object') {
    if (first.path) return allowed; // a local socket file
    return first.host ?? 'localhost';
  }
  return typeof args[1] === 'string' ? args[1] : 'localhost';
}

const connect = net.Socket.prototype.connect;
net.Socket.prototype.connect = function guardedConnect(...args) {
  const host = hostOf(args);
  if (host !== allowed) {
    const error = refuse(host, 'connect');
    process.nextTick(() => this.destroy(error));
    return this;
  }
  return connect.apply(this, args);
};

function guardLookup(original, via) {
  return function guardedLookup(host, ...rest) {
    if (host !== allowed) {
      const error = refuse(host, via);
      const callback = rest.find((r) => typeof r === 'function');
      if (callback) {
        process.nextTick(() => callback(error));
        return undefined;
      }
      return Promise.reject(error);
    }
    return original.call(this, host, ...rest);
  };
}

dns.lookup = guardLookup(dns.lookup, 'lookup');
dns.promises.lookup = guardLookup(dns.promises.lookup, 'lookup');
for (const name of ['resolve', 'resolve4', 'resolve6', 'resolveAny', 'resolveTxt', 'resolveSrv']) {
  if (dns[name]) dns[name] = guardLookup(dns[name], name);
  if (dns.promises[name]) dns.promises[name] = guardLookup(dns.promises[name], name);
}

const fetchOriginal = globalThis.fetch;
globalThis.fetch = async function guardedFetch(resource, init) {
  const url = new URL(typeof resource === 'string' ? resource : resource.url ?? String(resource));
  if (url.hostname !== allowed) throw refuse(url.hostname, 'fetch');
  return fetchOriginal(resource, init);
};
