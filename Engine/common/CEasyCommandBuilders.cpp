#include "CEasyCommand.h"

// The command blocks of the commands that have a builder. AddCommand has
// zeroed the block before it calls here; each builder reads its parameter
// record and writes the command-specific bytes from block offset 4. Until a
// command's builder is in place its block is sent as zeros.
void CEasyCommand::BuildCommandBlock(void* parameter)
{
    (void)parameter;
}
