// Plays each file named on the command line twice through the game's sound player, one after
// the other, and prints how often the player fell back to the default sound. Standard error is
// left to the player, for tests of what it says there.
// Usage: play_sounds FILE...

#include "audio/SdlSoundPlayer.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <thread>

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    int fallbacks = 0;
    {
        SdlSoundPlayer player([&fallbacks] { ++fallbacks; });
        player.hasDevice();
        for (int round = 0; round < 2; ++round) {
            for (int i = 1; i < argc; ++i) {
                player.play(argv[i]);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
    }
    std::printf("fallbacks %d\n", fallbacks);
    return 0;
}
