// The command line of depthmap: a subcommand word first, then getopt_long
// options and the file names; "-" stands for standard input or output.
// Messages go to standard error as one line "depthmap: FILE: what is wrong".
#pragma once

// Exit statuses.
constexpr int DEPTHMAP_EXIT_OK = 0;
constexpr int DEPTHMAP_EXIT_USAGE = 1;  // a usage error
constexpr int DEPTHMAP_EXIT_DATA = 2;   // input it cannot use, or an output it cannot write

// Runs depthmap with the process's arguments; returns the exit status.
int fnRunDepthmap(int argc, char** argv);
