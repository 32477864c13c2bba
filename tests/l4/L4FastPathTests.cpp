// The short ways of the L4 hot path against the general ones they stand in for: a plain price or size
// text read in one pass gives the decimal (stored form included) the strict reader gives; a change
// built in place from its fields is the change the identity and the factories build, refused where
// they refuse; a level total's replacement of one size by another is its subtraction then addition.
// Tables of edge cases, then generated texts, fields and sizes.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "VeltraneCore/l4/L4BookModel.h"
#include "VeltraneCore/l4/L4BookReducer.h"
#include "VeltraneCore/l4/L4LevelTotal.h"
#include "VeltraneCore/support/OrderValidationError.h"
#include "VeltraneCore/support/ReviewDecimal.h"

using namespace veltrane;

namespace {

using ChangeKind = L4OrderChange::Kind;
using IdentitySide = L4OrderIdentity::Side;

// The strict reader's own rules, read the general way: at most 128 bytes, at most 38 significant
// characters, the strict grammar, not below zero.
std::optional<Decimal> generalReading(std::string_view text) {
    if (text.size() > 128) return std::nullopt;
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && (text[first] == '0' || text[first] == '.')) ++first;
    while (last > first && (text[last - 1] == '0' || text[last - 1] == '.')) --last;
    std::size_t significant = 0;
    for (std::size_t i = first; i < last; ++i) significant += text[i] != '.';
    if (significant > 38) return std::nullopt;
    try {
        const Decimal value = ReviewDecimal::parse(text);
        if (value.isNaN() || value.sign() < 0) return std::nullopt;
        return value;
    } catch (const OrderValidationError&) {
        return std::nullopt;
    }
}

std::optional<Decimal> reading(std::string_view text) {
    try {
        return L4Decimal::nonnegative(text);
    } catch (const L4BookError& error) {
        EXPECT_EQ(error.errorCase(), L4BookError::Case::invalidOrder) << text;
        return std::nullopt;
    }
}

// The same value in the same stored form.
void expectSameReading(std::string_view text) {
    const std::optional<Decimal> expected = generalReading(text);
    const std::optional<Decimal> read = reading(text);
    ASSERT_EQ(read.has_value(), expected.has_value()) << "'" << text << "'";
    if (!read) return;
    EXPECT_TRUE(read->coefficient() == expected->coefficient()) << text;
    EXPECT_EQ(read->exponent(), expected->exponent()) << text;
    EXPECT_EQ(read->sign(), expected->sign()) << text;
    EXPECT_EQ(read->canonicalText(), expected->canonicalText()) << text;
    EXPECT_EQ(read->hashValue(), expected->hashValue()) << text;
    EXPECT_EQ(l4PriceHash(*read), l4PriceHash(*expected)) << text;
}

TEST(L4FastPaths, PlainTextsReadAsTheStrictReaderReadsThem) {
    const char* const cases[] = {
        "0", "00", "0.0", "0.000", "-0", "-0.5", "1", "1.5", "1.50", "007.250", "100", "100.0", "50000.5",
        "9999999999999999999", "18446744073709551615", "18446744073709551616", "99999999999999999999",
        "1234567890.123456789", "1234567890.1234567890", "0.0000000000000000001", ".5", "5.", "1..5", "1.5.",
        "", ".", "+1", "1e5", "1E-3", " 1", "1 ", "1,5", "0x10", "١", "12345678901234567890123456789012345678",
        "123456789012345678901234567890123456789", "0000000000000000000000000000000000000000001",
        // Either side of 64 bits with the point inside the digits, and zeros that are not significant
        // around them: the one pass keeps the digits in a 64-bit word while it can.
        "1844674407370955161.5", "1844674407370955161.6", "184467440737095516.15", "0.18446744073709551616",
        "0018446744073709551615", "18446744073709551615.000", "000.000", "00.10", "10.", "0.", ".0", "..",
        "1.2.3", "0-1", "1-", "12345678901234567890.5", "0.00000000000000000000000000000000000001"};
    for (const char* text : cases) expectSameReading(text);
}

// Every text of up to six characters made of a zero, another digit, the point and a character the
// grammar refuses: each arrangement of the kinds the one pass tells apart, which chance reaches only a
// few of among the long texts below.
TEST(L4FastPaths, EveryShortArrangementOfDigitsZerosAndPointsReadsAsTheStrictReaderReadsIt) {
    const char kinds[] = {'0', '7', '.', 'e'};
    std::string text;
    const std::function<void(std::size_t)> extend = [&](std::size_t left) {
        expectSameReading(text);
        if (left == 0) return;
        for (const char kind : kinds) {
            text.push_back(kind);
            extend(left - 1);
            text.pop_back();
        }
    };
    extend(6);
}

// Twenty thousand texts of the alphabet below reach every length to 23 characters, and each place of
// the point in each, hundreds of times; the tables above hold the boundaries and the short texts that
// chance seldom reaches. (Each refusal costs the sanitizers a sweep of their stack of frames, so this
// is kept to what reaches every length and place many times over.)
TEST(L4FastPaths, GeneratedTextsReadAsTheStrictReaderReadsThem) {
    std::mt19937_64 random(20261229);
    const std::string alphabet = "0123456789000...-+eE x";
    for (int round = 0; round < 20'000; ++round) {
        std::string text;
        const std::size_t length = random() % 24;
        for (std::size_t i = 0; i < length; ++i) {
            // Mostly digits with a point, as the feed sends them; now and then any of the alphabet.
            text.push_back(random() % 8 == 0 ? alphabet[random() % alphabet.size()]
                                              : static_cast<char>('0' + random() % 10));
        }
        if (length > 1 && random() % 2 == 0) text[random() % length] = '.';
        expectSameReading(text);
    }
}

struct Built {
    std::optional<L4OrderChange> change;
    std::optional<L4BookError::Case> error;
};

Built inPlace(const L4ChangeFields& fields) {
    Built built;
    try {
        built.change.emplace(fields);
    } catch (const L4BookError& error) {
        built.error = error.errorCase();
    }
    return built;
}

Built throughTheFactories(const L4ChangeFields& fields) {
    Built built;
    try {
        L4OrderIdentity identity(fields.oid, fields.user, fields.coin, fields.side, fields.price);
        switch (fields.kind) {
        case ChangeKind::new_: built.change.emplace(L4OrderChange::new_(L4Order(std::move(identity), fields.size))); break;
        case ChangeKind::update: built.change.emplace(L4OrderChange::update(std::move(identity), fields.size)); break;
        case ChangeKind::remove: built.change.emplace(L4OrderChange::remove(std::move(identity))); break;
        }
    } catch (const L4BookError& error) {
        built.error = error.errorCase();
    }
    return built;
}

void expectSameChange(const L4ChangeFields& fields) {
    const Built expected = throughTheFactories(fields);
    const Built built = inPlace(fields);
    const std::string label = std::string(fields.user) + " " + std::string(fields.coin) + " " +
                              std::string(fields.price) + " " + std::string(fields.size) + " kind " +
                              std::to_string(static_cast<int>(fields.kind));
    ASSERT_EQ(built.error, expected.error) << label;
    if (!built.change) return;
    EXPECT_TRUE(*built.change == *expected.change) << label;
    // Equality compares values; what the change holds must be the very texts and stored forms.
    EXPECT_EQ(built.change->kind(), expected.change->kind()) << label;
    EXPECT_EQ(built.change->identity().rawPrice(), expected.change->identity().rawPrice()) << label;
    EXPECT_EQ(built.change->identity().priceHash(), expected.change->identity().priceHash()) << label;
    EXPECT_EQ(built.change->identity().coin(), expected.change->identity().coin()) << label;
    EXPECT_EQ(built.change->identity().ownerKey(), expected.change->identity().ownerKey()) << label;
    EXPECT_EQ(built.change->order().rawSize(), expected.change->order().rawSize()) << label;
    EXPECT_EQ(built.change->order().size().exponent(), expected.change->order().size().exponent()) << label;
    EXPECT_TRUE(built.change->order().size().coefficient() == expected.change->order().size().coefficient()) << label;
}

TEST(L4FastPaths, AChangeBuiltInPlaceIsTheChangeOfTheFactoriesAndRefusedWhereTheyRefuse) {
    const std::string owner = "0x" + std::string(40, 'a');
    const std::string upper = "0x" + std::string(40, 'A');
    const std::vector<std::string> users{owner, upper, "0x" + std::string(39, 'a'), "0X" + std::string(40, 'a'),
                                         "0x" + std::string(39, 'a') + "g"};
    const std::vector<std::string> coins{"BTC", "", " BTC", "@107", std::string(129, 'C'), "Ünï"};
    const std::vector<std::string> prices{"100", "100.0", "0", "0.0", "-1", "1e2", "", "0.00001",
                                          "12345678901234567890123456789012345678"};
    const std::vector<std::string> sizes{"1", "2.50", "0", "0.000", "-0", "-1", "x", "", "1.", std::string(130, '1')};
    for (const ChangeKind kind : {ChangeKind::new_, ChangeKind::update, ChangeKind::remove}) {
        for (const std::uint64_t oid : {std::uint64_t{0}, std::uint64_t{7}}) {
            for (const std::string& user : users) {
                for (const std::string& coin : coins) {
                    for (const std::string& price : prices) {
                        for (const std::string& size : sizes) {
                            expectSameChange(L4ChangeFields{kind, oid, user, coin, IdentitySide::ask, price, size});
                        }
                    }
                }
            }
        }
    }
}

TEST(L4FastPaths, GeneratedChangesBuildInPlaceAsThroughTheFactories) {
    std::mt19937_64 random(7);
    const auto number = [&] {
        std::string text = std::to_string(random() % 100'000);
        if (random() % 2 == 0) text += "." + std::to_string(random() % 1000);
        if (random() % 16 == 0) text[random() % text.size()] = "-.e0"[random() % 4];
        return text;
    };
    const std::string owner = "0x" + std::string(40, 'b');
    for (int round = 0; round < 20'000; ++round) {
        const std::string price = number();
        const std::string size = number();
        const ChangeKind kind = static_cast<ChangeKind>(random() % 3);
        expectSameChange(L4ChangeFields{kind, random() % 4, owner, "ETH", random() % 2 ? IdentitySide::bid : IdentitySide::ask, price,
                                        size});
    }
}

struct TotalOutcome {
    std::optional<L4BookError::Case> error;
    std::string value;
    int exponent = 0;
    bool integers = false;
};

TotalOutcome totalOutcomeOf(L4LevelTotal total, const std::function<void(L4LevelTotal&)>& step) {
    TotalOutcome outcome;
    try {
        step(total);
    } catch (const L4BookError& error) {
        outcome.error = error.errorCase();
        return outcome;
    }
    outcome.value = total.value().canonicalText();
    outcome.exponent = total.value().exponent();
    outcome.integers = total.heldAsIntegers();
    return outcome;
}

void expectSameReplacement(const L4LevelTotal& total, const Decimal& old, const Decimal& size,
                           const std::string& label) {
    const TotalOutcome expected = totalOutcomeOf(total, [&](L4LevelTotal& t) {
        t.subtract(old);
        t.add(size);
    });
    const TotalOutcome replaced = totalOutcomeOf(total, [&](L4LevelTotal& t) { t.replace(old, size); });
    EXPECT_EQ(replaced.error, expected.error) << label;
    EXPECT_EQ(replaced.value, expected.value) << label;
    EXPECT_EQ(replaced.exponent, expected.exponent) << label;
    EXPECT_EQ(replaced.integers, expected.integers) << label;
}

Decimal decimal(std::string_view text) { return *Decimal::parse(text); }

TEST(L4FastPaths, ReplacingASizeInALevelTotalIsSubtractingThenAdding) {
    // Totals made by adds, as a level makes them; then one member's size replaced by another, at the
    // total's exponent, above it, below it, beyond 64 bits, beyond the shift the integers take, and
    // more than the total holds.
    const std::vector<std::vector<std::string>> totals{
        {"1"}, {"1.5", "2"}, {"0.001", "7"}, {"18446744073709551615"}, {"18446744073709551615", "1"},
        {"1e-30", "5"}, {"12345678901234567890123456789", "1"}, {"3.25", "4.75", "0.5"}};
    const std::vector<std::string> sizes{"1",     "2",       "1.5",  "0",   "0.00",   "0.001", "1e5", "1e19",
                                         "1e20",  "1e-25",   "7",    "100", "18446744073709551615",
                                         "18446744073709551616", "99999999999999999999999999999999999999"};
    for (const auto& members : totals) {
        L4LevelTotal total;
        for (const std::string& member : members) total.add(decimal(member));
        for (const std::string& old : sizes) {
            for (const std::string& size : sizes) {
                expectSameReplacement(total, decimal(old), decimal(size), members.front() + " " + old + " -> " + size);
            }
        }
    }
}

TEST(L4FastPaths, GeneratedReplacementsInLevelTotalsAreSubtractingThenAdding) {
    std::mt19937_64 random(99);
    const auto size = [&] {
        const std::uint64_t digits = random() % 4 == 0 ? random() : random() % 100'000;
        return Decimal::ofStoredForm(false, digits, -static_cast<int>(random() % 12));
    };
    for (int round = 0; round < 20'000; ++round) {
        L4LevelTotal total;
        std::vector<Decimal> members;
        for (std::uint64_t i = 0, count = 1 + random() % 4; i < count; ++i) {
            members.push_back(size());
            try {
                total.add(members.back());
            } catch (const L4BookError&) {
                members.pop_back();
            }
        }
        if (members.empty()) continue;
        const Decimal old = random() % 8 == 0 ? size() : members[random() % members.size()];
        expectSameReplacement(total, old, size(), std::to_string(round));
    }
}

// A price's hash goes by value: every stored form of one value (zeros at the end of the coefficient,
// a coefficient beyond 64 bits, zero of any exponent) hashes alike, and a book finds the level of a
// price by any of its forms.
TEST(L4FastPaths, EveryStoredFormOfAPriceHashesAlikeAndFindsItsLevel) {
    const unsigned __int128 tenTo20 = static_cast<unsigned __int128>(10'000'000'000ULL) * 10'000'000'000ULL;
    const std::vector<std::vector<Decimal>> alike = {
        {Decimal(100), Decimal::ofStoredForm(false, 1000, -1), Decimal::ofStoredForm(false, 1, 2),
         Decimal::ofStoredForm(false, 100 * tenTo20, -20), Decimal::ofStoredForm(false, tenTo20 * 10'000'000'000'000'000ULL, -34)},
        {Decimal::ofStoredForm(false, 5005, -1), Decimal::ofStoredForm(false, 5005 * tenTo20, -21)},
        {Decimal(), Decimal::ofStoredForm(false, 0, -5), Decimal::ofStoredForm(false, 0, 7)},
        {Decimal(-5), Decimal::ofStoredForm(true, 50, -1)},
        {Decimal::ofStoredForm(false, 123 * tenTo20 + 7, -3), Decimal::ofStoredForm(false, (123 * tenTo20 + 7) * 10, -4)},
    };
    std::vector<std::size_t> hashes;
    for (const std::vector<Decimal>& forms : alike) {
        for (const Decimal& form : forms) {
            ASSERT_TRUE(form == forms[0]);
            EXPECT_EQ(l4PriceHash(form), l4PriceHash(forms[0])) << form.canonicalText() << " " << form.exponent();
        }
        hashes.push_back(l4PriceHash(forms[0]));
    }
    // The values above apart, and their negatives, hash apart.
    for (std::size_t i = 0; i < hashes.size(); ++i) {
        for (std::size_t j = i + 1; j < hashes.size(); ++j) EXPECT_NE(hashes[i], hashes[j]) << i << " " << j;
    }
    EXPECT_NE(l4PriceHash(Decimal(5)), l4PriceHash(Decimal(-5)));
    EXPECT_EQ(l4PriceHash(Decimal::nan()), l4PriceHash(Decimal::nan()));

    L4BookReducer reducer(NetworkEnvironment::mainnet, "BTC", 100, 100);
    const std::string user = "0x" + std::string(40, 'a');
    std::vector<L4OrderChange> list;
    list.push_back(L4OrderChange::new_(L4Order(L4OrderIdentity(1, user, "BTC", IdentitySide::bid, "100"), "1")));
    reducer.apply(L4BookUpdate("BTC", 1, 1, true, std::move(list)));
    for (const Decimal& form : alike[0]) {
        EXPECT_EQ(reducer.ordersSortedByID(IdentitySide::bid, form).size(), 1u) << form.exponent();
    }
}

} // namespace

