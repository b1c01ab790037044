// The bare ways through a document that the parsing benchmarks measure against: libxml2's tree
// reader visiting every node, and its push parser reporting every event to handlers that only
// count them, which is the least any reader built on libxml2 can do.
#pragma once

#include <libxml/parser.h>
#include <libxml/xmlreader.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace exhibra::bench {

// Every node visited by xmlTextReader, nothing kept. Returns the number of nodes.
inline long BareReaderWalk(std::string_view bytes) {
    xmlTextReaderPtr reader = xmlReaderForMemory(bytes.data(), static_cast<int>(bytes.size()),
                                                 nullptr, nullptr, XML_PARSE_NONET);
    long nodes = 0;
    int result = 0;
    while ((result = xmlTextReaderRead(reader)) == 1)
        ++nodes;
    xmlFreeTextReader(reader);
    if (result < 0) {
        std::fprintf(stderr, "bare reader walk failed\n");
        std::exit(1);
    }
    return nodes;
}

// Every event of the push parser counted, fed in the pieces the application's reader uses.
// Returns the number of events.
inline long BareEventParse(std::string_view bytes) {
    xmlSAXHandler handler;
    std::memset(&handler, 0, sizeof handler);
    xmlSAXVersion(&handler, 2);
    handler.startElementNs = [](void* context, const xmlChar*, const xmlChar*, const xmlChar*, int,
                                const xmlChar**, int, int, const xmlChar**) {
        ++*static_cast<long*>(static_cast<xmlParserCtxtPtr>(context)->_private);
    };
    handler.endElementNs = [](void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
        ++*static_cast<long*>(static_cast<xmlParserCtxtPtr>(context)->_private);
    };
    handler.characters = [](void* context, const xmlChar*, int) {
        ++*static_cast<long*>(static_cast<xmlParserCtxtPtr>(context)->_private);
    };
    handler.ignorableWhitespace = handler.characters;
    long events = 0;
    const size_t head = std::min<size_t>(bytes.size(), 4);
    xmlParserCtxtPtr parser =
        xmlCreatePushParserCtxt(&handler, nullptr, bytes.data(), static_cast<int>(head), nullptr);
    xmlCtxtUseOptions(parser, XML_PARSE_NONET);
    parser->_private = &events;
    constexpr size_t kPiece = 64 * 1024;
    int result = 0;
    for (size_t fed = head; result == 0;) {
        const size_t size = std::min(kPiece, bytes.size() - fed);
        const bool last = fed + size == bytes.size();
        result = xmlParseChunk(parser, bytes.data() + fed, static_cast<int>(size), last ? 1 : 0);
        fed += size;
        if (last)
            break;
    }
    const bool failed = result != 0 || parser->wellFormed == 0;
    if (parser->myDoc != nullptr)
        xmlFreeDoc(parser->myDoc);
    xmlFreeParserCtxt(parser);
    if (failed) {
        std::fprintf(stderr, "bare event parse failed\n");
        std::exit(1);
    }
    return events;
}

}  // namespace exhibra::bench
