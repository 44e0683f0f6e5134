// The start of a process that does nothing, linked against the same
// standard library as the replay driver: the floor any program start stands on.

#include <iostream>

int main() {
    std::cout << std::flush;
    return 0;
}
