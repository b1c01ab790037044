/*
 * Builds an XML document in memory by driving libxml2's text writer, whose output lands in a
 * buffer owned next to it. The writer tracks the open elements, so calls must come in document
 * order and an end call closes the innermost one. A negative libxml2 result surfaces as
 * std::runtime_error. Finish ends the document and copies the buffer out, so elements have to be
 * written before it.
 */
#include "core/xml_writer.h"

#include <libxml/xmlwriter.h>

#include <stdexcept>
#include <string>

#include "core/xml_library.h"

namespace exhibra::core {

struct XmlWriter::Impl {
    xmlBufferPtr buffer = nullptr;
    xmlTextWriterPtr writer = nullptr;
    bool declaration = true;
    bool finished = false;

    // The writer goes first because freeing it flushes pending output into the buffer, which must
    // still exist. The null checks serve a constructor that threw halfway, after impl_ was built.
    ~Impl() {
        if (writer != nullptr)
            xmlFreeTextWriter(writer);
        if (buffer != nullptr)
            xmlBufferFree(buffer);
    }
};

namespace {

void Check(int result, const char* what) {
    if (result < 0)
        throw std::runtime_error(std::string("XML writer failed: ") + what);
}

// Borrows the pointer from `s`, so callers keep a named string alive across the libxml2 call; a
// string_view would not do, as it need not be null-terminated.
const xmlChar* X(const std::string& s) {
    return reinterpret_cast<const xmlChar*>(s.c_str());
}

}  // namespace

XmlWriter::XmlWriter(bool declaration) : impl_(std::make_unique<Impl>()) {
    InitXmlLibrary();
    impl_->buffer = xmlBufferCreate();
    if (impl_->buffer == nullptr)
        throw std::runtime_error("XML writer: out of memory");
    impl_->writer = xmlNewTextWriterMemory(impl_->buffer, 0);
    if (impl_->writer == nullptr)
        throw std::runtime_error("XML writer: out of memory");
    impl_->declaration = declaration;
    if (declaration) {
        Check(xmlTextWriterStartDocument(impl_->writer, nullptr, "UTF-8", nullptr), "declaration");
    }
}

XmlWriter::XmlWriter(XmlWriter&&) noexcept = default;
XmlWriter& XmlWriter::operator=(XmlWriter&&) noexcept = default;
XmlWriter::~XmlWriter() = default;

void XmlWriter::WriteElementString(std::string_view name, std::string_view text) {
    WriteStartElement(name);
    if (!text.empty()) {
        const std::string value(text);
        Check(xmlTextWriterWriteString(impl_->writer, X(value)), "text");
    }
    WriteEndElement();
}

void XmlWriter::WriteStartElement(std::string_view name) {
    const std::string element(name);
    Check(xmlTextWriterStartElement(impl_->writer, X(element)), "start element");
}

void XmlWriter::WriteEndElement() {
    Check(xmlTextWriterEndElement(impl_->writer), "end element");
}

std::string XmlWriter::Finish() {
    if (!impl_->finished) {
        // Ending the document also flushes the writer, without which the buffer could lack the
        // last output. Once it has succeeded, a repeated Finish just copies the same text.
        Check(xmlTextWriterEndDocument(impl_->writer), "end document");
        impl_->finished = true;
    }
    std::string text(reinterpret_cast<const char*>(xmlBufferContent(impl_->buffer)),
                     static_cast<size_t>(xmlBufferLength(impl_->buffer)));
    // The declaration form ends with a newline that the record file does not want.
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

}  // namespace exhibra::core
