#include "repacker/driver.h"

// The command line is ignored.
int main() { return repacker::RunRepacker(); }
