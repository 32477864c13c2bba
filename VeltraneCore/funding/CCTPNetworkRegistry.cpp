/*
 * Maps each USDC source network to its CCTP domain, its finality and a pair of deployments,
 * mainnet and testnet. The switch picks a case, the helper turns two literal rows into owned
 * strings, and the caller gets a value that it may take apart. No state is kept, so calls do not
 * affect one another. CCTPRoute calls in here for every network fact it reports and picks one of
 * the two deployments by its environment.
 */
#include "VeltraneCore/funding/CCTPNetworkRegistry.h"

namespace veltrane {

namespace {

// The literal form of a deployment, filled by position. Six text fields follow one another, so two
// swapped strings in a row still compile and surface only as a wrong name, endpoint or contract.
struct Row {
    std::uint64_t chainID;
    const char* name;
    const char* currencyName;
    const char* symbol;
    const char* rpc;
    const char* explorer;
    const char* usdc;

    // Copies the literals into strings, again by position: this order has to follow the members of
    // CCTPNetworkDeployment.
    CCTPNetworkDeployment deployment() const {
        return CCTPNetworkDeployment{chainID, name, currencyName, symbol, rpc, explorer, usdc};
    }
};

// Mainnet comes first and testnet second. Both have the same type, so the compiler would accept
// them the wrong way round, and a mainnet route would then use the testnet chain and token.
CCTPNetworkDefinition row(std::int64_t domain, CCTPFinality finality, const Row& mainnet, const Row& testnet) {
    return CCTPNetworkDefinition{domain, finality, mainnet.deployment(), testnet.deployment()};
}

// Short names that keep the table readable. The choice decides which element of Circle's fee reply
// applies: threshold 1000 for fast, 2000 for standard.
constexpr auto fast = CCTPFinality::fast;
constexpr auto standard = CCTPFinality::standard;

} // namespace

// The first number in each case is the CCTP domain and the first in each brace is the EVM chain
// id. They are unrelated numberings: 10 is Unichain's domain but OP Mainnet's chain id.
CCTPNetworkDefinition CCTPNetworkRegistry::definition(USDCSourceNetwork network) {
    // There is no default case, which lets a compiler warn when a new enumerator has no row.
    switch (network) {
    case USDCSourceNetwork::arbitrum:
        // Domain 3 goes with chain 42161 on mainnet and 421614 on testnet, ids that differ by one
        // trailing digit. This is also the one network for which CCTPRoute reports signature
        // deposits.
        return row(3, fast,
                   {42161, "Arbitrum One", "Ether", "ETH", "https://arb1.arbitrum.io/rpc", "https://arbiscan.io",
                    "0xaf88d065e77c8cc2239327c5edb3a432268e5831"},
                   {421614, "Arbitrum Sepolia", "Arbitrum Sepolia Ether", "ETH", "https://sepolia-rollup.arbitrum.io/rpc",
                    "https://sepolia.arbiscan.io", "0x75faf114eafb1bdbe2f0316df893fd58ce46aa4d"});
    case USDCSourceNetwork::ethereum:
        // Domain 0 is a real domain here, so a zero domain cannot be read as "no network". The
        // testnet token is the one whose typed-data name CCTPRoute gives as "USDC".
        return row(0, fast,
                   {1, "Ethereum", "Ether", "ETH", "https://ethereum-rpc.publicnode.com", "https://etherscan.io",
                    "0xa0b86991c6218b36c1d19d4a2e9eb0ce3606eb48"},
                   {11155111, "Ethereum Sepolia", "Sepolia Ether", "ETH", "https://ethereum-sepolia-rpc.publicnode.com",
                    "https://sepolia.etherscan.io", "0x1c7d4b196cb0c7b01d743fbc6116a902379c7238"});
    case USDCSourceNetwork::avalanche:
        // The mainnet chain id 43114 is also written in DepositAsset.cpp for AVAX deposits; the
        // two tables do not share it.
        return row(1, standard,
                   {43114, "Avalanche", "Avalanche", "AVAX", "https://api.avax.network/ext/bc/C/rpc", "https://snowtrace.io",
                    "0xb97ef9ef8734c71904d8002f8b6bc66dd9c48a6e"},
                   {43113, "Avalanche Fuji", "Avalanche Fuji", "AVAX", "https://api.avax-test.network/ext/bc/C/rpc",
                    "https://testnet.snowtrace.io", "0x5425890298aed601595a70ab815c96711a31bc65"});
    case USDCSourceNetwork::optimism:
        // The display names are "OP Mainnet" and "OP Sepolia", so they cannot be derived from the
        // enumerator.
        return row(2, fast,
                   {10, "OP Mainnet", "Ether", "ETH", "https://mainnet.optimism.io", "https://optimistic.etherscan.io",
                    "0x0b2c639c533813f4aa9d7837caf62653d097ff85"},
                   {11155420, "OP Sepolia", "Sepolia Ether", "ETH", "https://sepolia.optimism.io",
                    "https://sepolia-optimism.etherscan.io", "0x5fd84259d66cd46123540766be93dfe6d43130d7"});
    case USDCSourceNetwork::base:
        // Chain id 8453 is repeated in DepositAsset.cpp, where VIRTUAL deposits use it.
        return row(6, fast,
                   {8453, "Base", "Ether", "ETH", "https://mainnet.base.org", "https://basescan.org",
                    "0x833589fcd6edb6e08f4c7c32d4f71b54bda02913"},
                   {84532, "Base Sepolia", "Sepolia Ether", "ETH", "https://sepolia.base.org", "https://sepolia.basescan.org",
                    "0x036cbd53842c5426634e7929541ec2318f3dcf7e"});
    case USDCSourceNetwork::polygon:
        // The native currency has the same name and symbol in both environments, so only the
        // network name tells a user which one is meant.
        return row(7, standard,
                   {137, "Polygon", "POL", "POL", "https://polygon-rpc.com", "https://polygonscan.com",
                    "0x3c499c542cef5e3811e1192ce70d8cc03d5c3359"},
                   {80002, "Polygon Amoy", "POL", "POL", "https://rpc-amoy.polygon.technology", "https://amoy.polygonscan.com",
                    "0x41e94eb019c0762f9bfcf9fb1e58725bfb0e7582"});
    case USDCSourceNetwork::unichain:
        // The mainnet endpoint ends in "/" and the testnet one does not. Both are handed on as
        // written, so code that appends a path has to cope with either.
        return row(10, fast,
                   {130, "Unichain", "Ether", "ETH", "https://mainnet.unichain.org/", "https://uniscan.xyz",
                    "0x078d782b760474a361dda0af3839290b0ef57ad6"},
                   {1301, "Unichain Sepolia", "Ether", "ETH", "https://sepolia.unichain.org", "https://sepolia.uniscan.xyz",
                    "0x31d0220469e10c4e71834a79b1f276d740d3768f"});
    case USDCSourceNetwork::linea:
        // Both environments name the currency "Linea Ether" while the symbol stays ETH; name and
        // symbol are separate facts and neither follows from the other.
        return row(11, fast,
                   {59144, "Linea Mainnet", "Linea Ether", "ETH", "https://rpc.linea.build", "https://lineascan.build",
                    "0x176211869ca2b568f2a7d4ee941e073a821ee1ff"},
                   {59141, "Linea Sepolia Testnet", "Linea Ether", "ETH", "https://rpc.sepolia.linea.build",
                    "https://sepolia.lineascan.build", "0xfece4462d57bd51a6a552365a011b95f0e16d9b7"});
    case USDCSourceNetwork::codex:
        // The testnet id 812242 is not the mainnet id 81224 with a fixed offset; ids have to be
        // looked up for each environment.
        return row(12, fast,
                   {81224, "Codex", "Ether", "ETH", "https://rpc.codex.xyz", "https://explorer.codex.xyz",
                    "0xd996633a415985dbd7d6d12f4a4343e31f5037cf"},
                   {812242, "Codex Testnet", "Ether", "ETH", "https://rpc.codex-stg.xyz", "https://explorer.codex-stg.xyz",
                    "0x6d7f141b6819c2c9cc2f818e6ad549e7ca090f8f"});
    case USDCSourceNetwork::sonic:
        // The symbol is the single letter "S", so code that shows or checks symbols cannot assume
        // three or more characters.
        return row(13, standard,
                   {146, "Sonic", "Sonic", "S", "https://rpc.soniclabs.com", "https://sonicscan.org",
                    "0x29219dd400f2bf60e5a23d13be72b486d4038894"},
                   {14601, "Sonic Testnet", "Sonic", "S", "https://rpc.testnet.soniclabs.com", "https://testnet.sonicscan.org",
                    "0x0ba304580ee7c9a980cf72e55f5ed2e9fd30bc51"});
    case USDCSourceNetwork::worldChain:
        // Both endpoints carry the path "/public", which has to survive whenever the URL is taken
        // apart or rebuilt.
        return row(14, fast,
                   {480, "World Chain", "Ether", "ETH", "https://worldchain-mainnet.g.alchemy.com/public",
                    "https://worldscan.org", "0x79a02482a880bce3f13e09da970dc34db4cd24d1"},
                   {4801, "World Chain Sepolia", "Ether", "ETH", "https://worldchain-sepolia.g.alchemy.com/public",
                    "https://sepolia.worldscan.org", "0x66145f38cbac35ca6f1dfb4914df98f1614aea88"});
    case USDCSourceNetwork::monad:
        // Chain id 143 also appears in DepositAsset.cpp for MON deposits. The currency name
        // differs between the environments although the symbol does not.
        return row(15, standard,
                   {143, "Monad", "Monad", "MON", "https://rpc.monad.xyz", "https://monadscan.com",
                    "0x754704bc059f8c67012fed69bc8a327a5aafb603"},
                   {10143, "Monad Testnet", "Testnet MON Token", "MON", "https://testnet-rpc.monad.xyz",
                    "https://testnet.monadscan.com", "0x534b2f3a21130d7a60830c2df862319e593943a3"});
    case USDCSourceNetwork::sei:
        // Mainnet is 1329 and testnet 1328, so a slip of one changes the environment. Here too the
        // mainnet endpoint alone ends in "/".
        return row(16, standard,
                   {1329, "Sei Network", "Sei", "SEI", "https://evm-rpc.sei-apis.com/", "https://seitrace.com",
                    "0xe15fc38f6d8c56af07bbcbe3baf5708a2bf42392"},
                   {1328, "Sei Testnet", "Sei", "SEI", "https://evm-rpc-testnet.sei-apis.com", "https://testnet.seitrace.com",
                    "0x4fcf1784b31630811181f670aea7a7bef803eaed"});
    case USDCSourceNetwork::xdc:
        // The domain jumps from 16 to 18: domains have gaps and cannot be computed from a
        // network's place in the list. The testnet has its own currency symbol, TXDC.
        return row(18, standard,
                   {50, "XDC Network", "XDC", "XDC", "https://rpc.xdc.org", "https://xdcscan.com",
                    "0xfa2958cb79b0491cc627c1557f441ef849ca8eb1"},
                   {51, "Apothem Network", "TXDC", "TXDC", "https://rpc.apothem.network", "https://testnet.xdcscan.com",
                    "0xb5ab69f7bbada22b28e79c8ffaece55ef1c771d4"});
    case USDCSourceNetwork::ink:
        // The testnet explorer ends in "/" and the mainnet one does not, so joining "/tx/..."
        // blindly would give a double slash on testnet only.
        return row(21, fast,
                   {57073, "Ink", "Ether", "ETH", "https://rpc-gel.inkonchain.com", "https://explorer.inkonchain.com",
                    "0x2d270e6886d130d724215a266106e6832161eaed"},
                   {763373, "Ink Sepolia", "Sepolia Ether", "ETH", "https://rpc-gel-sepolia.inkonchain.com",
                    "https://explorer-sepolia.inkonchain.com/", "0xfabab97dce620294d2b0b0e46c68964e326300ac"});
    case USDCSourceNetwork::plume:
        // The ids 98866 and 98867 are neighbours, while the token contracts have nothing in
        // common.
        return row(22, fast,
                   {98866, "Plume", "Plume", "PLUME", "https://rpc.plume.org", "https://explorer.plume.org",
                    "0x222365ef19f7947e5484218551b56bb3965aa7af"},
                   {98867, "Plume Testnet", "Plume", "PLUME", "https://testnet-rpc.plume.org",
                    "https://testnet-explorer.plume.org", "0xcb5f30e335672893c7eb944b374c196392c19d18"});
    case USDCSourceNetwork::arc:
        // USDC is the native currency as well as the token, and the contract address is the same
        // in both environments. The EIP-712 domain separators of the two therefore differ through
        // the chain id alone, 5042 against 5042002.
        return row(26, standard,
                   {5042, "Arc", "USDC", "USDC", "https://rpc.arc.network", "https://arcscan.app",
                    "0x3600000000000000000000000000000000000000"},
                   {5042002, "Arc Testnet", "USDC", "USDC", "https://rpc.testnet.arc.network", "https://testnet.arcscan.app",
                    "0x3600000000000000000000000000000000000000"});
    case USDCSourceNetwork::injective:
        // The testnet id 1439 is lower than the mainnet id 1776, so the size of an id says nothing
        // about the environment.
        return row(29, standard,
                   {1776, "Injective", "Injective", "INJ", "https://sentry.evm-rpc.injective.network",
                    "https://blockscout.injective.network", "0xa00c59ff5a080d2b954d0c75e46e22a0c371235a"},
                   {1439, "Injective Testnet", "Injective", "INJ", "https://k8s.testnet.json-rpc.injective.network",
                    "https://testnet.blockscout.injective.network", "0x0c382e685bbeefe5d3d9c29e29e341fee8e84c5d"});
    case USDCSourceNetwork::cronos:
        // The testnet symbol is "tCRO", and its explorer is a path below the mainnet explorer's
        // host, so comparing hosts would not tell the two apart.
        return row(32, standard,
                   {25, "Cronos Mainnet", "Cronos", "CRO", "https://evm.cronos.org", "https://explorer.cronos.org",
                    "0x3d7f2c478aafdb65542bcb44bceec05849999d2d"},
                   {338, "Cronos Testnet", "CRO", "tCRO", "https://evm-t3.cronos.org", "https://explorer.cronos.org/testnet",
                    "0xeb33dc5fac03833e132593659e1de7256ab59794"});
    case USDCSourceNetwork::plasma:
        // Chain id 9745 is repeated in DepositAsset.cpp for XPL deposits.
        return row(33, standard,
                   {9745, "Plasma", "Plasma", "XPL", "https://rpc.plasma.to", "https://plasmascan.to",
                    "0x2d661c89d812261039af9764eceaaee884f5f67f"},
                   {9746, "Plasma Testnet", "Testnet Plasma", "XPL", "https://testnet-rpc.plasma.to",
                    "https://testnet.plasmascan.to", "0xe67fb267022cba8064dd388cc2fed724f3120d9d"});
    case USDCSourceNetwork::xLayer:
        // Both explorers share one host and differ by path, "/xlayer" against "/xlayer-test"; the
        // path has to be kept when a link is built.
        return row(37, fast,
                   {196, "X Layer Mainnet", "OKB", "OKB", "https://rpc.xlayer.tech", "https://www.oklink.com/xlayer",
                    "0xb6ceceab302e2e4948951ee7843fc24e92933061"},
                   {1952, "X1 Testnet", "OKB", "OKB", "https://testrpc.xlayer.tech", "https://www.oklink.com/xlayer-test",
                    "0xdec90b78111ba2fc6fc6d84d8b9ec159a2d4b9b3"});
    case USDCSourceNetwork::morph:
        // Domain 30 follows 37 here: the cases are not sorted by domain, so a search must not rely
        // on their order.
        return row(30, fast,
                   {2818, "Morph", "Ether", "ETH", "https://rpc.morphl2.io", "https://explorer.morphl2.io",
                    "0xcfb1186f4e93d60e60a8bdd997427d1f33bc372b"},
                   {2910, "Morph Hoodi", "Ether", "ETH", "https://rpc-hoodi.morphl2.io", "https://explorer-hoodi.morphl2.io",
                    "0x7433b41c6c5e1d58d4da99483609520255ab661b"});
    case USDCSourceNetwork::pharos:
        // The native symbol differs by environment, PROS on mainnet and PHRS on testnet, so it has
        // to be read from the chosen deployment.
        return row(31, standard,
                   {1672, "Pharos Pacific", "Pharos", "PROS", "https://rpc.pharos.xyz", "https://pharosscan.xyz",
                    "0xc879c018db60520f4355c26ed1a6d572cdac1815"},
                   {688689, "Pharos Atlantic", "Pharos", "PHRS", "https://atlantic.dplabs-internal.com",
                    "https://atlantic.pharosscan.xyz", "0xcfc8330f4bcab529c625d12781b1c19466a9fc8b"});
    }
    // Reached only with a value that matches no case. The result has domain 0 and fast finality,
    // just like Ethereum's, and is told apart by its chain ids of 0 and empty strings.
    return {};
}

} // namespace veltrane
