#pragma once
// XDG_RUNTIME_DIR holds the sockets of the display and the sound server. Where it is not set,
// or names a directory that is not this user's (after su, say, it still names root's), Qt
// says so in a line of its own and the sound library in three more. Before either starts,
// the game puts in its place the one Qt would fall back to, /tmp/runtime-USER, made if need
// be; where a directory was named, one line of the game's says which and why, and a Wayland
// display named in it is still looked for there. A directory of the player's own with a mode
// Qt finds too open is left as it is, with Qt's line: the sound server's socket is there.

// Call before Qt and the sound library start.
void useARuntimeDirectoryOfOurOwn();
