// The list "filelst.txt" as the repacker's steps read it: opened afresh for each pass, read
// from its start by the list rule, closed at the pass's end. Every failure stops the program.
#pragma once

#include <functional>
#include <string>

#include "dos/error_stop.h"

namespace repacker {

// `beforeEachRead`, when given, runs before every read of the list: a pass that gathers its
// writes puts them out there, so that a failed read finds them on disk as it always did.
void OpenList(dos::ErrorPlace place, std::function<void()> beforeEachRead = {});
bool ListEnded();
// Reads the next name into the state's listName.
void ReadListName();
void CloseList(dos::ErrorPlace place);

}  // namespace repacker
