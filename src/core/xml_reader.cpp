#include "core/xml_reader.h"

#include "core/xml_library.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace exhibra::core {
namespace {

constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
// Large enough that the parser's per-piece work is lost in the parse, small enough that the
// parser's own copy of the input stays in cache.
constexpr size_t kPieceSize = 64 * 1024;

void TrimMessage(std::string& message) {
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
}

// Only errors fail a read: a warning (a relative namespace name, an instruction named xml-...)
// leaves the document well-formed.
void CaptureError(std::string& message, const xmlError* error) {
    if (message.empty() && error != nullptr && error->level >= XML_ERR_ERROR &&
        error->message != nullptr) {
        message = error->message;
        TrimMessage(message);
    }
}

// libxml2 reports some failures (encodings, input) through its per-thread global handlers,
// which print to stderr. While a document is read they go to that document's error text
// instead, so a failed document gives its reader's caller one message and prints nothing.
// The handlers are swapped once per thread, for ones that pass everything read outside our
// documents on to the handlers they replaced: swapping them around every piece cost more than
// parsing a small document does.
struct ThreadRoute {
    bool installed = false;
    std::string* active = nullptr;  // the error text of the document being read, if any
    xmlGenericErrorFunc generic = nullptr;
    void* generic_context = nullptr;
    xmlStructuredErrorFunc structured = nullptr;
    void* structured_context = nullptr;
};

thread_local ThreadRoute thread_route;

void RoutedGeneric(void*, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    ThreadRoute& route = thread_route;
    if (route.active != nullptr) {
        if (route.active->empty()) {
            *route.active = text;
            TrimMessage(*route.active);
        }
    } else if (route.generic != nullptr) {
        route.generic(route.generic_context, "%s", text);
    }
}

void RoutedStructured(void*, xmlErrorPtr error) {
    ThreadRoute& route = thread_route;
    if (route.active != nullptr)
        CaptureError(*route.active, error);
    else if (route.structured != nullptr)
        route.structured(route.structured_context, error);
    else if (route.generic != nullptr && error != nullptr && error->message != nullptr)
        route.generic(route.generic_context, "%s", error->message);
}

class ErrorRoute {
  public:
    explicit ErrorRoute(std::string& error) : previous_(thread_route.active) {
        ThreadRoute& route = thread_route;
        if (!route.installed) {
            route.generic = xmlGenericError;
            route.generic_context = xmlGenericErrorContext;
            route.structured = xmlStructuredError;
            route.structured_context = xmlStructuredErrorContext;
            xmlSetGenericErrorFunc(nullptr, RoutedGeneric);
            xmlSetStructuredErrorFunc(nullptr, RoutedStructured);
            route.installed = true;
        }
        route.active = &error;
    }
    ~ErrorRoute() { thread_route.active = previous_; }
    ErrorRoute(const ErrorRoute&) = delete;
    ErrorRoute& operator=(const ErrorRoute&) = delete;

  private:
    std::string* previous_;
};

bool IsBlank(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

std::string_view View(const xmlChar* text) {
    return text == nullptr ? std::string_view()
                           : std::string_view(reinterpret_cast<const char*>(text));
}

// Element names as the parser's dictionary holds them, each measured once: a document names
// few elements many times. Dictionary strings live as long as the parser and are never moved.
class NameCache {
  public:
    std::string_view Get(const xmlChar* name) {
        Entry& entry = entries_[(reinterpret_cast<uintptr_t>(name) >> 3) % entries_.size()];
        if (entry.key != name) {
            entry.key = name;
            entry.name = View(name);
        }
        return entry.name;
    }

  private:
    struct Entry {
        const xmlChar* key = nullptr;
        std::string_view name;
    };
    std::array<Entry, 64> entries_;
};

// Counts the attributes of each start tag in the input before the parser sees it: libxml2 checks
// an element's attributes for duplicates pairwise, so one element with n of them costs n * n.
// It follows the markup only as far as that needs (comments, CDATA, processing instructions,
// declarations and quoted values are stepped over), on the input's code units: bytes, or the
// 16-bit units of UTF-16, as the first bytes tell.
class AttributeCounter {
  public:
    explicit AttributeCounter(std::string_view head) {
        const auto byte = [&](size_t i) {
            return i < head.size() ? static_cast<unsigned char>(head[i]) : 0x100u;
        };
        if ((byte(0) == 0xff && byte(1) == 0xfe) || (byte(0) != 0 && byte(1) == 0))
            width_ = 2, big_endian_ = false;
        else if ((byte(0) == 0xfe && byte(1) == 0xff) || (byte(0) == 0 && byte(1) != 0))
            width_ = 2, big_endian_ = true;
    }

    // Follows the input up to `end` (whole code units only, unless `last`). False as soon as a
    // start tag has more than kMaxXmlAttributes.
    bool Follow(std::string_view input, size_t end, bool last) {
        if (width_ == 1)
            return FollowBytes(input.data(), end);
        if (!last)
            end -= (end - done_) % width_;
        for (; done_ + width_ <= end; done_ += width_) {
            const unsigned unit =
                width_ == 1
                    ? static_cast<unsigned char>(input[done_])
                    : (static_cast<unsigned char>(input[done_ + (big_endian_ ? 0 : 1)]) << 8) |
                          static_cast<unsigned char>(input[done_ + (big_endian_ ? 1 : 0)]);
            if (!Step(Ascii(unit)))
                return false;
        }
        return true;
    }

  private:
    // Text, end tags, quoted values and names in a start tag change no count until a mark that
    // ends them: those runs are skipped whole rather than stepped through byte by byte, which
    // would cost as much as a good part of the parse.
    bool FollowBytes(const char* input, size_t end) {
        while (done_ < end) {
            const char* at = input + done_;
            const char* stop = input + end;
            switch (state_) {
                case State::Text:
                    at = Find(at, stop, '<');
                    break;
                case State::EndTag:
                    at = Find(at, stop, '>');
                    break;
                case State::StartTag:
                    if (quote_ != 0) {
                        at = Find(at, stop, quote_);
                    } else {
                        while (at < stop && *at != '"' && *at != '\'' && *at != '=' && *at != '>')
                            ++at;
                    }
                    break;
                default:
                    break;
            }
            done_ = static_cast<size_t>(at - input);
            if (done_ == end)
                break;
            if (!Step(Ascii(static_cast<unsigned char>(*at))))
                return false;
            ++done_;
        }
        return true;
    }

    // Markup is ASCII: any other unit stands for all the rest.
    static char Ascii(unsigned unit) { return unit < 0x80 ? static_cast<char>(unit) : '\x80'; }

    // Where `c` stands first in [at, stop); stop if nowhere.
    static const char* Find(const char* at, const char* stop, char c) {
        const void* found = std::memchr(at, c, static_cast<size_t>(stop - at));
        return found != nullptr ? static_cast<const char*>(found) : stop;
    }

    enum class State {
        Text,
        Open,
        Bang,
        Comment,
        Cdata,
        Instruction,
        Declaration,
        EndTag,
        StartTag
    };

    // Inlined: the byte loop calls it at every mark.
    [[gnu::always_inline]] bool Step(char c) {
        switch (state_) {
            case State::Text:
                if (c == '<')
                    state_ = State::Open;
                break;
            case State::Open:
                state_ = c == '!'   ? State::Bang
                         : c == '?' ? State::Instruction
                         : c == '/' ? State::EndTag
                                    : State::StartTag;
                prefix_.clear();
                attributes_ = 0;
                quote_ = 0;
                run_ = 0;
                brackets_ = 0;
                break;
            case State::Bang: {
                prefix_ += c;
                if (prefix_ == "--") {
                    state_ = State::Comment;
                } else if (prefix_ == "[CDATA[") {
                    state_ = State::Cdata;
                } else if (!std::string_view("--").starts_with(prefix_) &&
                           !std::string_view("[CDATA[").starts_with(prefix_)) {
                    state_ = State::Declaration;
                    for (const char d : prefix_)
                        Declaration(d);
                }
                break;
            }
            case State::Comment:
            case State::Cdata: {
                const char repeated = state_ == State::Comment ? '-' : ']';
                if (c == '>' && run_ >= 2)
                    state_ = State::Text;
                run_ = c == repeated ? run_ + 1 : 0;
                break;
            }
            case State::Instruction:
                if (c == '>' && run_ == 1)
                    state_ = State::Text;
                run_ = c == '?' ? 1 : 0;
                break;
            case State::Declaration:
                Declaration(c);
                break;
            case State::EndTag:
                if (c == '>')
                    state_ = State::Text;
                break;
            case State::StartTag:
                if (quote_ != 0) {
                    quote_ = c == quote_ ? 0 : quote_;
                } else if (c == '"' || c == '\'') {
                    quote_ = c;
                } else if (c == '=') {
                    if (++attributes_ > kMaxXmlAttributes)
                        return false;
                } else if (c == '>') {
                    state_ = State::Text;
                }
                break;
        }
        return true;
    }

    // A document type, with its internal subset in brackets.
    void Declaration(char c) {
        if (quote_ != 0)
            quote_ = c == quote_ ? 0 : quote_;
        else if (c == '"' || c == '\'')
            quote_ = c;
        else if (c == '[')
            ++brackets_;
        else if (c == ']' && brackets_ > 0)
            --brackets_;
        else if (c == '>' && brackets_ == 0)
            state_ = State::Text;
    }

    size_t width_ = 1;
    bool big_endian_ = false;
    size_t done_ = 0;
    State state_ = State::Text;
    std::string prefix_;
    size_t attributes_ = 0;
    char quote_ = 0;
    size_t run_ = 0;
    size_t brackets_ = 0;
};

}  // namespace

// The parser's events, queued as nodes until the reader steps onto them. Character data is
// copied into one buffer that is emptied whenever every queued node has been handed out.
struct XmlReader::Impl {
    struct Node {
        Kind kind;
        bool empty;
        std::string_view name;  // in the parser's dictionary, which lives as long as the parser
        size_t text_begin;
        size_t text_size;
    };

    std::string input;
    size_t fed = 0;
    size_t piece_end = 0;  // the end of the input handed to the parser while it parses
    xmlParserCtxtPtr parser = nullptr;
    std::string error;
    bool finished = false;
    bool discard = false;  // reading to the end: events are only checked, not kept

    std::vector<Node> nodes;
    size_t next = 0;  // the first node not yet handed out
    std::string text;
    // The last node is character data that the next piece of input may continue.
    bool open_text = false;
    bool last_start_empty = false;
    std::optional<AttributeCounter> attributes;
    bool refused = false;  // well-formed so far, but not read: see OnInternalSubset, OnStartElement
    size_t depth = 0;      // elements open
    NameCache names;

    ~Impl() { FreeParser(); }

    size_t Available() const { return nodes.size() - (open_text ? 1 : 0); }

    std::string_view TextOf(const Node& node) const {
        return std::string_view(text).substr(node.text_begin, node.text_size);
    }

    void CloseText() {
        if (!open_text)
            return;
        open_text = false;
        Node& node = nodes.back();
        if (node.kind == Kind::Text && IsBlank(TextOf(node)))
            node.kind = Kind::Blank;
    }

    void Push(Kind kind, bool empty, std::string_view name) {
        CloseText();
        if (!discard)
            nodes.push_back(Node{kind, empty, name, 0, 0});
    }

    void AddText(Kind kind, const xmlChar* chars, int length) {
        if (discard)
            return;
        // Runs of one kind are one node, however the parser split them.
        if (!open_text || nodes.back().kind != kind) {
            CloseText();
            nodes.push_back(Node{kind, false, {}, text.size(), 0});
            open_text = true;
        }
        text.append(reinterpret_cast<const char*>(chars), static_cast<size_t>(length));
        nodes.back().text_size += static_cast<size_t>(length);
    }

    // Drops the nodes handed out, keeping character data still open.
    void Compact() {
        if (open_text) {
            Node kept = nodes.back();
            text.erase(0, kept.text_begin);
            kept.text_begin = 0;
            nodes.assign(1, kept);
        } else {
            nodes.clear();
            text.clear();
        }
        next = 0;
    }

    [[noreturn]] void Fail() {
        throw XmlMalformedError(error.empty() ? "XML document is not well-formed" : error);
    }

    // Hands the parser the next piece of input, or tells it the input has ended.
    void Feed() {
        const size_t left = input.size() - fed;
        const size_t size = std::min(left, kPieceSize);
        const bool last = size == left;
        if (!attributes->Follow(input, fed + size, last)) {
            refused = true;
            error = fmt::format("XML element has more than {} attributes", kMaxXmlAttributes);
            Fail();
        }
        int result = 0;
        piece_end = fed + size;
        {
            ErrorRoute route(error);
            result =
                xmlParseChunk(parser, input.data() + fed, static_cast<int>(size), last ? 1 : 0);
        }
        fed += size;
        if (refused || result != 0 || parser->wellFormed == 0)
            Fail();
        if (last)
            Finish();
    }

    void Finish() {
        finished = true;
        CloseText();
        // Some faults are only reported, not returned.
        if (!error.empty())
            Fail();
    }

    // Stops the parser where it stands: the document is refused with `message`.
    void Refuse(std::string message) {
        if (refused)
            return;
        refused = true;
        error = std::move(message);
        xmlStopParser(parser);
    }

    void Configure() {
        xmlCtxtUseOptions(parser, kParseOptions);
        parser->_private = this;
    }

    void FreeParser() {
        if (parser == nullptr)
            return;
        if (parser->myDoc != nullptr)
            xmlFreeDoc(parser->myDoc);
        xmlFreeParserCtxt(parser);
        parser = nullptr;
    }

    static const xmlSAXHandler& Handler() {
        static const xmlSAXHandler handler = [] {
            xmlSAXHandler h;
            std::memset(&h, 0, sizeof h);
            xmlSAXVersion(&h, 2);
            h.startElementNs = OnStartElement;
            h.endElementNs = OnEndElement;
            h.characters = OnCharacters;
            h.ignorableWhitespace = OnCharacters;
            h.cdataBlock = OnCdata;
            h.comment = OnComment;
            h.processingInstruction = OnInstruction;
            h.reference = OnReference;
            h.internalSubset = OnInternalSubset;
            h.serror = OnError;
            return h;
        }();
        return handler;
    }

    // The reader behind a parser's callbacks. Entity content that libxml2 parses in a context
    // of its own to check it reaches us too; its nodes are not the document's and are dropped.
    static Impl* Of(void* context) {
        auto* parser = static_cast<xmlParserCtxtPtr>(context);
        auto* impl = static_cast<Impl*>(parser->_private);
        return impl != nullptr && impl->parser == parser ? impl : nullptr;
    }

    std::string_view QualifiedName(const xmlChar* local, const xmlChar* prefix) {
        if (prefix == nullptr)
            return names.Get(local);
        return names.Get(xmlDictQLookup(parser->dict, prefix, local));
    }

    static void OnStartElement(void* context, const xmlChar* local, const xmlChar* prefix,
                               const xmlChar*, int, const xmlChar**, int, int, const xmlChar**) {
        Impl* impl = Of(context);
        if (impl == nullptr)
            return;
        // Called with the input standing after the name and attributes, on "/>" or ">".
        const xmlChar* cur = impl->parser->input->cur;
        const bool empty = cur[0] == '/' && cur[1] == '>';
        if (!empty && ++impl->depth > kMaxXmlDepth) {
            impl->Refuse(fmt::format("XML document nests deeper than {} elements", kMaxXmlDepth));
            return;
        }
        impl->last_start_empty = empty;
        impl->Push(Kind::Element, empty, impl->QualifiedName(local, prefix));
    }

    static void OnEndElement(void* context, const xmlChar* local, const xmlChar* prefix,
                             const xmlChar*) {
        Impl* impl = Of(context);
        if (impl == nullptr)
            return;
        // An empty element is one node, as a tree reader gives it.
        if (impl->last_start_empty) {
            impl->last_start_empty = false;
            impl->CloseText();
            return;
        }
        --impl->depth;
        impl->Push(Kind::EndElement, false, impl->QualifiedName(local, prefix));
    }

    static void OnCharacters(void* context, const xmlChar* chars, int length) {
        if (Impl* impl = Of(context))
            impl->AddText(Kind::Text, chars, length);
    }

    static void OnCdata(void* context, const xmlChar* chars, int length) {
        if (Impl* impl = Of(context))
            impl->AddText(Kind::Cdata, chars, length);
    }

    // Comments and processing instructions inside the document type are not nodes of it.
    static void OnOther(void* context) {
        Impl* impl = Of(context);
        if (impl != nullptr && impl->parser->inSubset == 0)
            impl->Push(Kind::Other, false, {});
    }

    static void OnComment(void* context, const xmlChar*) { OnOther(context); }
    static void OnInstruction(void* context, const xmlChar*, const xmlChar*) { OnOther(context); }
    static void OnReference(void* context, const xmlChar*) { OnOther(context); }

    // Whether the internal subset whose "[" the parser stands on holds nothing but white space.
    // The parser holds the input at least up to the declaration's first ">", which for such a
    // subset is its end, unless a ">" in a quoted identifier comes first and a piece of input
    // ends in the subset: then the rest is looked for in the input not yet handed over, where
    // the parser's text is the input's own bytes (no conversion). Undecided, it is refused.
    bool SubsetIsEmpty() const {
        const auto blank = [](unsigned char c) {
            return c == ' ' || c == '\t' || c == '\n' || c == '\r';
        };
        const xmlChar* at = parser->input->cur + 1;
        for (; at < parser->input->end; ++at) {
            if (*at == ']')
                return true;
            if (!blank(*at))
                return false;
        }
        if (parser->input->buf == nullptr || parser->input->buf->encoder != nullptr)
            return false;
        for (size_t i = piece_end; i < input.size(); ++i) {
            if (input[i] == ']')
                return true;
            if (!blank(static_cast<unsigned char>(input[i])))
                return false;
        }
        return false;
    }

    // A document type is a node of its own, with an internal subset too when the subset is
    // empty. One whose subset holds anything is refused before the subset is parsed: records
    // never carry one, and its entities would cost the reader work out of proportion to the
    // document (libxml2 parses an entity's text again at every reference), as would its
    // declarations and libxml2's search for the subset's end.
    static void OnInternalSubset(void* context, const xmlChar* name, const xmlChar* external,
                                 const xmlChar* system) {
        Impl* impl = Of(context);
        if (impl == nullptr)
            return;
        // Called with the input standing on the subset's "[", if it has one.
        if (impl->parser->input->cur[0] == '[' && !impl->SubsetIsEmpty()) {
            impl->Refuse("XML document declares an internal subset in its document type");
            return;
        }
        xmlSAX2InternalSubset(context, name, external, system);
        impl->Push(Kind::Other, false, {});
    }

    static void OnError(void* context, xmlErrorPtr error) {
        auto* parser = static_cast<xmlParserCtxtPtr>(context);
        if (auto* impl = static_cast<Impl*>(parser->_private))
            CaptureError(impl->error, error);
    }
};

XmlReader::XmlReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

XmlReader XmlReader::FromMemory(std::string_view bytes) {
    return FromBuffer(std::string(bytes));
}

XmlReader XmlReader::FromBuffer(std::string bytes) {
    InitXmlLibrary();
    auto impl = std::make_unique<Impl>();
    impl->input = std::move(bytes);
    impl->attributes.emplace(impl->input);

    // The first bytes tell the parser the encoding.
    const size_t head = std::min<size_t>(impl->input.size(), 4);
    {
        ErrorRoute route(impl->error);
        // The handler is copied; a const one is taken all the same.
        impl->parser =
            xmlCreatePushParserCtxt(const_cast<xmlSAXHandler*>(&Impl::Handler()), nullptr,
                                    impl->input.data(), static_cast<int>(head), nullptr);
    }
    if (impl->parser == nullptr)
        throw XmlMalformedError("cannot open XML input");
    impl->fed = head;
    impl->Configure();
    return XmlReader(std::move(impl));
}

XmlReader::XmlReader(XmlReader&&) noexcept = default;
XmlReader& XmlReader::operator=(XmlReader&&) noexcept = default;
XmlReader::~XmlReader() = default;

void XmlReader::Step() {
    started_ = true;
    if (at_end_)
        return;
    Impl& impl = *impl_;
    while (impl.next >= impl.Available()) {
        if (impl.finished) {
            at_end_ = true;
            kind_ = Kind::None;
            empty_ = false;
            name_ = {};
            return;
        }
        impl.Compact();
        try {
            impl.Feed();
        } catch (...) {
            at_end_ = true;
            kind_ = Kind::None;
            empty_ = false;
            name_ = {};
            throw;
        }
    }
    const Impl::Node& node = impl.nodes[impl.next++];
    kind_ = node.kind;
    empty_ = node.empty;
    name_ = node.name;
}

bool XmlReader::Read() {
    Step();
    return !at_end_;
}

XmlNodeType XmlReader::NodeType() const {
    switch (kind_) {
        case Kind::Element:
            return XmlNodeType::Element;
        case Kind::EndElement:
            return XmlNodeType::EndElement;
        case Kind::Text:
        case Kind::Cdata:
            return XmlNodeType::Text;
        case Kind::Blank:
        case Kind::Other:
            return XmlNodeType::Other;
        case Kind::None:
            break;
    }
    return XmlNodeType::None;
}

XmlNodeType XmlReader::MoveToContent() {
    if (!started_)
        Step();
    while (!at_end_) {
        const XmlNodeType type = NodeType();
        if (type == XmlNodeType::Element || type == XmlNodeType::EndElement ||
            type == XmlNodeType::Text) {
            return type;
        }
        Step();
    }
    return XmlNodeType::None;
}

std::string XmlReader::ReadElementText() {
    if (MoveToContent() != XmlNodeType::Element) {
        throw XmlContentError("reader is not on an element");
    }
    if (empty_) {
        Step();
        return {};
    }
    std::string text;
    Step();
    while (!at_end_) {
        switch (kind_) {
            case Kind::Text:
            case Kind::Blank:
            case Kind::Cdata:
                text += impl_->TextOf(impl_->nodes[impl_->next - 1]);
                break;
            case Kind::Element:
                throw XmlContentError("element holds a child element where text was expected");
            case Kind::EndElement:
                Step();
                return text;
            default:
                break;
        }
        Step();
    }
    throw XmlMalformedError("XML document ended inside an element");
}

void XmlReader::ReadEndTag() {
    if (NodeType() != XmlNodeType::EndElement) {
        throw XmlContentError("reader is not on an end tag");
    }
    Step();
}

void XmlReader::ReadToEnd() {
    started_ = true;
    if (at_end_)
        return;
    Impl& impl = *impl_;
    impl.discard = true;
    impl.open_text = false;
    impl.nodes.clear();
    impl.text.clear();
    impl.next = 0;
    at_end_ = true;
    kind_ = Kind::None;
    empty_ = false;
    name_ = {};
    while (!impl.finished)
        impl.Feed();
}

}  // namespace exhibra::core
