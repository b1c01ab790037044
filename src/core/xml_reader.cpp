#include "core/xml_reader.h"

#include <libxml/xmlreader.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <mutex>
#include <string>

namespace exhibra::core {
namespace {

// A document in memory; one too large for a memory input is handed to the reader piece by piece.
struct MemoryInput {
    std::string bytes;
    size_t consumed = 0;
};

int ReadMemoryInput(void* context, char* out, int length) {
    auto* input = static_cast<MemoryInput*>(context);
    const size_t count =
        std::min(static_cast<size_t>(length), input->bytes.size() - input->consumed);
    std::copy_n(input->bytes.data() + input->consumed, count, out);
    input->consumed += count;
    return static_cast<int>(count);
}

}  // namespace

struct XmlReader::Impl {
    MemoryInput input;
    xmlTextReaderPtr reader = nullptr;
    std::string error;

    ~Impl() {
        if (reader != nullptr)
            xmlFreeTextReader(reader);
    }
};

namespace {

constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

void CaptureError(void* arg, const xmlError* error) {
    auto* message = static_cast<std::string*>(arg);
    if (message->empty() && error != nullptr && error->message != nullptr) {
        *message = error->message;
        while (!message->empty() && message->back() == '\n')
            message->pop_back();
    }
}

// libxml2 reports some failures (encodings, input) through its per-thread global handlers,
// which print to stderr. While a document is read they go to that document's error text
// instead, so a failed document gives its reader's caller one message and prints nothing.
// The handlers are swapped once per thread, for ones that pass everything read outside our
// documents on to the handlers they replaced: swapping them around every node cost more than
// parsing a small node does.
struct ThreadRoute {
    bool installed = false;
    std::string* active = nullptr;  // the error text of the document being read, if any
    xmlGenericErrorFunc generic = nullptr;
    void* generic_context = nullptr;
    xmlStructuredErrorFunc structured = nullptr;
    void* structured_context = nullptr;
};

thread_local ThreadRoute thread_route;

void TrimMessage(std::string& message) {
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
}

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
        CaptureError(route.active, error);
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

// Installed on every reader: external entities and DTDs never reach the file system or network.
xmlParserInputPtr RefuseExternal(const char* url, const char*, xmlParserCtxtPtr) {
    (void)url;
    return nullptr;
}

XmlNodeType Classify(int type) {
    switch (type) {
        case XML_READER_TYPE_ELEMENT:
            return XmlNodeType::Element;
        case XML_READER_TYPE_END_ELEMENT:
            return XmlNodeType::EndElement;
        case XML_READER_TYPE_TEXT:
        case XML_READER_TYPE_CDATA:
            return XmlNodeType::Text;
        case XML_READER_TYPE_NONE:
            return XmlNodeType::None;
        default:
            return XmlNodeType::Other;
    }
}

bool IsCharacterData(int type) {
    return type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_CDATA ||
           type == XML_READER_TYPE_WHITESPACE || type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE;
}

}  // namespace

XmlReader::XmlReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
    if (impl_->reader == nullptr) {
        throw XmlMalformedError("cannot open XML input");
    }
    xmlTextReaderSetStructuredErrorHandler(
        impl_->reader, [](void* arg, xmlErrorPtr error) { CaptureError(arg, error); },
        &impl_->error);
}

static void InitOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        xmlInitParser();
        xmlSetExternalEntityLoader(RefuseExternal);
    });
}

XmlReader XmlReader::FromMemory(std::string_view bytes) {
    return FromBuffer(std::string(bytes));
}

XmlReader XmlReader::FromBuffer(std::string bytes) {
    InitOnce();
    auto impl = std::make_unique<Impl>();
    impl->input.bytes = std::move(bytes);
    const std::string& input = impl->input.bytes;
    {
        ErrorRoute route(impl->error);
        // The parser reads a memory input in place; one whose size needs more than an int is
        // handed over piece by piece instead.
        impl->reader = input.size() <= static_cast<size_t>(std::numeric_limits<int>::max())
                           ? xmlReaderForMemory(input.data(), static_cast<int>(input.size()),
                                                nullptr, nullptr, kParseOptions)
                           : xmlReaderForIO(ReadMemoryInput, nullptr, &impl->input, nullptr,
                                            nullptr, kParseOptions);
    }
    return XmlReader(std::move(impl));
}

XmlReader XmlReader::FromFile(const std::string& path) {
    InitOnce();
    auto impl = std::make_unique<Impl>();
    {
        ErrorRoute route(impl->error);
        impl->reader = xmlReaderForFile(path.c_str(), nullptr, kParseOptions);
    }
    if (impl->reader == nullptr) {
        throw XmlMalformedError("cannot open " + path);
    }
    return XmlReader(std::move(impl));
}

XmlReader::XmlReader(XmlReader&&) noexcept = default;
XmlReader& XmlReader::operator=(XmlReader&&) noexcept = default;
XmlReader::~XmlReader() = default;

void XmlReader::Step() {
    started_ = true;
    if (at_end_)
        return;
    int result = 0;
    {
        ErrorRoute route(impl_->error);
        result = xmlTextReaderRead(impl_->reader);
    }
    if (result < 0) {
        at_end_ = true;
        throw XmlMalformedError(impl_->error.empty() ? "XML document is not well-formed"
                                                     : impl_->error);
    }
    if (result == 0) {
        at_end_ = true;
        // The reader reports some truncations only at the end of input.
        if (!impl_->error.empty())
            throw XmlMalformedError(impl_->error);
        return;
    }
    // Asked for several times per node by the record readers: kept rather than asked again.
    node_type_ = xmlTextReaderNodeType(impl_->reader);
}

bool XmlReader::Read() {
    Step();
    return !at_end_;
}

XmlNodeType XmlReader::NodeType() const {
    if (!started_ || at_end_)
        return XmlNodeType::None;
    return Classify(node_type_);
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

std::string_view XmlReader::Name() const {
    const XmlNodeType type = NodeType();
    if (type != XmlNodeType::Element && type != XmlNodeType::EndElement)
        return {};
    const xmlChar* name = xmlTextReaderConstName(impl_->reader);
    return name == nullptr ? std::string_view()
                           : std::string_view(reinterpret_cast<const char*>(name));
}

bool XmlReader::IsEmptyElement() const {
    return NodeType() == XmlNodeType::Element && xmlTextReaderIsEmptyElement(impl_->reader) == 1;
}

std::string XmlReader::ReadElementText() {
    if (MoveToContent() != XmlNodeType::Element) {
        throw XmlContentError("reader is not on an element");
    }
    if (IsEmptyElement()) {
        Step();
        return {};
    }
    std::string text;
    Step();
    while (!at_end_) {
        const int type = node_type_;
        if (IsCharacterData(type)) {
            const xmlChar* value = xmlTextReaderConstValue(impl_->reader);
            if (value != nullptr)
                text += reinterpret_cast<const char*>(value);
        } else if (type == XML_READER_TYPE_ELEMENT) {
            throw XmlContentError("element holds a child element where text was expected");
        } else if (type == XML_READER_TYPE_END_ELEMENT) {
            Step();
            return text;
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

}  // namespace exhibra::core
