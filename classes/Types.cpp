#include "classes/Types.h"

int MulDiv(int v, int p, int q) {
    if (q == 0) return -1;
    long long n = static_cast<long long>(v) * p;
    long long d = q;
    if (d < 0) n = -n, d = -d;
    // Adding half the divisor before truncating rounds halves away from zero.
    long long rounded = n >= 0 ? (n + d / 2) / d : -((-n + d / 2) / d);
    return static_cast<int>(rounded);
}
