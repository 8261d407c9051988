// depthmap's subcommands: each its own file, its usage lines, its part of
// the help text and its run.
#pragma once

struct SUBCOMMAND {
  const char* szName;
  const char* szUsage;  // its usage line(s), after "depthmap "
  const char* szHelp;   // its part of the help text
  int (*pfnRun)(int argc, char** argv);
};

extern const SUBCOMMAND STEREOGRAM_COMMAND;
extern const SUBCOMMAND PCX_COMMAND;
extern const SUBCOMMAND PNG_COMMAND;
extern const SUBCOMMAND REVEAL_COMMAND;
extern const SUBCOMMAND CHECK_COMMAND;
