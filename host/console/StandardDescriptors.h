#pragma once

#include <cstdio>
#include <filesystem>

// The C runtime's descriptor calls that ProcessStreams needs, under one set of names: the POSIX
// calls on Linux, their underscored forms on Windows (one source file each). Those that return
// a descriptor return -1 on failure, with errno set, as the calls they wrap do.
namespace standin_host::standard_descriptors {

// Whatever the console needs before console lines are written to it.
void PrepareConsole();
int Output();
int Error();
int Of(std::FILE* stream);
// A copy of the descriptor, kept for the whole run.
int KeepCopy(int descriptor);
// A stream for console lines over a kept copy, which takes the copy over.
std::FILE* OpenConsoleStream(int descriptor);
// The file, emptied or made, for writing; not inherited.
int OpenEmptied(const std::filesystem::path& file);
// Puts what `from` refers to on `target` too (dup2).
int MoveOnto(int from, int target);
void Close(int descriptor);

}  // namespace standin_host::standard_descriptors
