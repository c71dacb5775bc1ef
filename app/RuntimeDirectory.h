#pragma once
// XDG_RUNTIME_DIR holds the sockets of the display and the sound server. Where it is not set,
// or names a directory that is not this user's (after su, say, it still names root's), Qt
// says so in a line of its own and the sound library in three more. Before either starts,
// the game puts in its place the one Qt would fall back to, /tmp/runtime-USER, made if need
// be; where a directory was named, one line of the game's says which and why.

// Call before Qt and the sound library start.
void useARuntimeDirectoryOfOurOwn();
