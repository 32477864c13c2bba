"""Checks of the rig's own judgement, without a desktop: which sanitizer reports at a program's exit
fail a journey. A leak of the program's own always does; a small one wholly inside the system
libraries, on a library's own thread, is printed instead (the report below: the form of one met at
the exit of a journey's program, its stacks walked to their ends)."""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import rig  # noqa: E402

SYSTEM_LEAK = """=================================================================
==38==ERROR: LeakSanitizer: detected memory leaks

Direct leak of 152 byte(s) in 1 object(s) allocated from:
    #0 0x388a02d in operator new(unsigned long) (/build/asan/VeltraneApp/veltranex+0x388a02d) (BuildId: 21a6dae9ee3978d4)
    #1 0x7f4b8eff3481  (/lib/x86_64-linux-gnu/libQt6Core.so.6+0x1f3481) (BuildId: 6976b895aa51ea4619aaa4d7f19f2b055ad05f7d)
    #2 0x7f4b8eff3ab2  (/lib/x86_64-linux-gnu/libQt6Core.so.6+0x1f3ab2) (BuildId: 6976b895aa51ea4619aaa4d7f19f2b055ad05f7d)
    #3 0x7f4b8ea9efd3 in start_thread nptl/pthread_create.c:442:8 (/lib/x86_64-linux-gnu/libc.so.6+0x89fd3)

Indirect leak of 258 byte(s) in 1 object(s) allocated from:
    #0 0x384fa95 in realloc (/build/asan/VeltraneApp/veltranex+0x384fa95) (BuildId: 21a6dae9ee3978d4)
    #1 0x7f4b8eff7367 in QArrayData::reallocateUnaligned(QArrayData*, void*, long long, long long, QArrayData::AllocationOption) (/lib/x86_64-linux-gnu/libQt6Core.so.6+0x1f7367) (BuildId: 6976b895aa51ea4619aaa4d7f19f2b055ad05f7d)
    #2 0x7f4b8ea9efd3 in start_thread nptl/pthread_create.c:442:8 (/lib/x86_64-linux-gnu/libc.so.6+0x89fd3)

Indirect leak of 34 byte(s) in 1 object(s) allocated from:
    #0 0x384f66e in malloc (/build/asan/VeltraneApp/veltranex+0x384f66e) (BuildId: 21a6dae9ee3978d4)
    #1 0x7f4b8eff72b2 in QArrayData::allocate(QArrayData**, long long, long long, long long, QArrayData::AllocationOption) (/lib/x86_64-linux-gnu/libQt6Core.so.6+0x1f72b2) (BuildId: 6976b895aa51ea4619aaa4d7f19f2b055ad05f7d)
    #2 0x7f4b8ea9efd3 in start_thread nptl/pthread_create.c:442:8 (/lib/x86_64-linux-gnu/libc.so.6+0x89fd3)

SUMMARY: AddressSanitizer: 444 byte(s) leaked in 3 allocation(s).
"""
OUR_FRAME = ("    #2 0x55d1 in veltrane::LogoCache::insert(QString) /src/VeltraneApp/design/LogoCache.cpp:12:3 "
             "(/build/asan/VeltraneApp/veltranex+0x1234)")
LAST_FRAME = "    #2 0x7f4b8ea9efd3 in start_thread nptl/pthread_create.c:442:8 (/lib/x86_64-linux-gnu/libc.so.6+0x89fd3)"

CASES = [
    ("a small leak wholly inside the system libraries", SYSTEM_LEAK, True),
    ("a library's block allocated for the program", SYSTEM_LEAK.replace(LAST_FRAME, OUR_FRAME + "\n" + LAST_FRAME, 1), False),
    ("a stack the walk lost", SYSTEM_LEAK.replace(LAST_FRAME, "    #2 0x4e1ce8cafa98d7ff  (<unknown module>)", 1), False),
    ("a block with only the allocator's frame", re.sub(r"(Direct leak.*\n.*#0 .*\n)(?:.*#[1-9].*\n)+", r"\1", SYSTEM_LEAK, count=1), False),
    ("more than a few kilobytes", SYSTEM_LEAK.replace("444 byte(s) leaked", "40000 byte(s) leaked"), False),
    ("a leak beside a memory error", SYSTEM_LEAK + "\n==38==ERROR: AddressSanitizer: heap-use-after-free on address", False),
    ("a leak beside undefined behaviour", "x.cpp:3:4: runtime error: signed integer overflow\n" + SYSTEM_LEAK, False),
    ("a report without its summary", SYSTEM_LEAK.split("SUMMARY")[0], False),
    ("no report", "VeltraneX ended\n", False),
]


def main():
    wrong = [(name, expected) for name, output, expected in CASES if rig.system_libraries_leak(output) != expected]
    for name, expected in wrong:
        print(f"FAILED: {name}: the rig {'fails' if expected else 'lets through'} it")
    print(f"{len(CASES) - len(wrong)} of {len(CASES)} reports judged as expected")
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
