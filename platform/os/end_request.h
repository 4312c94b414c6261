// Asking a running copy of the program to end. The restart program sends
// the copy that started it a signal; the copy's handler only writes a byte
// to a pipe, and the copy's event loop, which watches the pipe, ends the
// copy the way its Exit command does once the window is idle.
#pragma once

namespace os {

// Starts taking end requests in this process (once; later calls only
// return) and returns the descriptor that becomes readable when one came.
int EndRequestDescriptor();

// Takes the requests that have come; true when there was at least one.
bool TakeEndRequests();

// Asks process `pid` to end; false when it cannot be reached.
bool AskToEnd(int pid);

}  // namespace os
