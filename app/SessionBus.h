#pragma once
// Where no session bus is named (DBUS_SESSION_BUS_ADDRESS unset) and none runs at the usual
// place ($XDG_RUNTIME_DIR/bus), libdbus "autolaunches" one: it forks the game and runs
// dbus-launch, which starts a bus for the X display that outlives the game. Qt's accessibility
// bridge on the main thread and SDL's audio on the sound thread each ask for the session bus as
// the game starts, so the fork comes from a process whose other threads are busy; under the
// address sanitizer the forked child hung before it could run anything, and the game with it,
// before its window (2 starts in 34, libdbus 1.14, Qt 6.4, SDL 2.26). Where no bus runs there
// is nobody to talk to: libdbus is told so, and no connection is tried.
// Call before Qt and SDL start.
void keepDBusFromLaunchingABus();
