#pragma once
#include "hostoptions.h"

// Hands the image and trimap to the editor through the shared-memory
// channels, waits for it and takes back status, message and mask. Prints
// "status=N exit=N message=..." and returns the process exit code: 0 after
// OK with the mask written, 1 after Cancel, 2 for anything else.
int runEditorSession(const HostOptions& options);
