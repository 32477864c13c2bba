// Drives Debian's chromium (headless, over the DevTools protocol) against the wallet page: injects a test
// wallet (an EIP-1193 provider announced through EIP-6963) whose requests are answered here by an ethers
// wallet holding the key in VT_TEST_WALLET_KEY, opens the bridge's redirect file, picks the wallet and
// connects. It then stays open, answering the wallet requests the page makes, until its standard input
// ends. Typed data whose message has note "reject me" is refused with code 4001, as a user would; a
// transaction is answered with a hash of what was asked (nothing is broadcast). With VT_TEST_WALLET_REVIEW=1
// it also presses the page's Review button on each request that waits for it.
//
// Usage: node wallet_page_e2e.mjs LAUNCH_FILE   (VT_CHROMIUM overrides /usr/bin/chromium)
import puppeteer from "puppeteer-core";
import { Wallet, keccak256, toUtf8Bytes } from "ethers";

const launchFile = process.argv[2];
const wallet = new Wallet(process.env.VT_TEST_WALLET_KEY);
let chainId = 1n;

async function answer(method, params) {
  switch (method) {
    case "eth_requestAccounts":
    case "eth_accounts":
      return { result: [wallet.address] };
    case "eth_chainId":
      return { result: "0x" + chainId.toString(16) };
    case "eth_signTypedData_v4": {
      const document = JSON.parse(params[1]);
      if (params[0].toLowerCase() !== wallet.address.toLowerCase()) {
        return { error: { code: 4100, message: "Unknown account" } };
      }
      if (document.message && document.message.note === "reject me") {
        return { error: { code: 4001, message: "User rejected the request." } };
      }
      const { EIP712Domain, ...types } = document.types;
      return { result: await wallet.signTypedData(document.domain, types, document.message) };
    }
    case "wallet_switchEthereumChain":
      chainId = BigInt(params[0].chainId);
      return { result: null };
    case "wallet_addEthereumChain":
      return { result: null };
    case "eth_sendTransaction": {
      // Not broadcast anywhere: the hash stands for the transaction as the wallet was asked to send it.
      const tx = params[0] || {};
      if (String(tx.from || "").toLowerCase() !== wallet.address.toLowerCase()) {
        return { error: { code: 4100, message: "Unknown account" } };
      }
      console.log("SENT " + JSON.stringify(tx));
      return { result: keccak256(toUtf8Bytes(JSON.stringify(tx))) };
    }
    default:
      return { error: { code: 4200, message: "Unsupported method " + method } };
  }
}

const injected = () => {
  const listeners = {};
  const provider = {
    request: ({ method, params }) => window.__testWalletRequest(method, params === undefined ? [] : params).then((r) => {
      if (r.error) throw Object.assign(new Error(r.error.message), { code: r.error.code });
      if (method !== "wallet_switchEthereumChain") return r.result;
      // Like real wallets, announce the new chain before the switch request itself resolves.
      (listeners.chainChanged || []).forEach((f) => f(params[0].chainId));
      return new Promise((resolve) => setTimeout(() => resolve(r.result), 300));
    }),
    on: (name, f) => { (listeners[name] = listeners[name] || []).push(f); },
    removeListener: () => {},
  };
  const info = Object.freeze({ uuid: "6f1b7c3e-0000-4000-8000-000000000001", name: "Test Wallet",
                               icon: "data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg'/%3E", rdns: "test.wallet" });
  const announce = () => window.dispatchEvent(new CustomEvent("eip6963:announceProvider",
                                                              { detail: Object.freeze({ info, provider }) }));
  window.addEventListener("eip6963:requestProvider", announce);
  announce();
};

let browser;
try {
  browser = await puppeteer.launch({
    executablePath: process.env.VT_CHROMIUM || "/usr/bin/chromium",
    headless: true,
    // Chromium refuses its sandbox to root; a test run as root (CI containers) turns it off, and so
    // does a test's child that root made an ordinary user (VT_CHROMIUM_NO_SANDBOX=1), which has no
    // namespaces of its own for the sandbox.
    args: (process.getuid && process.getuid() === 0) || process.env.VT_CHROMIUM_NO_SANDBOX === "1" ? ["--no-sandbox"] : [],
  });
} catch (error) {
  console.error("BROWSER_FAILED: chromium could not start: " + error.message);
  process.exit(2);
}
try {
  const page = await browser.newPage();
  page.on("console", (message) => console.log("page: " + message.text()));
  await page.exposeFunction("__testWalletRequest", answer);
  await page.evaluateOnNewDocument(injected);
  await page.goto("file://" + launchFile);
  await page.waitForSelector("input[name=wallet]", { timeout: 20000 });
  await page.waitForFunction(() => location.protocol === "http:", { timeout: 20000 });
  await page.click("input[name=wallet]");
  await page.click("#connect");
  console.log("connected page " + new URL(page.url()).origin);
  // With VT_TEST_WALLET_REVIEW=1, Review is pressed on every request the page shows, as a user would for
  // a request that does not start by itself.
  let reviewing = process.env.VT_TEST_WALLET_REVIEW === "1";
  const pressReview = async () => {
    if (!reviewing) return;
    try {
      await page.evaluate(() => {
        const request = document.getElementById("request");
        const review = document.getElementById("review");
        if (request && review && !request.hidden && !review.disabled) review.click();
      });
    } catch (_) { /* the page may be navigating or closing */ }
    setTimeout(pressReview, 300);
  };
  pressReview();
  await new Promise((resolve) => { process.stdin.on("end", resolve); process.stdin.resume(); });
  reviewing = false;
  await browser.close();
} catch (error) {
  console.error("DRIVER_FAILED: " + error.message);
  await browser.close();
  process.exit(3);
}
