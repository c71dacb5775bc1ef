#pragma once
// What Qt must be told before the game's QApplication exists, shared by the program's main()
// and the benchmark that starts the game the same way.

// Call before constructing the QApplication.
void setQtUpForTheGame();
