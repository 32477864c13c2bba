// Commits one deliberate fault, named by its argument, so that the sanitizer build can show it stops
// on each kind: a build whose sanitizers were lost or weakened would let this program exit 0.
//
//   sanitizer-canary heap-overflow | use-after-free | leak | signed-overflow | misaligned | none
//
// The faults sit in functions the optimiser may not see through (values come from volatile
// variables), so they happen at run time in code compiled like the rest of the tree.

#include <cstdint>
#include <cstdio>
#include <string_view>

namespace {

volatile int count = 4;
volatile int largest = 2147483647;
volatile int offset = 1;
int* volatile kept = nullptr;

[[gnu::noinline]] int* makeValues() {
    int* values = new int[count];
    for (int i = 0; i < count; ++i) {
        values[i] = i;
    }
    return values;
}

[[gnu::noinline]] int readOnePastTheEnd() {
    int* values = makeValues();
    const int value = values[count];
    delete[] values;
    return value;
}

[[gnu::noinline]] void release(int* values) { delete[] values; }

[[gnu::noinline]] int readAfterRelease() {
    int* values = makeValues();
    release(values);
    return values[1];
}

[[gnu::noinline]] int forget() {
    kept = makeValues();
    const int value = kept[0];
    kept = nullptr;
    return value;
}

[[gnu::noinline]] int addOne(int value) { return value + 1; }

[[gnu::noinline]] std::uint32_t wordAt(const unsigned char* bytes) {
    return *reinterpret_cast<const std::uint32_t*>(bytes);
}

[[gnu::noinline]] std::uint32_t readMisaligned() {
    alignas(8) static unsigned char bytes[16] = {1, 2, 3, 4, 5, 6, 7, 8};
    return wordAt(bytes + offset);
}

} // namespace

int main(int argc, char** argv) {
    const std::string_view fault = argc > 1 ? argv[1] : "";
    long result = 0;
    if (fault == "heap-overflow") {
        result = readOnePastTheEnd();
    } else if (fault == "use-after-free") {
        result = readAfterRelease();
    } else if (fault == "leak") {
        result = forget();
    } else if (fault == "signed-overflow") {
        result = addOne(largest);
    } else if (fault == "misaligned") {
        result = static_cast<long>(readMisaligned());
    } else if (fault != "none") {
        std::fprintf(stderr, "usage: sanitizer-canary heap-overflow|use-after-free|leak|signed-overflow|misaligned|none\n");
        return 2;
    }
    std::printf("%s done: %ld\n", argv[argc > 1 ? 1 : 0], result);
    return 0;
}
