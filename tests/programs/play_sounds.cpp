// Plays each file named on the command line twice through the game's sound player, one after
// the other, and prints how often the player fell back to the default sound. With --hold, it
// waits that many milliseconds after the last request before it lets the player go. Standard
// error is left to the player, for tests of what it says there. With --held, it asks for the first
// file every 50 ms for that many milliseconds instead, as held fire does.
// Usage: play_sounds [--hold MILLISECONDS | --held MILLISECONDS] FILE...

#include "audio/SdlSoundPlayer.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    int first = 1;
    int holdMilliseconds = 0;
    int heldMilliseconds = 0;
    if (argc > 2 && std::strcmp(argv[1], "--hold") == 0) {
        holdMilliseconds = std::atoi(argv[2]);
        first = 3;
    } else if (argc > 3 && std::strcmp(argv[1], "--held") == 0) {
        heldMilliseconds = std::atoi(argv[2]);
        first = 3;
    }
    int fallbacks = 0;
    {
        SdlSoundPlayer player([&fallbacks] { ++fallbacks; });
        player.hasDevice();
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(heldMilliseconds);
        for (auto due = std::chrono::steady_clock::now(); due < end; due += std::chrono::milliseconds(50)) {
            std::this_thread::sleep_until(due);
            player.play(argv[first]);
        }
        for (int round = 0; round < 2 && heldMilliseconds == 0; ++round) {
            for (int i = first; i < argc; ++i) {
                player.play(argv[i]);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(holdMilliseconds));
    }
    std::printf("fallbacks %d\n", fallbacks);
    return 0;
}
