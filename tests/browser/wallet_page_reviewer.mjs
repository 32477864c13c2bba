// Drives Debian's chromium (headless, over the DevTools protocol) against the wallet page as a user who
// reviews every request: the page gets a test wallet (an EIP-1193 provider announced through EIP-6963)
// whose requests are answered here by an ethers wallet holding the key in VT_TEST_WALLET_KEY. After
// connecting, every request the page shows is read (its summary, as the user sees it) and, when the page
// waits for the user, reviewed with the page's own Review button.
//
// Prints one line per event on standard output, for the test to read afterwards:
//   REQUEST <summary as JSON text>       a request the page showed
//   SIGNED <primary type>                a typed-data signature the wallet gave
//   SENT <transaction as JSON>           a transaction the wallet was asked to send (nothing is broadcast;
//                                        the hash returned is the keccak-256 of this JSON text)
//   SWITCHED <chain id>                  a chain switch the wallet made
// It runs until its standard input ends.
//
// Usage: node wallet_page_reviewer.mjs LAUNCH_FILE   (VT_CHROMIUM overrides /usr/bin/chromium)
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
      const { EIP712Domain, ...types } = document.types;
      const signature = await wallet.signTypedData(document.domain, types, document.message);
      console.log("SIGNED " + document.primaryType);
      return { result: signature };
    }
    case "wallet_switchEthereumChain":
      chainId = BigInt(params[0].chainId);
      console.log("SWITCHED " + chainId.toString());
      return { result: null };
    case "wallet_addEthereumChain":
      return { result: null };
    case "eth_sendTransaction": {
      const tx = params[0] || {};
      if (String(tx.from || "").toLowerCase() !== wallet.address.toLowerCase()) {
        return { error: { code: 4100, message: "Unknown account" } };
      }
      const text = JSON.stringify(tx);
      console.log("SENT " + text);
      return { result: keccak256(toUtf8Bytes(text)) };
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
      (listeners.chainChanged || []).forEach((f) => f(params[0].chainId));
      return new Promise((resolve) => setTimeout(() => resolve(r.result), 300));
    }),
    on: (name, f) => { (listeners[name] = listeners[name] || []).push(f); },
    removeListener: () => {},
  };
  const info = Object.freeze({ uuid: "6f1b7c3e-0000-4000-8000-000000000002", name: "Test Wallet",
                               icon: "data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg'/%3E", rdns: "test.wallet" });
  const announce = () => window.dispatchEvent(new CustomEvent("eip6963:announceProvider",
                                                              { detail: Object.freeze({ info, provider }) }));
  window.addEventListener("eip6963:requestProvider", announce);
  announce();
};

// What the request panel shows now: its summary and whether it waits for the user's review.
const requestShown = () => {
  const panel = document.getElementById("request");
  const review = document.getElementById("review");
  if (!panel || panel.hidden) return null;
  return { summary: document.getElementById("summary").textContent, waiting: !review.disabled };
};

let browser;
try {
  browser = await puppeteer.launch({
    executablePath: process.env.VT_CHROMIUM || "/usr/bin/chromium",
    headless: true,
    args: process.getuid && process.getuid() === 0 ? ["--no-sandbox"] : [],
  });
} catch (error) {
  console.error("BROWSER_FAILED: chromium could not start: " + error.message);
  process.exit(2);
}
let ended = false;
process.stdin.on("end", () => { ended = true; });
process.stdin.resume();
try {
  const page = await browser.newPage();
  page.on("console", (message) => console.error("page: " + message.text()));
  await page.exposeFunction("__testWalletRequest", answer);
  await page.evaluateOnNewDocument(injected);
  await page.goto("file://" + launchFile);
  await page.waitForSelector("input[name=wallet]", { timeout: 20000 });
  await page.waitForFunction(() => location.protocol === "http:", { timeout: 20000 });
  await page.click("input[name=wallet]");
  await page.click("#connect");
  console.error("connected page " + new URL(page.url()).origin);
  let lastSummary = null;
  while (!ended) {
    let shown = null;
    try {
      shown = await page.evaluate(requestShown);
      if (shown && shown.summary !== lastSummary) {
        lastSummary = shown.summary;
        console.log("REQUEST " + JSON.stringify(shown.summary));
      }
      if (!shown) lastSummary = null;
      if (shown && shown.waiting) await page.click("#review");
    } catch (error) {
      // The page changed under the reviewer (a reload, a request that just ended): look again.
      console.error("reviewer: " + error.message);
    }
    await new Promise((resolve) => setTimeout(resolve, 150));
  }
  await browser.close();
} catch (error) {
  console.error("DRIVER_FAILED: " + error.message);
  await browser.close();
  process.exit(3);
}
