#pragma once
// An X server may offer only visuals of 8-bit colour or fewer, on which Qt's X11 plugin (seen
// with Qt 6.4) makes no image to draw a window on: the window stays black and every frame
// prints the painter's complaints. The game asks before it opens its window.

// Whether Qt can draw a window on the screen it would open on; where it cannot, one line says so.
bool screenCanShowTheGame();
