// Sets libxml2 up for the process once, before any thread reads or writes XML with it.
#pragma once

namespace exhibra::core {

// Safe from any thread and cheap after the first call. libxml2 fills its tables on first use
// without a lock, so readers and writers on different threads must all pass here first.
void InitXmlLibrary();

}  // namespace exhibra::core
