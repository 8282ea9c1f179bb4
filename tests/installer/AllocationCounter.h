#pragma once

// Number of blocks from operator new not yet given back; the test program counts them so
// that a test can show a piece of code returns everything it took.
long LiveAllocations();
