// The list "filelst.txt" as the repacker's steps read it: opened afresh for each pass, read
// from its start by the list rule, closed at the pass's end. Every failure stops the program.
#pragma once

#include <string>

#include "dos/error_stop.h"

namespace repacker {

void OpenList(dos::ErrorPlace place);
bool ListEnded();
// Reads the next name into the state's listName.
void ReadListName();
void CloseList(dos::ErrorPlace place);

}  // namespace repacker
