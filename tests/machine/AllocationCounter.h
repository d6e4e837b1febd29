#pragma once

/** Heap allocations made through operator new so far in this test program. */
long allocationCount();
