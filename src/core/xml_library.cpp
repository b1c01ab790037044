#include "core/xml_library.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <mutex>

namespace exhibra::core {
namespace {

// Installed for the process: external entities and DTDs never reach the file system or network.
xmlParserInputPtr RefuseExternal(const char*, const char*, xmlParserCtxtPtr) {
    return nullptr;
}

}  // namespace

void InitXmlLibrary() {
    static std::once_flag once;
    std::call_once(once, [] {
        xmlInitParser();
        xmlSetExternalEntityLoader(RefuseExternal);
    });
}

}  // namespace exhibra::core
