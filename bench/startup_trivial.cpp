// The start of a process that does nothing, linked against the same
// standard library as the replay driver: the floor any program start stands
// on. Given a file name it reads that file whole first, the floor of a
// session that opens it.

#include <cstdio>
#include <iostream>

int main(int argc, char** argv) {
    if (argc > 1) {
        std::FILE* file = std::fopen(argv[1], "rb");
        if (file == nullptr)
            return 1;
        static char buffer[64 * 1024];
        while (std::fread(buffer, 1, sizeof buffer, file) == sizeof buffer) {
        }
        std::fclose(file);
    }
    std::cout << std::flush;
    return 0;
}
