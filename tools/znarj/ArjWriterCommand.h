// znarj a: the writer's command line.
#pragma once

// argv from the command's name on: "a", options, ARCHIVE, then folders and files. Returns the exit status.
int RunArchiveCommand(int argc, char** argv);
