#include <cstdio>

int main()
{
    std::puts("kestrane-run 0.1.0");
    return 0;
}
