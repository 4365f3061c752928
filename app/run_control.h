// The entry point's decisions: single instance, the request and in-progress
// flags, the cleaning, and the exit code.
#pragma once

// Exit codes of the program.
constexpr int kExitCleaned = 0;
constexpr int kExitFailed = 1;
constexpr int kExitNotRequested = 2;
constexpr int kExitStopped = -1;

// The named event that marks a running instance.
constexpr const char kInstanceEventName[] = "Global\\BrindlemarEvent_Ferrowick";

// Runs the program once and returns its exit code.
int RunFerrowick();

// Handler of SIGTERM and SIGINT: logs and clears the run flag, nothing else.
void SignalHandler(int signalNumber);
