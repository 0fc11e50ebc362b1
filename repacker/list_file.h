// The list "filelst.txt" as the repacker's steps read it: opened afresh for each pass, read
// from its start by the list rule, closed at the pass's end. Every failure stops the program.
#pragma once

#include <functional>
#include <string>

#include "dos/error_stop.h"

namespace repacker {

// `beforeReadStop`, when given, runs before a failed read of the list stops the program: a pass
// that gathers its writes puts them out there, so that the stop finds them on disk (or meets
// their full disk first) as it would have had each write gone out alone.
void OpenList(dos::ErrorPlace place, std::function<void()> beforeReadStop = {});
bool ListEnded();
// Reads the next name into the state's listName.
void ReadListName();
void CloseList(dos::ErrorPlace place);

}  // namespace repacker
