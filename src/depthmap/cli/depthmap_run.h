// The command line of depthmap: a subcommand word first, then getopt_long
// options and the file names; "-" stands for standard input or output.
// Messages go to standard error as one line "depthmap: FILE: what is wrong".
#pragma once

#include "depthmap/cli/command_support.h"

// Runs depthmap with the process's arguments; returns the exit status.
int fnRunDepthmap(int argc, char** argv);
