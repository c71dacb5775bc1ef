// Starts a benchmark program with the moment it was started: reads the clock, then replaces
// itself with PROGRAM ARGS... --launched-at NS, so the time from here to the program's first
// paint counts loading the libraries as well as everything main() does.
// Usage: kestrune_bench_launch PROGRAM [ARGS...]

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PROGRAM [ARGS...]\n", argv[0]);
        return 2;
    }
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const std::string stamp = std::to_string(now.tv_sec * 1000000000LL + now.tv_nsec);
    std::vector<char*> arguments(argv + 1, argv + argc);
    arguments.push_back(const_cast<char*>("--launched-at"));
    arguments.push_back(const_cast<char*>(stamp.c_str()));
    arguments.push_back(nullptr);
    execv(argv[1], arguments.data());
    std::perror(argv[1]);
    return 127;
}
